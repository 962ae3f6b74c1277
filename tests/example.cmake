# SPDX-License-Identifier: Apache-2.0
# The editing example writes a class; the installed JVM loads, verifies and
# runs it.
if(ZOBR_EXAMPLES AND NOT WIN32 AND EXISTS "${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt")
  add_test(NAME example_hello_runs_on_the_jvm
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run_example.sh" $<TARGET_FILE:zobr_hello>
            "${CMAKE_CURRENT_BINARY_DIR}/example-hello")
  set_tests_properties(example_hello_runs_on_the_jvm PROPERTIES SKIP_RETURN_CODE 77)
endif()
