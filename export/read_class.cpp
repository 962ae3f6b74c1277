// SPDX-License-Identifier: Apache-2.0
// Reading an open class file and walking it: ExtractClassName's step behind
// the open, and zobr name's for the files it opens itself. Apart from the
// export, so that a program that reads files so holds no ExtractClassName
// of its own.
#include <cstdint>

#include "classname.h"
#include "status.h"
#include "walk.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zobr::detail {

namespace {

// Files up to this size are read whole by one read; a larger one has its
// magic read and checked first, so bytes that are no class cost no more than
// that, whatever size they claim.
constexpr uint32_t kWholeRead = 1u << 16;

// Reads up to `length` bytes; read() may hand over less than asked for
// without being at the end. Returns how many it got.
uint32_t ReadUpTo(int fd, uint8_t* block, uint32_t length) {
  uint32_t got = 0;
  while (got < length) {
    const uint32_t want = length - got < 0x40000000u ? length - got : 0x40000000u;
    const auto n = read(fd, block + got, want);
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  return got;
}

}  // namespace

HRESULT ReadAndWalk(int fd, uint64_t size, ClassBytes* bytes, ClassWalk* walk) {
  if (size < 4 || size > UINT32_MAX) return E_FAIL;
  const uint32_t length = static_cast<uint32_t>(size);
  uint8_t head[4];
  uint32_t got = 0;
  if (length > kWholeRead) {
    if (ReadUpTo(fd, head, 4) < 4 || head[0] != 0xCA || head[1] != 0xFE || head[2] != 0xBA ||
        head[3] != 0xBE)
      return E_FAIL;
    got = 4;
  }
  uint8_t* block = bytes->Block(length);
  if (!block) return E_FAIL;
  for (uint32_t i = 0; i < got; ++i) block[i] = head[i];
  if (got + ReadUpTo(fd, block + got, length - got) < length) return E_FAIL;
  return walk->Walk(block, length) == kParseOk ? S_OK : E_FAIL;
}

}  // namespace zobr::detail
