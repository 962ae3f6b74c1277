// SPDX-License-Identifier: Apache-2.0
// Interfaces, fields and methods, and the sections of ClassFile::Parse
// behind super_class.
#include "members.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "attribute_helpers.h"
#include "attributes.h"
#include "classfile.h"
#include "counting_alloc.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

using Bytes = std::vector<uint8_t>;

// Serialises one attribute as the class file holds it: a u2 name index, a u4 length and the body.
// The length is taken from the body, so this helper cannot make a lying one; the cases that need
// such a length spell out their bytes.
Bytes Attr(uint16_t name, const Bytes& body) {
  ByteWriter w;
  w.U2(name).U4(static_cast<uint32_t>(body.size())).Raw(body);
  return w.bytes;
}

// Puts the 8 header bytes (flags, name, descriptor, attribute count) before the attributes, which
// must already be serialised, as Attr returns them. The same bytes serve as input for Read and as
// the expected output of Build. The count comes from the vector, so a false count has to be
// written by hand.
Bytes Member(uint16_t flags, uint16_t name, uint16_t descriptor, const std::vector<Bytes>& attrs) {
  ByteWriter w;
  w.U2(flags).U2(name).U2(descriptor).U2(static_cast<uint32_t>(attrs.size()));
  for (const Bytes& a : attrs) w.Raw(a);
  return w.bytes;
}

// Builds the member afresh and returns a copy, so the result outlives the next Build, which gives
// the member's own block back. A Build that left no block shows as an empty vector.
template <typename M>
Bytes BuiltOf(M& member) {
  member.Build();
  return member.built ? Bytes(member.built, member.built + member.builtLength) : Bytes();
}

// Reads one member from the start of the bytes and reports through consumed how far the cursor
// moved, so a test can append stray bytes and see that Read stops at the member's end. The cursor
// reports failure through status, which therefore has to start as kParseOk.
template <typename M>
int ReadMember(M& member, const Bytes& bytes, size_t* consumed) {
  int status = kParseOk;
  ByteCursor cursor(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
  member.Read(cursor);
  *consumed = static_cast<size_t>(cursor.Position() - bytes.data());
  return status;
}

// The cast is unchecked and so is the index: the caller must know what the list holds and should
// assert its count first. An empty slot comes back as null.
template <typename T>
T* Item(const DArray& list, int i) {
  return static_cast<T*>(list._items[i]);
}

// --- interface entries -----------------------------------------------------

class MemberMemory : public CountingTest {};

// An interface entry is two bytes long and builds into its own member stored, not into an
// allocated block. Its built pointer is therefore good only as long as the entry itself.
TEST_F(MemberMemory, InterfaceEntryBuildsInsideItself) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    InterfaceEntry* entry = cf.NewInterface();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->interfaceIndex, 0);
    EXPECT_EQ(entry->built, nullptr);
    EXPECT_EQ(entry->builtLength, 0u);
    // The third byte belongs to nobody: the cursor must stop two bytes in, with 0x12 0x34 read
    // big-endian as 0x1234.
    const Bytes wire = {0x12, 0x34, 0xEE};
    int status = kParseOk;
    ByteCursor cursor(wire.data(), 3, &status);
    entry->Read(cursor);
    EXPECT_EQ(cursor.Position(), wire.data() + 2);
    EXPECT_EQ(entry->interfaceIndex, 0x1234);
    // Taken after the entry was created, so that the comparison at the end covers just the two
    // Build calls.
    const uint64_t allocations = CountingAlloc::Allocations();
    entry->Build();
    EXPECT_EQ(entry->built, entry->stored);
    EXPECT_EQ(entry->builtLength, 2u);
    EXPECT_EQ(Bytes(entry->built, entry->built + 2), Bytes({0x12, 0x34}));
    // Building again must give the same pointer and the same bytes, not append to what is there.
    entry->Build();
    EXPECT_EQ(entry->built, entry->stored);
    EXPECT_EQ(Bytes(entry->built, entry->built + 2), Bytes({0x12, 0x34}));
    EXPECT_EQ(CountingAlloc::Allocations(), allocations);
  }
}

// --- fields and methods ----------------------------------------------------

template <typename M>
class Members : public ::testing::Test {
 protected:
  // Declared without a body, since fields and methods are created by different ClassFile
  // functions. Each type in MemberTypes needs its own specialisation below; adding a type without
  // one fails at link time.
  static M* New(ClassFile& cf);
};
template <>
FieldInfo* Members<FieldInfo>::New(ClassFile& cf) {
  return cf.NewField();
}
template <>
MethodInfo* Members<MethodInfo>::New(ClassFile& cf) {
  return cf.NewMethod();
}
using MemberTypes = ::testing::Types<FieldInfo, MethodInfo>;
// Runs each TYPED_TEST below once for FieldInfo and once for MethodInfo, which share one layout in
// the file and must behave alike.
TYPED_TEST_SUITE(Members, MemberTypes);

// The ClassFile has parsed nothing, so 10 and 11 name no pool entry. Read still succeeds: it
// stores the indices without checking what they name.
TYPED_TEST(Members, ReadAndBuildAMemberWithoutAttributes) {
  ClassFile cf(45, 3);
  TypeParam* m = TestFixture::New(cf);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owner, &cf);
  const Bytes wire = {0x00, 0x19, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x00};
  size_t consumed = 0;
  // Two bytes of 0xEE follow the member. Consuming exactly 8 shows that an attribute count of 0
  // ends the read right behind the header.
  ASSERT_EQ(ReadMember(*m, Concat({wire, {0xEE, 0xEE}}), &consumed), kParseOk);
  EXPECT_EQ(consumed, 8u);
  EXPECT_EQ(m->access_flags, 0x19);
  EXPECT_EQ(m->name_index, 10);
  EXPECT_EQ(m->descriptor_index, 11);
  EXPECT_EQ(m->attributes._count, 0);
  EXPECT_EQ(BuiltOf(*m), wire);
}

// The 16 bytes are 8 of member header, 6 of attribute header and 2 of value index. The member is
// made twice, once by reading and once through the setters, and both ways must build to this
// layout.
TYPED_TEST(Members, WithAConstantValueBuildTo16Bytes) {
  ClassFixture f;
  // The name has to be in the pool before the class is parsed, because an attribute's kind is
  // found by looking its name index up there.
  const uint16_t constantValue = f.pool.Utf8("ConstantValue");
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  TypeParam* m = TestFixture::New(cf);
  const Bytes wire = Member(0x18, 2, 3, {Attr(constantValue, {0x00, 0x04})});
  ASSERT_EQ(wire.size(), 16u);
  size_t consumed = 0;
  ASSERT_EQ(ReadMember(*m, wire, &consumed), kParseOk);
  EXPECT_EQ(consumed, 16u);
  ASSERT_EQ(m->attributes._count, 1);
  EXPECT_EQ(Item<CF::Attribute>(m->attributes, 0)->kind, kAttrConstantValue);
  EXPECT_EQ(BuiltOf(*m), wire);

  // The same member made through the setters.
  TypeParam* made = TestFixture::New(cf);
  ASSERT_TRUE(made->Set(0x18, "MAX", "I"));
  auto* value = static_cast<CF::ConstantValue*>(made->NewAttribute(kAttrConstantValue));
  ASSERT_NE(value, nullptr);
  // Creating the attribute finds the name already in the parsed pool and uses that index instead
  // of adding a second copy.
  EXPECT_EQ(value->nameIndex, constantValue);
  ASSERT_TRUE(value->Set(3, int32_t{100}));
  const Bytes built = BuiltOf(*made);
  // The expected bytes take their indices from the member and the pool, since Set decides where
  // new entries go. What is tested is the layout, not particular index values.
  EXPECT_EQ(built, Member(0x18, made->name_index, made->descriptor_index,
                          {Attr(constantValue, U2Bytes(cf.FindInteger(100)->index))}));
}

// Pins the order in which Set adds its strings, since that order decides the indices in the
// written file. In a fresh pool \"()V\" gets 1 and \"run\" gets 2; the count is 3 because it
// includes the unused slot 0.
TYPED_TEST(Members, SetInternsTheDescriptorFirst) {
  ClassFile cf(45, 3);
  TypeParam* m = TestFixture::New(cf);
  ASSERT_TRUE(m->Set(0x0009, "run", "()V"));
  ASSERT_EQ(cf.constant_pool._count, 3);
  EXPECT_EQ(m->descriptor_index, 1);
  EXPECT_EQ(m->name_index, 2);
  EXPECT_STREQ(cf.EntryAt(1, kConstantUtf8)->Text(), "()V");
  EXPECT_STREQ(cf.EntryAt(2, kConstantUtf8)->Text(), "run");
  EXPECT_EQ(m->access_flags, 0x0009);
  const Bytes built = BuiltOf(*m);
  // The strings change places, so both are found in the pool and only the member's two indices
  // swap.
  ASSERT_TRUE(m->Set(0x0001, "()V", "run"));
  EXPECT_EQ(cf.constant_pool._count, 3) << "both found";
  EXPECT_EQ(m->name_index, 1);
  EXPECT_EQ(m->descriptor_index, 2);
  // Reads the member's block directly, because BuiltOf would call Build and replace it. After a
  // setter the block still holds the old bytes until Build is called again.
  EXPECT_EQ(Bytes(m->built, m->built + m->builtLength), built) << "built bytes untouched";
}

// Nine attributes: the list grows past its first block of 8 slots and keeps
// the file's order; the method builds back to its bytes.
TYPED_TEST(Members, NineAttributesInFileOrder) {
  ClassFixture f;
  const uint16_t code = f.pool.Utf8("Code"), exceptions = f.pool.Utf8("Exceptions"),
                 synthetic = f.pool.Utf8("Synthetic"), signature = f.pool.Utf8("Signature"),
                 deprecated = f.pool.Utf8("Deprecated"),
                 annotations = f.pool.Utf8("RuntimeVisibleAnnotations");
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  // Signature, Deprecated and Exceptions each occur twice with their own place in the order, so a
  // reader that merged or sorted attributes by name would be caught.
  const std::vector<Bytes> attrs = {
      Attr(code, {0, 1, 0, 1, 0, 0, 0, 1, 0xB1, 0, 0, 0, 0}),
      Attr(signature, {0, 2}),
      Attr(exceptions, {0, 1, 0, 5}),
      Attr(deprecated, {}),
      Attr(synthetic, {}),
      Attr(annotations, {0, 0}),
      Attr(signature, {0, 3}),
      Attr(deprecated, {}),
      Attr(exceptions, {0, 2, 0, 5, 0, 6}),
  };
  // The expected kinds, position by position: Code gives 3, Exceptions 4 and Synthetic 8, while
  // Signature, Deprecated and RuntimeVisibleAnnotations all give 9. Inserting an attribute above
  // means inserting its kind here.
  const AttrKind kinds[] = {3, 9, 4, 9, 8, 9, 9, 9, 4};
  const Bytes wire = Member(0x0001, 1, 2, attrs);
  TypeParam* m = TestFixture::New(cf);
  size_t consumed = 0;
  ASSERT_EQ(ReadMember(*m, wire, &consumed), kParseOk);
  EXPECT_EQ(consumed, wire.size());
  ASSERT_EQ(m->attributes._count, 9);
  // The ninth append is the one that doubles the block. A list reserved to the file's count would
  // have 9 slots here, as the interfaces list does in ClassFile::Parse.
  EXPECT_EQ(m->attributes._max, 16) << "not reserved: 8 slots, then doubled";
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Item<CF::Attribute>(m->attributes, i)->kind, kinds[i]) << i;
    EXPECT_EQ(BuiltBytes(*Item<CF::Attribute>(m->attributes, i)), attrs[i]) << i;
  }
  EXPECT_EQ(BuiltOf(*m), wire);
}

// An empty slot raises the list's count but must not reach the file. Here the list counts 3, the
// written attribute count is 2, and the two real attributes follow each other without a gap.
TYPED_TEST(Members, EmptySlotsAreNeitherWrittenNorCounted) {
  ClassFile cf(45, 3);
  TypeParam* m = TestFixture::New(cf);
  ASSERT_TRUE(m->Set(1, "f", "I"));
  CF::Attribute* synthetic = m->NewAttribute(kAttrSynthetic);
  ASSERT_NE(synthetic, nullptr);
  ASSERT_TRUE(m->attributes.Append(nullptr));  // as a failed creation leaves it
  CF::Attribute* extra = m->NewAttribute(kAttrUserDefined);
  const uint8_t body[] = {7};
  ASSERT_TRUE(static_cast<CF::UserDefined*>(extra)->Set("X", body, 1));
  ASSERT_EQ(m->attributes._count, 3);
  EXPECT_EQ(BuiltOf(*m), Concat({{0, 1},
                                 U2Bytes(m->name_index),
                                 U2Bytes(m->descriptor_index),
                                 {0, 2},
                                 BuiltBytes(*synthetic),
                                 BuiltBytes(*extra)}));
}

// The attribute count is a u2 in the file, so 65,535 is the most a member can hold; one more would
// wrap the written count to 0.
TYPED_TEST(Members, NewAttributeRefusesThe65536th) {
  ClassFile cf(45, 3);
  TypeParam* m = TestFixture::New(cf);
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_NE(m->NewAttribute(kAttrUserDefined), nullptr);
  EXPECT_EQ(m->NewAttribute(kAttrUserDefined), nullptr);
  EXPECT_EQ(m->attributes._count, 0xFFFF);
  const Bytes built = BuiltOf(*m);
  // An attribute whose Set was never called still builds to its 6 header bytes with an empty body,
  // so the member takes 8 + 6 * 65,535 = 393,218 bytes.
  ASSERT_EQ(built.size(), 8u + 6 * 0xFFFF);
  // Bytes 6 and 7 of a member are its attribute count, here at its largest value.
  EXPECT_EQ(Bytes(built.begin() + 6, built.begin() + 8), Bytes({0xFF, 0xFF}));
}

// The first run only learns how many allocations come before the second Build; the second run
// repeats the same steps with the next allocation made to fail. This works as long as both runs
// allocate in the same order, so a step added before mark must be taken in both.
TEST_F(MemberMemory, BuildGivesTheEarlierBlockBackAndFailsCleanly) {
  uint64_t mark = 0;
  for (int run = 0; run < 2; ++run) {
    // The argument is the number of the allocation that fails, counted from 1; 0 lets them all
    // succeed.
    CountingAlloc::Reset(run ? mark + 1 : 0);
    {
      ClassFile cf(45, 3);
      Count(cf);
      MethodInfo* m = cf.NewMethod();
      ASSERT_TRUE(m->Set(1, "m", "()V"));
      ASSERT_NE(m->NewAttribute(kAttrSynthetic), nullptr);
      m->Build();
      ASSERT_NE(m->built, nullptr);
      const Bytes first(m->built, m->built + m->builtLength);
      const uint64_t frees = CountingAlloc::Frees();
      mark = CountingAlloc::Allocations();
      m->Build();
      // Holds in both runs: the old block goes back even when no new one can be had. After a
      // failed Build the member therefore has a null pointer and length 0, not its earlier bytes.
      EXPECT_EQ(CountingAlloc::Frees(), frees + 1) << "the earlier block is given back";
      if (run) {
        EXPECT_EQ(m->built, nullptr);
        EXPECT_EQ(m->builtLength, 0u);
      } else {
        EXPECT_EQ(Bytes(m->built, m->built + m->builtLength), first);
      }
    }
    // Checked outside the inner scope, so the ClassFile's destructor has already given its blocks
    // back.
    EXPECT_EQ(CountingAlloc::Live(), 0u);
  }
}

// Only the item's own allocation fails; the list can still get its slot block afterwards, which is
// how the null slot comes to be appended. Code that walks these lists must expect null items.
TEST_F(MemberMemory, CreationWithoutMemoryLeavesAnEmptySlot) {
  for (int which = 0; which < 3; ++which) {
    CountingAlloc::Reset(1);  // the object is the first thing allocated
    {
      ClassFile cf(45, 3);
      Count(cf);
      DArray& list = which == 0 ? cf.interfaces : which == 1 ? cf.fields : cf.methods;
      // The casts give the three pointer types one common type, which the conditional operator
      // needs.
      const void* made = which == 0   ? static_cast<void*>(cf.NewInterface())
                         : which == 1 ? static_cast<void*>(cf.NewField())
                                      : static_cast<void*>(cf.NewMethod());
      EXPECT_EQ(made, nullptr) << which;
      ASSERT_EQ(list._count, 1) << which;
      EXPECT_EQ(list._items[0], nullptr) << which;
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u);
  }
  // A member's attribute object that cannot be had leaves an empty slot,
  // which the member's bytes then leave out.
  uint64_t mark = 0;
  for (int run = 0; run < 2; ++run) {
    CountingAlloc::Reset(run ? mark + 1 : 0);
    {
      ClassFile cf(45, 3);
      Count(cf);
      FieldInfo* field = cf.NewField();
      ASSERT_NE(field, nullptr);
      // Counted after the field exists, so that in the second run the failure strikes the
      // attribute object and not the field.
      mark = CountingAlloc::Allocations();
      CF::Attribute* made = field->NewAttribute(kAttrUserDefined);
      ASSERT_EQ(field->attributes._count, 1);
      EXPECT_EQ(field->attributes._items[0], made);
      if (run) {
        EXPECT_EQ(made, nullptr);
        // A new field has zero flags and indices, and its one slot is empty, so all 8 bytes are
        // zero, the attribute count among them, although the list's own count is 1.
        EXPECT_EQ(BuiltOf(*field), Bytes(8, 0));
      }
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u);
  }
}

TEST(ClassLists, RefuseThe65536thItem) {
  ClassFile cf(45, 3);
  for (int i = 0; i < 0xFFFF; ++i) {
    ASSERT_NE(cf.NewInterface(), nullptr);
    ASSERT_NE(cf.NewField(), nullptr);
  }
  EXPECT_EQ(cf.NewInterface(), nullptr);
  EXPECT_EQ(cf.NewField(), nullptr);
  EXPECT_EQ(cf.interfaces._count, 0xFFFF);
  EXPECT_EQ(cf.fields._count, 0xFFFF);
}

// A null from the creating operations has two causes, told apart by the
// list's count before the call: at kMaxU2Count the item is refused and the
// list unchanged; below it, no memory, and an empty slot is appended.
TEST(ClassLists, ANullTellsTheU2CapFromNoMemory) {
  // The two functions take the ClassFile as an argument because each case runs on a new one. They
  // must refer to the same list, or the counts below would say nothing about the item made.
  struct Case {
    const char* what;
    std::function<DArray&(ClassFile&)> list;
    std::function<bool(ClassFile&)> make;  // true when an item came back
  };
  // Creates the member on first use and returns that same one afterwards, so list and make of a
  // case work on one attribute list.
  auto field = [](ClassFile& cf) -> FieldInfo* {
    if (cf.fields._count == 0) cf.NewField();
    return static_cast<FieldInfo*>(cf.fields._items[0]);
  };
  auto method = [](ClassFile& cf) -> MethodInfo* {
    if (cf.methods._count == 0) cf.NewMethod();
    return static_cast<MethodInfo*>(cf.methods._items[0]);
  };
  const Case cases[] = {
      {"NewInterface", [](ClassFile& cf) -> DArray& { return cf.interfaces; },
       [](ClassFile& cf) { return cf.NewInterface() != nullptr; }},
      {"NewField", [](ClassFile& cf) -> DArray& { return cf.fields; },
       [](ClassFile& cf) { return cf.NewField() != nullptr; }},
      {"NewMethod", [](ClassFile& cf) -> DArray& { return cf.methods; },
       [](ClassFile& cf) { return cf.NewMethod() != nullptr; }},
      {"ClassFile::NewAttribute", [](ClassFile& cf) -> DArray& { return cf.attributes; },
       [](ClassFile& cf) { return cf.NewAttribute(kAttrUserDefined) != nullptr; }},
      {"FieldInfo::NewAttribute",
       [field](ClassFile& cf) -> DArray& { return field(cf)->attributes; },
       [field](ClassFile& cf) { return field(cf)->NewAttribute(kAttrUserDefined) != nullptr; }},
      {"MethodInfo::NewAttribute",
       [method](ClassFile& cf) -> DArray& { return method(cf)->attributes; },
       [method](ClassFile& cf) { return method(cf)->NewAttribute(kAttrUserDefined) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingAlloc::Reset();
    {
      ClassFile cf(45, 3);
      // Both functions are set before anything is allocated, so no block is freed by a function
      // that does not belong to its allocator.
      cf.SetAlloc(CountingAlloc::Alloc);
      cf.SetFree(CountingAlloc::Free);
      // Must run before the failure is armed: for the two member cases this call creates the field
      // or method. Otherwise the failure would strike that member, and the helper would return
      // null for make to use.
      DArray& list = c.list(cf);
      // No memory below the cap: null, one empty slot more.
      const int32_t before = list._count;
      ASSERT_LT(before, kMaxU2Count);
      // Arms the very next allocation, which is the one for the new item.
      CountingAlloc::SetFailAt(CountingAlloc::Allocations() + 1);
      EXPECT_FALSE(c.make(cf));
      EXPECT_EQ(list._count, before + 1);
      EXPECT_EQ(list._items[before], nullptr);
      CountingAlloc::SetFailAt(0);
      // Filled to the cap, the next one is refused: null, nothing appended.
      while (list._count < kMaxU2Count) ASSERT_TRUE(c.make(cf));
      // The empty slot from before counts towards the cap, so 65,534 real items were enough to
      // fill the list. Comparing the live blocks shows that the refused call leaves nothing
      // allocated behind.
      const size_t live = CountingAlloc::Live();
      EXPECT_FALSE(c.make(cf));
      EXPECT_EQ(list._count, kMaxU2Count);
      EXPECT_EQ(CountingAlloc::Live(), live);
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  }
}

// --- ClassFile::Parse behind super_class -----------------------------------

TEST(ParseMembers, EachListHoldsItsCountInFileOrder) {
  // The sections follow one another without any offsets, so a list that read one item too many or
  // too few would shift all that comes after it. Each member has its own name and descriptor
  // indices, so that items in the wrong order are noticed.
  ClassFixture f = ClassFixture::Named("p/A");
  const uint16_t i1 = f.pool.Class("p/I1"), i2 = f.pool.Class("p/I2"), i3 = f.pool.Class("p/I3");
  const uint16_t sourceFile = f.pool.Utf8("SourceFile"), file = f.pool.Utf8("A.java");
  const uint16_t signature = f.pool.Utf8("Signature"), code = f.pool.Utf8("Code");
  f.interfaceCount = 3;
  // The entries stand in another order than their classes have in the pool, which tells file order
  // from pool order.
  f.interfaces.U2(i1).U2(i3).U2(i2);
  const Bytes field0 = Member(0x0002, 11, 12, {});
  const Bytes field1 = Member(0x0008, 13, 14, {Attr(signature, {0, 9})});
  f.fieldCount = 2;
  f.fields.Raw(field0).Raw(field1);
  const Bytes method0 =
      Member(0x0001, 15, 16, {Attr(code, {0, 0, 0, 1, 0, 0, 0, 1, 0xB1, 0, 0, 0, 0})});
  const Bytes method1 = Member(0x0401, 17, 18, {});
  f.methodCount = 2;
  f.methods.Raw(method0).Raw(method1);
  const Bytes attr0 = Attr(sourceFile, U2Bytes(file)), attr1 = Attr(signature, {0, 7});
  f.attributeCount = 2;
  f.attributes.Raw(attr0).Raw(attr1).U4(0xDEADBEEF);  // bytes behind the last are not read
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  ASSERT_EQ(cf.interfaces._count, 3);
  EXPECT_EQ(cf.interfaces._max, 3) << "reserved to the count";
  EXPECT_EQ(Item<InterfaceEntry>(cf.interfaces, 0)->interfaceIndex, i1);
  EXPECT_EQ(Item<InterfaceEntry>(cf.interfaces, 1)->interfaceIndex, i3);
  EXPECT_EQ(Item<InterfaceEntry>(cf.interfaces, 2)->interfaceIndex, i2);
  ASSERT_EQ(cf.fields._count, 2);
  // Comparing rebuilt bytes checks flags, indices and attributes in one step.
  EXPECT_EQ(BuiltOf(*Item<FieldInfo>(cf.fields, 0)), field0);
  EXPECT_EQ(BuiltOf(*Item<FieldInfo>(cf.fields, 1)), field1);
  ASSERT_EQ(cf.methods._count, 2);
  EXPECT_EQ(BuiltOf(*Item<MethodInfo>(cf.methods, 0)), method0);
  EXPECT_EQ(BuiltOf(*Item<MethodInfo>(cf.methods, 1)), method1);
  ASSERT_EQ(cf.attributes._count, 2);
  EXPECT_EQ(Item<CF::Attribute>(cf.attributes, 0)->kind, kAttrSourceFile);
  EXPECT_EQ(BuiltBytes(*Item<CF::Attribute>(cf.attributes, 0)), attr0);
  EXPECT_EQ(BuiltBytes(*Item<CF::Attribute>(cf.attributes, 1)), attr1);
}

// A count of 0 must allocate no slot block, hence _max of 0. The single field between empty
// sections shows that an empty list consumes its two count bytes and nothing more.
TEST(ParseMembers, EmptySectionsReserveNothing) {
  ClassFixture f = ClassFixture::Named("p/A");
  f.fieldCount = 1;
  f.fields.Raw(Member(0, 1, 2, {}));
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  EXPECT_EQ(cf.interfaces._count, 0);
  EXPECT_EQ(cf.interfaces._max, 0);
  EXPECT_EQ(cf.fields._count, 1) << "fields_count read right behind interfaces_count 0";
  EXPECT_EQ(cf.methods._max, 0);
  EXPECT_EQ(cf.attributes._count, 0);
  EXPECT_EQ(cf.attributes._max, 0);
}

// A name index that names no Utf8 keeps the attribute as opaque bytes.
TEST(ParseMembers, AttributeWithoutAUtf8NameIsKeptAsBytes) {
  ClassFixture f = ClassFixture::Named("p/A");
  // A Long takes two pool indices, and the second names no entry. The five name indices tried are
  // 0, the Long itself, its second index, the pool's next free index and 65,535.
  const uint16_t wide = f.pool.Long(5);
  const std::vector<Bytes> attrs = {Attr(0, {1}), Attr(wide, {2}), Attr(wide + 1, {3}),
                                    Attr(f.pool.next, {4}), Attr(0xFFFF, {})};
  f.attributeCount = static_cast<uint16_t>(attrs.size());
  for (const Bytes& a : attrs) f.attributes.Raw(a);
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  ASSERT_EQ(cf.attributes._count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Item<CF::Attribute>(cf.attributes, i)->kind, kAttrUserDefined) << i;
    // The attribute must write back the index it was read with, even though that index gives it no
    // name; interning a name here would change the file.
    EXPECT_EQ(BuiltBytes(*Item<CF::Attribute>(cf.attributes, i)), attrs[i]) << i;
  }
}

// The one way a well-formed attribute builds other bytes than it was read
// from: a pool holding its name twice. The object interns the name, and
// interning finds one copy; the file may use the other.
TEST(ParseMembers, DuplicateNameBuildsTheInternedIndex) {
  ClassFixture f = ClassFixture::Named("p/A");
  const uint16_t first = f.pool.Utf8("Code");
  const uint16_t second = f.pool.Utf8("Code");
  const Bytes body = {0, 0, 0, 1, 0, 0, 0, 1, 0xB1, 0, 0, 0, 0};
  f.methodCount = 2;
  // Two methods that differ only in which copy of the name their Code attribute uses.
  f.methods.Raw(Member(1, 1, 2, {Attr(first, body)})).Raw(Member(1, 1, 2, {Attr(second, body)}));
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  const int32_t interned = cf.FindUtf8("Code")->index;
  // Which copy is found is left open. Whichever it is, both methods must build with that one
  // index, so one of them comes out different from its bytes in the file.
  ASSERT_TRUE(interned == first || interned == second);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(BuiltOf(*Item<MethodInfo>(cf.methods, i)), Member(1, 1, 2, {Attr(interned, body)}));
}

// Counts and lengths that promise more than the bytes hold: status 4,
// nothing sized from them, nothing left, and the ClassFile parses again.
class LyingSections : public CountingTest {};

// The bytes up to super_class stay valid in each case, so the failure can only come from the
// sections behind it.
TEST_F(LyingSections, FailWithStatusFourBeforeSizingAnything) {
  ClassFixture good = ClassFixture::Named("p/A");
  const uint16_t code = good.pool.Utf8("Code");
  const uint16_t extra = good.pool.Utf8("Extra");
  const Bytes goodBytes = good.Bytes();
  // Each case: the fixture's sections as raw bytes behind super_class.
  auto with = [&](const Bytes& tail) {
    // Works only while the fixture has no interfaces, members or attributes: then the file ends in
    // four u2 counts of zero, 8 bytes, and the tail takes their place.
    Bytes bytes(goodBytes.begin(), goodBytes.end() - 8);  // the four zero counts
    return Concat({bytes, tail});
  };
  const Bytes method = Member(1, 1, 2, {});
  // Each tail is read as the sections in file order. In \"field header cut\", 0 0 is no
  // interfaces, 0 1 is one field, and the five bytes left are too few for its 8-byte header. A
  // length of 2^32 - 1 would wrap if it were added to a 32-bit offset.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no interfaces_count", with({})},
      {"interfaces_count 65535, one entry", with({0xFF, 0xFF, 0, 1})},
      {"interfaces_count 3, two entries", with({0, 3, 0, 1, 0, 1})},
      {"no fields_count", with({0, 0})},
      {"fields_count 65535", with(Concat({{0, 0, 0xFF, 0xFF}, method}))},
      {"field header cut", with({0, 0, 0, 1, 0, 1, 0, 2, 0})},
      {"methods_count 65535", with(Concat({{0, 0, 0, 0, 0xFF, 0xFF}, method}))},
      {"method attributes_count 65535",
       with(Concat({{0, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 2, 0xFF, 0xFF}, Attr(extra, {})}))},
      {"method attribute_length 2^32 - 1",
       with({0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1, 0, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
      {"Code attribute_length past the end",
       with(Concat({{0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 1},
                    U2Bytes(code),
                    {0, 0, 0, 0x40, 0, 1, 0, 1}}))},
      {"no attributes_count", with({0, 0, 0, 0, 0, 0})},
      {"attributes_count 65535", with(Concat({{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, Attr(extra, {})}))},
      {"class attribute past the end",
       with(Concat({{0, 0, 0, 0, 0, 0, 0, 1}, U2Bytes(extra), {0, 0, 0, 4, 1, 2, 3}}))},
  };
  for (const auto& c : cases) {
    // Resets the peak too, so that the limit below applies to this case alone.
    CountingAlloc::Reset();
    {
      ClassFile cf(45, 3);
      Count(cf);
      EXPECT_EQ(ParseBytes(cf, c.bytes), kParseShort) << c.what;
      // A slot block reserved for 65535 items alone takes 512 KiB.
      EXPECT_LT(CountingAlloc::PeakBytes(), 16384u) << c.what;
      // Apart from the false 65,535, no count in these cases is above 3, so a larger capacity
      // would mean that a list was sized from a false count.
      for (const DArray* list : {&cf.interfaces, &cf.fields, &cf.methods, &cf.attributes})
        EXPECT_LT(list->_max, 4) << c.what;
      // Parses again without a Clear in between, so Parse itself must get rid of what the failed
      // attempt left.
      ASSERT_EQ(ParseBytes(cf, goodBytes), kParseOk) << c.what << ": parse again";
      cf.Clear();
      // Ends on a failed parse, so the destructor has to free a ClassFile that was given up
      // halfway.
      ASSERT_EQ(ParseBytes(cf, c.bytes), kParseShort) << c.what;
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u) << c.what;
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u) << c.what;
  }
}

}  // namespace
