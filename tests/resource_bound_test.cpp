// SPDX-License-Identifier: Apache-2.0
// The resource bound of fuzz/targets.h over hostile files made at full size
// by the generators of tests/support/hostile.h, the malformed fixtures and
// (real classes go through the same check in fuzz_checks_corpus_test): the heap a parse takes and
// its allocations stay under the bound, and each hostile file gives its exact result.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "classfile.h"
#include "fixture.h"
#include "heap_meter.h"
#include "hostile.h"
#include "malformed_cases.h"
#include "targets.h"
#include "zobr.h"

namespace {

struct HostileCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  int status;      // of ClassFile::Parse
  HRESULT result;  // of ExtractClassName
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// The files of the issue that made the model and the tools take memory and
// time out of proportion, and the densest file a generator can make.
const HostileCase kHostile[] = {
    // 65,535 LineNumberTables of length 2 claiming 16,000 entries each: a
    // decoding bounded by the file's end held a billion entries.
    {"LineNumberTablesSharingTheirEntries", [] { return AmplifiedTables(false, 0xFFFF, 16000); },
     kParseShort, E_FAIL},
    {"LocalVariableTablesSharingTheirEntries", [] { return AmplifiedTables(true, 0xFFFF, 45000); },
     kParseShort, E_FAIL},
    // Code in Code, 10,000 and 50,000 levels (180 KB and 900 KB).
    {"CodeNested10000Deep", [] { return NestedCode(10000); }, kParseOk, S_OK},
    {"CodeNested50000Deep", [] { return NestedCode(50000); }, kParseOk, S_OK},
    {"DensestClassOfAMegabyte", [] { return DenseClass(1 << 20); }, kParseOk, S_OK},
    {"DensestClassOf200KB", [] { return DenseClass(200 << 10); }, kParseOk, S_OK},
    {"DensestPool", [] { return DenseClass(3 * 0xFFFF); }, kParseOk, S_OK},
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, StaysInsideTheBoundWithItsResult) {
  const std::vector<uint8_t> bytes = GetParam().make();
  int64_t peak;
  uint64_t allocations;
  EXPECT_EQ(CheckModelMemory(bytes.data(), bytes.size(), &peak, &allocations), "");
  std::printf("%s: %zu bytes, peak heap %lld (%.1f per byte), %llu allocations\n", GetParam().name,
              bytes.size(), static_cast<long long>(peak),
              static_cast<double>(peak) / static_cast<double>(bytes.size()),
              static_cast<unsigned long long>(allocations));
  ClassFile cf(45, 3);
  EXPECT_EQ(cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), GetParam().status);
  char name[64];
  const std::string path = WriteTempFile(bytes);
  EXPECT_EQ(ExtractClassName(path.c_str(), name, sizeof name), GetParam().result);
  if (GetParam().result == S_OK) {
    EXPECT_STREQ(name, "a/B");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return info.param.name;
                         });

// A dozen bytes that claim a pool of 65,535 slots cost the constant part of
// the bound, and no more.
TEST(ResourceBound, AClaimedPoolCostsTheConstantAtMost) {
  ClassFixture f = ClassFixture::Named("a/B");
  f.poolCount = 0xFFFF;
  f.pool.Raw({2});  // a tag no version defines: the rest of the slots stay empty
  const std::vector<uint8_t> bytes = f.Bytes();
  int64_t peak;
  EXPECT_EQ(CheckModelMemory(bytes.data(), bytes.size(), &peak), "");
  EXPECT_GT(static_cast<uint64_t>(peak), 65535u * 32) << "the slots are made";
  std::printf("a pool of 65,535 slots claimed in %zu bytes: peak heap %lld\n", bytes.size(),
              static_cast<long long>(peak));
}

TEST(ResourceBound, MalformedFixturesStayInside) {
  for (const MalformedCase& c : MalformedCases())
    EXPECT_EQ(CheckModelMemory(c.bytes.data(), c.bytes.size()), "") << c.name;
}

}  // namespace
