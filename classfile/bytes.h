// SPDX-License-Identifier: Apache-2.0
// Big-endian writers for built byte blocks (the model's own output; reading
// untrusted bytes goes through ByteCursor).
#pragma once

#include <cstdint>

namespace zobr::detail {

inline uint8_t* PutU2(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
  return out + 2;
}

inline uint8_t* PutU4(uint8_t* out, uint32_t v) { return PutU2(PutU2(out, v >> 16), v); }

}  // namespace zobr::detail
