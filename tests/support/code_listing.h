// SPDX-License-Identifier: Apache-2.0
// The text of the dump's code listing (tools/commands/bytecode.cpp) made
// again from the library's instruction reader, with nothing decoded here:
// the tests that hold the two equal show that the reader carries everything
// the listing shows, and the code benchmark times the two.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ReaderListing {
  std::string text;
  uint32_t undefinedOpcodes = 0;
  uint32_t truncated = 0;
};

// The listing of `code` as ListCode writes it to a sink, every line after
// `indent`, `describe` giving the comment of a pool operand.
ReaderListing ListWithReader(const uint8_t* code, uint32_t length, const std::string& indent,
                             const std::function<std::string(uint16_t)>& describe);

// The code listing the library's listing layer makes of `code`, as the
// method of a class that holds nothing else (every pool operand names no
// fitting entry there): the lines behind the Code's limits, and what the
// walk counted wrong with the code.
ReaderListing ListingLayerCode(const uint8_t* code, uint32_t length);
// A listing with the comments of its pool operands cut off (what an
// operand names is the pool's business, not the code's), each line's
// spaces before them too.
std::string WithoutOperandComments(const std::string& listing);
