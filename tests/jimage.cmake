# SPDX-License-Identifier: Apache-2.0
# The runtime-image reader of the tool's input layer: over images the tests
# build (support/jimage_writer) and damage, over the installed JDKs' images
# and images jlink makes at test time, against the JDK's `jimage extract`;
# the commands over such images and the installed JDKs'; and the image fuzz
# target's kept inputs. Without the tool there is no
# input layer, and the tests say so.
if(TARGET zobr_inputs)
  find_package(ZLIB REQUIRED)
  add_library(zobr_jimage_writer STATIC support/jimage_writer.cpp)
  target_include_directories(zobr_jimage_writer PUBLIC support)
  target_link_libraries(zobr_jimage_writer PUBLIC ZLIB::ZLIB)
  zobr_warnings(zobr_jimage_writer)
  foreach(test jimage_test jimage_bounds_test jimage_corpus_test image_cli_test
      fuzz_regressions_test)
    target_link_libraries(${test} PRIVATE zobr_inputs zobr_jimage_writer)
  endforeach()
  target_sources(fuzz_regressions_test PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/jimage_target.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/jimage_seeds.cpp)
  target_compile_definitions(fuzz_regressions_test PRIVATE ZOBR_JIMAGE_CHECK=1)
else()
  foreach(test jimage_test jimage_bounds_test jimage_corpus_test image_cli_test)
    target_compile_definitions(${test} PRIVATE ZOBR_NO_INPUTS=1)
  endforeach()
endif()
