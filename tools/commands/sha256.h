// SPDX-License-Identifier: Apache-2.0
// SHA-256 through OpenSSL's libcrypto, for the tool only (the libraries
// link no libcrypto).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zobr::cli {

constexpr size_t kSha256Bytes = 32;

// The digest of `size` bytes into `out`; false when libcrypto fails (no
// memory), with `out` zeroed. Safe on several threads at once.
bool Sha256(const uint8_t* bytes, size_t size, uint8_t out[kSha256Bytes]);
// 64 lowercase hexadecimal digits.
std::string Sha256Hex(const uint8_t digest[kSha256Bytes]);

}  // namespace zobr::cli
