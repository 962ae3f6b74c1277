# SPDX-License-Identifier: Apache-2.0
# The decode layer against what the listing shows: the code listing made
# again from the instruction reader against the listing layer's, and Java's
# notation from signature trees against the dump's former parser, kept as
# an oracle.
foreach(test decode_listing_test code_signatures_corpus_test)
  if(TARGET ${test})
    target_sources(${test} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/code_listing.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/support/signature_oracle.cpp)
  endif()
endforeach()
