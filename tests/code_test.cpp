// SPDX-License-Identifier: Apache-2.0
// The Code attribute: bytecode, handlers and nested attributes, read from
// and built into its wire form.
#include <gtest/gtest.h>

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

// A parsed class file whose pool names the attributes a Code may nest, so
// that a Code read over wire bytes built with these indices builds them
// back unchanged.
struct Pool {
  // Pool indices of the attribute names. Wire bytes made with them resolve only against a class
  // file parsed from classBytes of the same Pool.
  uint16_t code, lines, locals, stackMap, localTypes, typeAnnotations, other;
  Bytes classBytes;
  Pool() {
    ClassFixture f;
    code = f.pool.Utf8("Code");
    lines = f.pool.Utf8("LineNumberTable");
    locals = f.pool.Utf8("LocalVariableTable");
    stackMap = f.pool.Utf8("StackMapTable");
    localTypes = f.pool.Utf8("LocalVariableTypeTable");
    typeAnnotations = f.pool.Utf8("RuntimeVisibleTypeAnnotations");
    other = f.pool.Utf8("SourceFile");  // a known kind, but not one a Code nests
    // Taken after the last name is added, so that the serialized pool holds each index stored
    // above.
    classBytes = f.Bytes();
  }
};

// One attribute in wire form: name, length, body.
Bytes Attr(uint16_t name, const Bytes& body) {
  ByteWriter w;
  // The length counts the body alone, not the six bytes of name and length before it: a two-byte
  // body gives 2 and takes 8 bytes on the wire.
  w.U2(name).U4(static_cast<uint32_t>(body.size())).Raw(body);
  return w.bytes;
}

// A Code body: stack, locals, code, handlers (4 u2 each), nested attributes.
Bytes CodeBody(const Bytes& code, const std::vector<std::vector<uint16_t>>& handlers,
               const std::vector<Bytes>& nested) {
  ByteWriter w;
  // max_stack is fixed at 3 and max_locals at 2. The read and Clear tests below expect exactly
  // these two numbers, so changing them here breaks those tests.
  w.U2(3).U2(2).U4(static_cast<uint32_t>(code.size())).Raw(code);
  w.U2(static_cast<uint32_t>(handlers.size()));
  for (const auto& h : handlers)
    for (uint16_t v : h) w.U2(v);
  w.U2(static_cast<uint32_t>(nested.size()));
  for (const Bytes& n : nested) w.Raw(n);
  return w.bytes;
}

// The 18 bytes are 2 for the name, 4 for the length and a 12-byte body: stack 2, locals 2,
// code_length 4, handler count 2 and attribute count 2. Hence the length 0x0C.
TEST(Code, AsCreatedBuildsTo18Bytes) {
  ClassFile cf(45, 3);
  Held<CF::Code> code(kAttrCode, cf);
  EXPECT_EQ(code->max_stack, 0);
  EXPECT_EQ(code->code_length, 0u);
  EXPECT_EQ(code->code, nullptr);
  // The name entry is already in the pool once the Code is made, before anything is built.
  EXPECT_STREQ(cf.EntryAt(code->nameIndex, kConstantUtf8)->Text(), "Code");
  EXPECT_EQ(BuiltBytes(*code), Concat({U2Bytes(code->nameIndex), {0, 0, 0, 0x0C}, Bytes(12, 0)}));
}

// The sum is 6 for name and length, 8 for stack, locals and code_length, 5 of bytecode, 2 + 8 for
// one handler and 2 + 16 for one nested table: 47. The attribute's own length leaves out the first
// six, giving 41, or 0x29.
TEST(Code, BuildsCodeHandlerAndNestedTableAt47Bytes) {
  ClassFile cf(45, 3);
  Held<CF::Code> code(kAttrCode, cf);
  const uint8_t bytecode[] = {0x2A, 0xB7, 0x00, 0x01, 0xB1};
  ASSERT_TRUE(code->AppendCode(bytecode, 5));
  code->max_stack = 1;
  code->max_locals = 1;
  ASSERT_TRUE(code->AddHandler(0, 4, 4, 0));
  auto* lines = static_cast<CF::LineNumberTable*>(code->NewAttribute(kAttrLineNumberTable));
  ASSERT_NE(lines, nullptr);
  ASSERT_TRUE(lines->AddLine(0, 10));
  ASSERT_TRUE(lines->AddLine(4, 11));
  const Bytes nested = BuiltBytes(*lines);
  ASSERT_EQ(nested.size(), 16u);
  const Bytes built = BuiltBytes(*code);
  ASSERT_EQ(built.size(), 47u);
  EXPECT_EQ(Bytes(built.begin() + 2, built.begin() + 6), Bytes({0, 0, 0, 0x29}));
  // The bytecode starts at 14 and is 5 long, so the handler count stands at 19, the handler at 21,
  // the nested count at 29 and the nested table at 31.
  EXPECT_EQ(Bytes(built.begin() + 19, built.begin() + 21), Bytes({0, 1}));
  EXPECT_EQ(Bytes(built.begin() + 21, built.begin() + 29), Bytes({0, 0, 0, 4, 0, 4, 0, 0}));
  EXPECT_EQ(Bytes(built.begin() + 29, built.begin() + 31), Bytes({0, 1}));
  EXPECT_EQ(Bytes(built.begin() + 31, built.end()), nested);
  EXPECT_EQ(built, Concat({U2Bytes(code->nameIndex),
                           {0, 0, 0, 0x29, 0, 1, 0, 1, 0, 0, 0, 5},
                           Bytes(bytecode, bytecode + 5),
                           {0, 1, 0, 0, 0, 4, 0, 4, 0, 0, 0, 1},
                           nested}));
}

// Tests on this fixture measure blocks as well as results. Their inner braces make the Code and
// its class file go away before the test body ends.
class CodeMemory : public CountingTest {};

TEST_F(CodeMemory, AppendCodeConcatenatesIntoOneExactBlock) {
  {
    ClassFile cf(45, 3);
    // Counting is switched on before the Code is made, so that the Code's own blocks are counted
    // too.
    Count(cf);
    Held<CF::Code> code(kAttrCode, cf);
    const uint8_t first[] = {1, 2, 3}, second[] = {4, 5};
    // Both figures are taken after the Code and its name exist, which leaves the bytecode as the
    // only difference.
    const size_t live = CountingAlloc::Live();
    const uint64_t bytes = CountingAlloc::LiveBytes();
    ASSERT_TRUE(code->AppendCode(first, 3));
    ASSERT_TRUE(code->AppendCode(second, 2));
    EXPECT_EQ(code->code_length, 5u);
    EXPECT_EQ(Bytes(code->code, code->code + 5), Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(CountingAlloc::Live(), live + 1) << "the first block was given back";
    // Five more bytes for five bytes of code: the block is sized exactly, with no spare room for a
    // later append.
    EXPECT_EQ(CountingAlloc::LiveBytes(), bytes + 5);
  }
}

TEST_F(CodeMemory, AppendCodeKeepsCodeLengthInsideItsU4) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::Code> code(kAttrCode, cf);
    const uint8_t two[] = {1, 2};
    // Stands for a code block of almost 4 GiB; no block is touched.
    code->code_length = UINT32_MAX - 1;
    const uint64_t allocations = CountingAlloc::Allocations();
    // 0xFFFFFFFE + 2 is 2^32, which wraps to 0 in 32 bits. The append has to be refused before the
    // sum is used as a block size, and the refusal must leave length and pointer as they were.
    EXPECT_FALSE(code->AppendCode(two, 2));
    EXPECT_EQ(code->code_length, UINT32_MAX - 1);
    EXPECT_EQ(code->code, nullptr);
    EXPECT_EQ(CountingAlloc::Allocations(), allocations);
    // Makes the length agree with the null block again before the Code is destroyed.
    code->code_length = 0;
  }
}

TEST_F(CodeMemory, BuildNeverCopiesFromAMissingCodeBlock) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::Code> code(kAttrCode, cf);
    code->code_length = 3;  // a length without its block
    code->Build();
    // A failed Build shows as a null block with length 0; there is no status to look at.
    EXPECT_EQ(code->built, nullptr);
    EXPECT_EQ(code->builtLength, 0u);
    code->code_length = 0;
    EXPECT_EQ(code->Size(), 18u);
  }
}

TEST(Code, NewAttributeMakesOnlyTheTwoNestedTables) {
  for (AttrKind kind : {0, 1, 2, 3, 4, 7, 8, 9, 10}) {
    ClassFile cf(45, 3);
    Held<CF::Code> code(kAttrCode, cf);
    const int32_t pool = cf.constant_pool._count;
    // A refused kind returns null yet still takes a slot, which stays null. Code that walks the
    // list must therefore expect null items.
    EXPECT_EQ(code->NewAttribute(kind), nullptr) << kind;
    ASSERT_EQ(code->attributes._count, 1) << kind;
    EXPECT_EQ(code->attributes._items[0], nullptr) << kind;
    // The refusal comes without interning a name, so the pool does not grow for an attribute that
    // was not made.
    EXPECT_EQ(cf.constant_pool._count, pool) << kind;
  }
  for (AttrKind kind : {kAttrLineNumberTable, kAttrLocalVariableTable}) {
    ClassFile cf(45, 3);
    Held<CF::Code> code(kAttrCode, cf);
    // Read after the Code is made, because its own name may already have added an entry.
    const int32_t pool = cf.constant_pool._count;
    CF::Attribute* nested = code->NewAttribute(kind);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->kind, kind);
    EXPECT_EQ(nested->owner, &cf);
    ASSERT_EQ(cf.constant_pool._count, pool + 1) << "its name was appended";
    // The count before the append is the index of the appended entry.
    EXPECT_EQ(nested->nameIndex, pool);
    EXPECT_STREQ(cf.EntryAt(pool, kConstantUtf8)->Text(),
                 kind == kAttrLineNumberTable ? "LineNumberTable" : "LocalVariableTable");
    EXPECT_EQ(code->attributes._items[0], nested);
  }
}

// An empty slot adds no bytes and is not counted, so the bytes stay
// well-formed; Clear and the destructor pass over it.
TEST_F(CodeMemory, EmptySlotsAreSkippedEverywhere) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::Code> code(kAttrCode, cf);
    auto* lines = static_cast<CF::LineNumberTable*>(code->NewAttribute(kAttrLineNumberTable));
    ASSERT_TRUE(lines->AddLine(0, 1));
    EXPECT_EQ(code->NewAttribute(kAttrExceptions), nullptr);
    auto* locals =
        static_cast<CF::LocalVariableTable*>(code->NewAttribute(kAttrLocalVariableTable));
    EXPECT_EQ(code->NewAttribute(kAttrUserDefined), nullptr);
    ASSERT_EQ(code->attributes._count, 4);
    const Bytes a = BuiltBytes(*lines), b = BuiltBytes(*locals);
    const Bytes built = BuiltBytes(*code);
    // The body holds the 12 fixed bytes and the two real tables. One line makes the first table 6
    // + 2 + 4 = 12 bytes and the empty second one is 6 + 2 = 8, so the length is 32.
    const uint32_t length = static_cast<uint32_t>(12 + a.size() + b.size());
    EXPECT_EQ(built, Concat({U2Bytes(code->nameIndex),
                             U2Bytes(length >> 16),
                             U2Bytes(length),
                             Bytes(10, 0),
                             {0, 2},
                             a,
                             b}));
    code->Clear();
    EXPECT_EQ(code->attributes._count, 0);
    // A second Clear finds empty lists and must do nothing.
    code->Clear();
  }
}

TEST(Code, ReadKeepsEveryNestedAttributeInFileOrder) {
  const Pool p;
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, p.classBytes), kParseOk);
  const Bytes lines = Attr(p.lines, {0, 2, 0, 0, 0, 7, 0, 3, 0, 8});
  // Kept as opaque bytes when nested in a Code, so the body is copied and not checked as a stack
  // map.
  const Bytes stackMap = Attr(p.stackMap, {0, 1, 0xFF, 0, 3});
  const Bytes locals = Attr(p.locals, {0, 1, 0, 0, 0, 5, 0, 9, 0, 10, 0, 0});
  const Bytes localTypes = Attr(p.localTypes, {0, 1, 0, 0, 0, 5, 0, 9, 0, 11, 0, 0});
  const Bytes typeAnnotations = Attr(p.typeAnnotations, {0, 0});
  const Bytes sourceFile = Attr(p.other, {0, 9});
  // Index 0 names no pool entry. The attribute is still kept, with that index, so it can be
  // written back.
  const Bytes unnamed = Attr(0, {1, 2, 3});
  const Bytes wire =
      Attr(p.code,
           CodeBody({0x03, 0x3C, 0x1B, 0xAC, 0x00}, {{0, 3, 4, 0}, {1, 2, 4, 9}},
                    {lines, stackMap, locals, localTypes, typeAnnotations, sourceFile, unnamed}));
  Held<CF::Code> code(kAttrCode, cf);
  // Creating the Code finds the name already in the parsed pool and reuses it; a second entry
  // would give another index and the rebuilt bytes would differ from the wire.
  ASSERT_EQ(code->nameIndex, p.code);
  // The extra 0xEE lies after the attribute, so a read that runs on too far shows up in consumed.
  const ReadResult r = ReadFrom(*code, Concat({wire, {0xEE}}));
  ASSERT_EQ(r.status, kParseOk);
  EXPECT_EQ(r.consumed, wire.size());
  EXPECT_EQ(code->max_stack, 3);
  EXPECT_EQ(code->max_locals, 2);
  EXPECT_EQ(Bytes(code->code, code->code + code->code_length), Bytes({0x03, 0x3C, 0x1B, 0xAC, 0}));
  ASSERT_EQ(code->exception_table._count, 2);
  // The second handler has four different values, so that two fields read in the wrong order would
  // be noticed.
  const auto* h = static_cast<const ExceptionTableEntry*>(code->exception_table._items[1]);
  EXPECT_EQ(h->start_pc, 1);
  EXPECT_EQ(h->end_pc, 2);
  EXPECT_EQ(h->handler_pc, 4);
  EXPECT_EQ(h->catch_type, 9);

  // Only the line and local variable tables get a type of their own. The rest become
  // kAttrUserDefined, whether the name is known, foreign to a Code or absent, and are told apart
  // by nameIndex.
  const struct {
    AttrKind kind;
    uint16_t name;
  } expected[] = {{kAttrLineNumberTable, p.lines},
                  {kAttrUserDefined, p.stackMap},
                  {kAttrLocalVariableTable, p.locals},
                  {kAttrUserDefined, p.localTypes},
                  {kAttrUserDefined, p.typeAnnotations},
                  {kAttrUserDefined, p.other},
                  {kAttrUserDefined, 0}};
  ASSERT_EQ(code->attributes._count, 7);
  for (int i = 0; i < 7; ++i) {
    auto* nested = static_cast<CF::Attribute*>(code->attributes._items[i]);
    ASSERT_NE(nested, nullptr) << i;
    EXPECT_EQ(nested->kind, expected[i].kind) << i;
    EXPECT_EQ(nested->nameIndex, expected[i].name) << i;
  }
  EXPECT_EQ(static_cast<CF::LineNumberTable*>(code->attributes._items[0])->line_number_table._count,
            2);
  EXPECT_EQ(
      static_cast<CF::LocalVariableTable*>(code->attributes._items[2])->local_variable_table._count,
      1);
  EXPECT_EQ(BuiltBytes(*code), wire) << "nothing lost, nothing reordered";
}

TEST(Code, ReadMovesByAttributeLengthPastUnusedBytes) {
  const Pool p;
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, p.classBytes), kParseOk);
  // The body needs 13 bytes and four more follow, so attribute_length is 17 and the whole takes
  // 23. The reader consumes 23, while Size counts the content alone and gives 19.
  const Bytes wire = Attr(p.code, Concat({CodeBody({0xB1}, {}, {}), {9, 9, 9, 9}}));
  Held<CF::Code> code(kAttrCode, cf);
  const ReadResult r = ReadFrom(*code, Concat({wire, {0xEE}}));
  ASSERT_EQ(r.status, kParseOk);
  EXPECT_EQ(r.consumed, wire.size());
  EXPECT_EQ(code->code_length, 1u);
  EXPECT_EQ(code->Size(), wire.size() - 4);
}

TEST_F(CodeMemory, ClearLeavesACodeThatBuildsClearsAndDestroys) {
  {
    const Pool p;
    ClassFile cf(45, 3);
    Count(cf);
    ASSERT_EQ(ParseBytes(cf, p.classBytes), kParseOk);
    // Taken before the Code is made. Its name is already in the pool, so the object itself is all
    // that creating it adds.
    const size_t live = CountingAlloc::Live();
    Held<CF::Code> code(kAttrCode, cf);
    const Bytes wire =
        Attr(p.code, CodeBody({1, 2, 3}, {{0, 1, 2, 0}},
                              {Attr(p.lines, {0, 1, 0, 0, 0, 1}), Attr(p.stackMap, {0, 0}),
                               Attr(p.locals, {0, 1, 0, 0, 0, 3, 0, 4, 0, 5, 0, 0})}));
    ASSERT_EQ(ReadFrom(*code, wire).status, kParseOk);
    ASSERT_EQ(BuiltBytes(*code), wire);
    code->Clear();
    EXPECT_EQ(code->code, nullptr);
    EXPECT_EQ(code->code_length, 0u);
    EXPECT_EQ(code->exception_table._count, 0);
    EXPECT_EQ(code->attributes._count, 0);
    EXPECT_EQ(CountingAlloc::Live(), live + 2) << "the object and its built bytes are left";
    EXPECT_EQ(BuiltBytes(*code), wire) << "Clear keeps the built bytes";
    // BuiltBytes hands back bytes that are already there, as the check above shows, so a changed
    // Code needs an explicit Build to be seen.
    code->Build();
    // Clear leaves max_stack and max_locals at 3 and 2. The eight zeros are code_length and the
    // two counts.
    EXPECT_EQ(BuiltBytes(*code), Concat({U2Bytes(p.code), {0, 0, 0, 12, 0, 3, 0, 2}, Bytes(8, 0)}));
    code->Clear();
    code->Clear();
    ASSERT_EQ(ReadFrom(*code, wire).status, kParseOk) << "usable again";
    code->Build();
    EXPECT_EQ(BuiltBytes(*code), wire);
  }
}

TEST_F(CodeMemory, SecondBuildGivesTheFirstBlockBack) {
  {
    ClassFile cf(45, 3);
    Count(cf);
    Held<CF::Code> code(kAttrCode, cf);
    const uint8_t ret = 0xB1;
    ASSERT_TRUE(code->AppendCode(&ret, 1));
    static_cast<CF::LineNumberTable*>(code->NewAttribute(kAttrLineNumberTable))->AddLine(0, 1);
    const Bytes first = BuiltBytes(*code);
    const size_t live = CountingAlloc::Live();
    const uint64_t frees = CountingAlloc::Frees();
    code->Build();
    EXPECT_EQ(CountingAlloc::Frees(), frees + 1)
        << "only the Code's own block: the nested one is kept";
    // One block freed and one allocated, so the number of live blocks stays level.
    EXPECT_EQ(CountingAlloc::Live(), live);
    EXPECT_EQ(BuiltBytes(*code), first);
  }
}

// Everything inside a Code attribute must lie inside its own
// attribute_length, even where the loaded bytes go on.
class LyingCode : public CountingTest {};

TEST_F(LyingCode, ContentPastItsOwnLengthFailsWithStatusFour) {
  const Pool p;
  // Gives the loaded bytes room beyond the Code, so that a check against the end of the buffer
  // alone would let most of these cases through.
  const Bytes padding(64, 0);
  const Bytes lines = Attr(p.lines, {0, 1, 0, 0, 0, 1});
  const Bytes body = CodeBody({1, 2, 3}, {{0, 1, 2, 0}}, {lines});
  // A nested StackMapTable one byte longer than the Code holds.
  Bytes unknown = CodeBody({1}, {}, {Attr(p.stackMap, {0, 0, 0})});
  // Cut before Attr measures the body: the Code's length is then one short, while the nested
  // attribute still declares three bytes.
  unknown.pop_back();
  // Each case declares more than its enclosing length holds, such as code_length 9 with two bytes
  // left. The values near 2^32 would wrap if added to an offset in 32 bits and seem to fit.
  const struct {
    const char* what;
    Bytes wire;
  } cases[] = {
      // attribute_length cuts the nested LineNumberTable short by one byte.
      {"a nested attribute past the Code's end",
       Concat({Attr(p.code, Bytes(body.begin(), body.end() - 1)), padding})},
      {"nested entries past the Code's end",
       Concat({Attr(p.code, CodeBody({1}, {}, {Attr(p.lines, {0, 3, 0, 0, 0, 1})})), padding})},
      {"an unknown nested attribute past the Code's end", Concat({Attr(p.code, unknown), padding})},
      {"code_length past the Code's end",
       Concat({Attr(p.code, {0, 1, 0, 1, 0, 0, 0, 9, 1, 2}), padding})},
      {"code_length 2^32 - 16",
       Concat({Attr(p.code, {0, 1, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0}), padding})},
      {"handlers past the Code's end",
       Concat(
           {Attr(p.code, {0, 1, 0, 1, 0, 0, 0, 1, 0xB1, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0}), padding})},
      {"65535 handlers",
       Concat({Attr(p.code, {0, 1, 0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}), padding})},
      {"nested count past the Code's end",
       Concat({Attr(p.code, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3}), padding})},
      {"nested attribute_length near 2^32",
       Concat({Attr(p.code, Concat({{0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
                                    U2Bytes(p.stackMap),
                                    {0xFF, 0xFF, 0xFF, 0xF8}})),
               padding})},
      {"no exception_table_length", Concat({Attr(p.code, {0, 1, 0, 1, 0, 0, 0, 0}), padding})},
      {"attribute_length near 2^32", Concat({U2Bytes(p.code), {0xFF, 0xFF, 0xFF, 0xFA}, padding})},
      {"max_stack cut", {0, 1, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    {
      ClassFile cf(45, 3);
      Count(cf);
      ASSERT_EQ(ParseBytes(cf, p.classBytes), kParseOk);
      Held<CF::Code> code(kAttrCode, cf);
      const uint64_t before = CountingAlloc::PeakBytes();
      EXPECT_EQ(ReadFrom(*code, c.wire).status, kParseShort) << c.what;
      // A size or count must be checked against the bytes left before memory is taken for it:
      // 65535 handlers alone would need 524,280 bytes on the wire.
      EXPECT_LT(CountingAlloc::PeakBytes(), before + 256) << c.what << ": allocated for it";
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u) << c.what;
  }
}

// Both counts are u2 on the wire, so 65535 is the largest either list may reach.
TEST(Code, ListsRefuseThe65536thItem) {
  ClassFile cf(45, 3);
  Held<CF::Code> code(kAttrCode, cf);
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(code->AddHandler(1, 2, 3, 4));
  EXPECT_FALSE(code->AddHandler(1, 2, 3, 4));
  EXPECT_EQ(code->exception_table._count, 0xFFFF);
  ASSERT_NE(code->NewAttribute(kAttrLineNumberTable), nullptr);
  // Starts at 1 because the line table has slot 0. The other 65534 slots are null, yet count
  // towards the limit.
  for (int i = 1; i < 0xFFFF; ++i) ASSERT_EQ(code->NewAttribute(kAttrUserDefined), nullptr);
  ASSERT_EQ(code->attributes._count, 0xFFFF);
  EXPECT_EQ(code->NewAttribute(kAttrLocalVariableTable), nullptr);
  EXPECT_EQ(code->attributes._count, 0xFFFF) << "no slot for the refused one";
  const Bytes built = BuiltBytes(*code);
  // 18 fixed bytes, 8 for each handler and 8 for one empty line table: 524,306.
  ASSERT_EQ(built.size(), 18u + 8 * 0xFFFF + 8);
  EXPECT_EQ(Bytes(built.begin() + 14, built.begin() + 16), Bytes({0xFF, 0xFF}));
  // The handlers start at 16, after the six header bytes, the eight of stack, locals and
  // code_length, no code and the handler count. The nested count follows the last handler.
  const size_t at = 16 + 8 * 0xFFFF;
  EXPECT_EQ(Bytes(built.begin() + at, built.begin() + at + 2), Bytes({0, 1}))
      << "one nested table, the empty slots not counted";
}

// Every allocation of reading a Code that holds everything it can hold:
// failing any one of them reports status 1, and nothing is left behind.
TEST_F(CodeMemory, ReadReportsEveryFailedAllocation) {
  const Pool p;
  const Bytes wire = Attr(
      p.code,
      CodeBody({1, 2, 3, 4}, {{0, 1, 2, 0}, {0, 2, 3, 7}},
               {Attr(p.lines, {0, 2, 0, 0, 0, 1, 0, 2, 0, 2}), Attr(p.stackMap, {0, 0}),
                Attr(p.locals, {0, 2, 0, 0, 0, 3, 0, 4, 0, 5, 0, 0, 0, 0, 0, 3, 0, 6, 0, 5, 0, 1}),
                Attr(p.localTypes, {0, 0})}));
  uint64_t first = 0, total = 0;
  {
    ClassFile cf(45, 3);
    Count(cf);
    ASSERT_EQ(ParseBytes(cf, p.classBytes), kParseOk);
    Held<CF::Code> code(kAttrCode, cf);
    // Allocations are numbered from 1, so this is the number of the first one made by the read.
    first = CountingAlloc::Allocations() + 1;
    ASSERT_EQ(ReadFrom(*code, wire).status, kParseOk);
    total = CountingAlloc::Allocations();
  }
  // code, 2 handlers, 2 nested tables, 2 variables, 2 opaque bodies and 2
  // opaque objects: nothing interned, every name is in the pool.
  ASSERT_EQ(total - first + 1, 11u);
  for (uint64_t k = first; k <= total; ++k) {
    for (bool failAfter : {false, true}) {
      // k is a number from the first pass, so the steps up to the read must repeat that pass
      // exactly. An added allocation here would shift the failure to another place.
      CountingAlloc::Reset(k, failAfter);
      {
        ClassFile cf(45, 3);
        Count(cf);
        ASSERT_EQ(ParseBytes(cf, p.classBytes), kParseOk);
        Held<CF::Code> code(kAttrCode, cf);
        EXPECT_EQ(ReadFrom(*code, wire).status, kParseNoMemory) << k;
        code->Build();  // what was read so far still builds, or fails cleanly
        code->Clear();
      }
      // Checked once the Code and class file are gone, so a block still alive was lost on the
      // failure path.
      EXPECT_EQ(CountingAlloc::Live(), 0u) << k;
      EXPECT_EQ(CountingAlloc::BadFrees(), 0u) << k;
    }
  }
}

}  // namespace
