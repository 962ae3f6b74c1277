# SPDX-License-Identifier: Apache-2.0
# The decode layer against what the dump shows today: the code listing made
# again from the instruction reader, and Java's notation from signature
# trees, compared with the tool's own dump library; without the tool the
# tests say there is nothing to compare.
foreach(test decode_listing_test code_signatures_corpus_test)
  if(NOT TARGET ${test})
    continue()
  endif()
  target_sources(${test} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/code_listing.cpp)
  if(TARGET zobr_dump_lib)
    target_link_libraries(${test} PRIVATE zobr_dump_lib)
  else()
    target_compile_definitions(${test} PRIVATE ZOBR_NO_DUMP=1)
  endif()
endforeach()
