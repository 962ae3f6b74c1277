// SPDX-License-Identifier: Apache-2.0
// Over the real class files of the corpus: every constant that Parse reads
// is filed under its own value, and interning that value again finds it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classfile.h"
#include "corpus.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// The look-up of an entry's own value, and its find-or-add.
CPEntry* FindOwn(ClassFile& cf, const CPEntry& e) {
  // Index-based constants are looked up by the raw pool indices they store, not by the names those
  // lead to.
  switch (e.tag) {
    case kConstantUtf8: return cf.FindUtf8(e.Text());
    case kConstantInteger: return cf.FindInteger(static_cast<int32_t>(e.U4()));
    // Going through the bit pattern keeps the sign of zero and a NaN's payload, which are part of
    // the key.
    case kConstantFloat: return cf.FindFloat(FloatFromBits(e.U4()));
    case kConstantLong: return cf.FindLong(static_cast<int64_t>(e.U8()));
    case kConstantDouble: return cf.FindDouble(DoubleFromBits(e.U8()));
    case kConstantClass: return cf.FindClass(e.U2At(0));
    case kConstantString: return cf.FindString(e.U2At(0));
    case kConstantFieldref: return cf.FindFieldref(e.U2At(0), e.U2At(2));
    case kConstantMethodref: return cf.FindMethodref(e.U2At(0), e.U2At(2));
    case kConstantInterfaceMethodref: return cf.FindInterfaceMethodref(e.U2At(0), e.U2At(2));
    case kConstantNameAndType: return cf.FindNameAndType(e.U2At(0), e.U2At(2));
  }
  // A tag without a look-up gives null, which SameStored turns into a mismatch. CheckIndex filters
  // with Indexed first, so the cases here must cover every tag Indexed accepts.
  return nullptr;
}

CPEntry* AddOwn(ClassFile& cf, const CPEntry& e) {
  switch (e.tag) {
    case kConstantUtf8: return cf.AddUtf8(e.Text());
    case kConstantInteger: return cf.AddInteger(static_cast<int32_t>(e.U4()));
    case kConstantFloat: return cf.AddFloat(FloatFromBits(e.U4()));
    case kConstantLong: return cf.AddLong(static_cast<int64_t>(e.U8()));
    case kConstantDouble: return cf.AddDouble(DoubleFromBits(e.U8()));
    case kConstantClass: return cf.AddClass(e.U2At(0));
    case kConstantString: return cf.AddString(e.U2At(0));
    case kConstantFieldref: return cf.AddFieldref(e.U2At(0), e.U2At(2));
    case kConstantMethodref: return cf.AddMethodref(e.U2At(0), e.U2At(2));
    case kConstantInterfaceMethodref: return cf.AddInterfaceMethodref(e.U2At(0), e.U2At(2));
    case kConstantNameAndType: return cf.AddNameAndType(e.U2At(0), e.U2At(2));
  }
  return nullptr;
}

// Tag 2 is the gap in the range: Utf8 is 1, and Integer to NameAndType run from 3 to 12, which
// makes eleven tags.
bool Indexed(uint32_t tag) {
  return tag == kConstantUtf8 || (tag >= kConstantInteger && tag <= kConstantNameAndType);
}

// Compares stored bytes rather than pointers, so either copy of a duplicate passes. The lengths
// must agree before memcmp runs, or it could read past the shorter block.
bool SameStored(const CPEntry* a, const CPEntry& b) {
  return a && a->tag == b.tag && a->dataLength == b.dataLength &&
         std::memcmp(a->data, b.data, b.dataLength) == 0;
}

// The table of each indexed tag, in the order of ClassFile::_index.
int TableOf(uint32_t tag) { return tag == kConstantUtf8 ? 0 : static_cast<int>(tag) - 2; }

// Checks one parsed class file; returns what is wrong with it, or "".
std::string CheckIndex(ClassFile& cf) {
  // Taken before any Add, as the size the pool must still have after each one. Slot 0 is reserved,
  // so the walk starts at 1.
  const int32_t count = cf.constant_pool._count;
  uint32_t perTable[ClassFile::kIndexTables] = {};
  for (int32_t i = 1; i < count; ++i) {
    const CPEntry* entry = static_cast<const CPEntry*>(cf.constant_pool._items[i]);
    // Also passes over the second slot of a Long or Double, whose tag is 0, and tags above 12 such
    // as MethodHandle (15).
    if (!entry || !Indexed(entry->tag)) continue;
    // Integer (3) counts towards table 1 and NameAndType (12) towards table 10.
    ++perTable[TableOf(entry->tag)];
    const std::string where = "slot " + std::to_string(i) + " tag " + std::to_string(entry->tag);
    // A pool may hold a constant twice: any entry with the same bytes will do.
    if (!SameStored(FindOwn(cf, *entry), *entry)) return where + ": not found by its value";
    if (!SameStored(AddOwn(cf, *entry), *entry)) return where + ": Add gave another constant";
    // An Add that missed the existing constant would append one with equal bytes, which SameStored
    // accepts; only the count gives it away.
    if (cf.constant_pool._count != count) return where + ": Add appended to the pool";
  }
  for (int t = 0; t < ClassFile::kIndexTables; ++t) {
    // Catches what the walk cannot: a duplicate with just one copy filed, or entries left over
    // from the previously parsed file.
    if (cf._index[t]._count != perTable[t])
      return "table " + std::to_string(t) + " holds " + std::to_string(cf._index[t]._count) +
             " entries for " + std::to_string(perTable[t]) + " constants";
  }
  return "";
}

class CPIndexCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(CPIndexCorpus, EveryConstantIsFoundAndInternedAsItself) {
  const std::string dir = CorpusDir(GetParam());
  // A missing corpus part skips the test, but one that is present and yields no class files fails
  // it.
  if (dir.empty()) GTEST_SKIP() << "no corpus part " << GetParam();
  const std::vector<std::string> files = Sample(ClassFilesUnder(dir), CorpusStep());
  ASSERT_FALSE(files.empty());
  size_t bad = 0, constants = 0;
  // One object parses every file in turn, so the run also checks that each parse drops the
  // previous file's index.
  ClassFile cf(45, 3);
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    const int status = ParseBytes(cf, bytes);
    std::string problem = status != 0 ? "parse status " + std::to_string(status) : CheckIndex(cf);
    constants += static_cast<size_t>(cf.constant_pool._count);
    if (problem.empty()) continue;
    // Every bad file is counted, but only the first 20 are reported one by one; the check after
    // the loop gives the total.
    if (++bad <= 20) ADD_FAILURE() << path << ": " << problem;
  }
  EXPECT_EQ(bad, 0u) << "of " << files.size() << " class files";
  RecordProperty("files", static_cast<int>(files.size()));
  RecordProperty("slots", static_cast<int>(constants));
}

INSTANTIATE_TEST_SUITE_P(Corpora, CPIndexCorpus, ::testing::Values("jdk17", "jdk25", "jars"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The part's name becomes the test name's suffix, so it may hold only
                           // letters, digits and underscores.
                           return std::string(info.param);
                         });

}  // namespace
