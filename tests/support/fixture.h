// SPDX-License-Identifier: Apache-2.0
// Builds class-file bytes from named parts, so that a test case states only
// what it is about.
//
//   ClassFixture f;                       // version 45.3, empty sections
//   f.this_class = f.pool.Class("a/B");   // pool entries return their index
//   f.attributes.U2(f.pool.Utf8("X")).U4(0);
//   f.attributeCount = 1;
//   std::vector<uint8_t> bytes = f.Bytes();
//
// Every section is raw bytes behind its count, so a case can lie about any
// count or length it likes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classfile.h"

using namespace zobr;
using namespace zobr::detail;

class ByteWriter {
 public:
  ByteWriter& U1(uint32_t v);
  ByteWriter& U2(uint32_t v);
  ByteWriter& U4(uint32_t v);
  ByteWriter& Raw(const std::vector<uint8_t>& bytes);
  ByteWriter& Text(const std::string& text);  // the bytes, without length
  size_t size() const { return bytes.size(); }
  std::vector<uint8_t> bytes;
};

// The constant pool under construction: each call appends one cp_info and
// returns its index. Long and Double take two slots.
class PoolWriter {
 public:
  uint16_t Utf8(const std::string& text);
  uint16_t Integer(int32_t v);
  uint16_t Float(float v);
  uint16_t Long(int64_t v);
  uint16_t Double(double v);
  uint16_t Class(const std::string& name);
  uint16_t ClassAt(uint16_t nameIndex);
  uint16_t String(const std::string& text);
  uint16_t IndexPair(uint8_t tag, uint16_t first, uint16_t second);
  // Any bytes as one entry that takes `slots` slots (a tag the model does not
  // know, a truncated entry, ...).
  uint16_t Raw(const std::vector<uint8_t>& bytes, int slots = 1);

  uint16_t next = 1;  // the index the next entry gets
  ByteWriter bytes;
};

struct ClassFixture {
  uint32_t magic = 0xCAFEBABE;
  uint16_t minor = 3;
  uint16_t major = 45;
  PoolWriter pool;
  // When set, written instead of the pool's own count.
  int poolCount = -1;
  uint16_t access_flags = 0x21;
  uint16_t this_class = 0;
  uint16_t super_class = 0;
  uint16_t interfaceCount = 0;
  ByteWriter interfaces;
  uint16_t fieldCount = 0;
  ByteWriter fields;
  uint16_t methodCount = 0;
  ByteWriter methods;
  uint16_t attributeCount = 0;
  ByteWriter attributes;

  // A fixture whose this_class names `name` (and super_class
  // java/lang/Object).
  static ClassFixture Named(const std::string& name);
  std::vector<uint8_t> Bytes() const;
};

// Writes `bytes` to a fresh file under the test's temporary directory and
// returns its path; the file is removed when the test program ends.
std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& name = "");

// Reads a whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);
// Writes `bytes` as the whole file at `path`; false when it cannot.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The float or double whose IEEE 754 bit pattern is `bits`.
inline float FloatFromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline double DoubleFromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Parses `bytes` into `cf` and returns the status.
int ParseBytes(ClassFile& cf, const std::vector<uint8_t>& bytes);
