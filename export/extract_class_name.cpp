// SPDX-License-Identifier: Apache-2.0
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
#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // Windows opens nothing that could block
#endif

namespace {

bool IsRegular(const struct stat& info) { return (info.st_mode & S_IFMT) == S_IFREG; }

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
  // The size just taken sizes the region's first chunk (most calls make
  // that one chunk and no other allocation) and tells Load how much to
  // read, so that it need not ask again. A size Load cannot take as a
  // length (none, or above 4 GiB) is left for it to find and refuse.
  const uint64_t fileBytes = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  const uint32_t length = fileBytes <= UINT32_MAX ? static_cast<uint32_t>(fileBytes) : 0;
  HRESULT result;
  {
    // Every block of the call comes from this frame's region and goes back
    // when the call returns: nothing outlives it, and threads share nothing.
    zobr::Region region(fileBytes ? zobr::Region::FirstChunkForClass(fileBytes) : 0);
    zobr::ClassFile classFile(45, 3);
    if (classFile.Load(fd, 0, length) != zobr::kParseOk)
      result = E_FAIL;
    else
      result = zobr::detail::WriteClassName(&classFile, classFile.this_class, buffer, size);
  }
  close(fd);
  return result;
}
