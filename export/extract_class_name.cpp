#include <fcntl.h>

#include "classfile.h"
#include "classname.h"
#include "zobr.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0  // no text translation to turn off
#endif

extern "C" ZOBR_API HRESULT ZOBR_CALL ExtractClassName(const char* path, char* buffer,
                                                       int32_t size) {
  if (!path || path[0] == 0 || !buffer || size <= 10) return E_INVALIDARG;
  const int fd = open(path, O_RDONLY | O_BINARY);
  if (fd == -1) return E_ACCESSDENIED;
  HRESULT result;
  {
    zobr::ClassFile classFile(45, 3);
    if (classFile.Load(fd, 0, 0) != zobr::kParseOk)
      result = E_FAIL;
    else
      result = zobr::detail::WriteClassName(&classFile, classFile.this_class, buffer, size);
  }
  close(fd);
  return result;
}
