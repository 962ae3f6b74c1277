// SPDX-License-Identifier: Apache-2.0
// The libFuzzer entry of one target; ZOBR_FUZZ_CHECK names its check.
#include <cstdio>
#include <cstdlib>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = ZOBR_FUZZ_CHECK(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "zobr fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
