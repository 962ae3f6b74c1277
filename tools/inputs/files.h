// SPDX-License-Identifier: Apache-2.0
// Reading the files a command names: what kind of file a path is, and a
// regular file's bytes, within the size limit the run was given.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zobr::cli {

// The largest file the commands read unless --max-size says otherwise. A
// class file may in principle take up to 4 GiB, but the largest real ones
// take a few MiB; the model's memory grows with the file's size.
constexpr uint64_t kDefaultMaxSize = uint64_t{64} << 20;
// The largest file or standard input the run reads; kDefaultMaxSize until
// SetMaxInputSize says otherwise.
uint64_t MaxInputSize();
void SetMaxInputSize(uint64_t limit);

// True when `path` names a regular file of at most `maxSize` bytes and not
// empty; checked without opening it. Otherwise false with the reason:
// strerror, "is a directory", "not a regular file", "larger than the limit
// of N bytes" or "empty file".
// `*found` (when given) tells whether the path could be looked at at all.
bool CheckInputFile(const std::string& path, uint64_t maxSize, std::string* error,
                    bool* found = nullptr);
// The same check of what an fstat of a file already open found, with the
// same reasons.
bool CheckInputInfo(const struct stat& info, uint64_t maxSize, std::string* error);
// Reads a whole regular file of at most `maxSize` bytes; false with the
// reason (as CheckInputFile gives it, or strerror) otherwise. Never waits on
// a FIFO or device: what is no regular file is not opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                   uint64_t maxSize = MaxInputSize());

}  // namespace zobr::cli
