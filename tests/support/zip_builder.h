// SPDX-License-Identifier: Apache-2.0
// Zip archives written byte by byte for tests: entries stored or deflated,
// central-directory records that point at the data of an entry written
// before (many names sharing one stored stream), and names no zip tool
// writes (duplicates, `!/`, `..`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZipBuilder {
 public:
  enum Method : uint16_t { kStored = 0, kDeflated = 8 };

  // Appends an entry's local header and data, and its central record;
  // returns the entry's number.
  size_t Add(const std::string& name, const std::vector<uint8_t>& data, Method method = kStored);
  // Appends one more central record for the data of entry `entry`, under
  // `name`; nothing is added to the entries' data.
  void Alias(const std::string& name, size_t entry);
  // The whole archive: the entries, the central directory in the order of
  // the calls above, the end record.
  std::vector<uint8_t> Finish() const;

 private:
  struct Record {
    std::string name;
    uint16_t method;
    uint32_t crc, compressed, size, offset;
  };
  std::vector<uint8_t> _bytes;
  std::vector<Record> _entries;  // one per Add
  std::vector<Record> _central;  // one per Add and Alias
};

// Raw deflate (no zlib header), as a zip entry holds it.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data);
