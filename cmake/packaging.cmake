# SPDX-License-Identifier: Apache-2.0
# Debian packages through CPack (`cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr), one per install component:
#   libzobr1     libzobr.so.1
#   libzobr-dev  headers, libzobr.so, libzobr_model.a, CMake and pkg-config files
#   zobr         the command, zobr(1) and its bash completion
# and, from a build with debug information, libzobr1-dbgsym and zobr-dbgsym.
# scripts/stages/10-consumers.sh builds them, checks them with lintian,
# installs, uses and purges them.
set(CPACK_PACKAGE_NAME zobr)
set(CPACK_PACKAGE_VENDOR "zobr developers")
set(CPACK_PACKAGE_CONTACT "zobr developers <zobr@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET zobr_cli)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zobr)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's synopsis is the first line of its own description below,
# not the project's one line for all three (cmake/debian/options.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/options.cmake)
# What cpack does to the staged files and to the packages it made, where
# CPack alone falls short of Debian's rules: cmake/debian/pre-build.cmake and
# post-build.cmake say what and why.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/pre-build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/post-build.cmake)
set(CPACK_ZOBR_STRIP ${CMAKE_STRIP})
set(CPACK_ZOBR_OBJCOPY ${CMAKE_OBJCOPY})

set(ZOBR_DEB_RUNTIME libzobr${ZOBR_SOVERSION})
set(ZOBR_DEB_DEV libzobr-dev)
set(ZOBR_DEB_TOOL zobr)

# Every package carries the licence and the release history in its own
# /usr/share/doc/PACKAGE, as Debian wants. Since the version carries no
# Debian revision the packages are native ones, whose history is
# changelog.gz. Only the package builds (and `cmake --install --component`)
# install these; a plain install leaves them out.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog ZOBR_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZOBR_CHANGELOG_TOP MATCHES "^zobr \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog starts with '${ZOBR_CHANGELOG_TOP}': "
    "its first entry must be the release ${PROJECT_VERSION} that project() names")
endif()
find_program(ZOBR_GZIP gzip)
if(ZOBR_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
    COMMAND ${ZOBR_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
      > ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
  add_custom_target(zobr_deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
  set(ZOBR_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.gz)
else()
  set(ZOBR_CHANGELOG ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} COMPONENT)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${ZOBR_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZOBR_DEB_${COMPONENT}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# Binaries are shipped stripped. From a build with debug information the
# symbols move into -dbgsym packages (.ddeb, in /usr/lib/debug/.build-id, as
# Debian's own builds put them), so that a crash inside a host program can
# still be read; a build without any is simply stripped.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$" OR
   "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "(^| )-g([^0 ][^ ]*)?( |$)")
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
else()
  set(CPACK_STRIP_FILES ON)
endif()

# dpkg-shlibdeps computes what the ELF files need (libc, libstdc++, libgcc;
# the tool also libzip, zlib, libdeflate and libcrypto). It finds libzobr.so.1, which the tool
# links, in the build tree; the dependency on the library package itself is
# given below, exactly this version.
find_program(ZOBR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZOBR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  get_target_property(ZOBR_LIBRARY_DIR zobr LIBRARY_OUTPUT_DIRECTORY)
  if(NOT ZOBR_LIBRARY_DIR)
    set(ZOBR_LIBRARY_DIR ${PROJECT_BINARY_DIR})
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ZOBR_LIBRARY_DIR})
else()
  message(STATUS "No dpkg-shlibdeps: the Debian packages name their dependencies by hand")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  set(ZOBR_TOOL_DEPENDS ", libc6, libstdc++6, libgcc-s1, libzip4, zlib1g, libdeflate0, libssl3")
endif()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZOBR_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Java class file reader and writer - shared library
libzobr.so.${ZOBR_SOVERSION} exports one C function, ExtractClassName, which writes
the name of a class file's own class into a buffer. zobr reads class files
of every version, and damaged or hostile ones without crashing.")
# The shlibs file (libzobr 1 libzobr1 (>= VERSION)) and the symbols file
# let programs built against the library depend on it through
# dpkg-shlibdeps; the trigger has dpkg run ldconfig once it has installed or
# removed the library (cmake/debian/post-build.cmake takes out the postinst
# and postrm calls of ldconfig that CPack adds on top).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
configure_file(cmake/debian/symbols.in ${PROJECT_BINARY_DIR}/debian/symbols @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/debian/symbols ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

set(ZOBR_EXACT_RUNTIME "${ZOBR_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ZOBR_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ZOBR_EXACT_RUNTIME}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Java class file reader and writer - development files
The C header <zobr/zobr.h> and libzobr.so; the C++17 object model of the
whole class file, to inspect, edit and write classes, as the static library
libzobr_model.a with its headers; CMake package files (find_package(zobr):
zobr::zobr, zobr::model) and pkg-config files (zobr, zobr-model).")

# The command links libzobr.so.1 and, through the model, the C++ run-time;
# libzip reads its archives and zlib inflates their entries; libdeflate
# deflates the entries zobr relocate changes, and OpenSSL's libcrypto
# (libssl3) makes the SHA-256 digests of zobr classpath.
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${ZOBR_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${ZOBR_EXACT_RUNTIME}${ZOBR_TOOL_DEPENDS}")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "Java class file reader and writer - command-line tool
zobr prints class names (zobr name), lists everything a class file holds
(zobr dump), checks that class files survive a round trip through the
object model (zobr check) and checks a class path against a Java release
(zobr classpath), from class files, directories, jars, jmods and the
archives nested in them; it renames packages inside jars (zobr relocate) by
editing each class's constant pool.")

include(CPack)
