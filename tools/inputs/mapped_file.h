// SPDX-License-Identifier: Apache-2.0
// A regular file mapped whole into memory, read only, for readers that take
// many small pieces of one large file on several threads without a system
// call per piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zobr::cli {

class MappedFile {
 public:
  // Maps `path`; null with the reason otherwise: the system's, "is a
  // directory", "not a regular file", "empty file", or "too large to map"
  // where the address space cannot hold it. Never waits on a FIFO or a
  // device: what is no regular file is not opened.
  static std::unique_ptr<MappedFile> Open(const std::string& path, std::string* error);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const uint8_t* Data() const { return _data; }
  uint64_t Size() const { return _size; }
  // True once the file was found cut short under the mapping: what was
  // read from it since may be zeros (mapping_guard.h).
  bool CutShort() const;

 private:
  MappedFile() = default;
  const uint8_t* _data = nullptr;
  uint64_t _size = 0;
  int _slot = -1;  // in the guard of mapped files
};

}  // namespace zobr::cli
