// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>

#include "classname.h"
#include "status.h"
#include "walk.h"
#include "zobr.h"

#if defined(_WIN32)
#include <io.h>
#include <malloc.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0  // no text translation to turn off
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // Windows opens nothing that could block
#endif

namespace {

bool IsRegular(const struct stat& info) { return (info.st_mode & S_IFMT) == S_IFREG; }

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

// The file's bytes on a 64-byte boundary: a read into a block at a page
// offset of 16, where a large malloc block begins, is measurably slower.
class FileBytes final : public zobr::detail::ClassBytes {
 public:
  FileBytes() = default;
  ~FileBytes() {
#if defined(_WIN32)
    _aligned_free(_bytes);
#else
    std::free(_bytes);
#endif
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  // Asked for once a call.
  uint8_t* Block(uint32_t length) override {
#if defined(_WIN32)
    _bytes = static_cast<uint8_t*>(_aligned_malloc(length ? length : 1, 64));
#else
    void* block = nullptr;
    _bytes = posix_memalign(&block, 64, length ? length : 1) == 0 ? static_cast<uint8_t*>(block)
                                                                  : nullptr;
#endif
    return _bytes;
  }

 private:
  uint8_t* _bytes = nullptr;
};

}  // namespace

namespace zobr::detail {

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

namespace {

// The name of the class file open on `fd`, of `size` bytes: the bytes read
// and walked exactly as ClassFile::Parse would read them (h/walk.h), and the
// name taken from the walked pool.
HRESULT NameOfOpenFile(int fd, uint64_t size, char* buffer, int32_t bufferSize) {
  FileBytes file;
  zobr::ClassWalk walk;
  const HRESULT result = zobr::detail::ReadAndWalk(fd, size, &file, &walk);
  if (result != S_OK) return result;
  return zobr::detail::WriteClassName(walk, buffer, bufferSize);
}

}  // namespace

extern "C" ZOBR_API HRESULT ZOBR_CALL ExtractClassName(const char* path, char* buffer,
                                                       int32_t size) {
  if (!path || path[0] == 0 || !buffer || size <= 10) return E_INVALIDARG;
  // Only a regular file can be a class file. A FIFO, socket or device is
  // refused before it is opened, so that no open() waits for a writer; the
  // open cannot block either, and what it opened is checked again, in case
  // the path changed in between.
  struct stat info;
  if (stat(path, &info) != 0 || !IsRegular(info)) return E_ACCESSDENIED;
  const int fd = open(path, O_RDONLY | O_BINARY | O_NONBLOCK);
  if (fd == -1) return E_ACCESSDENIED;
  if (fstat(fd, &info) != 0 || !IsRegular(info)) {
    close(fd);
    return E_ACCESSDENIED;
  }
  // The size just taken is how much there is to read: a new descriptor
  // stands at the file's start, so neither a seek nor a second look is
  // needed.
  const HRESULT result =
      NameOfOpenFile(fd, info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0, buffer, size);
  close(fd);
  return result;
}
