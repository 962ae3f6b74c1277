// SPDX-License-Identifier: Apache-2.0
#include "sha256.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace zobr::cli {

namespace {

// Fetched once: handing EVP_sha256() to every digest would make libcrypto
// look the implementation up again each time.
const EVP_MD* Algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool Sha256(const uint8_t* bytes, size_t size, uint8_t out[kSha256Bytes]) {
  // One context per thread, kept from digest to digest.
  thread_local std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  unsigned int length = 0;
  const EVP_MD* md = Algorithm();
  if (md && context && EVP_DigestInit_ex(context.get(), md, nullptr) == 1 &&
      EVP_DigestUpdate(context.get(), bytes, size) == 1 &&
      EVP_DigestFinal_ex(context.get(), out, &length) == 1 && length == kSha256Bytes)
    return true;
  std::memset(out, 0, kSha256Bytes);
  return false;
}

std::string Sha256Hex(const uint8_t digest[kSha256Bytes]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(2 * kSha256Bytes, '0');
  for (size_t i = 0; i < kSha256Bytes; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace zobr::cli
