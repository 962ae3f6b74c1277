// SPDX-License-Identifier: Apache-2.0
// Small runtime images (the JDK's lib/modules format) built from named
// resources, for the tests that damage them and for the fuzzer's seeds: the
// header, a perfect-hash redirect table as jlink builds one, locations,
// strings, the resources (plain, or compressed as jlink's "zip" and
// "compact-cp" plug-ins compress them), the /modules and /packages
// directories and the two roots. The JDK's own `jimage` reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ImageResource {
  enum class Stored { kPlain, kZip, kSharedStrings };
  std::string name;            // "/module/dir/base.ext"
  std::vector<uint8_t> bytes;  // what reading it gives back
  // kSharedStrings takes a class file only.
  Stored stored = Stored::kPlain;
};

// The image's bytes, and where its parts are, for tests that damage them.
struct BuiltImage {
  std::vector<uint8_t> bytes;
  bool bigEndian = false;
  uint32_t tableLength = 0;
  uint32_t locationsSize = 0;
  uint32_t stringsSize = 0;
  size_t redirectAt = 0, offsetsAt = 0, locationsAt = 0, stringsAt = 0, indexSize = 0;
  // By full name, resources and directories alike: the slot, and the file
  // offset and length of the location stream (its end byte included).
  std::map<std::string, uint32_t> slot;
  std::map<std::string, size_t> location;
  std::map<std::string, size_t> locationSize;
  // By resource name: the file offset and size of the stored bytes.
  std::map<std::string, size_t> content;
  std::map<std::string, size_t> stored;
  // The string table's offset of each string.
  std::map<std::string, uint32_t> string;

  // The bucket of the redirect table a name hashes to.
  uint32_t Bucket(const std::string& name) const;
  // Writes a 32-bit number at `at` in the image's byte order.
  void PutU4(size_t at, uint32_t value);
  uint32_t U4(size_t at) const;
};

BuiltImage BuildImage(const std::vector<ImageResource>& resources, bool bigEndian = false);
