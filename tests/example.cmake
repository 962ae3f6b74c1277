# SPDX-License-Identifier: Apache-2.0
# The editing example writes a class; the installed JVM loads, verifies and
# runs it. The code example lists instructions as javap does, the listing
# example as zobr dump does.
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
  # The listing example's printer of its own: the instructions zobr dump
  # lists, and the Signature read into a tree.
  if(TARGET zobr_cli)
    add_test(NAME example_listing_prints_a_method_with_a_printer_of_its_own
      COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/run_list_method_example.sh"
              $<TARGET_FILE:zobr_list_method> $<TARGET_FILE:zobr_cli> "${jdk}/Collections.class" sort
              "type parameter T; parameter java.util.List<T>; returns void"
              "type parameter T; parameter java.util.List<T>; parameter java.util.Comparator<? super T>; returns void")
    set_tests_properties(example_listing_prints_a_method_with_a_printer_of_its_own PROPERTIES
      SKIP_RETURN_CODE 77 FIXTURES_REQUIRED corpus)
  endif()
endif()
