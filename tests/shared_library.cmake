# SPDX-License-Identifier: Apache-2.0
# The shared library as host programs see it: exactly one exported symbol,
# ExtractClassName with C linkage, and a public header that a C compiler
# accepts.
#
# Included by tests/CMakeLists.txt, it adds the tests. Run as a script
# (cmake -DNM=... -DLIBRARY=... -P shared_library.cmake) it is the symbol
# check itself.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
  endif()
  # One line per symbol: value, type letter, name (and @version, if any).
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(symbols "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$")
      list(APPEND symbols "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "unexpected line from ${NM}: '${line}'")
    endif()
  endforeach()
  # T: a function in the text section, under its unmangled C name.
  if(NOT symbols STREQUAL "T ExtractClassName")
    message(FATAL_ERROR "${LIBRARY} must define exactly one dynamic symbol, the function "
      "ExtractClassName; it defines: ${symbols}")
  endif()
  message(STATUS "${LIBRARY} exports only ExtractClassName")
  return()
endif()

if(WIN32)
  return()  # the DLL's exports are checked by its own stage
endif()

add_test(NAME shared_library_exports_only_ExtractClassName
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:zobr>
    -P ${CMAKE_CURRENT_LIST_FILE})

# A host program written in C, built against the public header alone and
# linked with the shared library.
add_executable(zobr_c_host ${CMAKE_CURRENT_LIST_DIR}/c/host.c)
target_link_libraries(zobr_c_host PRIVATE zobr)
set_target_properties(zobr_c_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
  C_EXTENSIONS OFF)
target_compile_options(zobr_c_host PRIVATE -Wall -Wextra -pedantic-errors
  $<$<BOOL:${ZOBR_WERROR}>:-Werror>)
add_test(NAME c_host_calls_ExtractClassName
  COMMAND zobr_c_host "${CMAKE_CURRENT_BINARY_DIR}/no-such-file.class")
