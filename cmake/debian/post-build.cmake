# SPDX-License-Identifier: Apache-2.0
# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS), to
# mend two things CPack 3.25 gets wrong for Debian:
# - The library package has dpkg run ldconfig through a trigger (the
#   triggers file in its control area). CPack also gives every package with
#   a library in /usr/lib a postinst and a postrm that call ldconfig
#   themselves, and has no switch to leave them out. They are taken out,
#   and only when they are exactly those calls, so that a script with
#   anything more in it fails the packaging instead of vanishing.
# - Its -dbgsym packages list the files in md5sums by their paths in the
#   staging directory, keep the debug files executable and have no
#   /usr/share/doc. They get a true md5sums, files of mode 0644, and their
#   documentation is the package's whose symbols they hold (a link to its
#   /usr/share/doc/PACKAGE), as Debian's own -dbgsym packages have it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(ZOBR_DPKG_DEB dpkg-deb)

# repack(PACKAGE FUNCTION): unpacks the .deb PACKAGE into a tree, calls
# FUNCTION with the tree's path and builds the package again from it.
function(repack package fix)
  get_filename_component(name "${package}" NAME)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${ZOBR_DPKG_DEB} --raw-extract "${package}" "${tree}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${name} failed")
  endif()
  cmake_language(CALL ${fix} "${tree}")
  execute_process(COMMAND ${ZOBR_DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb --build ${name} failed")
  endif()
  file(REMOVE_RECURSE "${tree}")
endfunction()

function(drop_ldconfig_scripts tree)
  foreach(script IN ITEMS postinst postrm)
    set(file "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${file}")
      continue()
    endif()
    file(READ "${file}" text)
    string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
    if(NOT text MATCHES
       "^#!/bin/sh set -e if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then ldconfig fi ?$")
      message(FATAL_ERROR "${tree}: the ${script} does more than call ldconfig: '${text}'")
    endif()
    file(REMOVE "${file}")
  endforeach()
endfunction()

function(mend_dbgsym tree)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    file(CHMOD "${tree}/${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${tree}/${file}" md5)
    string(APPEND sums "${md5}  ${file}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
  file(STRINGS "${tree}/DEBIAN/control" package REGEX "^Package: ")
  file(STRINGS "${tree}/DEBIAN/control" depends REGEX "^Depends: ")
  string(REGEX REPLACE "^Package: " "" package "${package}")
  string(REGEX REPLACE "^Depends: ([^ ]+) .*" "\\1" of "${depends}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${of}" "${tree}/usr/share/doc/${package}" SYMBOLIC)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(name MATCHES "^${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}_.*\\.deb$")
    set(fix drop_ldconfig_scripts)
  elseif(name MATCHES "-dbgsym_.*\\.ddeb$")
    set(fix mend_dbgsym)
  else()
    continue()
  endif()
  if(NOT ZOBR_DPKG_DEB)
    message(WARNING "No dpkg-deb to mend ${name} with: lintian will find fault with it")
    continue()
  endif()
  repack("${package}" ${fix})
endforeach()
