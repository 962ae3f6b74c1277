// SPDX-License-Identifier: Apache-2.0
#include "fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Assembles class-file bytes, high byte first, and moves byte vectors to and from disk. The wider
// ByteWriter calls all reduce to U1, and PoolWriter builds a constant in a scratch ByteWriter,
// which its Raw appends while advancing the next free index. ClassFixture::Bytes joins the header,
// the pool and the four counted sections without comparing any count with its contents. It takes a
// snapshot, so pool entries and section bytes have to be added before it runs.
ByteWriter& ByteWriter::U1(uint32_t v) {
  bytes.push_back(static_cast<uint8_t>(v));
  return *this;
}

ByteWriter& ByteWriter::U2(uint32_t v) { return U1(v >> 8).U1(v); }

ByteWriter& ByteWriter::U4(uint32_t v) { return U2(v >> 16).U2(v); }

ByteWriter& ByteWriter::Raw(const std::vector<uint8_t>& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return *this;
}

ByteWriter& ByteWriter::Text(const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
  return *this;
}

uint16_t PoolWriter::Raw(const std::vector<uint8_t>& entry, int slots) {
  bytes.Raw(entry);
  const uint16_t index = next;
  // A two-slot entry leaves a gap in the numbering: with next at 5, a Long returns 5 and the entry
  // after it gets 7.
  next = static_cast<uint16_t>(next + slots);
  return index;
}

uint16_t PoolWriter::Utf8(const std::string& text) {
  ByteWriter w;
  w.U1(kConstantUtf8).U2(static_cast<uint32_t>(text.size())).Text(text);
  return Raw(w.bytes);
}

uint16_t PoolWriter::Integer(int32_t v) {
  ByteWriter w;
  w.U1(kConstantInteger).U4(static_cast<uint32_t>(v));
  return Raw(w.bytes);
}

uint16_t PoolWriter::Float(float v) {
  uint32_t bits;
  // Copying the bits keeps the exact pattern, NaN payloads included. A cast would convert the
  // value: 1.0f would become 1 instead of 0x3F800000.
  std::memcpy(&bits, &v, sizeof bits);
  ByteWriter w;
  w.U1(kConstantFloat).U4(bits);
  return Raw(w.bytes);
}

uint16_t PoolWriter::Long(int64_t v) {
  ByteWriter w;
  w.U1(kConstantLong)
      .U4(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32))
      .U4(static_cast<uint32_t>(v));
  return Raw(w.bytes, 2);
}

uint16_t PoolWriter::Double(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  ByteWriter w;
  w.U1(kConstantDouble).U4(static_cast<uint32_t>(bits >> 32)).U4(static_cast<uint32_t>(bits));
  return Raw(w.bytes, 2);
}

uint16_t PoolWriter::ClassAt(uint16_t nameIndex) {
  ByteWriter w;
  w.U1(kConstantClass).U2(nameIndex);
  return Raw(w.bytes);
}

uint16_t PoolWriter::Class(const std::string& name) { return ClassAt(Utf8(name)); }

uint16_t PoolWriter::String(const std::string& text) {
  const uint16_t textIndex = Utf8(text);
  ByteWriter w;
  w.U1(kConstantString).U2(textIndex);
  return Raw(w.bytes);
}

uint16_t PoolWriter::IndexPair(uint8_t tag, uint16_t first, uint16_t second) {
  ByteWriter w;
  w.U1(tag).U2(first).U2(second);
  return Raw(w.bytes);
}

ClassFixture ClassFixture::Named(const std::string& name) {
  ClassFixture f;
  // Class appends its Utf8 first, so on this fresh pool the name takes index 1, this_class is 2,
  // and super_class is 4 with its Utf8 at 3.
  f.this_class = f.pool.Class(name);
  f.super_class = f.pool.Class("java/lang/Object");
  return f;
}

std::vector<uint8_t> ClassFixture::Bytes() const {
  ByteWriter w;
  w.U4(magic).U2(minor).U2(major);
  // Unset is -1 and not 0, so that a case can write a count of 0. next is already one past the
  // last slot, which is what the format's count means: an empty pool writes 1.
  w.U2(poolCount >= 0 ? static_cast<uint32_t>(poolCount) : pool.next);
  w.Raw(pool.bytes.bytes);
  w.U2(access_flags).U2(this_class).U2(super_class);
  w.U2(interfaceCount).Raw(interfaces.bytes);
  w.U2(fieldCount).Raw(fields.bytes);
  w.U2(methodCount).Raw(methods.bytes);
  w.U2(attributeCount).Raw(attributes.bytes);
  return w.bytes;
}

namespace {

struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string& path : paths) std::remove(path.c_str());
  }
};

TempFiles& Temps() {
  // Built on first use and destroyed at normal exit, which is when the files go; an abort leaves
  // them behind.
  static TempFiles temps;
  return temps;
}

}  // namespace

std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& name) {
  const char* base = std::getenv("TMPDIR");
  static int serial = 0;
  // The process id separates test programs running side by side, and the serial number separates
  // calls within one program.
  std::string path = std::string(base && *base ? base : "/tmp") + "/zobr-test-" +
                     std::to_string(getpid()) + "-" + std::to_string(serial++) +
                     (name.empty() ? ".class" : "-" + name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  Temps().paths.push_back(path);
  return path;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // One read of the known size: the corpus tests read tens of thousands of
  // files, and a character iterator is slow in the unoptimised builds.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg the file size. A failed open counts as 0 and a failed tellg as
  // -1, and both give the empty result below.
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  return bytes;
}

int ParseBytes(ClassFile& cf, const std::vector<uint8_t>& bytes) {
  return cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
