// SPDX-License-Identifier: Apache-2.0
// WriteClassFile: the whole file from the pieces' built bytes.
#include "writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "counting_alloc.h"
#include "fixture.h"
#include "members.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// One attribute_info: name, u4 length, body.
std::vector<uint8_t> Attr(uint16_t name, const std::vector<uint8_t>& body) {
  ByteWriter w;
  // The length covers the body alone, not the six bytes of name and length in front of it: a
  // two-byte ConstantValue body makes eight bytes with a length of 2. Attributes nest because an
  // inner one is already finished bytes when it becomes part of an outer body.
  w.U2(name).U4(static_cast<uint32_t>(body.size())).Raw(body);
  return w.bytes;
}

// Copies the written file into a vector and gives the buffer back through the class file, so a
// test can compare results without owning memory. Any refusal comes back as an empty vector; a
// caller that needs the reason passes `status`.
std::vector<uint8_t> Write(ClassFile& cf, int* status = nullptr) {
  uint8_t* bytes;
  uint32_t size;
  const int result = WriteClassFile(cf, &bytes, &size);
  if (status) *status = result;
  if (result != kWriteOk) return {};
  std::vector<uint8_t> out(bytes, bytes + size);
  cf.Release(bytes);
  return out;
}

ClassFixture MinimalClass() { return ClassFixture::Named("a/B"); }

// Each index is kept in a variable because later entries refer to earlier ones, so the order of
// the calls matters. The float and double are compared as bytes in the end: -0.0 equals 0.0 as a
// number, but its sign bit differs, and a writer that lost it would fail the round trip.
ClassFixture EveryPoolTag() {
  ClassFixture f = ClassFixture::Named("p/Tags");
  PoolWriter& p = f.pool;
  p.Integer(-7);
  p.Float(1.5f);
  p.Long(INT64_MIN);
  p.Double(-0.0);
  p.String("text \xc3\xa9");
  const uint16_t name = p.Utf8("x");
  const uint16_t type = p.Utf8("I");
  const uint16_t nat = p.IndexPair(kConstantNameAndType, name, type);
  p.IndexPair(kConstantFieldref, f.this_class, nat);
  const uint16_t method = p.IndexPair(kConstantMethodref, f.this_class, nat);
  p.IndexPair(kConstantInterfaceMethodref, f.this_class, nat);
  // Class files store a u2 with its high byte first, so the index is split by hand: 0x0102 would
  // go in as 01 02.
  p.Raw(
      {kConstantMethodHandle, 6, static_cast<uint8_t>(method >> 8), static_cast<uint8_t>(method)});
  // The high byte is a fixed 0 here and in the module and package entries below, which holds only
  // while the indices stay under 256. This pool is far smaller.
  p.Raw({kConstantMethodType, 0, static_cast<uint8_t>(type)});
  // The first index of a Dynamic or InvokeDynamic entry counts bootstrap methods, not pool
  // entries, so 0 is a valid value here.
  p.IndexPair(kConstantDynamic, 0, nat);
  p.IndexPair(kConstantInvokeDynamic, 1, nat);
  p.Raw({kConstantModule, 0, static_cast<uint8_t>(name)});
  p.Raw({kConstantPackage, 0, static_cast<uint8_t>(name)});
  p.Utf8("");
  p.Long(1);  // the last entry, so the pool ends with its unusable slot
  return f;
}

// Interfaces, fields and methods with every attribute kind the model reads,
// and class attributes behind them.
ClassFixture MembersAndAttributes() {
  // The counts of interfaces, members and attributes are set by hand beside the raw bytes. Whoever
  // adds or removes a piece has to change the matching count too, or the parser will read the
  // following bytes as the wrong structure.
  ClassFixture f = ClassFixture::Named("m/Members");
  PoolWriter& p = f.pool;
  const uint16_t runnable = p.Class("java/lang/Runnable");
  const uint16_t cloneable = p.Class("java/lang/Cloneable");
  const uint16_t code = p.Utf8("Code");
  const uint16_t lines = p.Utf8("LineNumberTable");
  const uint16_t locals = p.Utf8("LocalVariableTable");
  const uint16_t constant = p.Utf8("ConstantValue");
  const uint16_t synthetic = p.Utf8("Synthetic");
  const uint16_t exceptions = p.Utf8("Exceptions");
  const uint16_t source = p.Utf8("SourceFile");
  const uint16_t inner = p.Utf8("InnerClasses");
  const uint16_t stackMap = p.Utf8("StackMapTable");
  const uint16_t deprecated = p.Utf8("Deprecated");
  const uint16_t fieldName = p.Utf8("LIMIT");
  const uint16_t intType = p.Utf8("I");
  const uint16_t limit = p.Integer(42);
  const uint16_t run = p.Utf8("run");
  const uint16_t voidType = p.Utf8("()V");
  const uint16_t thisName = p.Utf8("this");
  const uint16_t thisType = p.Utf8("Lm/Members;");
  const uint16_t error = p.Class("java/lang/Error");
  const uint16_t file = p.Utf8("Members.java");

  f.interfaceCount = 2;
  f.interfaces.U2(runnable).U2(cloneable);

  f.fieldCount = 2;
  // Flags, name and type, then an attribute count of 2 for the two attributes appended on the next
  // line.
  f.fields.U2(0x19).U2(fieldName).U2(intType).U2(2);
  f.fields.Raw(Attr(constant, ByteWriter().U2(limit).bytes)).Raw(Attr(synthetic, {}));
  f.fields.U2(0x02).U2(thisName).U2(thisType).U2(1).Raw(Attr(deprecated, {}));

  ByteWriter body;
  // The stack and local limits and a code length of 3 come before the three instruction bytes.
  body.U2(2).U2(1).U4(3).U1(0x2a).U1(0x57).U1(0xb1);  // aload_0, pop, return
  // The handler covers offsets 0 up to but not including 2, that is aload_0 and pop, and starts at
  // offset 2, the return.
  body.U2(1).U2(0).U2(2).U2(2).U2(error);             // one handler
  // The count of attributes nested in Code; the next three lines append them.
  body.U2(3);
  body.Raw(Attr(lines, ByteWriter().U2(2).U2(0).U2(10).U2(2).U2(11).bytes));
  // One variable, `this`, in slot 0 and valid from offset 0 for all 3 bytes of the code.
  body.Raw(Attr(locals, ByteWriter().U2(1).U2(0).U2(3).U2(thisName).U2(thisType).U2(0).bytes));
  body.Raw(Attr(stackMap, {0, 1, 0xff}));
  f.methodCount = 2;
  f.methods.U2(0x01).U2(run).U2(voidType).U2(2).Raw(Attr(code, body.bytes));
  f.methods.Raw(Attr(exceptions, ByteWriter().U2(1).U2(error).bytes));
  // Shares its name and type with the method before it and has no attributes. It sits at index 1,
  // where the edit test below changes its flags.
  f.methods.U2(0x401).U2(run).U2(voidType).U2(0);

  f.attributeCount = 3;
  f.attributes.Raw(Attr(source, ByteWriter().U2(file).bytes));
  f.attributes.Raw(Attr(inner, ByteWriter().U2(1).U2(error).U2(0).U2(0).U2(0x9).bytes));
  // The format defines no attribute of this name, so the round trip holds only if the five bytes
  // are carried through as they came.
  f.attributes.Raw(Attr(p.Utf8("Unknown"), {1, 2, 3, 4, 5}));
  return f;
}

// Counts 0 and 1 both describe a pool without entries, because the stored count is one more than
// the last index. The round trip still expects each to come back as it was read, not turned into
// the other.
ClassFixture EmptyPool(int count) {
  ClassFixture f;
  f.poolCount = count;
  return f;
}

// Holds a function instead of finished bytes, so a fixture is built only when its test runs. The
// name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores and wants no duplicates.
struct RoundTripCase {
  const char* name;
  std::function<ClassFixture()> make;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class WriterRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(WriterRoundTrip, ParsedFixtureIsWrittenBackUnchanged) {
  const std::vector<uint8_t> original = GetParam().make().Bytes();
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, original), kParseOk);
  int status;
  // Has to come before the status check, because this call fills `status`. On a refusal the
  // comparison fails against an empty vector and the next line then shows the reason.
  EXPECT_EQ(Write(cf, &status), original);
  EXPECT_EQ(status, kWriteOk);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, WriterRoundTrip,
    testing::Values(RoundTripCase{"Minimal", MinimalClass},
                    RoundTripCase{"EveryPoolTag", EveryPoolTag},
                    RoundTripCase{"MembersAndAttributes", MembersAndAttributes},
                    RoundTripCase{"PoolCountZero", [] { return EmptyPool(0); }},
                    RoundTripCase{"PoolCountOne", [] { return EmptyPool(1); }}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// A class made through the editing operations is laid out as the format
// says: the fixture writes the same class from its parts.
TEST(Writer, ClassBuiltThroughTheModelHasTheFormatsLayout) {
  ClassFile cf(50, 0);
  cf.access_flags = 0x31;
  // The Utf8 entry is added first, since the Class entry refers to it by index.
  cf.this_class = static_cast<uint16_t>(cf.AddClass(cf.AddUtf8("e/Built")->index)->index);
  cf.super_class = static_cast<uint16_t>(cf.AddClass(cf.AddUtf8("java/lang/Object")->index)->index);
  InterfaceEntry* iface = cf.NewInterface();
  iface->interfaceIndex =
      static_cast<uint16_t>(cf.AddClass(cf.AddUtf8("java/io/Serializable")->index)->index);
  FieldInfo* field = cf.NewField();
  ASSERT_TRUE(field->Set(0x1a, "serialVersionUID", "J"));
  auto* value = static_cast<CF::ConstantValue*>(field->NewAttribute(kAttrConstantValue));
  ASSERT_TRUE(value->Set(kConstantLong, int64_t{1}));
  auto* source = static_cast<CF::SourceFile*>(cf.NewAttribute(kAttrSourceFile));
  ASSERT_TRUE(source->Set("Built.java"));

  ClassFixture f;
  f.major = 50;
  f.minor = 0;
  f.access_flags = 0x31;
  f.this_class = f.pool.Class("e/Built");
  f.super_class = f.pool.Class("java/lang/Object");
  f.interfaceCount = 1;
  f.interfaces.U2(f.pool.Class("java/io/Serializable"));
  // The pool calls follow the order in which the model is expected to add its entries, with the
  // descriptor before the field's name. Swapping two of them would change indices throughout the
  // expected bytes and fail the comparison.
  const uint16_t type = f.pool.Utf8("J");
  const uint16_t name = f.pool.Utf8("serialVersionUID");
  const uint16_t constantValue = f.pool.Utf8("ConstantValue");
  const uint16_t one = f.pool.Long(1);
  const uint16_t sourceFile = f.pool.Utf8("SourceFile");
  const uint16_t file = f.pool.Utf8("Built.java");
  f.fieldCount = 1;
  f.fields.U2(0x1a).U2(name).U2(type).U2(1).Raw(Attr(constantValue, ByteWriter().U2(one).bytes));
  f.attributeCount = 1;
  f.attributes.Raw(Attr(sourceFile, ByteWriter().U2(file).bytes));

  EXPECT_EQ(Write(cf), f.Bytes());
}

// Members are built afresh on every write; a changed flag shows at once.
TEST(Writer, EditedMemberIsWrittenWithItsNewValues) {
  const std::vector<uint8_t> original = MembersAndAttributes().Bytes();
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, original), kParseOk);
  // Writing once before the edit matters: if the first write left built bytes behind that a later
  // one reused, the changed flag would not show up.
  ASSERT_EQ(Write(cf), original);
  // Adds the bit 0x10 to the 0x401 that the fixture gave this method.
  static_cast<MethodInfo*>(cf.methods._items[1])->access_flags = 0x411;

  ClassFile again(45, 3);
  ASSERT_EQ(ParseBytes(again, Write(cf)), kParseOk);
  EXPECT_EQ(static_cast<MethodInfo*>(again.methods._items[1])->access_flags, 0x411);
  EXPECT_EQ(static_cast<MethodInfo*>(again.methods._items[0])->access_flags, 0x01);
}

// A slot that an allocation failure left empty is not part of the file.
TEST(Writer, EmptyListSlotsAreSkippedAndNotCounted) {
  const std::vector<uint8_t> original = MembersAndAttributes().Bytes();
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, original), kParseOk);
  // One empty slot in front of the items and one behind them.
  for (DArray* list : {&cf.interfaces, &cf.fields, &cf.methods, &cf.attributes}) {
    ASSERT_TRUE(list->Append(nullptr));
    // Moves the items up by one, from the end so that none is overwritten before it is copied: [a,
    // b, null] becomes [null, a, b], and the second append then gives [null, a, b, null].
    for (int32_t i = list->_count - 1; i > 0; --i) list->_items[i] = list->_items[i - 1];
    list->_items[0] = nullptr;
    ASSERT_TRUE(list->Append(nullptr));
  }
  int status;
  const std::vector<uint8_t> written = Write(cf, &status);
  ASSERT_EQ(status, kWriteOk);
  EXPECT_EQ(written, original);
}

// The long takes indices 1 and 2, the double 3 and 4, and the integer 5. The stored count is
// therefore 6 although only three entries are written.
TEST(Writer, WideConstantsTakeTwoIndicesAndOneEntry) {
  ClassFile cf(45, 3);
  ASSERT_NE(cf.AddLong(5), nullptr);
  ASSERT_NE(cf.AddDouble(2.5), nullptr);
  ASSERT_NE(cf.AddInteger(9), nullptr);
  ClassFixture f;
  f.pool.Long(5);
  f.pool.Double(2.5);
  f.pool.Integer(9);
  f.access_flags = 0;
  EXPECT_EQ(Write(cf), f.Bytes());
}

// Every refusal leaves the caller with nothing to free.
struct RefusalCase {
  // `spoil` runs on a fresh class file and brings it into a state that the writer must refuse with
  // `status`. It returns void because the ASSERT macros leave the function with a plain return;
  // such a failure ends the spoiling, not the test around it.
  const char* name;
  std::function<void(ClassFile&)> spoil;
  int status;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Fills the list through the model until `make` returns null at 65535 items, then constructs one
// more in memory from the class file's allocator and appends it past that check. Callers name T
// themselves, since it cannot be deduced from a lambda passed as a std::function.
template <typename T>
void AppendBeyondTheLimit(ClassFile& cf, DArray& list, std::function<T*()> make) {
  while (make()) {
  }
  ASSERT_EQ(list._count, 0xFFFF);
  T* extra = static_cast<T*>(cf.Allocate(sizeof(T)));
  new (extra) T(&cf);
  ASSERT_TRUE(list.Append(extra));
}

const RefusalCase kRefusals[] = {
    {"PoolPastU2",
     [](ClassFile& cf) {
       // The find-or-adds stop at the u2 limit; an entry appended by hand
       // passes it.
       for (int32_t i = 0; cf.AddInteger(i); ++i) {
       }
       // Slot 0 is part of this count, so the pool holds 65534 integers here. One more entry makes
       // the count 65536, which no longer fits a u2.
       ASSERT_EQ(cf.constant_pool._count, 0xFFFF);
       CPEntry* extra = cf.NewEntry();
       ASSERT_NE(extra, nullptr);
       ASSERT_TRUE(extra->SetInteger(-1));
     },
     kWriteTooMany},
    {"InterfacesPastU2",
     [](ClassFile& cf) {
       while (cf.NewInterface()) {
       }
       ASSERT_EQ(cf.interfaces._count, 0xFFFF);
       auto* extra = static_cast<InterfaceEntry*>(cf.Allocate(sizeof(InterfaceEntry)));
       *extra = InterfaceEntry{1, {0, 0}, nullptr, 0};
       ASSERT_TRUE(cf.interfaces.Append(extra));
     },
     kWriteTooMany},
    {"FieldsPastU2",
     [](ClassFile& cf) {
       AppendBeyondTheLimit<FieldInfo>(cf, cf.fields, [&cf] { return cf.NewField(); });
     },
     kWriteTooMany},
    {"MethodsPastU2",
     [](ClassFile& cf) {
       AppendBeyondTheLimit<MethodInfo>(cf, cf.methods, [&cf] { return cf.NewMethod(); });
     },
     kWriteTooMany},
    {"ClassAttributesPastU2",
     [](ClassFile& cf) {
       while (cf.NewAttribute(kAttrSynthetic)) {
       }
       ASSERT_EQ(cf.attributes._count, 0xFFFF);
       ASSERT_TRUE(cf.attributes.Append(CF::Attribute::Create(kAttrSynthetic, &cf)));
     },
     kWriteTooMany},
    {"MethodAttributeDoesNotBuild",
     [](ClassFile& cf) {
       // The table that cannot be built lies two levels down, inside Code inside a method, so its
       // failure has to travel up through both to become the status of the write.
       auto* code = static_cast<CF::Code*>(cf.NewMethod()->NewAttribute(kAttrCode));
       auto* lines = static_cast<CF::LineNumberTable*>(code->NewAttribute(kAttrLineNumberTable));
       while (lines->AddLine(0, 1)) {
       }
       ASSERT_TRUE(lines->line_number_table.Append(nullptr));  // a 65536th line
     },
     kWriteBuildFailed},
    {"ClassAttributeDoesNotBuild",
     [](ClassFile& cf) {
       auto* table = static_cast<CF::ExceptionIndexTable*>(cf.NewAttribute(kAttrExceptions));
       // The bound is inclusive, which gives 65536 entries, one more than a u2 count can express.
       for (int i = 0; i <= 0xFFFF; ++i) ASSERT_TRUE(table->exception_index_table.Append(nullptr));
     },
     kWriteBuildFailed},
    {"EmptySlotInsideThePool",
     [](ClassFile& cf) {
       cf.AddUtf8("a");
       // Leaves index 2 without a value between "a" at 1 and "b" at 3. A gap is legal only behind
       // a long or double, and neither stands before this one.
       ASSERT_NE(cf.NewEntry(), nullptr);
       cf.AddUtf8("b");
     },
     kWriteBadPool},
    {"EntryInSlotZero",
     [](ClassFile& cf) {
       cf.AddUtf8("a");
       // The format's indices start at 1, so a value in slot 0 has no place in the file.
       ASSERT_TRUE(static_cast<CPEntry*>(cf.constant_pool._items[0])->SetInteger(1));
     },
     kWriteBadPool},
    {"WideConstantWithoutItsEmptySlot",
     [](ClassFile& cf) {
       cf.AddLong(1);
       // The long at index 1 also owns index 2. Written one after the other, the two entries would
       // be read back with "x" at index 3 instead of 2.
       ASSERT_TRUE(static_cast<CPEntry*>(cf.constant_pool._items[2])->SetUtf8("x"));
     },
     kWriteBadPool},
};

class WriterRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(WriterRefuses, WithAClearStatusAndNoBytes) {
  ClassFile cf(45, 3);
  GetParam().spoil(cf);
  // Both outputs start with values that are neither null nor zero, so the checks below pass only
  // if the write itself cleared them.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&cf);
  uint32_t size = 123;
  EXPECT_EQ(WriteClassFile(cf, &bytes, &size), GetParam().status);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterRefuses, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

// Every allocation the write makes is failed in turn: the write then reports
// it and holds nothing, the class file can still be written, and nothing
// leaks or is freed twice.
TEST(Writer, FailedAllocationAnywhereLeavesNothingAndCanBeRetried) {
  const std::vector<uint8_t> original = MembersAndAttributes().Bytes();
  uint64_t parseAllocations, totalAllocations;
  {
    // The first pass fails nothing and only counts. If parsing makes 40 allocations and the total
    // after the write is 52, the loop below fails numbers 41 to 52, one in each round.
    CountingAlloc::Reset();
    ClassFile cf(45, 3);
    cf.SetAlloc(CountingAlloc::Alloc);
    cf.SetFree(CountingAlloc::Free);
    ASSERT_EQ(ParseBytes(cf, original), kParseOk);
    parseAllocations = CountingAlloc::Allocations();
    ASSERT_EQ(Write(cf), original);
    totalAllocations = CountingAlloc::Allocations();
  }
  // Without this check a write that bypassed the counting allocator would leave the loop empty,
  // and the test would pass without testing anything.
  ASSERT_GT(totalAllocations, parseAllocations);

  for (uint64_t k = parseAllocations + 1; k <= totalAllocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    CountingAlloc::Reset(k);
    {
      ClassFile cf(45, 3);
      cf.SetAlloc(CountingAlloc::Alloc);
      cf.SetFree(CountingAlloc::Free);
      ASSERT_EQ(ParseBytes(cf, original), kParseOk);
      uint8_t* bytes;
      uint32_t size;
      const int status = WriteClassFile(cf, &bytes, &size);
      // The status depends on which allocation failed, so either one is accepted.
      EXPECT_TRUE(status == kWriteNoMemory || status == kWriteBuildFailed) << status;
      EXPECT_EQ(bytes, nullptr);
      EXPECT_EQ(size, 0u);
      // Shows that the chosen allocation was really reached, and that it was the only one refused.
      EXPECT_EQ(CountingAlloc::Failures(), 1u);
      EXPECT_EQ(Write(cf), original);
    }
    // Read after the inner block has destroyed the class file, so whatever is still live now has
    // leaked.
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  }
}

}  // namespace
