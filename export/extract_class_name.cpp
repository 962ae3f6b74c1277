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
