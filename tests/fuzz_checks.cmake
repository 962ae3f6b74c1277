# SPDX-License-Identifier: Apache-2.0
# Tests that run inputs through the fuzz targets' own checks, or read the
# tool's JSON with their strict reader.
include(${PROJECT_SOURCE_DIR}/fuzz/checks.cmake)
foreach(test fuzz_regressions_test fuzz_checks_corpus_test fault_injection_corpus_test region_corpus_test
    region_test roundtrip_corpus_test resource_bound_test dump_check_corpus_test
    dump_javap_corpus_test cli_test archive_cli_test listing_damage_test)
  target_link_libraries(${test} PRIVATE zobr_fuzz_checks)
endforeach()
