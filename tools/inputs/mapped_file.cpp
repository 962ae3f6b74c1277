// SPDX-License-Identifier: Apache-2.0
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "mapping_guard.h"

namespace zobr::cli {

namespace {

const char* Refusal(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_size == 0) return "empty file";
  if (static_cast<uint64_t>(info.st_size) > std::numeric_limits<size_t>::max())
    return "too large to map";
  return nullptr;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, std::string* error) {
  // The kind is checked before the file is opened, and again on what was
  // opened, in case the path changed in between.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (const char* refused = Refusal(info)) {
    *error = refused;
    return nullptr;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<MappedFile> file;
  if (fstat(fd, &info) != 0) {
    *error = std::strerror(errno);
  } else if (const char* refused = Refusal(info)) {
    *error = refused;
  } else {
    const size_t size = static_cast<size_t>(info.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      *error = std::strerror(errno);
    } else {
      file.reset(new MappedFile);
      file->_data = static_cast<const uint8_t*>(map);
      file->_size = size;
      // A file cut short while it is read loses the pages past its new end:
      // the guard keeps every read of them from ending the process.
      file->_slot = WatchMapping(map, size);
    }
  }
  close(fd);
  return file;
}

MappedFile::~MappedFile() {
  if (!_data) return;
  ForgetMapping(_slot);
  munmap(const_cast<uint8_t*>(_data), static_cast<size_t>(_size));
}

bool MappedFile::CutShort() const { return MappingCutShort(_slot); }

}  // namespace zobr::cli
