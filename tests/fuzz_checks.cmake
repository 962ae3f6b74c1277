# Tests that run inputs through the fuzz targets' own checks.
include(${CMAKE_SOURCE_DIR}/fuzz/checks.cmake)
foreach(test fuzz_regressions_test fuzz_checks_corpus_test fault_injection_corpus_test)
  target_link_libraries(${test} PRIVATE zobr_fuzz_checks)
endforeach()
# Where the kept inputs are: the ZOBR_SOURCE of the tests' environment does
# not reach them (gtest_discover_tests splits the ENVIRONMENT list), so the
# path is compiled in.
target_compile_definitions(fuzz_regressions_test PRIVATE
  ZOBR_REGRESSIONS_DIR="${CMAKE_SOURCE_DIR}/fuzz/regressions")
