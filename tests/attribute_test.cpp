// SPDX-License-Identifier: Apache-2.0
// Attribute kinds, the base class's built-bytes protocol, the factory, and
// the four attributes whose body is one index, nothing, or opaque bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "attribute_helpers.h"
#include "attributes.h"
#include "classfile.h"
#include "counting_alloc.h"
#include "fixture.h"
#include "hashtable.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

using Bytes = std::vector<uint8_t>;

// --- kinds -----------------------------------------------------------------

TEST(AttrKindOf, MapsExactlyTheEightNames) {
  // The table covers exact hits and near misses, so a match on a prefix, on length alone or
  // regardless of letter case would show. The "\x80" literal stands apart from "Code" because a
  // hex escape takes as many hex digits as follow, and the C of "Code" would be read as one more.
  const struct {
    const char* name;
    AttrKind kind;
  } cases[] = {
      {"SourceFile", 1},
      {"ConstantValue", 2},
      {"Code", 3},
      {"Exceptions", 4},
      {"LineNumberTable", 5},
      {"LocalVariableTable", 6},
      {"InnerClasses", 7},
      {"Synthetic", 8},
      // Never produced from a name: kind 0 and the kind-name table's own
      // name for kind 9.
      {"Invalid", 9},
      {"UserDefined", 9},
      {"", 9},
      // Other letter case, a byte more, a byte less.
      {"code", 9},
      {"CODE", 9},
      {"sourceFile", 9},
      {"Codes", 9},
      {"Code ", 9},
      {"Cod", 9},
      {"SyntheticX", 9},
      {"Exception", 9},
      {"InnerClasse", 9},
      {"LocalVariableTableX", 9},
      // Other names behind each of the five dispatch bytes.
      {"Compiled", 9},
      {"EnclosingMethod", 9},
      {"InnerClass", 9},
      {"LocalVariableTypeTable", 9},
      {"Signature", 9},
      {"StackMapTable", 9},
      {"SourceDebugExtension", 9},
      // Names behind other first bytes, high bytes included.
      {"RuntimeVisibleAnnotations", 9},
      {"Deprecated", 9},
      {"\x80"
       "Code",
       9},
      {"\xC3\xA9", 9},
      {"\xFF", 9},
  };
  // The name is printed between quotes so that a failure on "" or on "Code " with its trailing
  // space can be told from one on "Code".
  for (const auto& c : cases) EXPECT_EQ(AttrKindOf(c.name), c.kind) << '"' << c.name << '"';
}

// A pool with a Utf8 at 1 and 5, a Long in 2 (its second slot 3 empty) and
// an Integer at 4; slot 6 lies past the pool.
class AttrKindAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The asserts pin the slot numbers that the header bytes in the test below are written
    // against. The Long at 2 also takes slot 3, so the Integer lands at 4, and the count of 6
    // includes slot 0, which leaves 5 as the last valid index.
    ClassFixture f;
    ASSERT_EQ(f.pool.Utf8("Code"), 1);
    ASSERT_EQ(f.pool.Long(1), 2);
    ASSERT_EQ(f.pool.Integer(2), 4);
    ASSERT_EQ(f.pool.Utf8("Exceptions"), 5);
    ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
    ASSERT_EQ(cf.constant_pool._count, 6);
  }
  ClassFile cf{45, 3};
};

TEST_F(AttrKindAtTest, TakesTheKindFromAUtf8NameAndNineFromAnythingElse) {
  // Each header is a big-endian name index followed by a zero attribute_length, so {0x00, 0x05,
  // ...} asks for slot 5. The last two cases hold fewer than the two bytes an index needs and must
  // give kind 9 as well, not an error.
  const struct {
    const char* what;
    Bytes header;
    AttrKind kind;
  } cases[] = {
      {"a Utf8 \"Code\"", {0x00, 0x01, 0, 0, 0, 0}, 3},
      {"a Utf8 \"Exceptions\"", {0x00, 0x05, 0, 0, 0, 0}, 4},
      {"slot 0", {0x00, 0x00, 0, 0, 0, 0}, 9},
      {"a Long", {0x00, 0x02, 0, 0, 0, 0}, 9},
      {"the empty second slot of a Long", {0x00, 0x03, 0, 0, 0, 0}, 9},
      {"an Integer", {0x00, 0x04, 0, 0, 0, 0}, 9},
      {"the first slot past the pool", {0x00, 0x06, 0, 0, 0, 0}, 9},
      {"slot 65535", {0xFF, 0xFF, 0, 0, 0, 0}, 9},
      {"one byte of the index", {0x00}, 9},
      {"no bytes at all", {}, 9},
  };
  for (const auto& c : cases) {
    int status = kParseOk;
    // The cursor reports failures through status, which starts as kParseOk for each case, so a
    // short header that was treated as a failed read would be seen below.
    ByteCursor cursor(c.header.data(), static_cast<uint32_t>(c.header.size()), &status);
    EXPECT_EQ(AttrKindAt(cursor, &cf), c.kind) << c.what;
    // A look-up is no read: nothing consumed, nothing recorded.
    EXPECT_EQ(cursor.Position(), c.header.data()) << c.what;
    EXPECT_EQ(status, kParseOk) << c.what;
  }
}

// --- the base class and the factory ----------------------------------------

const char* const kNames[] = {"Invalid",    "SourceFile",      "ConstantValue",      "Code",
                              "Exceptions", "LineNumberTable", "LocalVariableTable", "InnerClasses",
                              "Synthetic"};

// Answers by the object's dynamic type and ignores its kind field, which makes it an independent
// check on both the factory and the visitor. Numbers outside 1 to 8 are held to UserDefined, so
// callers pass 9 when they expect the fallback class.
bool IsOfClass(CF::Attribute* a, AttrKind kind) {
  switch (kind) {
    case 1: return dynamic_cast<CF::SourceFile*>(a) != nullptr;
    case 2: return dynamic_cast<CF::ConstantValue*>(a) != nullptr;
    case 3: return dynamic_cast<CF::Code*>(a) != nullptr;
    case 4: return dynamic_cast<CF::ExceptionIndexTable*>(a) != nullptr;
    case 5: return dynamic_cast<CF::LineNumberTable*>(a) != nullptr;
    case 6: return dynamic_cast<CF::LocalVariableTable*>(a) != nullptr;
    case 7: return dynamic_cast<CF::InnerClasses*>(a) != nullptr;
    case 8: return dynamic_cast<CF::Synthetic*>(a) != nullptr;
    default: return dynamic_cast<CF::UserDefined*>(a) != nullptr;
  }
}

TEST(AttributeCreate, KnownKindsInternTheirNameOnce) {
  for (AttrKind kind = 1; kind <= 8; ++kind) {
    // A fresh class file per kind starts with an empty pool, so the interned name has a known
    // place: the count goes from 0 to 2, slot 0 and the name at 1. In a shared pool the later
    // kinds would get other slots.
    ClassFile cf(45, 3);
    Held<> a(kind, cf);
    ASSERT_NE(a.get(), nullptr);
    EXPECT_TRUE(IsOfClass(a.get(), kind)) << kind;
    EXPECT_EQ(a->kind, kind);
    EXPECT_EQ(a->owner, &cf);
    // Creating an attribute builds no bytes. They are made on the first call of Size or Bytes, as
    // the BuiltBytesProtocol tests check.
    EXPECT_EQ(a->built, nullptr);
    EXPECT_EQ(a->builtLength, 0u);
    // An empty pool gets slot 0 and the name at 1.
    ASSERT_EQ(cf.constant_pool._count, 2) << kind;
    EXPECT_EQ(a->nameIndex, 1);
    EXPECT_STREQ(cf.EntryAt(1, kConstantUtf8)->Text(), kNames[kind]);
    Held<> again(kind, cf);
    EXPECT_EQ(cf.constant_pool._count, 2) << "a second object appends nothing";
    EXPECT_EQ(again->nameIndex, 1);
  }
}

// CF::Accept hands every object to the Visit of its own class (checked here
// by RTTI, independently of the kind table), and refuses a kind that names
// no class instead of treating it as UserDefined.
TEST(AttributeAccept, DispatchesEachKindToItsClassAndRefusesOthers) {
  // Each override passes its own literal number, not a.kind, so the recorded kind tells which
  // overload ran. The start value of -1 is one that no overload passes.
  struct Recorder : CF::AttributeVisitor {
    void Visit(const CF::SourceFile& a) override { Seen(&a, 1); }
    void Visit(const CF::ConstantValue& a) override { Seen(&a, 2); }
    void Visit(const CF::Code& a) override { Seen(&a, 3); }
    void Visit(const CF::ExceptionIndexTable& a) override { Seen(&a, 4); }
    void Visit(const CF::LineNumberTable& a) override { Seen(&a, 5); }
    void Visit(const CF::LocalVariableTable& a) override { Seen(&a, 6); }
    void Visit(const CF::InnerClasses& a) override { Seen(&a, 7); }
    void Visit(const CF::Synthetic& a) override { Seen(&a, 8); }
    void Visit(const CF::UserDefined& a) override { Seen(&a, 9); }
    void Seen(const CF::Attribute* a, AttrKind visited) {
      object = a;
      kind = visited;
      ++calls;
    }
    const CF::Attribute* object = nullptr;
    AttrKind kind = -1;
    int calls = 0;
  };
  for (AttrKind kind = 1; kind < kAttrKindCount; ++kind) {
    ClassFile cf(45, 3);
    Held<> a(kind, cf);
    Recorder recorder;
    EXPECT_TRUE(CF::Accept(*a, recorder)) << kind;
    EXPECT_EQ(recorder.calls, 1) << kind;
    EXPECT_EQ(recorder.object, a.get()) << kind;
    EXPECT_EQ(recorder.kind, kind);
    // This ties the overload that ran to the object's real class. Without it, a visitor call that
    // reached the wrong overload with a matching wrong number in the object would pass.
    EXPECT_TRUE(IsOfClass(a.get(), recorder.kind)) << kind;
  }
  ClassFile cf(45, 3);
  Held<> a(kAttrSourceFile, cf);
  for (AttrKind bad : {AttrKind{kAttrInvalid}, kAttrKindCount, AttrKind{-1}}) {
    // The object stays a real SourceFile while its number changes, so a refusal can come from the
    // number alone. The true kind is put back after the loop, before the object is destroyed.
    a->kind = bad;
    Recorder recorder;
    EXPECT_FALSE(CF::Accept(*a, recorder)) << bad;
    EXPECT_EQ(recorder.calls, 0) << bad;
  }
  a->kind = kAttrSourceFile;
}

TEST(AttrKindNestsInCode, ExactlyTheTwoTablesCodeReadsItself) {
  // The loop starts at -1 and includes kAttrKindCount, so numbers just outside the range of kinds
  // are checked to give false too.
  for (AttrKind kind = -1; kind <= kAttrKindCount; ++kind)
    EXPECT_EQ(AttrKindNestsInCode(kind),
              kind == kAttrLineNumberTable || kind == kAttrLocalVariableTable)
        << kind;
}

TEST(AttributeCreate, FindsANameThePoolAlreadyHolds) {
  ClassFixture f;
  // The "a" takes slot 1, which is where a name newly interned into an empty pool would go.
  // "Synthetic" therefore sits at 2, and finding it there cannot be mistaken for a fresh
  // insertion.
  f.pool.Utf8("a");
  const uint16_t synthetic = f.pool.Utf8("Synthetic");
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  const int32_t before = cf.constant_pool._count;
  Held<> a(kAttrSynthetic, cf);
  EXPECT_EQ(a->nameIndex, synthetic);
  EXPECT_EQ(cf.constant_pool._count, before);
}

// The name each kind interns is remembered between attributes, but only
// while a look-up would give the same entry: a rebuilt entry, or a pool that
// gained texts, makes the next attribute look again.
TEST(AttributeCreate, InternsTheNameAsALookUpWouldAfterThePoolChanges) {
  ClassFile cf(45, 3);
  Held<> first(kAttrSynthetic, cf);
  ASSERT_EQ(first->nameIndex, 1);
  // Rebuilt in place, slot 1 no longer holds "Synthetic".
  ASSERT_TRUE(cf.EntryAt(1, kConstantUtf8)->SetUtf8("Other"));
  // An index remembered from the first attribute would still say 1, where the text is now "Other".
  // The look-up finds no "Synthetic" left, so the name is appended at 2.
  Held<> second(kAttrSynthetic, cf);
  EXPECT_EQ(second->nameIndex, 2);
  EXPECT_STREQ(cf.EntryAt(2, kConstantUtf8)->Text(), "Synthetic");

  // Enough new texts to grow the Utf8 table, then the same name again.
  for (int i = 0; i < 400; ++i) ASSERT_NE(cf.AddUtf8(("t" + std::to_string(i)).c_str()), nullptr);
  Held<> third(kAttrSynthetic, cf);
  EXPECT_EQ(third->nameIndex, cf.FindUtf8("Synthetic")->index);

  // Clearing empties the pool, so an index kept from before would point at a slot that no longer
  // holds the name. The next attribute has to intern again and gets slot 1, as in a new class
  // file.
  cf.Clear();
  Held<> afterClear(kAttrSynthetic, cf);
  EXPECT_EQ(afterClear->nameIndex, 1);
  EXPECT_EQ(cf.constant_pool._count, 2);
}

// The case a count of the table cannot see: an entry that stands before the
// name on its chain (indexed later, same bucket) is rebuilt into the name's
// text. A look-up then meets it first, and so must the next attribute.
TEST(AttributeCreate, InternsTheNameAsALookUpWouldAfterAnEntryBeforeItIsRebuilt) {
  // StringHash gives the bucket number itself, so equal results mean the same chain. The loops try
  // up to 100 x 94 x 94 = 883,600 texts of printable characters and stop at the first hit. The
  // leading "x" keeps the result from being "Code" itself.
  const uint32_t bucketOfCode = HashTable::StringHash("Code");
  std::string collider;
  for (int i = 0; i < 100 && collider.empty(); ++i)
    for (int a = 33; a < 127 && collider.empty(); ++a)
      for (int b = 33; b < 127 && collider.empty(); ++b) {
        const std::string text =
            "x" + std::to_string(i) + static_cast<char>(a) + static_cast<char>(b);
        if (HashTable::StringHash(text.c_str()) == bucketOfCode) collider = text;
      }
  ASSERT_FALSE(collider.empty());

  ClassFile cf(45, 3);
  Held<> first(kAttrCode, cf);
  ASSERT_EQ(first->nameIndex, 1);
  // The collider goes to slot 2 and is put in front of slot 1 on their shared chain. That order is
  // what the test needs: rebuilding an entry behind the name would not change what a look-up finds
  // first.
  CPEntry* other = cf.AddUtf8(collider.c_str());
  ASSERT_NE(other, nullptr);
  Held<> second(kAttrCode, cf);  // remembers slot 1 with the grown table
  ASSERT_EQ(second->nameIndex, 1);

  // Now slots 1 and 2 both hold "Code", while the number of entries is unchanged. A remembered
  // index checked just against its own slot's text, or against the count, would still look right
  // and give 1 where a look-up gives 2.
  ASSERT_TRUE(other->SetUtf8("Code"));
  ASSERT_EQ(cf.FindUtf8("Code"), other) << "the later entry stands first on the chain";
  ASSERT_EQ(cf.AddUtf8("Code"), other);
  Held<> third(kAttrCode, cf);
  EXPECT_EQ(third->nameIndex, other->index);

  // Emptied (it stays on its chain, matching nothing), then built into the
  // name again without a block to give up: the same holds.
  other->Release();
  // With slot 2 emptied, the look-up passes over it and reaches the name at slot 1 again. The
  // remembered index thus has to move back here and forward once more after the next SetUtf8.
  Held<> fourth(kAttrCode, cf);
  EXPECT_EQ(fourth->nameIndex, 1);
  ASSERT_TRUE(other->SetUtf8("Code"));
  Held<> fifth(kAttrCode, cf);
  EXPECT_EQ(fifth->nameIndex, other->index);
}

TEST(AttributeCreate, EveryOtherNumberMakesAnUnnamedUserDefined) {
  // The values are the invalid kind, the real UserDefined number, and numbers outside the range on
  // both sides. All of them end with the kind field set to kAttrUserDefined, not to the number
  // asked for, so CF::Accept can dispatch the object.
  for (AttrKind kind : {0, 9, 10, -1, 1000}) {
    ClassFile cf(45, 3);
    Held<> a(kind, cf);
    ASSERT_NE(a.get(), nullptr);
    EXPECT_TRUE(IsOfClass(a.get(), 9)) << kind;
    EXPECT_EQ(a->kind, kAttrUserDefined) << kind;
    EXPECT_EQ(a->nameIndex, 0);
    EXPECT_EQ(cf.constant_pool._count, 0) << "nothing interned for kind " << kind;
    auto* u = static_cast<CF::UserDefined*>(a.get());
    EXPECT_EQ(u->info, nullptr);
    EXPECT_EQ(u->infoLength, 0u);
  }
}

class AttributeFactoryMemory : public CountingTest {};

TEST_F(AttributeFactoryMemory, ClassNewAttributeWithoutMemoryLeavesAnEmptySlot) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    CountingAlloc::Reset(1);  // the object itself: kind 9 interns nothing
    EXPECT_EQ(cf.NewAttribute(kAttrUserDefined), nullptr);
    // The failed object still takes a place in the list, as a null item. Code that walks
    // attributes has to expect nulls, and the count is the number of slots, not of live objects.
    ASSERT_EQ(cf.attributes._count, 1);
    EXPECT_EQ(cf.attributes._items[0], nullptr);
    // Just one allocation was set to fail, so this one succeeds. The new attribute is appended at
    // index 1 and does not fill the null slot left at 0.
    CF::Attribute* second = cf.NewAttribute(kAttrUserDefined);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cf.attributes._count, 2);
    EXPECT_EQ(cf.attributes._items[1], second);
  }
}

TEST_F(AttributeFactoryMemory, ClassNewAttributeRefusesThe65536th) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    // The class file format stores attributes_count in two bytes, so 65,535 is the most that can
    // be written. One more would wrap the count to 0.
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_NE(cf.NewAttribute(kAttrUserDefined), nullptr);
    const size_t live = CountingAlloc::Live();
    EXPECT_EQ(cf.NewAttribute(kAttrUserDefined), nullptr);
    EXPECT_EQ(cf.attributes._count, 0xFFFF);
    EXPECT_EQ(CountingAlloc::Live(), live) << "the refused object is given back";
  }
}

// Size and Bytes build once; setters and Read leave built bytes alone; an
// explicit Build gives the old block back; the base Clear releases it. Holds
// for every class, through CountingAlloc.
class BuiltBytesProtocol : public CountingTest, public ::testing::WithParamInterface<AttrKind> {};

TEST_P(BuiltBytesProtocol, BuildsOnDemandOnceAndReplacesOnExplicitBuild) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<> a(GetParam(), cf);
    // The count is taken after the attribute exists, so the allocations for the object and its
    // interned name are left out and the difference is the built block alone.
    uint64_t allocations = CountingAlloc::Allocations();
    const uint32_t size = a->Size();
    EXPECT_EQ(CountingAlloc::Allocations(), allocations + 1) << "one block, exactly sized";
    ASSERT_NE(a->built, nullptr);
    EXPECT_EQ(a->builtLength, size);
    const uint8_t* first = a->built;
    const Bytes firstBytes = BuiltBytes(*a);
    EXPECT_EQ(a->Size(), size);
    EXPECT_EQ(a->Bytes(), first);
    EXPECT_EQ(CountingAlloc::Allocations(), allocations + 1) << "built once";
    ASSERT_GE(size, 6u);
    EXPECT_EQ(Bytes(first, first + 2), U2Bytes(a->nameIndex));
    // The length field is the size without the six header bytes, big-endian. A new SourceFile
    // builds 8 bytes, so the field reads 0, 0, 0, 2. The upper half can be expected to be zero
    // because a fresh attribute has a small body.
    EXPECT_EQ(Bytes(first + 2, first + 6), Concat({U2Bytes(0), U2Bytes(size - 6)}));

    const uint64_t frees = CountingAlloc::Frees();
    const size_t live = CountingAlloc::Live();
    a->Build();
    EXPECT_EQ(CountingAlloc::Frees(), frees + 1) << "the earlier block is given back";
    EXPECT_EQ(CountingAlloc::Live(), live);
    EXPECT_EQ(BuiltBytes(*a), firstBytes);

    // The qualified call goes to the base version and skips the overrides, which may also drop the
    // content, as those of Synthetic and UserDefined do. Afterwards builtLength still holds the
    // old size, so it is the built pointer that tells whether bytes are held.
    a->CF::Attribute::Clear();
    EXPECT_EQ(a->built, nullptr);
    EXPECT_EQ(a->builtLength, size) << "the base Clear changes nothing but the block";
    EXPECT_EQ(CountingAlloc::Frees(), frees + 2);
    allocations = CountingAlloc::Allocations();
    EXPECT_EQ(BuiltBytes(*a), firstBytes);
    EXPECT_EQ(CountingAlloc::Allocations(), allocations + 1) << "Bytes builds after Clear";
  }
}

// A Build that gets no memory holds no bytes afterwards, and has still
// given the earlier block back.
TEST_P(BuiltBytesProtocol, FailedBuildHoldsNothing) {
  // Runs the same steps twice. The first pass, with failAt 0, fails nothing and notes how many
  // allocations happen before the explicit Build. The second fails the next one, so if the mark is
  // 5, the sixth allocation, made inside Build, gets no memory. This works because both passes
  // allocate in the same order.
  auto scenario = [](uint64_t failAt, uint64_t* mark) {
    CountingAlloc::Reset(failAt);
    {
      ClassFile cf(45, 3);
      Count(cf);
      Held<> a(GetParam(), cf);
      // Builds once first, so that the failing Build has an earlier block to give back. The Live
      // check after the scope would catch it if it were lost.
      a->Size();
      *mark = CountingAlloc::Allocations();
      a->Build();
      if (failAt) {
        EXPECT_EQ(a->built, nullptr);
        EXPECT_EQ(a->builtLength, 0u);
        EXPECT_EQ(CountingAlloc::Failures(), 1u);
      }
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u);
  };
  uint64_t mark = 0, unused = 0;
  scenario(0, &mark);
  scenario(mark + 1, &unused);
}

// Range leaves out its upper bound, so this gives kinds 1 to 9.
INSTANTIATE_TEST_SUITE_P(EveryClass, BuiltBytesProtocol, ::testing::Range(1, 10),
                         [](const ::testing::TestParamInfo<AttrKind>& info) {
                           // kNames has nine entries, 0 to 8. Kind 9 would index past its end, so
                           // its name is given here.
                           return std::string(info.param == 9 ? "UserDefined" : kNames[info.param]);
                         });

// What changes each class's content through its setters, and the wire
// bytes of one attribute for its Read.
struct Change {
  AttrKind kind;
  // May be null, as for Exceptions and Synthetic; the test then checks the effect of Read alone.
  std::function<void(CF::Attribute&)> set;
  Bytes wire;
};

TEST(BuiltBytes, SettersAndReadNeverDiscardThem) {
  // Each wire is a name index, a four-byte length and the body, with values unlike those of a
  // fresh attribute, so the explicit Build at the end must differ. For Code the length 13 is 2 + 2
  // for stack and locals, 4 for code_length, 1 code byte, and 2 + 2 for the empty handler and
  // attribute counts.
  const Change changes[] = {
      {1,
       [](CF::Attribute& a) { static_cast<CF::SourceFile&>(a).Set("A.java"); },
       {0, 1, 0, 0, 0, 2, 0, 9}},
      {2,
       [](CF::Attribute& a) { static_cast<CF::ConstantValue&>(a).Set(3, 42); },
       {0, 1, 0, 0, 0, 2, 0, 9}},
      {3,
       [](CF::Attribute& a) {
         auto& code = static_cast<CF::Code&>(a);
         const uint8_t ret = 0xB1;
         code.AppendCode(&ret, 1);
         code.AddHandler(0, 1, 0, 0);
       },
       {0, 1, 0, 0, 0, 13, 0, 1, 0, 1, 0, 0, 0, 1, 0xB1, 0, 0, 0, 0}},
      {4, nullptr, {0, 1, 0, 0, 0, 4, 0, 1, 0, 7}},
      {5,
       [](CF::Attribute& a) { static_cast<CF::LineNumberTable&>(a).AddLine(1, 2); },
       {0, 1, 0, 0, 0, 6, 0, 1, 0, 0, 0, 3}},
      {6,
       [](CF::Attribute& a) { static_cast<CF::LocalVariableTable&>(a).AddVariable(0, 1, 2, 3, 4); },
       {0, 1, 0, 0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4}},
      {7,
       [](CF::Attribute& a) { static_cast<CF::InnerClasses&>(a).AddInnerClass(1, 2, 3, 4); },
       {0, 1, 0, 0, 0, 10, 0, 1, 0, 1, 0, 2, 0, 3, 0, 4}},
      {8, nullptr, {0, 9, 0, 0, 0, 0}},
      {9,
       [](CF::Attribute& a) {
         const uint8_t body[] = {1, 2, 3};
         static_cast<CF::UserDefined&>(a).Set("Extra", body, 3);
       },
       {0, 1, 0, 0, 0, 1, 0xAA}},
  };
  for (const Change& c : changes) {
    ClassFile cf(45, 3);
    Held<> a(c.kind, cf);
    const Bytes before = BuiltBytes(*a);
    const uint8_t* block = a->built;
    if (c.set) {
      c.set(*a);
      // The address shows that no new block was built, and the comparison of the contents on the
      // next line shows that the old block was not patched in place. Neither check covers the
      // other.
      EXPECT_EQ(a->Bytes(), block) << c.kind;
      EXPECT_EQ(BuiltBytes(*a), before) << c.kind << ": a setter changed the built bytes";
    }
    ASSERT_EQ(ReadFrom(*a, c.wire).status, kParseOk) << c.kind;
    EXPECT_EQ(a->Bytes(), block) << c.kind;
    EXPECT_EQ(BuiltBytes(*a), before) << c.kind << ": Read changed the built bytes";
    a->Build();
    EXPECT_NE(BuiltBytes(*a), before) << c.kind << ": an explicit Build shows the change";
  }
}

// --- SourceFile, ConstantValue, Synthetic, UserDefined ---------------------

// What Read takes, how far it moves the cursor, and
// the bytes the attribute then builds. `interned` marks the classes whose
// built name index is the one interned at creation, not the stream's.
TEST(SimpleAttributes, ReadThenBuild) {
  const struct {
    const char* what;
    AttrKind kind;
    Bytes wire;
    // Six header bytes plus attribute_length, even where the class uses less of the body. The
    // SourceFile with length 4 moves the cursor by 10, but reads a two-byte index and builds 8
    // bytes, so the surplus is dropped.
    size_t consumed;
    bool interned;
    Bytes built;  // its first two bytes are replaced by nameIndex when interned
    std::function<void(CF::Attribute&)> check;
  } cases[] = {
      {"ConstantValue",
       2,
       {0x00, 0x07, 0, 0, 0, 2, 0x00, 0x0B},
       8,
       true,
       {0, 0, 0, 0, 0, 2, 0x00, 0x0B},
       [](CF::Attribute& a) {
         EXPECT_EQ(static_cast<CF::ConstantValue&>(a).constantvalue_index, 11);
       }},
      {"SourceFile with attribute_length 4",
       1,
       {0x00, 0x07, 0, 0, 0, 4, 0x00, 0x05, 0xAA, 0xBB},
       10,
       true,
       {0, 0, 0, 0, 0, 2, 0x00, 0x05},
       [](CF::Attribute& a) { EXPECT_EQ(static_cast<CF::SourceFile&>(a).sourcefile_index, 5); }},
      {"SourceFile",
       1,
       {0x00, 0x07, 0, 0, 0, 2, 0x12, 0x34},
       8,
       true,
       {0, 0, 0, 0, 0, 2, 0x12, 0x34},
       nullptr},
      {"Synthetic with attribute_length 3",
       8,
       {0x00, 0x0D, 0, 0, 0, 3, 1, 2, 3},
       9,
       false,
       {0x00, 0x0D, 0, 0, 0, 0},
       [](CF::Attribute& a) { EXPECT_EQ(a.nameIndex, 0x0D); }},
      {"UserDefined, empty",
       9,
       {0x00, 0x0C, 0, 0, 0, 0},
       6,
       false,
       {0x00, 0x0C, 0, 0, 0, 0},
       [](CF::Attribute& a) {
         // Read holds a block even for an empty body, while Set with a length of 0 leaves info
         // null. To tell whether there is a body, look at infoLength and not at the pointer.
         auto& u = static_cast<CF::UserDefined&>(a);
         EXPECT_NE(u.info, nullptr) << "a block is held even for no bytes";
         EXPECT_EQ(u.infoLength, 0u);
       }},
      {"UserDefined, five bytes",
       9,
       {0x00, 0x0C, 0, 0, 0, 5, 1, 2, 3, 4, 5},
       11,
       false,
       {0x00, 0x0C, 0, 0, 0, 5, 1, 2, 3, 4, 5},
       [](CF::Attribute& a) {
         EXPECT_EQ(a.nameIndex, 0x0C);
         EXPECT_EQ(static_cast<CF::UserDefined&>(a).infoLength, 5u);
       }},
  };
  for (const auto& c : cases) {
    ClassFile cf(45, 3);
    Held<> a(c.kind, cf);
    // Taken before Read, because Synthetic and UserDefined replace nameIndex with the one from the
    // stream. In a new pool the interned index is 1, which the 7 in the wires of the other two
    // classes cannot be confused with.
    const uint16_t interned = a->nameIndex;
    // Bytes behind the attribute must be left alone.
    const Bytes stream = Concat({c.wire, {0xEE, 0xEE, 0xEE}});
    const ReadResult r = ReadFrom(*a, stream);
    ASSERT_EQ(r.status, kParseOk) << c.what;
    EXPECT_EQ(r.consumed, c.consumed) << c.what;
    if (c.check) c.check(*a);
    Bytes expected = c.built;
    if (c.interned) {
      EXPECT_EQ(a->nameIndex, interned) << c.what << ": the stream's name index is not used";
      expected[0] = static_cast<uint8_t>(interned >> 8);
      expected[1] = static_cast<uint8_t>(interned);
    }
    EXPECT_EQ(BuiltBytes(*a), expected) << c.what;
  }
}

// The whole attribute, and the fields it reads, must lie inside the bytes.
class ShortAttributes : public CountingTest, public ::testing::WithParamInterface<AttrKind> {};

TEST_P(ShortAttributes, FailWithStatusFourAndAllocateNothing) {
  // The large lengths aim at arithmetic that wraps. In 32 bits, 6 header bytes plus 2^32 - 6 come
  // to 0, and plus 2^32 - 1 to 5, which would both seem to fit, while 2^31 turns negative when
  // held as a signed int.
  const struct {
    const char* what;
    Bytes wire;
  } cases[] = {
      {"no bytes", {}},
      {"half a header", {0x00, 0x01, 0x00}},
      {"no attribute_length", {0x00, 0x01}},
      {"attribute_length one past the end", {0x00, 0x01, 0, 0, 0, 3, 0, 0}},
      {"attribute_length 2^32 - 1", {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"attribute_length 2^32 - 6", {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFA, 0, 0, 0, 0}},
      {"attribute_length 2^31", {0x00, 0x01, 0x80, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    {
      ClassFile cf(45, 3);
      Count(cf);
      Held<> a(GetParam(), cf);
      // Measured after creation, so interning the name does not count. A length from the input
      // must be checked against the bytes present before any block is sized by it.
      const uint64_t allocations = CountingAlloc::Allocations();
      EXPECT_EQ(ReadFrom(*a, c.wire).status, kParseShort) << c.what;
      EXPECT_EQ(CountingAlloc::Allocations(), allocations) << c.what;
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryClass, ShortAttributes, ::testing::Range(1, 10));

// The index must lie inside the attribute's own attribute_length, whether or
// not the bytes behind it could supply one.
TEST(SimpleAttributes, IndexOutsideItsAttributeLengthFails) {
  for (AttrKind kind : {kAttrSourceFile, kAttrConstantValue}) {
    ClassFile cf(45, 3);
    Held<> a(kind, cf);
    EXPECT_EQ(ReadFrom(*a, {0x00, 0x01, 0, 0, 0, 0}).status, kParseShort) << kind;
    EXPECT_EQ(ReadFrom(*a, {0x00, 0x01, 0, 0, 0, 1, 0x05}).status, kParseShort) << kind;
    // Here and in the next line two bytes do follow the header, so a bound taken from the end of
    // the stream would accept them. The attribute's own length of 0 or 1 has to be the limit.
    EXPECT_EQ(ReadFrom(*a, {0x00, 0x01, 0, 0, 0, 0, 0x00, 0x05}).status, kParseShort) << kind;
    EXPECT_EQ(ReadFrom(*a, {0x00, 0x01, 0, 0, 0, 1, 0x00, 0x05}).status, kParseShort) << kind;
  }
}

TEST(ConstantValueSet, InternsTheConstantOfEachTag) {
  ClassFile cf(45, 3);
  Held<CF::ConstantValue> a(kAttrConstantValue, cf);
  // The tags are the constant pool's own: 3 Integer, 4 Float, 5 Long, 6 Double. The values 1.5 and
  // 2.25 are exact in binary, so looking them up by equality is sound, and 2^40 cut to 32 bits
  // would be 0 and not be found.
  ASSERT_TRUE(a->Set(3, int32_t{7}));
  ASSERT_NE(cf.FindInteger(7), nullptr);
  EXPECT_EQ(a->constantvalue_index, cf.FindInteger(7)->index);
  ASSERT_TRUE(a->Set(4, 1.5));
  ASSERT_NE(cf.FindFloat(1.5f), nullptr) << "interned at single precision";
  EXPECT_EQ(a->constantvalue_index, cf.FindFloat(1.5f)->index);
  ASSERT_TRUE(a->Set(5, int64_t{1} << 40));
  ASSERT_NE(cf.FindLong(int64_t{1} << 40), nullptr);
  EXPECT_EQ(a->constantvalue_index, cf.FindLong(int64_t{1} << 40)->index);
  ASSERT_TRUE(a->Set(6, 2.25));
  ASSERT_NE(cf.FindDouble(2.25), nullptr);
  EXPECT_EQ(a->constantvalue_index, cf.FindDouble(2.25)->index);
  const uint16_t doubleIndex = a->constantvalue_index;
  ASSERT_TRUE(a->Set(3, int32_t{7}));
  EXPECT_EQ(a->constantvalue_index, cf.FindInteger(7)->index) << "found, not added again";
  EXPECT_NE(a->constantvalue_index, doubleIndex);
}

TEST(ConstantValueSet, AnyOtherTagChangesNothing) {
  for (int tag : {0, 1, 2, 7, 8, 12, 15, -3}) {
    ClassFile cf(45, 3);
    Held<CF::ConstantValue> a(kAttrConstantValue, cf);
    // Sets a real index first, so that "unchanged" can be told from "reset to 0" after the refused
    // call.
    ASSERT_TRUE(a->Set(3, int32_t{7}));
    const uint16_t index = a->constantvalue_index;
    const int32_t pool = cf.constant_pool._count;
    EXPECT_FALSE(a->Set(tag, 99)) << tag;
    EXPECT_EQ(a->constantvalue_index, index) << tag;
    EXPECT_EQ(cf.constant_pool._count, pool) << tag;
  }
}

TEST(SourceFileSet, InternsTheText) {
  ClassFile cf(45, 3);
  Held<CF::SourceFile> a(kAttrSourceFile, cf);
  ASSERT_TRUE(a->Set("Main.java"));
  ASSERT_NE(cf.FindUtf8("Main.java"), nullptr);
  EXPECT_EQ(a->sourcefile_index, cf.FindUtf8("Main.java")->index);
  // With an empty pool at the start, the attribute's name is at 1 and the text at 2, so the bytes
  // are 0, 1, 0, 0, 0, 2, 0, 2. Set ran before the first build, which is why they show the new
  // index.
  EXPECT_EQ(BuiltBytes(*a),
            Concat({U2Bytes(a->nameIndex), {0, 0, 0, 2}, U2Bytes(a->sourcefile_index)}));
}

TEST(SyntheticClear, ZeroesTheNameAndKeepsTheBuiltBytes) {
  ClassFile cf(45, 3);
  Held<> a(kAttrSynthetic, cf);
  const Bytes before = BuiltBytes(*a);
  const uint8_t* block = a->built;
  ASSERT_EQ(before, Concat({U2Bytes(a->nameIndex), {0, 0, 0, 0}}));
  // Clear drops the content, for Synthetic its name index, but leaves the built block. Size and
  // Bytes go on giving the old attribute until Build is called, which then writes name index 0.
  a->Clear();
  EXPECT_EQ(a->nameIndex, 0);
  EXPECT_EQ(a->Bytes(), block);
  EXPECT_EQ(BuiltBytes(*a), before) << "still the old index";
  a->Build();
  EXPECT_EQ(BuiltBytes(*a), Bytes({0, 0, 0, 0, 0, 0}));
}

class UserDefinedMemory : public CountingTest {};

TEST_F(UserDefinedMemory, SetAndReadGiveTheEarlierBodyBack) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::UserDefined> u(kAttrUserDefined, cf);
    const uint8_t three[] = {1, 2, 3};
    const uint8_t five[] = {5, 6, 7, 8, 9};
    ASSERT_TRUE(u->Set("Extra", three, 3));
    ASSERT_NE(cf.FindUtf8("Extra"), nullptr);
    EXPECT_EQ(u->nameIndex, cf.FindUtf8("Extra")->index);
    // Taken after "Extra" is in the pool, so the second Set finds the name and adds no entry. What
    // is left is one block for the new body and one release of the old, which keeps Live level.
    size_t live = CountingAlloc::Live();
    uint64_t frees = CountingAlloc::Frees();
    ASSERT_TRUE(u->Set("Extra", five, 5));
    EXPECT_EQ(CountingAlloc::Live(), live);
    EXPECT_EQ(CountingAlloc::Frees(), frees + 1);
    EXPECT_EQ(Bytes(u->info, u->info + u->infoLength), Bytes(five, five + 5));

    // The name index 0x21 is 33, while the pool ends after slot 1. Read stores it as it comes,
    // without checking it against the pool.
    ASSERT_EQ(ReadFrom(*u, {0x00, 0x21, 0, 0, 0, 2, 0xAA, 0xBB}).status, kParseOk);
    EXPECT_EQ(CountingAlloc::Live(), live);
    EXPECT_EQ(CountingAlloc::Frees(), frees + 2);
    EXPECT_EQ(u->nameIndex, 0x21);
    EXPECT_EQ(Bytes(u->info, u->info + u->infoLength), Bytes({0xAA, 0xBB}));

    ASSERT_TRUE(u->Set("Extra", nullptr, 0));
    EXPECT_EQ(u->info, nullptr) << "no block for an empty body";
    EXPECT_EQ(CountingAlloc::Live(), live - 1);
    // Nothing was built earlier in this test, so the bytes are made now, from the empty body. An
    // earlier call of BuiltBytes would have fixed the older content until the next Build.
    EXPECT_EQ(BuiltBytes(*u), Concat({U2Bytes(u->nameIndex), {0, 0, 0, 0}}));
  }
}

TEST_F(UserDefinedMemory, ClearGivesTheBodyBackAndKeepsTheBuiltBytes) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::UserDefined> u(kAttrUserDefined, cf);
    ASSERT_EQ(ReadFrom(*u, {0x00, 0x21, 0, 0, 0, 2, 0xAA, 0xBB}).status, kParseOk);
    // Builds before the release count is taken, so the single free expected from Clear is that of
    // the body, and the comparison at the end shows the built block outlived it.
    const Bytes before = BuiltBytes(*u);
    const uint64_t frees = CountingAlloc::Frees();
    u->Clear();
    EXPECT_EQ(CountingAlloc::Frees(), frees + 1);
    EXPECT_EQ(u->info, nullptr);
    EXPECT_EQ(u->infoLength, 0u);
    EXPECT_EQ(u->nameIndex, 0);
    EXPECT_EQ(BuiltBytes(*u), before);
    u->Clear();  // nothing held: nothing released twice
    EXPECT_EQ(CountingAlloc::Frees(), frees + 1);
  }
}

TEST(UserDefinedClear, WithoutABodyKeepsTheName) {
  ClassFile cf(45, 3);
  Held<CF::UserDefined> u(kAttrUserDefined, cf);
  ASSERT_TRUE(u->Set("Extra", nullptr, 0));
  const uint16_t name = u->nameIndex;
  ASSERT_NE(name, 0);
  // Clear zeroes the name along with a held body, as in the test above, but with info null it
  // leaves nameIndex alone. An object cleared for reuse can therefore still carry its old name.
  u->Clear();
  EXPECT_EQ(u->nameIndex, name);
}

}  // namespace
