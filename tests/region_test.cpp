// SPDX-License-Identifier: Apache-2.0
// Region: reuse by size, release in any order, nesting, one thread each, the
// checks at its end, and that a caller-supplied pair never notices it; runs:
// a class's blocks given back at once, a stranger's block left as it is, a
// class parsed or loaded again without growing the region, and the index
// built in the region of the parse (or not at all, for want of memory).
#include "region.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "classfile.h"
#include "fixture.h"
#include "heap_meter.h"
#include "members.h"
#include "writer.h"
#include "zobr.h"

namespace {

bool InRegion(const Region& region, const void* block) { return region.Owns(block); }

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A class with a field and a method that each hold an attribute, so the
// lists inside members take blocks from the global allocator too.
std::vector<uint8_t> MemberClass() {
  ClassFixture f = ClassFixture::Named("a/B");
  const uint16_t name = f.pool.Utf8("x");
  const uint16_t descriptor = f.pool.Utf8("I");
  const uint16_t synthetic = f.pool.Utf8("Synthetic");
  const uint16_t constant = f.pool.Utf8("ConstantValue");
  const uint16_t one = f.pool.Integer(1);
  f.fieldCount = 1;
  f.fields.U2(0x18).U2(name).U2(descriptor).U2(1).U2(constant).U4(2).U2(one);
  f.methodCount = 1;
  f.methods.U2(0x1).U2(f.pool.Utf8("m")).U2(f.pool.Utf8("()V")).U2(1).U2(synthetic).U4(0);
  return f.Bytes();
}

TEST(Region, ServesTheNullPairOnlyWhileItLives) {
  EXPECT_EQ(Region::Current(), nullptr);
  void* before = Memable::AllocateWith(nullptr, 40);
  {
    Region region;
    EXPECT_EQ(Region::Current(), &region);
    void* inside = Memable::AllocateWith(nullptr, 40);
    EXPECT_TRUE(InRegion(region, inside));
    EXPECT_FALSE(InRegion(region, before));
    EXPECT_EQ(region.LiveBlocks(), 1u);
    EXPECT_EQ(region.LiveBytes(), 40u);
    // A block from before the region goes back to the global allocator.
    Memable::ReleaseWith(nullptr, before);
    EXPECT_EQ(region.LiveBlocks(), 1u);
    Memable::ReleaseWith(nullptr, inside);
    EXPECT_EQ(region.LiveBlocks(), 0u);
    EXPECT_EQ(region.LiveBytes(), 0u);
  }
  EXPECT_EQ(Region::Current(), nullptr);
  void* after = Memable::AllocateWith(nullptr, 40);
  Memable::ReleaseWith(nullptr, after);
}

TEST(Region, AReleasedBlockIsHandedOutAgainForASizeOfItsClass) {
  if (!Region::ServesFromChunks()) GTEST_SKIP() << "every block is malloc's under AddressSanitizer";
  Region region;
  // Sizes that round to the same class share a list; others do not.
  const std::vector<std::pair<uint32_t, uint32_t>> sameClass = {
      {33, 40}, {1, 8}, {0, 8}, {250, 256}, {257, 320}, {1000, 1024}, {20000, 20480}};
  for (const auto& sizes : sameClass) {
    void* first = region.Allocate(sizes.first);
    region.Release(first);
    void* second = region.Allocate(sizes.second);
    EXPECT_EQ(first, second) << sizes.first << " then " << sizes.second;
    region.Release(second);
  }
  void* small = region.Allocate(40);
  region.Release(small);
  void* other = region.Allocate(48);
  EXPECT_NE(small, other);
  region.Release(other);
  EXPECT_EQ(region.LiveBlocks(), 0u);
}

TEST(Region, BlocksAreAlignedAndLargeOnesStartOnACacheLine) {
  Region region;
  std::vector<void*> blocks;
  for (uint32_t size : {1u, 7u, 24u, 100u, 511u, 512u, 700u, 4096u, 30000u, 100000u}) {
    void* block = region.Allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Address(block) % 8, 0u) << size;
    if (size >= 512) {
      EXPECT_EQ(Address(block) % 64, 0u) << size;
    }
    std::memset(block, 0xA5, size);
    blocks.push_back(block);
  }
  for (void* block : blocks) EXPECT_TRUE(region.Release(block));
}

TEST(Region, BlocksMayGoBackInAnyOrderAndKeepTheirBytes) {
  Region region;
  std::mt19937 random(12);
  struct Block {
    uint8_t* p;
    uint32_t size;
    uint8_t fill;
  };
  std::vector<Block> blocks;
  uint64_t bytes = 0;
  // Several chunks' worth, big blocks among them.
  for (int i = 0; i < 3000; ++i) {
    const uint32_t size = i % 500 == 0 ? 40000 + i : random() % 600;
    uint8_t* p = static_cast<uint8_t*>(Memable::AllocateWith(nullptr, size));
    ASSERT_NE(p, nullptr);
    const uint8_t fill = static_cast<uint8_t>(i);
    std::memset(p, fill, size);
    blocks.push_back({p, size, fill});
    bytes += size;
  }
  EXPECT_EQ(region.LiveBlocks(), blocks.size());
  EXPECT_EQ(region.LiveBytes(), bytes);
  std::shuffle(blocks.begin(), blocks.end(), random);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    // Blocks never overlap: each still holds what was written into it.
    EXPECT_EQ(std::count(b.p, b.p + b.size, b.fill), static_cast<long>(b.size));
    Memable::ReleaseWith(nullptr, b.p);
    // Half-way, the released blocks are there to be handed out again.
    if (i == blocks.size() / 2) {
      void* again = Memable::AllocateWith(nullptr, 64);
      Memable::ReleaseWith(nullptr, again);
    }
  }
  EXPECT_EQ(region.LiveBlocks(), 0u);
  EXPECT_EQ(region.LiveBytes(), 0u);
}

TEST(Region, TheInnermostServesAndEachBlockGoesBackToItsOwn) {
  Region outer;
  void* a = Memable::AllocateWith(nullptr, 16);
  {
    Region inner;
    EXPECT_EQ(Region::Current(), &inner);
    EXPECT_EQ(inner.Outer(), &outer);
    void* b = Memable::AllocateWith(nullptr, 16);
    EXPECT_TRUE(InRegion(inner, b));
    EXPECT_FALSE(InRegion(outer, b));
    // The outer region's block goes back to it, not to the inner one.
    Memable::ReleaseWith(nullptr, a);
    EXPECT_EQ(outer.LiveBlocks(), 0u);
    EXPECT_EQ(inner.LiveBlocks(), 1u);
    Memable::ReleaseWith(nullptr, b);
    EXPECT_EQ(inner.LiveBlocks(), 0u);
  }
  EXPECT_EQ(Region::Current(), &outer);
  void* c = Memable::AllocateWith(nullptr, 16);
  EXPECT_TRUE(InRegion(outer, c));
  Memable::ReleaseWith(nullptr, c);
}

TEST(Region, ACallersBufferIsTheFirstChunk) {
  if (!Region::ServesFromChunks()) GTEST_SKIP() << "every block is malloc's under AddressSanitizer";
  alignas(64) static unsigned char buffer[8192];
  Region region(buffer, sizeof buffer);
  std::vector<void*> blocks;
  for (int i = 0; i < 100; ++i) blocks.push_back(region.Allocate(40));
  for (void* block : blocks) {
    EXPECT_GE(Address(block), Address(buffer));
    EXPECT_LT(Address(block), Address(buffer) + sizeof buffer);
  }
  // More than the buffer holds: the region takes chunks of its own.
  void* beyond = region.Allocate(8000);
  EXPECT_TRUE(Address(beyond) < Address(buffer) || Address(beyond) >= Address(buffer) + 8192);
  region.Release(beyond);
  for (void* block : blocks) region.Release(block);
}

TEST(Region, ServesOnlyTheThreadThatMadeIt) {
  Region region;
  void* mine = Memable::AllocateWith(nullptr, 32);
  bool otherSawNone = false;
  bool otherOwnRegionServed = false;
  std::thread other([&] {
    otherSawNone = Region::Current() == nullptr;
    void* outside = Memable::AllocateWith(nullptr, 32);
    {
      Region own;
      void* inside = Memable::AllocateWith(nullptr, 32);
      otherOwnRegionServed = own.Owns(inside) && !region.Owns(inside);
      Memable::ReleaseWith(nullptr, inside);
    }
    otherSawNone = otherSawNone && !region.Owns(outside);
    Memable::ReleaseWith(nullptr, outside);
  });
  other.join();
  EXPECT_TRUE(otherSawNone);
  EXPECT_TRUE(otherOwnRegionServed);
  EXPECT_EQ(region.LiveBlocks(), 1u);
  Memable::ReleaseWith(nullptr, mine);
}

TEST(Region, ThreadsParseInTheirOwnRegionsAtOnce) {
  const std::vector<uint8_t> bytes = MemberClass();
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        Region region;
        {
          ClassFile cf(45, 3);
          if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk ||
              region.LiveBlocks() == 0)
            ++failures[t];
        }
        if (region.LiveBlocks() != 0) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(Region, AClassEditedForLongDoesNotGrowIt) {
  const std::vector<uint8_t> bytes = MemberClass();
  Region region;
  uint64_t footprint = 0;
  {
    ClassFile cf(45, 3);
    for (int round = 0; round < 2000; ++round) {
      ASSERT_EQ(cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), kParseOk);
      // Adding and dropping constants and members, as an editor would.
      for (int i = 0; i < 20; ++i) ASSERT_NE(cf.AddInteger(round * 100 + i), nullptr);
      ASSERT_NE(cf.NewMethod(), nullptr);
      cf.Clear();
      if (round == 10) footprint = region.PeakFootprint();
    }
    // What stays is the slot blocks of the lists the class file keeps.
    EXPECT_EQ(region.LiveBlocks(), 3u);
  }
  if (Region::ServesFromChunks()) {
    EXPECT_EQ(region.PeakFootprint(), footprint);
  }
  EXPECT_EQ(region.LiveBlocks(), 0u);
}

// A class that needs many blocks: 2000 texts in the pool besides the field
// and the method.
std::vector<uint8_t> BigClass() {
  ClassFixture f = ClassFixture::Named("a/Big");
  for (int i = 0; i < 2000; ++i) f.pool.Utf8("text number " + std::to_string(i));
  const uint16_t name = f.pool.Utf8("m");
  const uint16_t descriptor = f.pool.Utf8("()V");
  f.methodCount = 1;
  f.methods.U2(0x1).U2(name).U2(descriptor).U2(1).U2(f.pool.Utf8("Synthetic")).U4(0);
  return f.Bytes();
}

uint32_t Size(const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>(bytes.size()); }

TEST(RegionRun, AClassGivesItsBlocksAndChunksBackAtOnce) {
  const std::vector<uint8_t> bytes = BigClass();
  Region region(16384);
  // A block from before the class: the region's first chunk is there, and
  // it stays when the class goes.
  void* before = Memable::AllocateWith(nullptr, 24);
  const uint64_t reserved = region.Reserved();
  {
    ClassFile cf(45, 3);
    ASSERT_EQ(cf.Parse(bytes.data(), Size(bytes)), kParseOk);
    EXPECT_TRUE(region.HasRun());
    EXPECT_GT(region.LiveBlocks(), 4000u);
    // Under AddressSanitizer the class releases every block, and the region
    // checks that none of the run's is left.
    if (Region::ServesFromChunks()) {
      // Memory past the first chunk, taken for this class alone.
      EXPECT_GT(region.Reserved(), reserved);
      EXPECT_TRUE(region.CanDropRun());
    }
  }
  EXPECT_FALSE(region.HasRun());
  EXPECT_EQ(region.LiveBlocks(), 1u);
  EXPECT_EQ(region.LiveBytes(), 24u);
  if (Region::ServesFromChunks()) {
    EXPECT_EQ(region.Reserved(), reserved);
  }
  Memable::ReleaseWith(nullptr, before);
  EXPECT_EQ(region.LiveBlocks(), 0u);
}

TEST(RegionRun, AStrangersBlockOutlivesTheClassUntouched) {
  const std::vector<uint8_t> bytes = BigClass();
  Region region;
  uint8_t* stranger = nullptr;
  {
    ClassFile cf(45, 3);
    ASSERT_EQ(cf.Parse(bytes.data(), Size(bytes)), kParseOk);
    // Taken while the class lives, outside any of its operations.
    stranger = static_cast<uint8_t*>(Memable::AllocateWith(nullptr, 100));
    std::memset(stranger, 0x5A, 100);
    EXPECT_FALSE(region.CanDropRun());
  }
  // The class's blocks went one by one; the run's space waits for the
  // stranger's block, and what is served meanwhile does not overlap it.
  EXPECT_EQ(region.LiveBlocks(), 1u);
  const bool chunks = Region::ServesFromChunks();
  EXPECT_EQ(region.HasRun(), chunks);
  std::vector<void*> later;
  for (int i = 0; i < 5000; ++i) {
    later.push_back(Memable::AllocateWith(nullptr, 1 + i % 120));
    std::memset(later.back(), 0xA5, 1 + i % 120);
  }
  {
    ClassFile again(45, 3);
    ASSERT_EQ(again.Parse(bytes.data(), Size(bytes)), kParseOk);
  }
  EXPECT_EQ(std::count(stranger, stranger + 100, 0x5A), 100);
  for (void* block : later) Memable::ReleaseWith(nullptr, block);
  EXPECT_EQ(region.HasRun(), chunks);
  Memable::ReleaseWith(nullptr, stranger);
  EXPECT_FALSE(region.HasRun());
  EXPECT_EQ(region.LiveBlocks(), 0u);
}

TEST(RegionRun, TheBlockOfWriteClassFileMayOutliveTheClass) {
  const std::vector<uint8_t> bytes = MemberClass();
  Region region;
  uint8_t* written = nullptr;
  uint32_t size = 0;
  {
    ClassFile cf(45, 3);
    ASSERT_EQ(cf.Parse(bytes.data(), Size(bytes)), kParseOk);
    ASSERT_EQ(WriteClassFile(cf, &written, &size), kWriteOk);
  }
  {
    ClassFile other(45, 3);
    const std::vector<uint8_t> big = BigClass();
    ASSERT_EQ(other.Parse(big.data(), Size(big)), kParseOk);
  }
  EXPECT_EQ(std::vector<uint8_t>(written, written + size), bytes);
  EXPECT_EQ(region.LiveBlocks(), 1u);
  Memable::ReleaseWith(nullptr, written);
  EXPECT_EQ(region.LiveBlocks(), 0u);
}

TEST(RegionRun, AClassParsedAgainAndAgainDoesNotGrowTheRegion) {
  const std::vector<uint8_t> bytes = BigClass();
  Region region(16384);
  uint64_t footprint = 0, reserved = 0;
  {
    ClassFile cf(45, 3);
    for (int round = 0; round < 300; ++round) {
      ASSERT_EQ(cf.Parse(bytes.data(), Size(bytes)), kParseOk);
      // The index, a write, and edits of every kind between two parses.
      ASSERT_NE(cf.FindUtf8("text number 7"), nullptr);
      uint8_t* written;
      uint32_t size;
      ASSERT_EQ(WriteClassFile(cf, &written, &size), kWriteOk);
      cf.Release(written);
      ASSERT_NE(cf.AddInteger(round), nullptr);
      ASSERT_NE(cf.NewField(), nullptr);
      if (round == 2) {
        footprint = region.PeakFootprint();
        reserved = region.Reserved();
      }
    }
  }
  EXPECT_EQ(region.LiveBlocks(), 0u);
  if (Region::ServesFromChunks()) {
    EXPECT_EQ(region.PeakFootprint(), footprint);
    EXPECT_LE(region.Reserved(), reserved);
  }
}

TEST(RegionRun, AClassLoadedAgainAndAgainDoesNotGrowTheRegion) {
  // Load takes the file's bytes before the Parse that ends the class's last
  // run: a stranger's block to that run.
  const std::vector<uint8_t> bytes = BigClass();
  const std::string path = WriteTempFile(bytes);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Region region;
  uint64_t footprint = 0;
  {
    ClassFile cf(45, 3);
    for (int round = 0; round < 100; ++round) {
      ASSERT_EQ(cf.Load(fd, 0, 0), kParseOk);
      ASSERT_NE(cf.FindUtf8("text number 1999"), nullptr);
      if (round == 4) footprint = region.PeakFootprint();
    }
  }
  close(fd);
  EXPECT_EQ(region.LiveBlocks(), 0u);
  if (Region::ServesFromChunks()) {
    EXPECT_EQ(region.PeakFootprint(), footprint);
  }
}

TEST(RegionRun, TheIndexIsBuiltInTheRegionTheClassWasParsedIn) {
  const std::vector<uint8_t> bytes = MemberClass();
  Region outer;
  {
    ClassFile cf(45, 3);
    ASSERT_EQ(cf.Parse(bytes.data(), Size(bytes)), kParseOk);
    EXPECT_EQ(cf._index[0]._count, 0u);
    {
      Region inner;
      EXPECT_NE(cf.FindUtf8("x"), nullptr);
      EXPECT_GT(cf._index[0]._count, 0u);
      // As if the index had been there since the parse: nothing of it here,
      // so this region may end before the class.
      EXPECT_EQ(inner.LiveBlocks(), 0u);
    }
    EXPECT_NE(cf.FindUtf8("m"), nullptr);
  }
  EXPECT_EQ(outer.LiveBlocks(), 0u);
}

TEST(RegionRun, NoMemoryForTheIndexIsReportedByTheCallThatBuildsIt) {
  if (!HeapMeter::Works()) GTEST_SKIP() << "the heap meter sees no allocation";
  if (!Region::ServesFromChunks()) GTEST_SKIP() << "every block is malloc's under AddressSanitizer";
  const std::vector<uint8_t> bytes = BigClass();
  Region region;
  {
    ClassFile cf(45, 3);
    ASSERT_EQ(cf.Parse(bytes.data(), Size(bytes)), kParseOk);
    const int32_t pool = cf.constant_pool._count;
    CPEntry* text = cf.EntryAt(3, kConstantUtf8);
    ASSERT_NE(text, nullptr);
    const std::string before = text->Text();
    // The region's newest chunk filled up, and no new one to be had.
    HeapMeter::Start();
    HeapMeter::FailAfter(0);
    std::vector<void*> filler;
    while (void* block = Memable::AllocateWith(nullptr, 32)) filler.push_back(block);
    EXPECT_EQ(cf.FindUtf8("text number 5"), nullptr);
    EXPECT_EQ(cf.AddUtf8("text number 5"), nullptr);
    EXPECT_EQ(cf.AddAttributeName(kAttrCode, "Code"), nullptr) << "no Code in the pool";
    EXPECT_FALSE(cf.BuildIndex());
    EXPECT_FALSE(text->SetUtf8("another"));
    HeapMeter::Stop();
    EXPECT_EQ(text->Text(), before) << "the builder changed nothing";
    EXPECT_EQ(cf.constant_pool._count, pool);
    for (const HashTable& table : cf._index) EXPECT_EQ(table._count, 0u);
    for (void* block : filler) Memable::ReleaseWith(nullptr, block);
    // With memory again, the index is built as Parse would have filed it.
    const CPEntry* found = cf.FindUtf8("text number 5");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->Text(), "text number 5");
    EXPECT_EQ(cf.constant_pool._count, pool);
  }
  EXPECT_EQ(region.LiveBlocks(), 0u);
}

TEST(RegionRun, OnlyOneClassAtATimeOwnsTheRun) {
  const std::vector<uint8_t> bytes = MemberClass();
  Region region;
  {
    ClassFile first(45, 3);
    ASSERT_EQ(first.Parse(bytes.data(), Size(bytes)), kParseOk);
    {
      ClassFile second(45, 3);
      ASSERT_EQ(second.Parse(bytes.data(), Size(bytes)), kParseOk);
      // The second one's blocks are strangers to the first one's run.
      EXPECT_FALSE(region.CanDropRun());
    }
    EXPECT_EQ(region.CanDropRun(), Region::ServesFromChunks());
    // One built from nothing is a stranger too, whichever ends first.
    ClassFile built(45, 3);
    ASSERT_NE(built.AddUtf8("made"), nullptr);
    EXPECT_FALSE(region.CanDropRun());
  }
  EXPECT_EQ(region.LiveBlocks(), 0u);
  EXPECT_FALSE(region.HasRun());
}

// Every allocation and release a caller's pair sees, in order.
struct Recorded {
  std::vector<uint32_t> sizes;  // allocations
  std::vector<size_t> frees;    // which allocation each release gave back
  std::vector<void*> blocks;
};
Recorded* g_recorded = nullptr;

void* RecordAlloc(uint32_t size) {
  void* block = std::malloc(size ? size : 1);
  g_recorded->sizes.push_back(size);
  g_recorded->blocks.push_back(block);
  return block;
}

void RecordFree(void* block) {
  const auto at = std::find(g_recorded->blocks.begin(), g_recorded->blocks.end(), block);
  g_recorded->frees.push_back(static_cast<size_t>(at - g_recorded->blocks.begin()));
  std::free(block);
}

Recorded ParseWithPair(const std::vector<uint8_t>& bytes, bool inRegion, uint64_t* served) {
  Recorded recorded;
  g_recorded = &recorded;
  Region* region = inRegion ? new Region() : nullptr;
  {
    ClassFile cf(45, 3);
    cf.SetAlloc(RecordAlloc);
    cf.SetFree(RecordFree);
    EXPECT_EQ(cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), kParseOk);
    EXPECT_NE(cf.AddUtf8("new text"), nullptr);
    EXPECT_NE(cf.NewField(), nullptr);
    if (region) *served = region->LiveBlocks();
  }
  if (region) {
    EXPECT_EQ(region->LiveBlocks(), 0u);
  }
  delete region;
  g_recorded = nullptr;
  return recorded;
}

TEST(Region, ACallersPairSeesExactlyWhatItSeesWithoutOne) {
  const std::vector<uint8_t> bytes = MemberClass();
  uint64_t served = 0;
  const Recorded plain = ParseWithPair(bytes, false, &served);
  const Recorded inRegion = ParseWithPair(bytes, true, &served);
  EXPECT_EQ(plain.sizes, inRegion.sizes);
  EXPECT_EQ(plain.frees, inRegion.frees);
  EXPECT_EQ(plain.sizes.size(), plain.frees.size());
  // The region served only what the pair does not: the lists inside the
  // field and the method.
  EXPECT_GT(served, 0u);
}

TEST(Region, ExtractClassNameLeavesACallersRegionAlone) {
  const std::vector<uint8_t> bytes = ClassFixture::Named("p/Q").Bytes();
  const std::string path = testing::TempDir() + "region_test_Q.class";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  Region region;
  char name[64];
  EXPECT_EQ(ExtractClassName(path.c_str(), name, sizeof name), S_OK);
  EXPECT_STREQ(name, "p/Q");
  EXPECT_EQ(Region::Current(), &region);
  EXPECT_EQ(region.LiveBlocks(), 0u);
  EXPECT_EQ(region.PeakFootprint(), 0u);
  std::remove(path.c_str());
}

using RegionDeathTest = testing::Test;

TEST(RegionDeathTest, EndingWithALiveBlockEndsTheProcess) {
  if (!Region::ChecksEnd()) GTEST_SKIP() << "checked in debug and sanitizer builds only";
  EXPECT_DEATH(
      {
        Region region;
        Memable::AllocateWith(nullptr, 24);
      },
      "zobr::Region: ended while blocks it served are still live; blocks \\(1\\)");
}

TEST(RegionDeathTest, EndingOutOfOrderEndsTheProcess) {
  EXPECT_DEATH(
      {
        Region* outer = new Region();
        Region inner;
        delete outer;
      },
      "zobr::Region: ended out of order or on another thread");
}

TEST(RegionDeathTest, ReleasingABlockTwiceEndsTheProcess) {
  if (!Region::ServesFromChunks()) GTEST_SKIP() << "AddressSanitizer reports it itself";
  EXPECT_DEATH(
      {
        Region region;
        void* block = region.Allocate(24);
        region.Release(block);
        region.Release(block);
      },
      "zobr::Region: a block released twice");
}

}  // namespace
