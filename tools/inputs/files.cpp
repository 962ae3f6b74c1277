// SPDX-License-Identifier: Apache-2.0
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zobr::cli {

namespace {

std::atomic<uint64_t> g_maxInputSize{kDefaultMaxSize};

}  // namespace

uint64_t MaxInputSize() { return g_maxInputSize.load(std::memory_order_relaxed); }

void SetMaxInputSize(uint64_t limit) { g_maxInputSize.store(limit, std::memory_order_relaxed); }

namespace {

// Why a file of this kind and size is not read; null when it may be.
const char* Refusal(const struct stat& info, uint64_t maxSize, std::string* error) {
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // st_size is compared as an unsigned 64-bit count: off_t has 32 bits in
  // some builds, and a size never is negative for a regular file.
  if (static_cast<uint64_t>(info.st_size) > maxSize) {
    *error = "larger than the limit of " + std::to_string(maxSize) + " bytes (see --max-size)";
    return error->c_str();
  }
  if (info.st_size == 0) return "empty file";
  return nullptr;
}

}  // namespace

bool CheckInputFile(const std::string& path, uint64_t maxSize, std::string* error, bool* found) {
  struct stat info;
  const bool looked = stat(path.c_str(), &info) == 0;
  if (found) *found = looked;
  if (!looked) {
    *error = std::strerror(errno);
    return false;
  }
  std::string text;
  if (const char* refused = Refusal(info, maxSize, &text)) {
    *error = refused;
    return false;
  }
  return true;
}

bool CheckInputInfo(const struct stat& info, uint64_t maxSize, std::string* error) {
  std::string text;
  if (const char* refused = Refusal(info, maxSize, &text)) {
    *error = refused;
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                   uint64_t maxSize) {
  // Kind and size are checked before the file is opened, so that a FIFO
  // without a writer or a device cannot make open() or read() wait, and a
  // huge file costs nothing. The open cannot block, and what it opened is
  // checked again in case the path changed in between.
  if (!CheckInputFile(path, maxSize, error)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = std::strerror(errno);
    close(fd);
    return false;
  }
  std::string text;
  if (const char* refused = Refusal(info, maxSize, &text)) {
    *error = refused;
    close(fd);
    return false;
  }
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? std::strerror(errno) : "the file shrank while it was read";
      close(fd);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  return true;
}

}  // namespace zobr::cli
