// SPDX-License-Identifier: Apache-2.0
// Inside a region, over the corpus: the index built when it is first needed
// is the one Parse builds outside a region (the same tables, chains, order
// and hashes, the same answers), whichever operation first needs it; a
// caller's own pair sees exactly the allocations it sees without a region;
// and a class's blocks go back at once, however many classes one region
// parses one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "corpus.h"
#include "fixture.h"
#include "members.h"
#include "region.h"
#include "targets.h"
#include "writer.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

uint32_t Size(const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>(bytes.size()); }

int32_t SlotOf(const CPEntry* entry) { return entry ? entry->index : -1; }

// The look-up of an entry's own value in the index of its tag; -1 for an
// entry no table holds.
int32_t FindOwn(ClassFile& cf, const CPEntry& e) {
  switch (e.tag) {
    case kConstantUtf8: return SlotOf(cf.FindUtf8(e.Text()));
    case kConstantInteger: return SlotOf(cf.FindInteger(static_cast<int32_t>(e.U4())));
    case kConstantFloat: return SlotOf(cf.FindFloat(FloatFromBits(e.U4())));
    case kConstantLong: return SlotOf(cf.FindLong(static_cast<int64_t>(e.U8())));
    case kConstantDouble: return SlotOf(cf.FindDouble(DoubleFromBits(e.U8())));
    case kConstantClass: return SlotOf(cf.FindClass(e.U2At(0)));
    case kConstantString: return SlotOf(cf.FindString(e.U2At(0)));
    case kConstantFieldref: return SlotOf(cf.FindFieldref(e.U2At(0), e.U2At(2)));
    case kConstantMethodref: return SlotOf(cf.FindMethodref(e.U2At(0), e.U2At(2)));
    case kConstantInterfaceMethodref:
      return SlotOf(cf.FindInterfaceMethodref(e.U2At(0), e.U2At(2)));
    case kConstantNameAndType: return SlotOf(cf.FindNameAndType(e.U2At(0), e.U2At(2)));
    default: return -1;
  }
}

CPEntry* LastText(const ClassFile& cf) {
  for (int32_t i = cf.constant_pool._count - 1; i > 0; --i) {
    CPEntry* e = static_cast<CPEntry*>(cf.constant_pool._items[i]);
    if (e && e->HoldsText()) return e;
  }
  return nullptr;
}

// What one operation answers, as the slot it gives (or -1), and the pool's
// size after it. Each is the first thing done to a parsed class; in a region
// it is what builds the index.
std::vector<int32_t> FirstUse(ClassFile& cf, int which) {
  switch (which) {
    case 0: return {cf.BuildIndex() ? 1 : 0};
    case 1: {
      const CPEntry* text = LastText(cf);
      return {text ? SlotOf(cf.FindUtf8(text->Text())) : -2};
    }
    case 2: {
      // Every kind's name, as an attribute object made for it interns it.
      std::vector<int32_t> slots;
      for (AttrKind kind = kAttrSourceFile; kind < kAttrUserDefined; ++kind)
        slots.push_back(SlotOf(cf.AddAttributeName(kind, AttrKindName(kind))));
      return slots;
    }
    case 3: {
      // An edit: the last text becomes another one. The index files the entry
      // under the value it was read with, as it would have.
      CPEntry* text = LastText(cf);
      if (!text) return {-2};
      const std::string old = text->Text();
      if (!text->SetUtf8("an edited text")) return {-3};
      return {SlotOf(cf.FindUtf8(old.c_str())), SlotOf(cf.FindUtf8("an edited text"))};
    }
    default: return {SlotOf(cf.AddInteger(0x5EED)), SlotOf(cf.AddUtf8("a new text"))};
  }
}

void* PlainAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
void PlainFree(void* block) { std::free(block); }

// Compares one class file parsed as outside a region (its own pair keeps
// the index as Parse builds it) with the same bytes parsed in a region,
// after the same first use; empty when they agree.
std::string CompareIndex(const std::vector<uint8_t>& bytes, int which) {
  Region region(Region::FirstChunkForClass(bytes.size()));
  std::string problem;
  {
    ClassFile eager(45, 3);
    eager.SetAlloc(PlainAlloc);
    eager.SetFree(PlainFree);
    if (eager.Parse(bytes.data(), Size(bytes)) != kParseOk) return "parse failed";
    ClassFile lazy(45, 3);
    if (lazy.Parse(bytes.data(), Size(bytes)) != kParseOk) return "parse in a region failed";
    for (const HashTable& table : lazy._index)
      if (table._count != 0) return "the index was filed during Parse";
    const std::vector<int32_t> expected = FirstUse(eager, which);
    const std::vector<int32_t> got = FirstUse(lazy, which);
    if (got != expected) return "first use " + std::to_string(which) + " answered otherwise";
    if (lazy.constant_pool._count != eager.constant_pool._count) return "another pool size";
    // Names the pool holds once are found without the index: it may still
    // wait after the first use.
    if (!lazy.BuildIndex()) return "the index was not built";
    problem = SameTables(eager, lazy);
    if (!problem.empty()) return problem;
    for (int32_t i = 1; i < eager.constant_pool._count; ++i) {
      const CPEntry* e = static_cast<const CPEntry*>(eager.constant_pool._items[i]);
      if (e && FindOwn(eager, *e) != FindOwn(lazy, *e))
        return "slot " + std::to_string(i) + " is found elsewhere";
    }
    for (AttrKind kind = kAttrSourceFile; kind < kAttrUserDefined; ++kind)
      if (SlotOf(eager.AddAttributeName(kind, AttrKindName(kind))) !=
          SlotOf(lazy.AddAttributeName(kind, AttrKindName(kind))))
        return std::string("another entry for the name ") + AttrKindName(kind);
    problem = SameTables(eager, lazy);
  }
  if (problem.empty() && region.LiveBlocks() != 0) problem = "blocks left in the region";
  return problem;
}

class RegionCorpus : public ::testing::TestWithParam<const char*> {};

std::vector<std::string> PartFiles(const char* part) {
  const std::string dir = CorpusDir(part);
  if (dir.empty()) return {};
  return Sample(ClassFilesUnder(dir), CorpusStep());
}

TEST_P(RegionCorpus, TheIndexBuiltWhenFirstNeededIsTheOneParseBuilds) {
  const std::vector<std::string> files = PartFiles(GetParam());
  if (files.empty()) GTEST_SKIP() << "no corpus part " << GetParam();
  size_t bad = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string problem = CompareIndex(ReadFile(files[i]), static_cast<int>(i % 5));
    if (!problem.empty() && ++bad <= 20) ADD_FAILURE() << files[i] << ": " << problem;
  }
  EXPECT_EQ(bad, 0u) << "of " << files.size() << " class files";
}

// Every allocation and release through a caller's pair, as sizes and as the
// number of the allocation each release gives back.
struct Trace {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> frees;
  std::unordered_map<void*, uint32_t> live;  // block -> the number of its allocation
};
Trace* g_trace = nullptr;

void* TraceAlloc(uint32_t size) {
  void* block = std::malloc(size ? size : 1);
  g_trace->live[block] = static_cast<uint32_t>(g_trace->sizes.size());
  g_trace->sizes.push_back(size);
  return block;
}

void TraceFree(void* block) {
  const auto at = g_trace->live.find(block);
  g_trace->frees.push_back(at == g_trace->live.end() ? UINT32_MAX : at->second);
  if (at != g_trace->live.end()) g_trace->live.erase(at);
  std::free(block);
}

// Parse, write, add and destroy through `pairs` (1: the class file's pair,
// which the index follows; 2: the index's pair alone; 3: both).
Trace TraceOf(const std::vector<uint8_t>& bytes, int pairs, bool inRegion) {
  Trace trace;
  g_trace = &trace;
  {
    Region* region = inRegion ? new Region() : nullptr;
    {
      ClassFile cf(45, 3);
      if (pairs & 2) {
        cf.SetIndexAlloc(TraceAlloc);
        cf.SetIndexFree(TraceFree);
      }
      if (pairs & 1) {
        cf.SetAlloc(TraceAlloc);
        cf.SetFree(TraceFree);
      }
      if (cf.Parse(bytes.data(), Size(bytes)) == kParseOk) {
        uint8_t* written;
        uint32_t size;
        if (WriteClassFile(cf, &written, &size) == kWriteOk) cf.Release(written);
        cf.AddUtf8("a text no class holds");
        cf.FindUtf8("java/lang/Object");
        cf.NewField();
      }
    }
    delete region;
  }
  g_trace = nullptr;
  return trace;
}

TEST_P(RegionCorpus, ACallersPairSeesTheSameInARegion) {
  const std::vector<std::string> files = PartFiles(GetParam());
  if (files.empty()) GTEST_SKIP() << "no corpus part " << GetParam();
  size_t bad = 0;
  for (size_t i = 0; i < files.size(); i += 4) {
    const std::vector<uint8_t> bytes = ReadFile(files[i]);
    for (int pairs = 1; pairs <= 3; ++pairs) {
      const Trace plain = TraceOf(bytes, pairs, false);
      const Trace inRegion = TraceOf(bytes, pairs, true);
      if ((plain.sizes != inRegion.sizes || plain.frees != inRegion.frees || plain.sizes.empty()) &&
          ++bad <= 20)
        ADD_FAILURE() << files[i] << ": the pairs " << pairs << " saw other allocations";
    }
  }
  EXPECT_EQ(bad, 0u);
}

TEST_P(RegionCorpus, OneRegionParsesClassAfterClassWithoutGrowing) {
  const std::vector<std::string> files = PartFiles(GetParam());
  if (files.empty()) GTEST_SKIP() << "no corpus part " << GetParam();
  // The most one class takes in a region of its own.
  uint64_t most = 0;
  std::vector<std::vector<uint8_t>> classes;
  for (size_t i = 0; i < files.size() && classes.size() < 2000; i += 3) {
    classes.push_back(ReadFile(files[i]));
    Region alone;
    {
      ClassFile cf(45, 3);
      ASSERT_EQ(cf.Parse(classes.back().data(), Size(classes.back())), kParseOk) << files[i];
    }
    EXPECT_EQ(alone.LiveBlocks(), 0u);
    EXPECT_FALSE(alone.HasRun());
    most = std::max(most, alone.PeakFootprint());
  }
  Region shared;
  {
    ClassFile reused(45, 3);
    for (const std::vector<uint8_t>& bytes : classes) {
      ASSERT_EQ(reused.Parse(bytes.data(), Size(bytes)), kParseOk);
      ASSERT_TRUE(shared.HasRun());
      ClassFile once(45, 3);
      ASSERT_EQ(once.Parse(bytes.data(), Size(bytes)), kParseOk);
    }
  }
  EXPECT_EQ(shared.LiveBlocks(), 0u);
  // Each class starts where the one before it began, behind the slot blocks
  // Clear keeps; the ones parsed beside it are strangers to its run.
  if (Region::ServesFromChunks()) {
    EXPECT_LE(shared.PeakFootprint(), 3 * most + 65536);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpora, RegionCorpus, ::testing::Values("jdk17", "jdk25", "jars"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
