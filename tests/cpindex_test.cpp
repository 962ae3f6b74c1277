// SPDX-License-Identifier: Apache-2.0
#include "cpindex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "counting_alloc.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Stored(const CPEntry* entry) { return Bytes(entry->data, entry->data + entry->dataLength); }

// The whole block: stored form and native value (for Utf8 the zero byte).
Bytes Block(const CPEntry* entry) {
  const uint32_t native = entry->tag == kConstantUtf8 ? 1 : entry->valueLength;
  return Bytes(entry->data, entry->data + entry->dataLength + native);
}

CPEntry* Slot(const ClassFile& cf, int32_t index) {
  return static_cast<CPEntry*>(cf.constant_pool._items[index]);
}

// One constant of each tag, as the pool writer stores it in a file and as
// the find-or-add and look-up operations name it.
struct Constant {
  const char* name;
  std::function<uint16_t(PoolWriter&)> write;
  std::function<CPEntry*(ClassFile&)> add;
  std::function<CPEntry*(ClassFile&)> find;
};

std::vector<Constant> OneOfEachTag() {
  return {
      {"Utf8", [](PoolWriter& p) { return p.Utf8("java/lang/Object"); },
       [](ClassFile& cf) { return cf.AddUtf8("java/lang/Object"); },
       [](ClassFile& cf) { return cf.FindUtf8("java/lang/Object"); }},
      {"Utf8 empty", [](PoolWriter& p) { return p.Utf8(""); },
       [](ClassFile& cf) { return cf.AddUtf8(""); }, [](ClassFile& cf) { return cf.FindUtf8(""); }},
      {"Utf8 modified UTF-8", [](PoolWriter& p) { return p.Utf8("\xc0\x80\xe2\x82\xac"); },
       [](ClassFile& cf) { return cf.AddUtf8("\xc0\x80\xe2\x82\xac"); },
       [](ClassFile& cf) { return cf.FindUtf8("\xc0\x80\xe2\x82\xac"); }},
      {"Integer", [](PoolWriter& p) { return p.Integer(INT32_MIN); },
       [](ClassFile& cf) { return cf.AddInteger(INT32_MIN); },
       [](ClassFile& cf) { return cf.FindInteger(INT32_MIN); }},
      {"Float", [](PoolWriter& p) { return p.Float(-1.5f); },
       [](ClassFile& cf) { return cf.AddFloat(-1.5f); },
       [](ClassFile& cf) { return cf.FindFloat(-1.5f); }},
      {"Float NaN", [](PoolWriter& p) { return p.Float(FloatFromBits(0x7fc00001)); },
       [](ClassFile& cf) { return cf.AddFloat(FloatFromBits(0x7fc00001)); },
       [](ClassFile& cf) { return cf.FindFloat(FloatFromBits(0x7fc00001)); }},
      {"Long", [](PoolWriter& p) { return p.Long(INT64_MIN + 5); },
       [](ClassFile& cf) { return cf.AddLong(INT64_MIN + 5); },
       [](ClassFile& cf) { return cf.FindLong(INT64_MIN + 5); }},
      {"Double", [](PoolWriter& p) { return p.Double(-0.0); },
       [](ClassFile& cf) { return cf.AddDouble(-0.0); },
       [](ClassFile& cf) { return cf.FindDouble(-0.0); }},
      {"Class", [](PoolWriter& p) { return p.ClassAt(65535); },
       [](ClassFile& cf) { return cf.AddClass(65535); },
       [](ClassFile& cf) { return cf.FindClass(65535); }},
      {"String",
       [](PoolWriter& p) {
         return p.Raw({0x08, 0x80, 0x01});
       },
       [](ClassFile& cf) { return cf.AddString(0x8001); },
       [](ClassFile& cf) { return cf.FindString(0x8001); }},
      {"Fieldref", [](PoolWriter& p) { return p.IndexPair(kConstantFieldref, 0xfffe, 3); },
       [](ClassFile& cf) { return cf.AddFieldref(0xfffe, 3); },
       [](ClassFile& cf) { return cf.FindFieldref(0xfffe, 3); }},
      {"Methodref", [](PoolWriter& p) { return p.IndexPair(kConstantMethodref, 4, 0x8000); },
       [](ClassFile& cf) { return cf.AddMethodref(4, 0x8000); },
       [](ClassFile& cf) { return cf.FindMethodref(4, 0x8000); }},
      {"InterfaceMethodref",
       [](PoolWriter& p) { return p.IndexPair(kConstantInterfaceMethodref, 6, 7); },
       [](ClassFile& cf) { return cf.AddInterfaceMethodref(6, 7); },
       [](ClassFile& cf) { return cf.FindInterfaceMethodref(6, 7); }},
      {"NameAndType", [](PoolWriter& p) { return p.IndexPair(kConstantNameAndType, 1, 2); },
       [](ClassFile& cf) { return cf.AddNameAndType(1, 2); },
       [](ClassFile& cf) { return cf.FindNameAndType(1, 2); }},
  };
}

// --- Builders ---------------------------------------------------------------

TEST(CPIndexBuilders, StoredBytesAreTheCpInfoOfTheTag) {
  struct Case {
    const char* name;
    std::function<CPEntry*(ClassFile&)> add;
    Bytes stored;
    uint32_t valueLength;
  } cases[] = {
      {"Integer -2",
       [](ClassFile& cf) { return cf.AddInteger(-2); },
       {0x03, 0xFF, 0xFF, 0xFF, 0xFE},
       4},
      {"Float 1.0",
       [](ClassFile& cf) { return cf.AddFloat(1.0f); },
       {0x04, 0x3F, 0x80, 0x00, 0x00},
       4},
      {"Long 1", [](ClassFile& cf) { return cf.AddLong(1); }, {0x05, 0, 0, 0, 0, 0, 0, 0, 0x01}, 8},
      {"Long 4294967298",
       [](ClassFile& cf) { return cf.AddLong(4294967298); },
       {0x05, 0, 0, 0, 0x01, 0, 0, 0, 0x02},
       8},
      {"Double 1.0",
       [](ClassFile& cf) { return cf.AddDouble(1.0); },
       {0x06, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
       8},
      {"Double -0.0",
       [](ClassFile& cf) { return cf.AddDouble(-0.0); },
       {0x06, 0x80, 0, 0, 0, 0, 0, 0, 0},
       8},
      {"Class 258", [](ClassFile& cf) { return cf.AddClass(258); }, {0x07, 0x01, 0x02}, 2},
      {"String 65535", [](ClassFile& cf) { return cf.AddString(65535); }, {0x08, 0xFF, 0xFF}, 2},
      {"Fieldref (1, 2)",
       [](ClassFile& cf) { return cf.AddFieldref(1, 2); },
       {0x09, 0x00, 0x01, 0x00, 0x02},
       4},
      {"Methodref (0x1234, 0xABCD)",
       [](ClassFile& cf) { return cf.AddMethodref(0x1234, 0xABCD); },
       {0x0A, 0x12, 0x34, 0xAB, 0xCD},
       4},
      {"InterfaceMethodref (2, 1)",
       [](ClassFile& cf) { return cf.AddInterfaceMethodref(2, 1); },
       {0x0B, 0x00, 0x02, 0x00, 0x01},
       4},
      {"NameAndType (1, 2)",
       [](ClassFile& cf) { return cf.AddNameAndType(1, 2); },
       {0x0C, 0x00, 0x01, 0x00, 0x02},
       4},
      {"Utf8 abc",
       [](ClassFile& cf) { return cf.AddUtf8("abc"); },
       {0x01, 0x00, 0x03, 0x61, 0x62, 0x63},
       3},
      {"Utf8 empty", [](ClassFile& cf) { return cf.AddUtf8(""); }, {0x01, 0x00, 0x00}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassFile cf(45, 3);
    CPEntry* entry = c.add(cf);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Stored(entry), c.stored);
    EXPECT_EQ(entry->tag, c.stored[0]);
    EXPECT_EQ(entry->dataLength, c.stored.size());
    EXPECT_EQ(entry->valueLength, c.valueLength);
    EXPECT_EQ(entry->owner, &cf);
  }
}

TEST(CPIndexBuilders, NativeValuesStandBehindTheStoredForm) {
  ClassFile cf(45, 3);
  CPEntry* text = cf.AddUtf8("abc");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->value, text->data + 3);
  EXPECT_STREQ(text->Text(), "abc");
  EXPECT_EQ(text->data[6], 0) << "zero-terminated inside the block";

  CPEntry* integer = cf.AddInteger(-2);
  ASSERT_NE(integer, nullptr);
  EXPECT_EQ(integer->value, integer->data + 5);
  EXPECT_EQ(static_cast<int32_t>(integer->U4()), -2);

  CPEntry* wide = cf.AddLong(4294967298);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->value, wide->data + 9);
  EXPECT_EQ(static_cast<int64_t>(wide->U8()), 4294967298);

  CPEntry* real = cf.AddDouble(1.0);
  ASSERT_NE(real, nullptr);
  double d;
  std::memcpy(&d, real->value, sizeof d);
  EXPECT_EQ(d, 1.0);

  CPEntry* klass = cf.AddClass(258);
  ASSERT_NE(klass, nullptr);
  EXPECT_EQ(klass->value, klass->data + 3);
  EXPECT_EQ(klass->U2At(0), 258);

  CPEntry* pair = cf.AddNameAndType(1, 2);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->value, pair->data + 5);
  EXPECT_EQ(pair->U2At(0), 1);
  EXPECT_EQ(pair->U2At(2), 2);
}

// What a builder makes must be exactly what reading the same cp_info makes.
TEST(CPIndexBuilders, ABuiltEntryIsByteIdenticalToTheSameConstantRead) {
  for (const Constant& c : OneOfEachTag()) {
    SCOPED_TRACE(c.name);
    ClassFixture f;
    const uint16_t index = c.write(f.pool);
    ClassFile read(45, 3);
    ASSERT_EQ(ParseBytes(read, f.Bytes()), 0);
    const CPEntry* fromFile = Slot(read, index);

    ClassFile built(45, 3);
    const CPEntry* added = c.add(built);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->tag, fromFile->tag);
    EXPECT_EQ(added->dataLength, fromFile->dataLength);
    EXPECT_EQ(added->valueLength, fromFile->valueLength);
    EXPECT_EQ(added->value - added->data, fromFile->value - fromFile->data);
    EXPECT_EQ(Block(added), Block(fromFile));
  }
}

// The index builders write whatever tag they are given, in their own layout:
// the tag is the caller's business. Tag 1 included, which once took the text
// layout (a shorter block, overrun by the second index).
TEST(CPIndexBuilders, IndexBuildersKeepTheirLayoutUnderEveryTag) {
  for (uint32_t tag = 1; tag <= 20; ++tag) {
    for (bool pair : {false, true}) {
      SCOPED_TRACE(testing::Message() << "tag " << tag << (pair ? ", SetIndexPair" : ", SetIndex"));
      CountingAlloc::Reset();
      {
        ClassFile cf(45, 3);
        cf.SetAlloc(CountingAlloc::Alloc);
        cf.SetFree(CountingAlloc::Free);
        CPEntry* entry = cf.NewEntry();
        ASSERT_NE(entry, nullptr);
        const uint64_t bytesBefore = CountingAlloc::LiveBytes();
        ASSERT_TRUE(pair ? entry->SetIndexPair(tag, 0x0102, 0x0304) : entry->SetIndex(tag, 0x0102));
        EXPECT_EQ(CountingAlloc::LiveBytes() - bytesBefore, pair ? 9u : 5u) << "block size";
        EXPECT_EQ(entry->tag, tag);
        EXPECT_EQ(entry->dataLength, pair ? 5u : 3u);
        EXPECT_EQ(entry->valueLength, pair ? 4u : 2u);
        EXPECT_EQ(entry->value, entry->data + entry->dataLength);
        const Bytes stored = pair ? Bytes{static_cast<uint8_t>(tag), 1, 2, 3, 4}
                                  : Bytes{static_cast<uint8_t>(tag), 1, 2};
        EXPECT_EQ(Stored(entry), stored);
        EXPECT_EQ(entry->U2At(0), 0x0102);
        if (pair) {
          EXPECT_EQ(entry->U2At(2), 0x0304);
        }
        EXPECT_FALSE(entry->HoldsText());
        // Whatever the tag, the entry is no text: the text readers pass it by.
        EXPECT_EQ(cf.EntryAt(1, kConstantUtf8), nullptr);
        EXPECT_TRUE(cf.IndexEntry(entry));
        EXPECT_EQ(cf.FindUtf8("\x01\x02"), nullptr) << "the stored index bytes are no key";
      }
      EXPECT_EQ(CountingAlloc::Live(), 0u);
      EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
    }
  }
}

// An indexed text rebuilt by an index builder with tag 1 stays on the text's
// chain; the look-up and the attribute-kind reader must not read it as text.
TEST(CPIndexBuilders, ATextRebuiltWithIndexLayoutUnderTag1IsNoText) {
  ClassFile cf(45, 3);
  CPEntry* code = cf.AddUtf8("Code");
  ASSERT_NE(code, nullptr);
  ASSERT_TRUE(code->SetIndexPair(kConstantUtf8, 0x4344, 0x4546));
  EXPECT_EQ(cf.FindUtf8("Code"), nullptr);
  const uint8_t header[] = {0, static_cast<uint8_t>(code->index), 0, 0, 0, 0};
  int status = kParseOk;
  EXPECT_EQ(AttrKindAt(ByteCursor(header, sizeof header, &status), &cf), kAttrUserDefined);
  CPEntry* again = cf.AddUtf8("Code");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, code);
  EXPECT_EQ(cf.FindUtf8("Code"), again);
}

TEST(CPIndexBuilders, RebuildingReleasesTheOldBlock) {
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    cf.SetAlloc(CountingAlloc::Alloc);
    cf.SetFree(CountingAlloc::Free);
    CPEntry* entry = cf.NewEntry();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->SetUtf8("a longer text than the next"));
    const size_t live = CountingAlloc::Live();
    ASSERT_TRUE(entry->SetInteger(7));
    EXPECT_EQ(CountingAlloc::Live(), live);
    ASSERT_TRUE(entry->SetIndexPair(kConstantMethodref, 1, 2));
    EXPECT_EQ(CountingAlloc::Live(), live);
    EXPECT_EQ(Stored(entry), (Bytes{0x0A, 0, 1, 0, 2}));
  }
  EXPECT_EQ(CountingAlloc::Live(), 0u);
  EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
}

TEST(CPIndexBuilders, SetLongAndSetDoubleAppendTheSecondSlot) {
  ClassFile cf(45, 3);
  CPEntry* first = cf.NewEntry();
  ASSERT_NE(first, nullptr);
  CPEntry* second = first->SetLong(-1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->index, first->index + 1);
  EXPECT_EQ(second->tag, 0u);
  EXPECT_EQ(second->data, nullptr);
  EXPECT_EQ(cf.constant_pool._count, first->index + 2);

  CPEntry* third = cf.NewEntry();
  ASSERT_NE(third, nullptr);
  CPEntry* fourth = third->SetDouble(2.5);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->index, third->index + 1);
  EXPECT_EQ(cf.constant_pool._count, third->index + 2);
}

// A u2 length cannot describe 65536 bytes: such a text is refused outright
// rather than stored with a truncated length.
TEST(CPIndexBuilders, Utf8TextsUpTo65535BytesOnly) {
  const std::string longest(65535, 'x');
  const std::string tooLong(65536, 'x');

  ClassFile cf(45, 3);
  EXPECT_EQ(cf.AddUtf8(tooLong.c_str()), nullptr);
  EXPECT_EQ(cf.constant_pool._count, 0) << "not even slot 0 is made";
  EXPECT_EQ(cf._index[0]._count, 0u);

  CPEntry* entry = cf.AddUtf8(longest.c_str());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->index, 1);
  EXPECT_EQ(entry->dataLength, 65538u);
  EXPECT_EQ(entry->valueLength, 65535u);
  EXPECT_EQ(Bytes(entry->data, entry->data + 3), (Bytes{0x01, 0xFF, 0xFF}));
  EXPECT_EQ(cf.FindUtf8(longest.c_str()), entry);

  EXPECT_EQ(cf.AddUtf8(tooLong.c_str()), nullptr);
  EXPECT_EQ(cf.constant_pool._count, 2);
  EXPECT_EQ(cf._index[0]._count, 1u);

  // The builder itself refuses and keeps what the entry held.
  CPEntry* other = cf.NewEntry();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->SetUtf8("kept"));
  EXPECT_FALSE(other->SetUtf8(tooLong.c_str()));
  EXPECT_EQ(Stored(other), (Bytes{0x01, 0x00, 0x04, 'k', 'e', 'p', 't'}));
  EXPECT_STREQ(other->Text(), "kept");
}

// --- Find and find-or-add ---------------------------------------------------

TEST(CPIndex, FindAndAddOfEveryTag) {
  for (const Constant& c : OneOfEachTag()) {
    SCOPED_TRACE(c.name);
    ClassFile cf(45, 3);
    EXPECT_EQ(c.find(cf), nullptr);
    CPEntry* added = c.add(cf);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->index, 1) << "the first constant of an empty pool lands in slot 1";
    const CPEntry* reserved = Slot(cf, 0);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->tag, 0u);
    EXPECT_EQ(reserved->data, nullptr);
    EXPECT_EQ(reserved->index, 0);
    EXPECT_EQ(Slot(cf, 1), added);
    EXPECT_EQ(c.find(cf), added);

    const int32_t count = cf.constant_pool._count;
    EXPECT_EQ(c.add(cf), added) << "an existing constant is returned";
    EXPECT_EQ(cf.constant_pool._count, count) << "and nothing is appended";
  }
}

TEST(CPIndex, AddReturnsTheConstantReadFromTheFile) {
  for (const Constant& c : OneOfEachTag()) {
    SCOPED_TRACE(c.name);
    ClassFixture f;
    f.pool.Utf8("padding");
    const uint16_t index = c.write(f.pool);
    f.pool.Integer(99);
    ClassFile cf(45, 3);
    ASSERT_EQ(ParseBytes(cf, f.Bytes()), 0);
    const int32_t count = cf.constant_pool._count;
    EXPECT_EQ(c.find(cf), Slot(cf, index));
    EXPECT_EQ(c.add(cf), Slot(cf, index));
    EXPECT_EQ(cf.constant_pool._count, count);
  }
}

TEST(CPIndex, NewConstantsTakeTheNextSlot) {
  ClassFile cf(45, 3);
  ASSERT_NE(cf.AddUtf8("a"), nullptr);
  CPEntry* wide = cf.AddLong(1);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->index, 2);
  ASSERT_EQ(cf.constant_pool._count, 4);
  const CPEntry* empty = Slot(cf, 3);
  EXPECT_EQ(empty->tag, 0u);
  EXPECT_EQ(empty->data, nullptr);
  EXPECT_EQ(empty->index, 3);
  EXPECT_EQ(cf.AddLong(1), wide);
  EXPECT_EQ(cf.constant_pool._count, 4);

  CPEntry* real = cf.AddDouble(1.0);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->index, 4);
  EXPECT_EQ(Slot(cf, 5)->tag, 0u);
  CPEntry* next = cf.AddInteger(1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->index, 6);
  EXPECT_EQ(cf.constant_pool._count, 7);
}

// Floating-point constants are keyed by their bits, not compared as numbers.
TEST(CPIndex, FloatingPointConstantsAreKeyedByBitPattern) {
  ClassFile cf(45, 3);
  struct Case {
    const char* name;
    CPEntry* a;
    CPEntry* b;
    bool same;
  } cases[] = {
      {"double 0.0 / -0.0", cf.AddDouble(0.0), cf.AddDouble(-0.0), false},
      {"float 0.0 / -0.0", cf.AddFloat(0.0f), cf.AddFloat(-0.0f), false},
      {"float NaN, same bits", cf.AddFloat(FloatFromBits(0x7fc00000)),
       cf.AddFloat(FloatFromBits(0x7fc00000)), true},
      {"float NaN, other payload", cf.AddFloat(FloatFromBits(0x7fc00000)),
       cf.AddFloat(FloatFromBits(0x7fc00003)), false},
      {"float NaN, other sign", cf.AddFloat(FloatFromBits(0x7fc00000)),
       cf.AddFloat(FloatFromBits(0xffc00000)), false},
      {"double NaN, same bits", cf.AddDouble(DoubleFromBits(0x7ff8000000000000)),
       cf.AddDouble(DoubleFromBits(0x7ff8000000000000)), true},
      {"double NaN, other payload", cf.AddDouble(DoubleFromBits(0x7ff8000000000000)),
       cf.AddDouble(DoubleFromBits(0x7ff8000000000001)), false},
      {"double NaN, payload in the high half", cf.AddDouble(DoubleFromBits(0x7ff8000000000000)),
       cf.AddDouble(DoubleFromBits(0x7ff8000100000000)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.a, nullptr);
    ASSERT_NE(c.b, nullptr);
    EXPECT_EQ(c.a == c.b, c.same);
  }
  EXPECT_EQ(cf.FindDouble(-0.0), cases[0].b);
  EXPECT_EQ(cf.FindDouble(0.0), cases[0].a);
  EXPECT_EQ(cf.FindFloat(std::numeric_limits<float>::quiet_NaN()), cases[2].a)
      << "0x7fc00000 is the quiet NaN";
}

TEST(CPIndex, EqualBitsUnderDifferentTagsAreDifferentConstants) {
  ClassFile cf(45, 3);
  CPEntry* integer = cf.AddInteger(1065353216);  // 0x3F800000
  CPEntry* real = cf.AddFloat(1.0f);
  ASSERT_NE(integer, nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_NE(integer, real);
  EXPECT_EQ(integer->tag, static_cast<uint32_t>(kConstantInteger));
  EXPECT_EQ(real->tag, static_cast<uint32_t>(kConstantFloat));
  EXPECT_EQ(cf.FindInteger(1065353216), integer);
  EXPECT_EQ(cf.FindFloat(1.0f), real);

  CPEntry* wide = cf.AddLong(0x3FF0000000000000);
  CPEntry* dbl = cf.AddDouble(1.0);
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(dbl, nullptr);
  EXPECT_NE(wide, dbl);
  EXPECT_EQ(cf.FindLong(0x3FF0000000000000), wide);
  EXPECT_EQ(cf.FindDouble(1.0), dbl);

  CPEntry* klass = cf.AddClass(5);
  CPEntry* string = cf.AddString(5);
  ASSERT_NE(klass, nullptr);
  EXPECT_NE(klass, string);
  EXPECT_EQ(cf.FindString(5), string);
}

TEST(CPIndex, IndicesAbove65535MatchNothing) {
  ClassFile cf(45, 3);
  // 65536 and 65537 hash to the buckets of 0 and 1, so they meet these.
  for (uint16_t i : {0, 1}) {
    ASSERT_NE(cf.AddClass(i), nullptr);
    ASSERT_NE(cf.AddString(i), nullptr);
  }
  for (uint32_t key : {65536u, 65537u, 0x1FFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(cf.FindClass(key), nullptr) << key;
    EXPECT_EQ(cf.FindString(key), nullptr) << key;
  }
  EXPECT_EQ(cf.FindClass(1)->U2At(0), 1);
}

TEST(CPIndex, PairsAreOrderedAndKeptApartByTag) {
  ClassFile cf(45, 3);
  CPEntry* method = cf.AddMethodref(3, 8);
  CPEntry* reversed = cf.AddFieldref(8, 3);
  ASSERT_NE(method, nullptr);
  ASSERT_NE(reversed, nullptr);
  EXPECT_EQ(cf.FindFieldref(3, 8), nullptr);
  EXPECT_EQ(cf.FindInterfaceMethodref(3, 8), nullptr);
  EXPECT_EQ(cf.FindNameAndType(3, 8), nullptr);
  EXPECT_EQ(cf.FindMethodref(8, 3), nullptr);
  CPEntry* field = cf.AddFieldref(3, 8);
  ASSERT_NE(field, nullptr);
  EXPECT_NE(field, method);
  EXPECT_NE(field, reversed);
  EXPECT_EQ(cf.FindFieldref(8, 3), reversed);
  EXPECT_EQ(cf.FindFieldref(3, 8), field);
  EXPECT_EQ(cf.FindMethodref(3, 8), method);
}

TEST(CPIndex, KeyHashes) {
  auto pair = [](uint16_t first, uint16_t second) {
    const uint32_t w = first + 65536u * second;
    return HashIndexPair(&w);
  };
  EXPECT_EQ(pair(1, 2), 0x20003u);
  EXPECT_EQ(pair(2, 1), 0x10003u);
  EXPECT_EQ(pair(0xFFFF, 0xFFFF), 0xFFFF0000u);
  auto wide = [](int64_t v) { return Hash64(&v); };
  EXPECT_EQ(wide(1), 1u);
  EXPECT_EQ(wide(4294967296), 1u);
  EXPECT_EQ(wide(-1), 0u);
  EXPECT_EQ(wide(0x1234567800000000), 0x12345678u);
  const uint32_t word = 0xDEADBEEF;
  EXPECT_EQ(HashWord(&word), 0xDEADBEEFu);
}

TEST(CPIndex, EqualityFunctions) {
  ClassFile cf(45, 3);
  const CPEntry* minusOne = cf.AddLong(-1);
  const CPEntry* lowOnly = cf.AddLong(0xFFFFFFFF);
  const CPEntry* klass = cf.AddClass(7);
  const CPEntry* pair = cf.AddNameAndType(1, 2);
  ASSERT_TRUE(minusOne && lowOnly && klass && pair);

  const int64_t zero = 0, one = 1, highOne = 0x100000000, minusTwo = -2;
  EXPECT_EQ(Compare64(minusOne, &zero), -1) << "high halves compare signed";
  EXPECT_EQ(Compare64(minusOne, &minusTwo), 1);
  EXPECT_EQ(Compare64(lowOnly, &one), 1) << "low halves compare unsigned";
  EXPECT_EQ(Compare64(lowOnly, &highOne), -1);
  const int64_t same = 0xFFFFFFFF;
  EXPECT_EQ(Compare64(lowOnly, &same), 0);

  const uint32_t seven = 7, seven65536 = 7 + 65536;
  EXPECT_EQ(EqualIndex(klass, &seven), 0);
  EXPECT_NE(EqualIndex(klass, &seven65536), 0);

  const uint32_t w12 = 1 + 65536u * 2, w21 = 2 + 65536u * 1;
  EXPECT_EQ(EqualWord(pair, &w12), 0);
  EXPECT_NE(EqualWord(pair, &w21), 0);

  const CPEntry* text = cf.AddUtf8("abc");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(EqualUtf8(text, "abc"), 0);
  EXPECT_NE(EqualUtf8(text, "abcd"), 0);
}

// An entry stays filed under the value it had when it was indexed, also when
// a builder has since given it another tag, or failed and left it empty. The
// look-ups walk past such an entry: it no longer holds the constant, and its
// block (if any) is not of the table's form, so reading it as one would read
// outside the block or through null.
TEST(CPIndex, AnEntryRebuiltOrEmptiedAfterIndexingMatchesNothing) {
  struct Case {
    const char* name;
    std::function<CPEntry*(ClassFile&)> add;
    std::function<CPEntry*(ClassFile&)> find;
    std::function<bool(CPEntry*)> rebuild;  // into another tag's shorter form
  };
  const Case cases[] = {
      {"Utf8", [](ClassFile& cf) { return cf.AddUtf8("abcd"); },
       [](ClassFile& cf) { return cf.FindUtf8("abcd"); },
       [](CPEntry* e) {
         int32_t sameBytes;  // the text's four bytes, as the native value
         std::memcpy(&sameBytes, "abcd", sizeof sameBytes);
         return e->SetInteger(sameBytes);
       }},
      {"Integer", [](ClassFile& cf) { return cf.AddInteger(5); },
       [](ClassFile& cf) { return cf.FindInteger(5); },
       [](CPEntry* e) { return e->SetIndex(kConstantClass, 5); }},
      {"Long", [](ClassFile& cf) { return cf.AddLong(5); },
       [](ClassFile& cf) { return cf.FindLong(5); }, [](CPEntry* e) { return e->SetUtf8("x"); }},
      {"Double", [](ClassFile& cf) { return cf.AddDouble(0.5); },
       [](ClassFile& cf) { return cf.FindDouble(0.5); },
       [](CPEntry* e) { return e->SetIndexPair(kConstantNameAndType, 0, 0); }},
      {"Class", [](ClassFile& cf) { return cf.AddClass(0); },
       [](ClassFile& cf) { return cf.FindClass(0); }, [](CPEntry* e) { return e->SetUtf8(""); }},
      {"Methodref", [](ClassFile& cf) { return cf.AddMethodref(1, 2); },
       [](ClassFile& cf) { return cf.FindMethodref(1, 2); },
       [](CPEntry* e) { return e->SetIndex(kConstantString, 1); }},
  };
  for (const Case& c : cases) {
    for (bool failed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (failed ? ", builder failed" : ", rebuilt"));
      // The allocation the rebuild makes, counted in a first run.
      uint64_t rebuildAt = 0;
      for (int run = 0; run < (failed ? 2 : 1); ++run) {
        CountingAlloc::Reset(run == 1 ? rebuildAt : 0);
        {
          ClassFile cf(45, 3);
          cf.SetAlloc(CountingAlloc::Alloc);
          cf.SetFree(CountingAlloc::Free);
          CPEntry* entry = c.add(cf);
          ASSERT_NE(entry, nullptr);
          ASSERT_EQ(c.find(cf), entry);
          rebuildAt = CountingAlloc::Allocations() + 1;
          if (failed && run == 0) continue;
          ASSERT_EQ(c.rebuild(entry), !failed);
          EXPECT_EQ(entry->data == nullptr, failed);
          EXPECT_EQ(c.find(cf), nullptr);
          CPEntry* again = c.add(cf);
          ASSERT_NE(again, nullptr);
          EXPECT_NE(again, entry);
          EXPECT_EQ(c.find(cf), again);
        }
        EXPECT_EQ(CountingAlloc::Live(), 0u);
        EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
      }
    }
  }
}

// A file may hold a constant twice; both are indexed and a look-up meets the
// later one first, as long as no growth moved the two apart.
TEST(CPIndex, BothCopiesOfADuplicateAreIndexed) {
  struct Case {
    const char* name;
    std::function<uint16_t(PoolWriter&)> write;
    std::function<CPEntry*(ClassFile&)> find;
    int table;
  } cases[] = {
      {"Utf8", [](PoolWriter& p) { return p.Utf8("dup"); },
       [](ClassFile& cf) { return cf.FindUtf8("dup"); }, 0},
      {"Integer", [](PoolWriter& p) { return p.Integer(42); },
       [](ClassFile& cf) { return cf.FindInteger(42); }, 1},
      {"Long", [](PoolWriter& p) { return p.Long(42); },
       [](ClassFile& cf) { return cf.FindLong(42); }, 3},
      {"Methodref", [](PoolWriter& p) { return p.IndexPair(kConstantMethodref, 4, 2); },
       [](ClassFile& cf) { return cf.FindMethodref(4, 2); }, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassFixture f;
    const uint16_t earlier = c.write(f.pool);
    f.pool.Utf8("between");
    const uint16_t later = c.write(f.pool);
    ClassFile cf(45, 3);
    ASSERT_EQ(ParseBytes(cf, f.Bytes()), 0);
    EXPECT_EQ(c.find(cf), Slot(cf, later));
    HashTable& table = cf._index[c.table];
    EXPECT_EQ(table._count, c.table == 0 ? 3u : 2u);
    // Take the later one out of the index: the earlier one is still there.
    ASSERT_EQ(table.Remove(Slot(cf, later)->value), Slot(cf, later));
    EXPECT_EQ(c.find(cf), Slot(cf, earlier));
  }
}

TEST(CPIndex, ParseIndexesOnlyTheFilesConstants) {
  ClassFixture f;
  f.pool.Utf8("one");
  f.pool.Long(1);
  f.pool.Raw({15, 6, 0, 2});     // MethodHandle
  f.pool.Raw({18, 0, 1, 0, 2});  // InvokeDynamic
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), 0);
  uint32_t indexed = 0;
  for (const HashTable& table : cf._index) indexed += table._count;
  EXPECT_EQ(indexed, 2u) << "slot 0, the Long's second slot and tags 15 to 20 stay out";

  ClassFixture g;
  g.pool.Utf8("two");
  ASSERT_EQ(ParseBytes(cf, g.Bytes()), 0);
  EXPECT_EQ(cf.FindUtf8("one"), nullptr) << "a new parse forgets the old file";
  EXPECT_EQ(cf.FindLong(1), nullptr);
  EXPECT_EQ(cf.FindUtf8("two"), Slot(cf, 1));
  cf.Clear();
  EXPECT_EQ(cf.FindUtf8("two"), nullptr);
  for (const HashTable& table : cf._index) EXPECT_EQ(table._count, 0u);
}

// --- Running out of memory -------------------------------------------------

// Every allocation a find-or-add makes is one step that can fail: the list's
// slot block, the entry, its block, the second slot of an 8-byte constant,
// the index node, and on first use the table's bucket array. Each failure
// must leave the pool and the index as they were and leak nothing.
struct PoolState {
  int32_t count;
  std::vector<void*> slots;
  std::vector<uint32_t> indexed;

  static PoolState Of(const ClassFile& cf) {
    PoolState s{cf.constant_pool._count, {}, {}};
    s.slots.assign(cf.constant_pool._items, cf.constant_pool._items + s.count);
    for (const HashTable& table : cf._index) s.indexed.push_back(table._count);
    return s;
  }
  bool operator==(const PoolState& o) const {
    return count == o.count && slots == o.slots && indexed == o.indexed;
  }
};

// A pool holding every constant of OneOfEachTag but the one under test, and
// another constant of each tag, so that every table has its bucket array.
// Parsing leaves the list's block full.
Bytes PopulatedPool(const char* except) {
  ClassFixture f;
  for (const Constant& c : OneOfEachTag())
    if (std::strcmp(c.name, except) != 0) c.write(f.pool);
  PoolWriter& p = f.pool;
  p.Utf8("other");
  p.Integer(1);
  p.Float(2.0f);
  p.Long(3);
  p.Double(4.0);
  p.ClassAt(5);
  p.Raw({0x08, 0, 6});
  for (uint8_t tag = kConstantFieldref; tag <= kConstantNameAndType; ++tag) p.IndexPair(tag, 7, 8);
  return f.Bytes();
}

enum class Pairs { kBoth, kIndexOnly };

struct FaultCase {
  const Constant* constant;
  bool empty;  // start from an empty pool instead of PopulatedPool
  Pairs pairs;
};

// Allocations made by the set-up and by the Add, counted on a run without
// failures.
struct Counts {
  uint64_t setup;
  uint64_t add;
};

// Runs the Add of `c` on a fresh class file. With `failAt` (counted from
// the first allocation of the Add; 0: none) that allocation fails, and with
// `failAfter` every later one too.
Counts RunAdd(const FaultCase& c, uint64_t setup, uint64_t failAt, bool failAfter) {
  const Bytes pool = PopulatedPool(c.constant->name);
  CountingAlloc::Reset(failAt == 0 ? 0 : setup + failAt, failAfter);
  Counts counts{0, 0};
  {
    ClassFile cf(45, 3);
    if (c.pairs == Pairs::kBoth) {
      cf.SetAlloc(CountingAlloc::Alloc);
      cf.SetFree(CountingAlloc::Free);
    } else {
      cf.SetIndexAlloc(CountingAlloc::Alloc);
      cf.SetIndexFree(CountingAlloc::Free);
    }
    if (!c.empty) {
      EXPECT_EQ(ParseBytes(cf, pool), 0);
    }
    counts.setup = CountingAlloc::Allocations();
    const PoolState before = PoolState::Of(cf);
    CPEntry* entry = c.constant->add(cf);
    counts.add = CountingAlloc::Allocations() - counts.setup;

    // The one failure an Add absorbs: on first use the look-up's bucket
    // array is missing, and the insertion makes it. Every other failed step
    // must fail the Add.
    if (failAt == 0 || (c.empty && failAt == 1 && !failAfter)) {
      EXPECT_NE(entry, nullptr);
      EXPECT_EQ(c.constant->find(cf), entry);
      if (entry) {
        EXPECT_EQ(entry->index, before.count == 0 ? 1 : before.count);
        EXPECT_EQ(Slot(cf, entry->index), entry);
      }
    } else {
      EXPECT_EQ(entry, nullptr);
      EXPECT_GT(CountingAlloc::Failures(), 0u);
      EXPECT_TRUE(PoolState::Of(cf) == before) << "pool or index changed";
      EXPECT_EQ(c.constant->find(cf), nullptr);
      if (!failAfter) {
        // Nothing half-done stands in the way of doing it again.
        CPEntry* again = c.constant->add(cf);
        EXPECT_NE(again, nullptr);
        if (again) {
          EXPECT_EQ(again->index, before.count == 0 ? 1 : before.count);
        }
        EXPECT_EQ(c.constant->find(cf), again);
      }
    }
  }
  EXPECT_EQ(CountingAlloc::Live(), 0u);
  EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  return counts;
}

TEST(CPIndexNoMemory, EveryFailedStepOfEveryAddLeavesPoolAndIndexAsBefore) {
  const std::vector<Constant> constants = OneOfEachTag();
  for (const Constant& constant : constants) {
    for (bool empty : {false, true}) {
      for (Pairs pairs : {Pairs::kBoth, Pairs::kIndexOnly}) {
        const FaultCase c{&constant, empty, pairs};
        SCOPED_TRACE(std::string(constant.name) + (empty ? ", empty pool" : ", populated pool") +
                     (pairs == Pairs::kBoth ? ", one pair" : ", index pair only"));
        const Counts counts = RunAdd(c, 0, 0, false);
        ASSERT_GE(counts.add, 1u);
        for (uint64_t k = 1; k <= counts.add; ++k) {
          SCOPED_TRACE("failing allocation " + std::to_string(k) + " of " +
                       std::to_string(counts.add));
          RunAdd(c, counts.setup, k, false);
          RunAdd(c, counts.setup, k, true);
        }
      }
    }
  }
}

// The index node of an entry read from a file is an allocation of the parse
// too: its failure is status 1, and the object can be parsed again.
TEST(CPIndexNoMemory, AFailedIndexNodeFailsTheParse) {
  ClassFixture f;
  for (const Constant& c : OneOfEachTag()) c.write(f.pool);
  const Bytes bytes = f.Bytes();
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    cf.SetIndexAlloc(CountingAlloc::Alloc);
    cf.SetIndexFree(CountingAlloc::Free);
    ASSERT_EQ(ParseBytes(cf, bytes), 0);
  }
  const uint64_t steps = CountingAlloc::Allocations();
  ASSERT_EQ(steps, 11 + OneOfEachTag().size()) << "eleven bucket arrays and a node each";
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("failing index allocation " + std::to_string(k));
    CountingAlloc::Reset(k);
    {
      ClassFile cf(45, 3);
      cf.SetIndexAlloc(CountingAlloc::Alloc);
      cf.SetIndexFree(CountingAlloc::Free);
      EXPECT_EQ(ParseBytes(cf, bytes), 1);
      ASSERT_EQ(ParseBytes(cf, bytes), 0);
      for (const Constant& c : OneOfEachTag()) EXPECT_NE(c.find(cf), nullptr) << c.name;
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  }
}

// CPEntry::Read leaves the entry it fails on empty, also when the entry's
// block was made and a later step (its index node, the second slot of a Long
// or Double) ran out of memory: what a failed parse keeps of the pool is all
// indexed, so a find-or-add on it never adds a constant the pool holds.
TEST(CPIndexNoMemory, AFailedParseKeepsNoEntryOutsideTheIndex) {
  ClassFixture f;
  for (const Constant& c : OneOfEachTag()) c.write(f.pool);
  const Bytes bytes = f.Bytes();
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    cf.SetAlloc(CountingAlloc::Alloc);
    cf.SetFree(CountingAlloc::Free);
    ASSERT_EQ(ParseBytes(cf, bytes), 0);
  }
  const uint64_t steps = CountingAlloc::Allocations();
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("failing allocation " + std::to_string(k));
    CountingAlloc::Reset(k);
    {
      ClassFile cf(45, 3);
      cf.SetAlloc(CountingAlloc::Alloc);
      cf.SetFree(CountingAlloc::Free);
      ASSERT_EQ(ParseBytes(cf, bytes), 1);
      uint32_t held = 0, indexed = 0;
      for (int32_t i = 0; i < cf.constant_pool._count; ++i) {
        const CPEntry* entry = Slot(cf, i);
        if (entry && entry->data && entry->tag != 2 && entry->tag <= kConstantNameAndType) ++held;
      }
      for (const HashTable& table : cf._index) indexed += table._count;
      EXPECT_EQ(held, indexed);
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  }
}

}  // namespace

namespace {

// A pool index is a u2: the find-or-adds refuse to append past 65535 slots,
// and an 8-byte constant, which takes two, is refused one slot earlier.
TEST(CPIndexLimit, FindOrAddStopsAtTheLastIndexAU2CanHold) {
  ClassFile cf(45, 3);
  for (int32_t i = 0; cf.constant_pool._count < 0xFFFF - 1; ++i)
    ASSERT_NE(cf.AddInteger(i), nullptr);
  EXPECT_EQ(cf.AddLong(7), nullptr);
  EXPECT_EQ(cf.constant_pool._count, 0xFFFF - 1);
  CPEntry* last = cf.AddUtf8("last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->index, 0xFFFE);
  EXPECT_EQ(cf.AddUtf8("one too many"), nullptr);
  EXPECT_EQ(cf.AddInteger(-5), nullptr);
  EXPECT_EQ(cf.constant_pool._count, 0xFFFF);
  EXPECT_EQ(cf.AddUtf8("last"), last);  // present constants are still found
}

}  // namespace
