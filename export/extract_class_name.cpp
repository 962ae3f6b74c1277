#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "classfile.h"
#include "classname.h"
#include "region.h"
#include "zobr.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0  // no text translation to turn off
#endif

namespace {

// The model takes about six times a class's size in small blocks; a first
// chunk of nine times the file holds them and the file's own bytes in most
// cases, so a call makes one chunk and no other allocation. The region
// doubles its chunks for the rest, and a file too big for the estimate
// starts from the default.
uint32_t FirstChunkFor(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size <= 0 || info.st_size > (64 << 20)) return 0;
  return static_cast<uint32_t>(info.st_size) * 9 + 8192;
}

}  // namespace

extern "C" ZOBR_API HRESULT ZOBR_CALL ExtractClassName(const char* path, char* buffer,
                                                       int32_t size) {
  if (!path || path[0] == 0 || !buffer || size <= 10) return E_INVALIDARG;
  const int fd = open(path, O_RDONLY | O_BINARY);
  if (fd == -1) return E_ACCESSDENIED;
  HRESULT result;
  {
    // Every block of the call comes from this frame's region and goes back
    // when the call returns: nothing outlives it, and threads share nothing.
    zobr::Region region(FirstChunkFor(fd));
    zobr::ClassFile classFile(45, 3);
    if (classFile.Load(fd, 0, 0) != zobr::kParseOk)
      result = E_FAIL;
    else
      result = zobr::detail::WriteClassName(&classFile, classFile.this_class, buffer, size);
  }
  close(fd);
  return result;
}
