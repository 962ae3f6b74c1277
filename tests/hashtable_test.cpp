// SPDX-License-Identifier: Apache-2.0
#include "hashtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "counting_alloc.h"

using namespace zobr;

namespace {

// Items carry their own key; the tables under test key them by that number.
struct Item {
  // Insert is given the address of this field, while Find and Remove may be given any uint32_t of
  // equal value.
  uint32_t key;
  // Tells apart items whose keys are equal; neither callback reads it.
  int id;
};

// Shared by all tests in this file because the callbacks are plain functions without a context
// argument. A test that measures calls sets its counter to 0 first.
int hashCalls = 0;
int equalCalls = 0;

// The key is its own hash, so tests can choose buckets: with 32 buckets key 41 lands in 41 & 31 =
// 9, and with 64 in bucket 41.
uint32_t KeyHash(const void* key) {
  ++hashCalls;
  return *static_cast<const uint32_t*>(key);
}

// Returns 0 for a match, as strcmp does, not true. The first argument is what the table stored,
// the second the key being looked up.
int32_t ItemEqual(const void* item, const void* key) {
  ++equalCalls;
  return static_cast<const Item*>(item)->key == *static_cast<const uint32_t*>(key) ? 0 : 1;
}

// Checks every invariant of an allocated table: each chain's length, each
// node standing on the bucket of its stored hash, and the item count.
void ExpectConsistent(const HashTable& table) {
  // ASSERT leaves only this helper, not the calling test, but it does prevent the loop below from
  // reading a null array.
  ASSERT_NE(table._buckets, nullptr);
  // Taking hash & _mask as the bucket number works only for a power of two: 32 buckets give mask
  // 31.
  EXPECT_EQ(table._mask, table._nbuckets - 1);
  uint32_t total = 0;
  for (uint32_t b = 0; b < table._nbuckets; ++b) {
    uint32_t length = 0;
    for (const HashNode* node = table._buckets[b].head; node; node = node->next) {
      EXPECT_EQ(node->hash & table._mask, b);
      ++length;
    }
    EXPECT_EQ(table._buckets[b].chainLength, length) << "bucket " << b;
    total += length;
  }
  EXPECT_EQ(table._count, total);
}

// The addresses of all nodes, for telling moved nodes from newly allocated ones. Before the first
// use _nbuckets is 0, so the null bucket array is never read.
std::set<const HashNode*> Nodes(const HashTable& table) {
  std::set<const HashNode*> nodes;
  for (uint32_t b = 0; b < table._nbuckets; ++b)
    for (const HashNode* node = table._buckets[b].head; node; node = node->next) nodes.insert(node);
  return nodes;
}

// Items with consecutive keys from firstKey and ids from 0. Tables keep pointers into the returned
// vector, so a caller must not resize it while they are in use.
std::vector<Item> Numbered(uint32_t n, uint32_t firstKey = 0) {
  std::vector<Item> items;
  for (uint32_t i = 0; i < n; ++i) items.push_back(Item{firstKey + i, static_cast<int>(i)});
  return items;
}

TEST(HashTable, BucketArrayComesWithTheFirstUseOfAnyOperation) {
  CountingAlloc::Reset();
  const uint32_t key = 7;
  Item item{7, 0};
  struct Case {
    const char* name;
    void (*use)(HashTable&, const uint32_t&, Item&);
  } cases[] = {
      {"Find", [](HashTable& t, const uint32_t& k, Item&) { EXPECT_EQ(t.Find(&k), nullptr); }},
      {"Remove", [](HashTable& t, const uint32_t& k, Item&) { EXPECT_EQ(t.Remove(&k), nullptr); }},
      {"Insert", [](HashTable& t, const uint32_t& k, Item& i) { EXPECT_TRUE(t.Insert(&k, &i)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HashTable table(32, ItemEqual, KeyHash);
    // Both hooks go in before the first operation, so that each block is released by the partner
    // of the function that allocated it.
    table.SetAlloc(CountingAlloc::Alloc);
    table.SetFree(CountingAlloc::Free);
    EXPECT_EQ(table._buckets, nullptr);
    EXPECT_EQ(table._nbuckets, 0u);
    EXPECT_EQ(CountingAlloc::Allocations(), 0u) << "construction allocates nothing";
    c.use(table, key, item);
    EXPECT_EQ(table._nbuckets, 32u);
    EXPECT_EQ(table._mask, 31u);
    ExpectConsistent(table);
    // Clear has to come before the count of live blocks, since the array would otherwise still be
    // held. The Reset afterwards lets the next case start from 0 allocations.
    table.Clear(nullptr);
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    CountingAlloc::Reset();
  }
}

TEST(HashTable, ClearOfANewTableDoesNothing) {
  CountingAlloc::Reset();
  HashTable table(32, ItemEqual, KeyHash);
  table.SetAlloc(CountingAlloc::Alloc);
  table.SetFree(CountingAlloc::Free);
  int calls = 0;
  // A lambda without captures can still reach a static, so the count goes through this pointer; it
  // is set anew on each run because calls is a local.
  static int* counter;
  counter = &calls;
  table.Clear([](void*) { ++*counter; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(table._buckets, nullptr);
  EXPECT_EQ(CountingAlloc::Allocations(), 0u);
  EXPECT_EQ(CountingAlloc::Frees(), 0u);
}

// The table doubles when an insertion brings the items to five times the
// buckets; the growth itself re-sorts by the stored hashes only and moves the
// same nodes.
TEST(HashTable, GrowsAtFiveItemsPerBucketWithoutHashingOrNewNodes) {
  CountingAlloc::Reset();
  HashTable table(32, ItemEqual, KeyHash);
  table.SetAlloc(CountingAlloc::Alloc);
  table.SetFree(CountingAlloc::Free);
  std::vector<Item> items = Numbered(700);
  for (uint32_t n = 1; n <= items.size(); ++n) {
    // State before the insertion, to compare with afterwards. For the first item the bucket count
    // is 0 and the node set is empty.
    const uint32_t before = table._nbuckets;
    const std::set<const HashNode*> nodesBefore = Nodes(table);
    const uint64_t allocationsBefore = CountingAlloc::Allocations();
    const uint64_t freesBefore = CountingAlloc::Frees();
    hashCalls = 0;
    ASSERT_TRUE(table.Insert(&items[n - 1].key, &items[n - 1]));
    // The one call is for the new key. An insertion that grows the table must not exceed it, which
    // shows that the old nodes are placed by their stored hashes.
    EXPECT_EQ(hashCalls, 1) << "insertion " << n;
    // Growth comes at 5 * 32 = 160, 5 * 64 = 320 and 5 * 128 = 640 items, so 700 insertions pass
    // through all three.
    const uint32_t expected = n < 160 ? 32 : n < 320 ? 64 : n < 640 ? 128 : 256;
    ASSERT_EQ(table._nbuckets, expected) << "after insertion " << n;
    EXPECT_EQ(table._count, n);
    if (before == 0 || table._nbuckets == before) continue;  // first use, not growth

    SCOPED_TRACE("growth at insertion " + std::to_string(n));
    EXPECT_EQ(before * 2, table._nbuckets);
    // One node and one new bucket array; the old array goes back.
    EXPECT_EQ(CountingAlloc::Allocations() - allocationsBefore, 2u);
    EXPECT_EQ(CountingAlloc::Frees() - freesBefore, 1u);
    // The old nodes must all still be there at the same addresses, and a size of n leaves room for
    // just one more, the inserted one.
    std::set<const HashNode*> nodesAfter = Nodes(table);
    EXPECT_EQ(nodesAfter.size(), n);
    for (const HashNode* node : nodesBefore) EXPECT_EQ(nodesAfter.count(node), 1u);
    ExpectConsistent(table);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(table.Find(&items[i].key), &items[i]) << i;
  }
  table.Clear(nullptr);
  EXPECT_EQ(CountingAlloc::Live(), 0u);
  EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
}

// Insert leaves duplicates to the caller: both items with key 5 end up in bucket 5, and the newer
// one hides the older from Find.
TEST(HashTable, InsertNeverSearchesAndStoresEqualKeysTwice) {
  HashTable table(32, ItemEqual, KeyHash);
  Item first{5, 1}, second{5, 2};
  equalCalls = 0;
  ASSERT_TRUE(table.Insert(&first.key, &first));
  ASSERT_TRUE(table.Insert(&second.key, &second));
  EXPECT_EQ(equalCalls, 0);
  EXPECT_EQ(table._count, 2u);
  EXPECT_EQ(table._buckets[5].chainLength, 2u);
  EXPECT_EQ(table.Find(&first.key), &second) << "the later one heads the chain";
}

// Nodes that stay in their bucket keep their order; nodes that move to the
// new half are pushed one by one and come out reversed.
TEST(HashTable, GrowthReversesEqualKeysOnlyWhenTheyMove) {
  struct Case {
    // Going from 32 to 64 buckets, the hash bit worth 32 decides. Key 7 stays in bucket 7, 39 goes
    // from 7 to 39, 63 from 31 to 63, and 64 has that bit clear, so it stays in bucket 0.
    uint32_t key;
    bool moves;
  } cases[] = {{7, false}, {39, true}, {32 + 31, true}, {64, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    HashTable table(32, ItemEqual, KeyHash);
    Item first{c.key, 1}, second{c.key, 2};
    ASSERT_TRUE(table.Insert(&first.key, &first));
    ASSERT_TRUE(table.Insert(&second.key, &second));
    EXPECT_EQ(table.Find(&c.key), &second);
    // With the two items already stored, 158 more make 160 and set off exactly one growth. Keys
    // 1000 to 1157 equal none of the keys under test.
    std::vector<Item> fillers = Numbered(158, 1000);
    for (Item& filler : fillers) ASSERT_TRUE(table.Insert(&filler.key, &filler));
    ASSERT_EQ(table._nbuckets, 64u);
    // Before growth the second item headed the chain. Moving takes it first and then pushes the
    // first item in front of it, so Find changes its answer for keys that move.
    EXPECT_EQ(table.Find(&c.key), c.moves ? &first : &second);
    ExpectConsistent(table);
  }
}

TEST(HashTable, RemoveTakesTheFirstMatchAndLeavesTheItem) {
  HashTable table(32, ItemEqual, KeyHash);
  Item first{9, 1}, second{9, 2}, other{41, 3};  // 41 shares bucket 9
  // Inserting at the head leaves bucket 9 as other, second, first. Removing key 9 therefore has to
  // step over a different key and unlink from the middle, and the next removal unlinks the tail.
  for (Item* item : {&first, &second, &other}) ASSERT_TRUE(table.Insert(&item->key, item));
  const uint32_t key = 9, absent = 73;  // 73 shares bucket 9 too
  EXPECT_EQ(table.Remove(&absent), nullptr);
  EXPECT_EQ(table._count, 3u);
  EXPECT_EQ(table.Remove(&key), &second);
  EXPECT_EQ(table._count, 2u);
  EXPECT_EQ(table._buckets[9].chainLength, 2u);
  EXPECT_EQ(table.Remove(&key), &first);
  EXPECT_EQ(table.Remove(&key), nullptr);
  EXPECT_EQ(table._count, 1u);
  EXPECT_EQ(table.Find(&other.key), &other);
  EXPECT_EQ(second.id, 2) << "the item is not touched";
  ExpectConsistent(table);
}

// At namespace scope so that the captureless lambda given to Clear can append to it.
std::vector<void*> cleared;

TEST(HashTable, ClearVisitsBucketsInOrderAndChainsFromTheHead) {
  CountingAlloc::Reset();
  HashTable table(32, ItemEqual, KeyHash);
  table.SetAlloc(CountingAlloc::Alloc);
  table.SetFree(CountingAlloc::Free);
  // Keys in insertion order; several share a bucket (key & 31).
  std::vector<Item> items;
  // Bucket 1 receives 33, 1, 65, 97 in that order, bucket 2 receives 2, 34, bucket 31 receives 31,
  // 63, and bucket 0 just 0. Clear should thus visit 0, 97, 65, 1, 33, 34, 2, 63, 31.
  for (uint32_t key : {33u, 2u, 1u, 65u, 31u, 34u, 0u, 97u, 63u})
    items.push_back(Item{key, static_cast<int>(items.size())});
  // Insertion waits until the vector is complete, because a later push_back could move the items
  // and leave the table with dangling pointers.
  for (Item& item : items) ASSERT_TRUE(table.Insert(&item.key, &item));

  // Expected: bucket by bucket, each chain the reverse of its insertions.
  std::vector<void*> expected;
  for (uint32_t b = 0; b < 32; ++b)
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if ((it->key & 31) == b) expected.push_back(&*it);

  cleared.clear();
  table.Clear([](void* item) { cleared.push_back(item); });
  EXPECT_EQ(cleared, expected);
  // Clear gives up the array as well as the nodes, which returns the table to its state before
  // first use.
  EXPECT_EQ(table._buckets, nullptr);
  EXPECT_EQ(table._nbuckets, 0u);
  EXPECT_EQ(table._count, 0u);
  EXPECT_EQ(CountingAlloc::Live(), 0u);

  // Reusable, and counting towards the next growth from 0 again.
  std::vector<Item> again = Numbered(160);
  // A count left over from the 9 earlier items would make the table grow at the 151st insertion
  // here, before the check for 32 buckets.
  for (uint32_t i = 0; i < 159; ++i) ASSERT_TRUE(table.Insert(&again[i].key, &again[i]));
  EXPECT_EQ(table._nbuckets, 32u);
  EXPECT_EQ(table._count, 159u);
  ASSERT_TRUE(table.Insert(&again[159].key, &again[159]));
  EXPECT_EQ(table._nbuckets, 64u);
  for (Item& item : again) EXPECT_EQ(table.Find(&item.key), &item);
}

// The value for "abc" can be followed by hand: multiplying by 16 and adding each byte gives 0x61,
// 0x672, 0x6783, and folding the bits above the low twelve back in gives 0x783 ^ 6 = 0x785.
TEST(HashTable, StringHashValues) {
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      {"a", 0x61},
      {"abc", 0x785},
      {"\xff", 0xff},      // bytes are unsigned
      {"\xff\xff", 0xee},  // 0x10ef folded
      {"java/lang/Object", 0xba8},
  };
  for (const Case& c : cases) EXPECT_EQ(HashTable::StringHash(c.text), c.hash) << c.text;
}

// Hashes must fit in twelve bits. Tried are all texts of one and two nonzero bytes, 2000 generated
// ones of 1 to 200 bytes, and a very long one of the highest byte value.
TEST(HashTable, StringHashNeverReaches4096) {
  std::vector<std::string> texts;
  for (int a = 1; a < 256; ++a) {
    texts.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 1; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  // A fixed seed makes the generated texts the same on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    const int length = 1 + i % 200;
    for (int j = 0; j < length; ++j) {
      seed = seed * 1103515245u + 12345u;
      // The result lies in 1 to 255. A zero byte would end the text early, since it is passed on
      // as a C string.
      text.push_back(static_cast<char>(1 + (seed >> 16) % 255));
    }
    texts.push_back(text);
  }
  texts.push_back(std::string(70000, '\xff'));
  for (const std::string& text : texts) ASSERT_LT(HashTable::StringHash(text.c_str()), 4096u);
}

TEST(HashTable, CopyAndHashCopiesEveryByteAndHashesAsStringHashDoes) {
  // Every length around the four-byte steps, zero bytes at every place of
  // some texts (a zero ends what StringHash sees), and a text at the u2 cap.
  uint32_t seed = 99;
  std::vector<std::string> texts = {"", "a", "abc", "java/lang/Object", std::string(65535, 'x')};
  for (int length = 0; length < 40; ++length) {
    std::string text;
    for (int j = 0; j < length; ++j) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(static_cast<char>(1 + (seed >> 16) % 255));
    }
    texts.push_back(text);
    // One copy of the text for each position, with just that byte zeroed, so the end of the hashed
    // part falls at every offset within a four-byte step.
    for (int zero = 0; zero < length; ++zero) {
      std::string holed = text;
      holed[zero] = 0;
      texts.push_back(holed);
    }
  }
  for (const std::string& text : texts) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    // The extra byte is a guard that must keep its value. It also gives the empty text a buffer of
    // nonzero size.
    std::vector<uint8_t> out(n + 1, 0xEE);
    const uint32_t hash =
        HashTable::CopyAndHash(out.data(), reinterpret_cast<const uint8_t*>(text.data()), n);
    // memcmp is needed because a string comparison would stop at a zero byte and miss what was
    // copied after it.
    ASSERT_EQ(std::memcmp(out.data(), text.data(), n), 0) << "length " << n;
    EXPECT_EQ(out[n], 0xEE) << "nothing written past the bytes";
    // c_str() makes StringHash stop at the first zero byte. CopyAndHash has to stop hashing there
    // too while it goes on copying: for the bytes 'a', 0, 'c' the hash is that of "a", 0x61, yet
    // all three bytes arrive.
    EXPECT_EQ(hash, HashTable::StringHash(text.c_str())) << "length " << n;
  }
}

TEST(HashTable, InsertHashedPutsEachNodeWhereInsertDoes) {
  HashTable plain(32, ItemEqual, KeyHash);
  HashTable hashed(32, ItemEqual, KeyHash);
  // Enough to grow twice, with keys that collide, so chain order counts.
  std::vector<Item> items;
  // 37 and 250 share no factor, so the first 250 keys are all different and the last 150 repeat
  // earlier ones: items 0 and 250 both have key 0. The 400 items pass the growth points at 160 and
  // 320.
  for (uint32_t i = 0; i < 400; ++i) items.push_back(Item{(i * 37) % 250, static_cast<int>(i)});
  for (Item& item : items) {
    ASSERT_TRUE(plain.Insert(&item.key, &item));
    // The third argument must be the hash the table's own function would give; KeyHash returns the
    // key, so the key itself serves.
    ASSERT_TRUE(hashed.InsertHashed(&item.key, &item, item.key));
  }
  ASSERT_EQ(plain._nbuckets, hashed._nbuckets);
  for (uint32_t b = 0; b < plain._nbuckets; ++b) {
    const HashNode* a = plain._buckets[b].head;
    const HashNode* h = hashed._buckets[b].head;
    // The walk stops when either chain ends, so both pointers have to be null afterwards for the
    // lengths to agree.
    for (; a && h; a = a->next, h = h->next) {
      EXPECT_EQ(a->item, h->item) << "bucket " << b;
      EXPECT_EQ(a->hash, h->hash);
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(h, nullptr);
  }
  // The walk compares nodes only; this also covers the chain lengths and the item count kept by
  // the hashed table.
  ExpectConsistent(hashed);
}

TEST(HashTable, StringsAsTheirOwnKeys) {
  HashTable table(32, HashTable::StringEqual, HashTable::StringHash);
  // With a null item the table holds this pointer itself, so the array must outlive its use in the
  // table. The probe below is a separate buffer, so finding it takes a comparison of contents, and
  // Find answers with the stored address.
  char stored[] = "java/lang/String";
  ASSERT_TRUE(table.Insert(stored, nullptr));
  std::string probe = "java/lang/String";
  EXPECT_EQ(table.Find(probe.c_str()), stored) << "a null item stores the key itself";
  EXPECT_EQ(table.Find("java/lang/Strin"), nullptr);
  EXPECT_EQ(table.Find("java/lang/StringX"), nullptr);

  EXPECT_EQ(HashTable::StringEqual("abc", "abc"), 0);
  EXPECT_NE(HashTable::StringEqual("abc", "abd"), 0);
  EXPECT_NE(HashTable::StringEqual("ab", "abc"), 0);
  EXPECT_NE(HashTable::StringEqual("", "a"), 0);
}

// --- Running out of memory -------------------------------------------------

class HashTableNoMemory : public ::testing::Test {
 protected:
  // Makes allocation number failAt fail, counted from 1, and with failAfter the later ones too; 0
  // lets all succeed. Calling it again restarts the counts, so the table must hold no blocks at
  // that moment.
  void Make(uint64_t failAt, bool failAfter = false) {
    CountingAlloc::Reset(failAt, failAfter);
    table.SetAlloc(CountingAlloc::Alloc);
    table.SetFree(CountingAlloc::Free);
  }
  // Runs after each test of the fixture. The table is emptied first, then the books must balance:
  // Allocations counts failed attempts as well, so only the difference from Failures was ever
  // there to be freed.
  void TearDown() override {
    table.Clear(nullptr);
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
    EXPECT_EQ(CountingAlloc::Frees(), CountingAlloc::Allocations() - CountingAlloc::Failures());
  }
  HashTable table{32, ItemEqual, KeyHash};
};

TEST_F(HashTableNoMemory, WithoutABucketArrayNothingIsStoredAndTheNextUseRetries) {
  Make(1, /*failAfter=*/true);
  Item item{3, 0};
  // Without an array Find and Remove answer null, the same as for an absent key; only Insert lets
  // the caller see that memory ran out.
  EXPECT_EQ(table.Find(&item.key), nullptr);
  EXPECT_EQ(table.Remove(&item.key), nullptr);
  EXPECT_FALSE(table.Insert(&item.key, &item));
  EXPECT_EQ(table._buckets, nullptr);
  EXPECT_EQ(table._nbuckets, 0u);
  EXPECT_EQ(table._count, 0u);
  EXPECT_EQ(CountingAlloc::Allocations(), 3u) << "each operation tried once";

  Make(0);  // memory is back
  EXPECT_TRUE(table.Insert(&item.key, &item));
  EXPECT_EQ(table.Find(&item.key), &item);
  EXPECT_EQ(table._nbuckets, 32u);
}

TEST_F(HashTableNoMemory, AFailedNodeLeavesTheTableUnchanged) {
  std::vector<Item> items = Numbered(11);
  // Allocation 1 is the bucket array, 2 to 11 the first ten nodes.
  Make(12);
  for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(table.Insert(&items[i].key, &items[i]));
  // The eleventh node is allocation 12, the one set to fail. The item must then leave no trace in
  // the count, in bucket 10's chain length or in a lookup.
  EXPECT_FALSE(table.Insert(&items[10].key, &items[10]));
  EXPECT_EQ(CountingAlloc::Failures(), 1u);
  EXPECT_EQ(table._count, 10u);
  EXPECT_EQ(table._buckets[10].chainLength, 0u);
  EXPECT_EQ(table.Find(&items[10].key), nullptr);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(table.Find(&items[i].key), &items[i]);
  ExpectConsistent(table);
  // Only the one allocation was set to fail, so the same insertion succeeds when repeated.
  EXPECT_TRUE(table.Insert(&items[10].key, &items[10]));
  EXPECT_EQ(table.Find(&items[10].key), &items[10]);
}

TEST_F(HashTableNoMemory, AFailedGrowthKeepsTheOldSizeAndTriesAgainLater) {
  std::vector<Item> items = Numbered(161);
  // 1 bucket array, 159 nodes, then the 160th node (161) and its growth (162).
  Make(162);
  // The 160th insertion still reports success although its growth fails: the item is already
  // stored, and a table that stays at 32 buckets has longer chains but loses nothing.
  for (uint32_t i = 0; i < 160; ++i) ASSERT_TRUE(table.Insert(&items[i].key, &items[i]));
  EXPECT_EQ(CountingAlloc::Failures(), 1u);
  EXPECT_EQ(table._nbuckets, 32u);
  EXPECT_EQ(table._count, 160u);
  ExpectConsistent(table);
  for (uint32_t i = 0; i < 160; ++i) ASSERT_EQ(table.Find(&items[i].key), &items[i]);

  // The count is now 161, past 5 * 32. Growth has to be tried whenever the limit is reached or
  // passed; a test for exactly 160 would never retry.
  ASSERT_TRUE(table.Insert(&items[160].key, &items[160]));
  EXPECT_EQ(table._nbuckets, 64u);
  ExpectConsistent(table);
  for (Item& item : items) ASSERT_EQ(table.Find(&item.key), &item);
}

TEST(HashTableRelease, DestructionReleasesEveryBlockOnce) {
  CountingAlloc::Reset();
  // Declared outside the block so that the items outlive the table, whose destructor runs at the
  // closing brace.
  std::vector<Item> items = Numbered(400);
  {
    HashTable table(32, ItemEqual, KeyHash);
    table.SetAlloc(CountingAlloc::Alloc);
    table.SetFree(CountingAlloc::Free);
    for (Item& item : items) ASSERT_TRUE(table.Insert(&item.key, &item));
    // Remove already gives this node back, so the destructor must not free it a second time;
    // BadFrees and the final balance would show it.
    ASSERT_TRUE(table.Remove(&items[17].key));
    EXPECT_GT(CountingAlloc::Live(), 0u);
  }
  EXPECT_EQ(CountingAlloc::Live(), 0u);
  EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  EXPECT_EQ(CountingAlloc::Frees(), CountingAlloc::Allocations());
}

}  // namespace
