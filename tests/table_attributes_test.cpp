// SPDX-License-Identifier: Apache-2.0
// Exceptions, LineNumberTable, LocalVariableTable and InnerClasses: a u2
// count and fixed-width entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "attribute_helpers.h"
#include "attributes.h"
#include "classfile.h"
#include "counting_alloc.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes only the four table kinds: whatever is not one of the first three is cast to InnerClasses.
int32_t CountOf(CF::Attribute& a) {
  switch (a.kind) {
    case kAttrExceptions:
      return static_cast<CF::ExceptionIndexTable&>(a).exception_index_table._count;
    case kAttrLineNumberTable: return static_cast<CF::LineNumberTable&>(a).line_number_table._count;
    case kAttrLocalVariableTable:
      return static_cast<CF::LocalVariableTable&>(a).local_variable_table._count;
    default: return static_cast<CF::InnerClasses&>(a).classes._count;
  }
}

// Puts the attribute's own name index before the expected bytes, so that a test need not know
// where the name landed in the pool.
Bytes WithName(uint16_t nameIndex, const Bytes& rest) { return Concat({U2Bytes(nameIndex), rest}); }

TEST(TableAttributes, WithoutEntriesBuildToEightBytes) {
  for (AttrKind kind :
       {kAttrExceptions, kAttrLineNumberTable, kAttrLocalVariableTable, kAttrInnerClasses}) {
    ClassFile cf(45, 3);
    Held<> a(kind, cf);
    // Without entries the body is just the u2 count, hence a length of 2 behind the two name bytes
    // and the four length bytes.
    EXPECT_EQ(BuiltBytes(*a), WithName(a->nameIndex, {0, 0, 0, 2, 0, 0})) << kind;
  }
}

TEST(LineNumberTable, BuildsItsEntriesInOrder) {
  ClassFile cf(45, 3);
  Held<CF::LineNumberTable> a(kAttrLineNumberTable, cf);
  // A fixed name index lets the whole attribute be written out below; its length 0x0A is 2 for the
  // count and 4 for each of the two lines.
  a->nameIndex = 7;
  ASSERT_TRUE(a->AddLine(0, 10));
  ASSERT_TRUE(a->AddLine(4, 11));
  EXPECT_EQ(BuiltBytes(*a), Bytes({0x00, 0x07, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00, 0x00,
                                   0x0A, 0x00, 0x04, 0x00, 0x0B}));
}

TEST(LineNumberTable, KeepsStartPcInTheUpperHalfOfTheSlot) {
  ClassFile cf(45, 3);
  Held<CF::LineNumberTable> a(kAttrLineNumberTable, cf);
  ASSERT_TRUE(a->AddLine(0x12, 0x34));
  ASSERT_TRUE(a->AddLine(0xFFFF, 0));  // 0 is an entry like any other
  // The slot holds the entry itself and not a pointer to a record: 0x12 << 16 | 0x34 is 0x120034.
  // Such a slot must not be dereferenced.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->line_number_table._items[0]), 0x120034u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->line_number_table._items[1]), 0xFFFF0000u);
  EXPECT_EQ(BuiltBytes(*a), WithName(a->nameIndex, {0, 0, 0, 10, 0, 2, 0x00, 0x12, 0x00, 0x34, 0xFF,
                                                    0xFF, 0x00, 0x00}));
}

TEST(ExceptionIndexTable, ReadsAndBuildsItsClassIndices) {
  ClassFile cf(45, 3);
  Held<CF::ExceptionIndexTable> a(kAttrExceptions, cf);
  const ReadResult r = ReadFrom(*a, {0x00, 0x09, 0, 0, 0, 6, 0x00, 0x02, 0x00, 0x03, 0x01, 0x02});
  ASSERT_EQ(r.status, kParseOk);
  // Six bytes of name index and length, then the six of the body: the count and two class indices.
  EXPECT_EQ(r.consumed, 12u);
  ASSERT_EQ(a->exception_index_table._count, 2);
  // Class indices too are kept as values in the slots, read with the high byte first: 0x01, 0x02
  // is 0x0102.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->exception_index_table._items[0]), 3u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->exception_index_table._items[1]), 0x0102u);
  EXPECT_EQ(BuiltBytes(*a),
            WithName(a->nameIndex, {0, 0, 0, 6, 0x00, 0x02, 0x00, 0x03, 0x01, 0x02}));
}

TEST(LocalVariableTable, BuildsItsRecord) {
  ClassFile cf(45, 3);
  Held<CF::LocalVariableTable> a(kAttrLocalVariableTable, cf);
  ASSERT_TRUE(a->AddVariable(0, 5, 8, 9, 1));
  const auto* e = static_cast<const LocalVariableEntry*>(a->local_variable_table._items[0]);
  EXPECT_EQ(e->start_pc, 0);
  EXPECT_EQ(e->length, 5);
  EXPECT_EQ(e->name_index, 8);
  EXPECT_EQ(e->descriptor_index, 9);
  EXPECT_EQ(e->index, 1);
  // The length 0x0C is 2 for the count and 10 for the five u2 fields of the one record.
  EXPECT_EQ(BuiltBytes(*a),
            WithName(a->nameIndex, {0x00, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05,
                                    0x00, 0x08, 0x00, 0x09, 0x00, 0x01}));
}

TEST(LocalVariableTable, TextFormInternsTheNameFirst) {
  ClassFile cf(45, 3);
  Held<CF::LocalVariableTable> a(kAttrLocalVariableTable, cf);
  // The pool's count is also the index its next entry gets, so the name must land at `before` and
  // the descriptor one behind it. Interning them the other way round would change the bytes of the
  // pool.
  const int32_t before = cf.constant_pool._count;
  ASSERT_TRUE(a->AddVariable(2, 3, "count", "I", 4));
  ASSERT_EQ(cf.constant_pool._count, before + 2);
  EXPECT_STREQ(cf.EntryAt(before, kConstantUtf8)->Text(), "count");
  EXPECT_STREQ(cf.EntryAt(before + 1, kConstantUtf8)->Text(), "I");
  const auto* e = static_cast<const LocalVariableEntry*>(a->local_variable_table._items[0]);
  EXPECT_EQ(e->name_index, before);
  EXPECT_EQ(e->descriptor_index, before + 1);
  EXPECT_EQ(e->start_pc, 2);
  EXPECT_EQ(e->length, 3);
  EXPECT_EQ(e->index, 4);
  // Both present: found, nothing appended, in either order.
  ASSERT_TRUE(a->AddVariable(0, 1, "I", "count", 0));
  // Constants are found by their text, whatever role they had before: "I" now serves as the name
  // and "count" as the descriptor.
  EXPECT_EQ(cf.constant_pool._count, before + 2);
  const auto* f = static_cast<const LocalVariableEntry*>(a->local_variable_table._items[1]);
  EXPECT_EQ(f->name_index, before + 1);
  EXPECT_EQ(f->descriptor_index, before);
}

TEST(InnerClasses, BuildsItsRecord) {
  ClassFile cf(45, 3);
  Held<CF::InnerClasses> a(kAttrInnerClasses, cf);
  // Three of the values differ in both bytes, so swapped fields or a wrong byte order would show
  // in the record or in the built bytes.
  ASSERT_TRUE(a->AddInnerClass(0x0102, 0x0304, 0x0506, 0x0008));
  const auto* e = static_cast<const InnerClassEntry*>(a->classes._items[0]);
  EXPECT_EQ(e->inner_class_info_index, 0x0102);
  EXPECT_EQ(e->outer_class_info_index, 0x0304);
  EXPECT_EQ(e->inner_name_index, 0x0506);
  EXPECT_EQ(e->inner_class_access_flags, 0x0008);
  EXPECT_EQ(BuiltBytes(*a), WithName(a->nameIndex, {0, 0, 0, 10, 0, 1, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                    0x06, 0x00, 0x08}));
}

// Read, then build: the same bytes, with the name index interned at
// creation (the wire cases use that index, 1 on a fresh pool).
TEST(TableAttributes, ReadThenBuildGivesTheBytesBack) {
  const struct {
    AttrKind kind;
    Bytes wire;
  } cases[] = {
      {kAttrExceptions, {0, 1, 0, 0, 0, 2, 0, 0}},
      {kAttrExceptions, {0, 1, 0, 0, 0, 8, 0, 3, 0, 7, 0, 8, 0xFF, 0xFE}},
      {kAttrLineNumberTable, {0, 1, 0, 0, 0, 10, 0, 2, 0, 0, 0, 1, 0, 9, 0x12, 0x34}},
      {kAttrLocalVariableTable,
       {0, 1, 0, 0, 0, 22, 0, 2, 0, 0, 0, 9, 0, 4, 0, 5, 0, 0, 0, 2, 0, 7, 0, 4, 0, 6, 0, 1}},
      {kAttrInnerClasses, {0, 1, 0, 0, 0, 10, 0, 1, 0, 2, 0, 3, 0, 4, 0x40, 0x19}},
  };
  for (const auto& c : cases) {
    // A fresh pool for each case, because the wire bytes hold name index 1 and the built bytes
    // must match them exactly.
    ClassFile cf(45, 3);
    Held<> a(c.kind, cf);
    ASSERT_EQ(a->nameIndex, 1);
    // The two bytes added behind the attribute must stay unread; a reader that ran on would
    // consume more than the wire size.
    const ReadResult r = ReadFrom(*a, Concat({c.wire, {0xEE, 0xEE}}));
    ASSERT_EQ(r.status, kParseOk) << c.kind;
    EXPECT_EQ(r.consumed, c.wire.size()) << c.kind;
    EXPECT_EQ(BuiltBytes(*a), c.wire) << c.kind;
  }
}

TEST(TableAttributes, ReadPassesOverBytesBehindTheEntries) {
  ClassFile cf(45, 3);
  Held<CF::LineNumberTable> a(kAttrLineNumberTable, cf);
  // The length 14 covers the count, two entries of 4 bytes and four spare bytes. With the six
  // bytes before the body that makes 20 consumed, and the last byte stays outside.
  const Bytes wire = {0, 1, 0, 0, 0, 14, 0, 2, 0, 0, 0, 1, 0, 4, 0, 2, 9, 9, 9, 9, 0xEE};
  const ReadResult r = ReadFrom(*a, wire);
  ASSERT_EQ(r.status, kParseOk);
  EXPECT_EQ(r.consumed, 20u);
  EXPECT_EQ(a->line_number_table._count, 2);
}

TEST(TableAttributes, ReadAppendsBehindHeldEntries) {
  ClassFile cf(45, 3);
  Held<CF::InnerClasses> a(kAttrInnerClasses, cf);
  ASSERT_TRUE(a->AddInnerClass(9, 9, 9, 9));
  // Read does not clear the table first: the entry added by hand stays at slot 0 and the one read
  // follows it.
  ASSERT_EQ(ReadFrom(*a, {0, 1, 0, 0, 0, 10, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5}).status, kParseOk);
  ASSERT_EQ(a->classes._count, 2);
  EXPECT_EQ(static_cast<const InnerClassEntry*>(a->classes._items[0])->inner_class_info_index, 9);
  EXPECT_EQ(static_cast<const InnerClassEntry*>(a->classes._items[1])->inner_class_info_index, 2);
}

TEST(TableAttributes, NinthEntryDoublesTheSlots) {
  ClassFile cf(45, 3);
  Held<CF::LineNumberTable> a(kAttrLineNumberTable, cf);
  for (uint16_t i = 0; i < 8; ++i) ASSERT_TRUE(a->AddLine(i, i));
  // _max is the number of slots reserved, not of entries held; eight entries just fill it, and the
  // next one makes it 16.
  EXPECT_EQ(a->line_number_table._max, 8);
  ASSERT_TRUE(a->AddLine(8, 8));
  EXPECT_EQ(a->line_number_table._max, 16);
}

// A u2 count cannot describe a 65536th entry: adding it is refused, so the
// built count always agrees with the entries written.
TEST(TableAttributes, RefuseThe65536thEntry) {
  // The three arrays below run in parallel: adds[k] casts to the class that belongs to kinds[k],
  // and widths[k] is the size of one such entry in bytes. Change them together.
  const std::function<bool(CF::Attribute&)> adds[] = {
      [](CF::Attribute& a) { return static_cast<CF::LineNumberTable&>(a).AddLine(1, 2); },
      [](CF::Attribute& a) {
        return static_cast<CF::LocalVariableTable&>(a).AddVariable(1, 2, 3, 4, 5);
      },
      [](CF::Attribute& a) { return static_cast<CF::InnerClasses&>(a).AddInnerClass(1, 2, 3, 4); },
  };
  const AttrKind kinds[] = {kAttrLineNumberTable, kAttrLocalVariableTable, kAttrInnerClasses};
  const uint32_t widths[] = {4, 10, 8};
  for (int k = 0; k < 3; ++k) {
    ClassFile cf(45, 3);
    Held<> a(kinds[k], cf);
    // 65535 entries are the most a u2 count can state, so each of these must succeed and only the
    // one after them fail.
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(adds[k](*a)) << kinds[k] << " entry " << i;
    EXPECT_FALSE(adds[k](*a)) << kinds[k];
    EXPECT_EQ(CountOf(*a), 0xFFFF);
    const Bytes built = BuiltBytes(*a);
    ASSERT_EQ(built.size(), 8 + widths[k] * 0xFFFFu);
    EXPECT_EQ(Bytes(built.begin() + 2, built.begin() + 8),
              Concat({U2Bytes((2 + widths[k] * 0xFFFF) >> 16),
                      U2Bytes(2 + widths[k] * 0xFFFF),
                      {0xFF, 0xFF}}));
  }
}

// "Exceptions" has no add operation; a Read into a full table refuses the
// entries it cannot hold, and the count built still agrees.
TEST(ExceptionIndexTable, ReadRefusesEntriesPastTheU2Count) {
  ByteWriter w;
  // Name index 1, a length of 2 + 2 * 65535 = 131072, then the full count; the loop adds as many
  // class indices.
  w.U2(1).U4(2 + 2 * 0xFFFF).U2(0xFFFF);
  for (int i = 0; i < 0xFFFF; ++i) w.U2(7);
  ClassFile cf(45, 3);
  Held<CF::ExceptionIndexTable> a(kAttrExceptions, cf);
  ASSERT_EQ(ReadFrom(*a, w.bytes).status, kParseOk);
  ASSERT_EQ(a->exception_index_table._count, 0xFFFF);
  EXPECT_EQ(BuiltBytes(*a), w.bytes);
  // One well-formed entry more than the table can hold. The test asks only that the read fails,
  // not for a particular status.
  EXPECT_NE(ReadFrom(*a, {0, 1, 0, 0, 0, 4, 0, 1, 0, 8}).status, kParseOk);
  EXPECT_EQ(a->exception_index_table._count, 0xFFFF);
  // Built once more after the refused read: the same bytes must come out, so neither the count nor
  // the body took in the refused entry.
  a->Build();
  EXPECT_EQ(BuiltBytes(*a), w.bytes);
}

// Counts and lengths that promise more than the bytes hold fail with
// status 4 before any entry is made or any slot reserved.
class LyingTables : public CountingTest, public ::testing::WithParamInterface<AttrKind> {};

TEST_P(LyingTables, FailBeforeAllocating) {
  // Bytes of one entry on the wire, from which the cases derive lengths that are just right or
  // just too short for each kind.
  const uint32_t width = GetParam() == kAttrExceptions           ? 2
                         : GetParam() == kAttrLineNumberTable    ? 4
                         : GetParam() == kAttrLocalVariableTable ? 10
                                                                 : 8;
  const Bytes one(width, 0x01);
  const struct {
    const char* what;
    Bytes wire;
  } cases[] = {
      {"count 65535, one entry there", Concat({{0, 1, 0, 0, 0, 2}, {0xFF, 0xFF}, one})},
      {"count 2, one entry there",
       Concat({{0, 1, 0, 0, 0, static_cast<uint8_t>(2 + width)}, {0, 2}, one})},
      {"count missing", {0, 1, 0, 0, 0, 0}},
      {"count cut in half", {0, 1, 0, 0, 0, 1, 0}},
      {"attribute_length near 2^32", Concat({{0, 1, 0xFF, 0xFF, 0xFF, 0xF0}, {0, 1}, one})},
      // The entries' bytes are there, but behind the attribute's own length.
      {"count 65535 in a length of 2, the entries behind it",
       Concat({{0, 1, 0, 0, 0, 2}, {0xFF, 0xFF}, Bytes(width * 0xFFFF, 0x01)})},
      {"count 2 in a length for one, the second behind it",
       Concat({{0, 1, 0, 0, 0, static_cast<uint8_t>(2 + width)}, {0, 2}, one, one})},
      {"count in a length of 1, its second byte behind it", {0, 1, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    {
      // The inner block destroys the attribute and then the class file before the live count is
      // checked behind it.
      ClassFile cf(45, 3);
      Count(cf);
      Held<> a(GetParam(), cf);
      // Taken after the attribute was made, so only what Read itself allocates could move the
      // number.
      const uint64_t allocations = CountingAlloc::Allocations();
      EXPECT_EQ(ReadFrom(*a, c.wire).status, kParseShort) << c.what;
      EXPECT_EQ(CountingAlloc::Allocations(), allocations) << c.what;
      EXPECT_EQ(CountOf(*a), 0) << c.what;
      // The slot block comes from the global allocator; nothing reserved.
      const DArray& list = GetParam() == kAttrExceptions
                               ? static_cast<CF::ExceptionIndexTable&>(*a).exception_index_table
                           : GetParam() == kAttrLineNumberTable
                               ? static_cast<CF::LineNumberTable&>(*a).line_number_table
                           : GetParam() == kAttrLocalVariableTable
                               ? static_cast<CF::LocalVariableTable&>(*a).local_variable_table
                               : static_cast<CF::InnerClasses&>(*a).classes;
      EXPECT_EQ(list._max, 0) << c.what;
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTable, LyingTables,
                         ::testing::Values(kAttrExceptions, kAttrLineNumberTable,
                                           kAttrLocalVariableTable, kAttrInnerClasses));

// Entries are read inside attribute_length; a body longer than its entries
// is passed whole, and the bytes behind it are not read.
TEST(TableAttributes, EntriesLieInsideAttributeLength) {
  ClassFile cf(45, 3);
  Held<CF::LineNumberTable> a(kAttrLineNumberTable, cf);
  // One entry needs a length of 2 + 4 = 6, but the attribute claims 2. The four bytes are there,
  // yet they lie behind its end and must not be used.
  EXPECT_EQ(ReadFrom(*a, {0, 1, 0, 0, 0, 2, 0, 1, 0, 5, 0, 6}).status, kParseShort);
  EXPECT_EQ(a->line_number_table._count, 0);
  Held<CF::LineNumberTable> b(kAttrLineNumberTable, cf);
  // The length 8 holds the count, one entry and two spare bytes; the third 0xEE belongs to
  // whatever follows. So 6 + 8 = 14 bytes are consumed.
  const ReadResult r = ReadFrom(*b, {0, 1, 0, 0, 0, 8, 0, 1, 0, 5, 0, 6, 0xEE, 0xEE, 0xEE});
  ASSERT_EQ(r.status, kParseOk);
  EXPECT_EQ(r.consumed, 14u) << "the cursor moves by attribute_length";
  ASSERT_EQ(b->line_number_table._count, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->line_number_table._items[0]), 0x50006u);
}

class TableMemory : public CountingTest {};

// The record tables take one record per entry from the owner and give all
// of them back; a record that cannot be had is reported and nothing is
// appended for it.
TEST_F(TableMemory, RecordsComeFromTheOwnerAndGoBack) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::LocalVariableTable> lvt(kAttrLocalVariableTable, cf);
    Held<CF::InnerClasses> inner(kAttrInnerClasses, cf);
    // The baseline is taken once both attributes exist, so the difference below is the records
    // alone: 20 rounds with one record for each table make 40.
    const size_t live = CountingAlloc::Live();
    for (uint16_t i = 0; i < 20; ++i) {
      ASSERT_TRUE(lvt->AddVariable(i, 1, 2, 3, i));
      ASSERT_TRUE(inner->AddInnerClass(i, 1, 2, 3));
    }
    EXPECT_EQ(CountingAlloc::Live(), live + 40);
  }
}

TEST_F(TableMemory, ReadWithoutMemoryForARecordFailsWithStatusOne) {
  // The length 18 is the count and two records of 8 bytes, so the read needs two record
  // allocations, and the outer loop fails each in turn.
  const Bytes wire = {0, 1, 0, 0, 0, 18, 0, 2, 0, 0, 0, 1, 0,
                      2, 0, 3, 0, 4, 0,  5, 0, 6, 0, 7, 0, 8};
  for (int record = 1; record <= 2; ++record) {
    uint64_t mark = 0;
    // The first run fails nothing and notes how many allocations come before the read; the second
    // makes number mark + record fail. This relies on both runs allocating alike up to the read.
    for (int run = 0; run < 2; ++run) {
      // Uses the mark left by the first run; it is assigned anew only further down.
      CountingAlloc::Reset(run ? mark + record : 0);
      {
        ClassFile cf(45, 3);
        Count(cf);
        Held<CF::InnerClasses> a(kAttrInnerClasses, cf);
        mark = CountingAlloc::Allocations();
        const int status = ReadFrom(*a, wire).status;
        if (run) {
          EXPECT_EQ(status, kParseNoMemory) << record;
          // Failing the first record leaves an empty table, failing the second leaves one entry:
          // what was read before the failure is kept.
          EXPECT_EQ(a->classes._count, record - 1) << "only the records that were had";
        } else {
          EXPECT_EQ(status, kParseOk);
        }
      }
      // Checked after the class file and the attribute are gone, so a table left half filled must
      // give its records back as well.
      EXPECT_EQ(CountingAlloc::Live(), 0u);
      EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
    }
  }
}

}  // namespace
