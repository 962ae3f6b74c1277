# SPDX-License-Identifier: Apache-2.0
# The editing example writes a class; the installed JVM loads, verifies and
# runs it. The code example lists instructions as javap does.
if(ZOBR_EXAMPLES AND NOT WIN32 AND EXISTS "${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt")
  add_test(NAME example_hello_runs_on_the_jvm
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run_example.sh" $<TARGET_FILE:zobr_hello>
            "${CMAKE_CURRENT_BINARY_DIR}/example-hello")
  set_tests_properties(example_hello_runs_on_the_jvm PROPERTIES SKIP_RETURN_CODE 77)
  # The code example's instructions, read by the decode layer, against javap
  # on JDK classes with switches, a wide form and thousands of instructions.
  set(jdk "${ZOBR_CORPUS_DIR}/jdk17/java.base/java/util")
  add_test(NAME example_code_lists_instructions_as_javap
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run_code_example.sh" $<TARGET_FILE:zobr_code>
            "${jdk}/HashMap.class" "${jdk}/JapaneseImperialCalendar.class"
            "${jdk}/Formatter.class" "${jdk}/regex/Pattern.class")
  set_tests_properties(example_code_lists_instructions_as_javap PROPERTIES SKIP_RETURN_CODE 77
    FIXTURES_REQUIRED corpus)
endif()
