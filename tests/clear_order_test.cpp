// SPDX-License-Identifier: Apache-2.0
// The order in which ClassFile::Clear gives the pool back through the
// allocator pair: slot 0 upwards, each entry's block before the entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "classfile.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

std::vector<void*> g_freed;

void* Alloc(uint32_t size) { return std::malloc(size ? size : 1); }

void Free(void* block) {
  g_freed.push_back(block);
  std::free(block);
}

TEST(ClearOrder, PoolInSlotOrderBlockBeforeEntry) {
  ClassFixture f = ClassFixture::Named("a/B");
  f.pool.Long(1);  // its second slot: an entry without a block
  f.pool.Integer(2);
  f.pool.String("text");
  const std::vector<uint8_t> bytes = f.Bytes();

  ClassFile cf(45, 3);
  cf.SetAlloc(Alloc);
  cf.SetFree(Free);
  ASSERT_EQ(ParseBytes(cf, bytes), kParseOk);
  std::vector<void*> expected;
  for (int32_t i = 0; i < cf.constant_pool._count; ++i) {
    const CPEntry* entry = static_cast<CPEntry*>(cf.constant_pool._items[i]);
    ASSERT_NE(entry, nullptr);
    if (entry->data) expected.push_back(entry->data);
    expected.push_back(const_cast<CPEntry*>(entry));
  }
  ASSERT_EQ(cf.constant_pool._count, 10);

  g_freed.clear();
  cf.Clear();
  ASSERT_GE(g_freed.size(), expected.size());
  g_freed.resize(expected.size());
  EXPECT_EQ(g_freed, expected);
  EXPECT_EQ(cf.constant_pool._count, 0);
}

}  // namespace
