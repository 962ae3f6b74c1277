# SPDX-License-Identifier: Apache-2.0
# Run by cpack on the staged files, before it makes the packages from them
# (CPACK_PRE_BUILD_SCRIPTS). What Debian's own builds strip that CPack
# leaves: the debug information of the static library (a -dbgsym package
# holds that of the shared library and the command, split out later by
# CPack), and the compilers' .comment sections, which only name their
# versions.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(tool IN ITEMS CPACK_ZOBR_STRIP CPACK_ZOBR_OBJCOPY)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} is not set: packaging.cmake passes strip and objcopy")
  endif()
endforeach()
file(GLOB_RECURSE archives LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*.a")
foreach(archive IN LISTS archives)
  execute_process(COMMAND ${CPACK_ZOBR_STRIP} --strip-debug --remove-section=.comment
      --enable-deterministic-archives "${archive}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip --strip-debug ${archive} failed")
  endif()
endforeach()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}" OR file MATCHES "\\.a$")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")  # an ELF file
    execute_process(COMMAND ${CPACK_ZOBR_OBJCOPY} --remove-section=.comment "${file}"
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy --remove-section=.comment ${file} failed")
    endif()
  endif()
endforeach()
