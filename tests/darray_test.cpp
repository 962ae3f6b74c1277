// SPDX-License-Identifier: Apache-2.0
#include "darray.h"

#include <gtest/gtest.h>

#include "counting_alloc.h"

using namespace zobr;

namespace {

// Exercises a growable array of untyped pointers: growth by doubling, resizing, removal,
// range-checked reads and failing allocation. The plain tests check return values together with
// the count, capacity and block fields, which they read directly. The fixture tests swap in a
// counting allocator pair whose counters are shared state, so each starts from a reset and ends by
// checking that nothing is live. The elements are just addresses of these three ints, compared but
// never read through.
int a, b, c;
void* const p = &a;
void* const q = &b;
void* const r = &c;

// glibc's report reads "h\darray:63: DArray::At: Assertion `...' failed.";
// callers and crash logs know this text and place.
const char kAssertion[] = "h\\\\darray:63.*\\(index >= 0\\) && \\(index < _max\\)";

TEST(DArray, FirstSetUsesInitialCapacity) {
  DArray list(32);
  // Set returns the capacity after the call, so a result above the index means the element was
  // stored.
  EXPECT_EQ(list.Set(0, p), 32);
  EXPECT_EQ(list._count, 1);
  EXPECT_EQ(list._max, 32);
  EXPECT_EQ(list.At(0), p);
}

TEST(DArray, AppendingToAFullArrayDoublesIt) {
  DArray list(32);
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(list.Append(p));
  EXPECT_EQ(list._max, 32);
  EXPECT_EQ(list.Set(list._count, q), 64);
  EXPECT_EQ(list._count, 33);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(list.At(i), p) << i;
  EXPECT_EQ(list.At(32), q);
  // Slots past the count are readable up to the capacity, so growth has to null the new ones.
  for (int i = 33; i < 64; ++i) EXPECT_EQ(list.At(i), nullptr) << i;
}

TEST(DArray, SetFarAheadDoublesUntilTheSlotFits) {
  DArray list(8);
  list.Set(0, p);
  EXPECT_EQ(list.Set(100, q), 128);  // 8, 16, 32, 64, 128
  EXPECT_EQ(list._count, 101);
  EXPECT_EQ(list.At(100), q);
  EXPECT_EQ(list.At(0), p);
}

TEST(DArray, SetPastCountLeavesTheSkippedSlotsNull) {
  DArray list(8);
  EXPECT_EQ(list.Set(5, p), 8);
  EXPECT_EQ(list._count, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.At(i), nullptr) << i;
  EXPECT_EQ(list.At(5), p);
  EXPECT_EQ(list.At(6), nullptr);
}

TEST(DArray, ResizeNeverDropsElements) {
  DArray list(8);
  for (void* e : {p, q, r, p, q}) list.Append(e);
  void** before = list._items;
  // A request below the count is raised to it: 3 becomes 5.
  EXPECT_EQ(list.Resize(3), 5);
  EXPECT_EQ(list._max, 5);
  EXPECT_EQ(list._count, 5);
  EXPECT_NE(list._items, before);  // always a new block
  const void* expected[] = {p, q, r, p, q};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.At(i), expected[i]) << i;
  // Full at exactly its count: the next append doubles from there.
  EXPECT_EQ(list.Set(5, r), 10);
}

TEST(DArray, ResizeToZeroStartsAgainFromInitial) {
  DArray list(8);
  EXPECT_EQ(list.Resize(0), 0);
  EXPECT_EQ(list._max, 0);
  // Doubling a capacity of 0 would stay at 0, so growth falls back to the constructor's 8.
  EXPECT_EQ(list.Set(0, p), 8);
  EXPECT_EQ(list._count, 1);
}

TEST(DArray, RemoveMovesTheRestDownAndKeepsTheLastPointer) {
  DArray list(8);
  for (void* e : {p, q, r}) list.Append(e);
  list.Remove(0);
  EXPECT_EQ(list._count, 2);
  EXPECT_EQ(list.At(0), q);
  EXPECT_EQ(list.At(1), r);
  EXPECT_EQ(list.At(2), r);  // not cleared: the array never owns elements
  list.Remove(1);
  EXPECT_EQ(list._count, 1);
  EXPECT_EQ(list.At(0), q);
}

TEST(DArray, AtBetweenCountAndCapacityYieldsNull) {
  DArray list(8);
  list.Set(0, p);
  EXPECT_EQ(list.At(1), nullptr);
  EXPECT_EQ(list.At(7), nullptr);
}

// The range check must stay in every build type, release ones included:
// the release preset compiles with NDEBUG.
TEST(DArrayDeathTest, AtOutsideCapacityEndsTheProcess) {
  DArray list(8);
  list.Set(0, p);
  // The statement dies in a child process, so the list here stays usable for the checks after it.
  EXPECT_DEATH(list.At(8), kAssertion);
  EXPECT_DEATH(list.At(-1), kAssertion);
  EXPECT_DEATH(list.At(INT32_MIN), kAssertion);
  list.Set(20, q);  // capacity 32 now
  EXPECT_DEATH(list.At(32), kAssertion);
  // Nothing was stored yet, so the capacity is still 0 and even index 0 is out of range.
  DArray empty(8);
  EXPECT_DEATH(empty.At(0), kAssertion);
}

class DArrayAlloc : public ::testing::Test {
 protected:
  void SetUp() override { CountingAlloc::Reset(); }
  // Runs after the test body's locals are destroyed, so the array's last free is already counted.
  void TearDown() override {
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  }
  // Call this before the first store: a block must go back through the partner of the function
  // that made it.
  static void Use(DArray& list) {
    list.SetAlloc(CountingAlloc::Alloc);
    list.SetFree(CountingAlloc::Free);
  }
};

TEST_F(DArrayAlloc, EveryBlockGoesBackThroughItsPair) {
  {
    DArray list(2);
    Use(list);
    for (int i = 0; i < 9; ++i) list.Append(p);  // 2, 4, 8, 16
    EXPECT_EQ(CountingAlloc::Allocations(), 4u);
    EXPECT_EQ(CountingAlloc::Live(), 1u);
  }
  // Growth gave back three blocks, and the destructor gives back the fourth.
  EXPECT_EQ(CountingAlloc::Frees(), 4u);
}

TEST_F(DArrayAlloc, FailedFirstBlockStoresNothing) {
  CountingAlloc::Reset(1, true);
  DArray list(8);
  Use(list);
  EXPECT_EQ(list.Set(0, p), 0);
  EXPECT_EQ(list._count, 0);
  EXPECT_EQ(list._items, nullptr);
  EXPECT_FALSE(list.Append(p));
  EXPECT_EQ(list._count, 0);
}

TEST_F(DArrayAlloc, FailedGrowthKeepsTheOldBlock) {
  CountingAlloc::Reset(2, true);  // the first block, then nothing
  DArray list(4);
  Use(list);
  for (void* e : {p, q, r, p}) ASSERT_TRUE(list.Append(e));
  void** block = list._items;

  EXPECT_EQ(list.Set(4, q), 4);  // not above the index: nothing stored
  EXPECT_FALSE(list.Append(q));
  EXPECT_EQ(list.Set(9, q), 4);
  EXPECT_EQ(list.Resize(64), 4);
  // Even an unchanged size asks for a new block, so this request fails too and the old capacity
  // stands.
  EXPECT_EQ(list.Resize(4), 4);

  EXPECT_EQ(list._items, block);
  EXPECT_EQ(list._count, 4);
  EXPECT_EQ(list._max, 4);
  const void* expected[] = {p, q, r, p};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.At(i), expected[i]) << i;
  // A store inside the capacity needs no memory.
  EXPECT_EQ(list.Set(1, r), 4);
  EXPECT_EQ(list.At(1), r);
}

TEST_F(DArrayAlloc, DestroyingLeavesTheElementsAlone) {
  void* element = CountingAlloc::Alloc(16);
  {
    DArray list(8);  // its own block from the global allocator
    list.Append(element);
  }
  EXPECT_EQ(CountingAlloc::Frees(), 0u);
  // Given back by hand, or TearDown would find it live.
  CountingAlloc::Free(element);
}

}  // namespace
