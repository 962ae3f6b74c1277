// SPDX-License-Identifier: Apache-2.0
// Small helpers for the attribute, Code and member tests: owning an
// attribute made by the factory, reading one from a byte vector, and taking
// its built bytes as a vector.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "counting_alloc.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

// An attribute made by CF::Attribute::Create, destroyed the way its holders
// destroy it: virtual destructor, then the owner's free function.
template <typename T = CF::Attribute>
class Held {
 public:
  Held(AttrKind kind, ClassFile& owner)
      : attribute(static_cast<T*>(CF::Attribute::Create(kind, &owner))) {}
  ~Held() { Reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  void Reset() {
    if (!attribute) return;
    ClassFile* owner = attribute->owner;
    attribute->~T();
    owner->Release(attribute);
    attribute = nullptr;
  }
  T* operator->() const { return attribute; }
  T& operator*() const { return *attribute; }
  T* get() const { return attribute; }

 private:
  T* attribute;
};

struct ReadResult {
  int status;
  size_t consumed;  // how far the cursor moved
};

// Runs `attribute`'s Read over exactly `bytes`.
inline ReadResult ReadFrom(CF::Attribute& attribute, const std::vector<uint8_t>& bytes) {
  int status = kParseOk;
  ByteCursor cursor(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
  attribute.Read(cursor);
  return ReadResult{status, static_cast<size_t>(cursor.Position() - bytes.data())};
}

// The attribute's built bytes (building them when none are held).
inline std::vector<uint8_t> BuiltBytes(CF::Attribute& attribute) {
  const uint8_t* bytes = attribute.Bytes();
  return bytes ? std::vector<uint8_t>(bytes, bytes + attribute.Size()) : std::vector<uint8_t>();
}

inline std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The two bytes of a u2, big-endian.
inline std::vector<uint8_t> U2Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// A test whose ClassFile objects take every block through CountingAlloc. The
// class files must be destroyed before the test ends, so that TearDown can
// see that nothing is left and nothing was freed twice.
class CountingTest : public ::testing::Test {
 protected:
  void SetUp() override { CountingAlloc::Reset(); }
  void TearDown() override {
    EXPECT_EQ(CountingAlloc::Live(), 0u) << "blocks leaked";
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u) << "foreign or double frees";
  }
  static void Count(ClassFile& cf) {
    cf.SetAlloc(CountingAlloc::Alloc);
    cf.SetFree(CountingAlloc::Free);
  }
};
