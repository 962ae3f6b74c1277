# SPDX-License-Identifier: Apache-2.0
# The dump fuzz target's check in the ordinary build, with the tool's dump
# library; without the tool there is nothing to check, and the test says so.
if(TARGET zobr_dump_lib)
  target_sources(dump_check_corpus_test PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/dump_target.cpp)
  target_include_directories(dump_check_corpus_test PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(dump_check_corpus_test PRIVATE zobr_dump_lib)
else()
  target_compile_definitions(dump_check_corpus_test PRIVATE ZOBR_NO_DUMP=1)
endif()
# The listings through a TextSink, with the tool's dump library likewise.
if(TARGET zobr_dump_lib)
  target_link_libraries(dump_sink_test PRIVATE zobr_dump_lib)
else()
  target_compile_definitions(dump_sink_test PRIVATE ZOBR_NO_DUMP=1)
endif()
