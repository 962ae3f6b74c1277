// SPDX-License-Identifier: Apache-2.0
// Which texts may name an attribute kind the model reads as its own class,
// by their first byte: a parse in a region notes those names without an
// index, and this test spares it the full comparison for almost every text.
#pragma once

#include <cstdint>

namespace zobr::detail {

// starts[b] is true when one of the names AttrKindOf knows (the kind table
// in attribute.cpp) starts with the byte b.
struct NameStarts {
  bool starts[256];
};
extern const NameStarts kKnownNameStarts;

// False when the `length` bytes at `text` cannot be, as a zero-terminated
// text, one of those names; every known name is at least three bytes long.
inline bool MayBeKnownName(const uint8_t* text, uint32_t length) {
  return length >= 3 && kKnownNameStarts.starts[text[0]];
}

}  // namespace zobr::detail
