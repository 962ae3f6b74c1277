# SPDX-License-Identifier: Apache-2.0
# The fuzz targets' checks as a library, for the fuzzers and for the tests
# that replay their inputs in the ordinary build; whichever comes first
# defines it. The checks use the tests' counting allocator pair.
if(NOT TARGET zobr_fuzz_checks)
  add_library(zobr_fuzz_checks STATIC ${PROJECT_SOURCE_DIR}/fuzz/targets.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/decode_target.cpp ${PROJECT_SOURCE_DIR}/fuzz/decode_code_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/dump_target.cpp ${PROJECT_SOURCE_DIR}/fuzz/strict_json.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/heap_meter.cpp)
  # The heap meter sees every malloc and free of the program's own code,
  # the model's static library included. The wrappers are asked for up
  # front: a program whose own objects call no malloc would otherwise leave
  # the meter's member in this archive unread, and the model's calls, which
  # come later on the link line, unresolved.
  target_link_options(zobr_fuzz_checks INTERFACE -Wl,--wrap=malloc -Wl,--wrap=free
    -Wl,--undefined=__wrap_malloc -Wl,--undefined=__wrap_free)
  target_include_directories(zobr_fuzz_checks PUBLIC ${PROJECT_SOURCE_DIR}/fuzz
    ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(zobr_fuzz_checks PUBLIC zobr_model)
  # The name check compares with the library's own rendering (export/ keeps
  # its header to itself).
  target_include_directories(zobr_fuzz_checks PRIVATE ${CMAKE_SOURCE_DIR}/export)
  if(TARGET zobr_test_support)
    target_link_libraries(zobr_fuzz_checks PUBLIC zobr_test_support)
  else()
    target_sources(zobr_fuzz_checks PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/counting_alloc.cpp)
  endif()
  zobr_warnings(zobr_fuzz_checks)
endif()
