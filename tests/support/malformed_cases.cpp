// SPDX-License-Identifier: Apache-2.0
#include "malformed_cases.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "classfile.h"
#include "cursor.h"
#include "fixture.h"
#include "hostile.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// An attribute_info: name index, u4 length (the body's own unless given),
// body.
ByteWriter Attr(uint16_t name, const ByteWriter& body, int64_t length = -1) {
  ByteWriter w;
  // The length is 64 bits wide so that 0xFFFFFFFF arrives as a positive number and is written as
  // it is; in 32 signed bits it would look like the -1 that asks for the body's own size.
  w.U2(name).U4(length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(body.size()));
  return w.Raw(body.bytes);
}

ByteWriter U2s(std::initializer_list<uint32_t> values) {
  // Two bytes for each value: U2s({0, 1}) is 00 00 00 01, which suits bodies made of counts and
  // indexes.
  ByteWriter w;
  for (uint32_t v : values) w.U2(v);
  return w;
}

// a/B extends java/lang/Object: slots 1 "a/B", 2 Class a/B, 3 "java/lang/
// Object", 4 Class java/lang/Object.
ClassFixture Base() { return ClassFixture::Named("a/B"); }

// A class whose this_class names a Utf8 of exactly these bytes.
ClassFixture NamedBytes(const std::string& bytes) {
  // Starts from an empty fixture, not from Base. A name with a zero byte must come as a
  // std::string built with its length, or the conversion from a literal stops at the zero.
  ClassFixture f;
  f.this_class = f.pool.Class(bytes);
  return f;
}

// One method "m" "()V" with the given attributes (count as written).
ClassFixture WithMethod(const ByteWriter& attributes, uint16_t count = 1) {
  // The count is not checked against the attributes, so a method can claim more of them than it
  // has.
  ClassFixture f = Base();
  const uint16_t name = f.pool.Utf8("m");
  const uint16_t descriptor = f.pool.Utf8("()V");
  f.methodCount = 1;
  f.methods.U2(0x0001).U2(name).U2(descriptor).U2(count).Raw(attributes.bytes);
  return f;
}

// A Code body: max_stack, max_locals, code, no handlers, then `rest`
// (handler count, handlers, nested count, nested attributes).
ByteWriter CodeBody(const std::vector<uint8_t>& code, const ByteWriter& rest) {
  ByteWriter w;
  // `rest` has to bring both counts even when they are zero: U2s({0, 0}) means no handlers and no
  // nested attributes.
  w.U2(1).U2(1).U4(static_cast<uint32_t>(code.size())).Raw(code);
  return w.Raw(rest.bytes);
}

// The single instruction `return`, enough for a void method.
const std::vector<uint8_t> kReturn = {0xB1};

}  // namespace

// Builds the table of cases, each with the expected parse status, result and text. Most start from
// Base and spoil one thing, so that a failure points at that thing. Status and result are
// separate: a file can parse with kParseOk and still yield E_FAIL because its name cannot be read.
// Where the parse itself fails, the result is E_FAIL and the text is null.
std::vector<MalformedCase> MalformedCases() {
  std::vector<MalformedCase> cases;
  // Adds a case; text null: the buffer stays untouched.
  auto add = [&cases](const std::string& name, const std::vector<uint8_t>& bytes, int status,
                      HRESULT result, const char* text, int32_t bufferSize = 64) {
    // The cases about a name that is too long pass a buffer size of 11; the others keep 64, which
    // their texts fit.
    cases.push_back(MalformedCase{name, bytes, status, result, text, bufferSize});
  };
  auto bytesOf = [](const ClassFixture& f) { return f.Bytes(); };

  // The control case: Base itself parses, so what fails below fails for the part that was changed.
  add("a well-formed class", Base().Bytes(), kParseOk, S_OK, "a/B");

  // The header.
  add("an empty file", {}, kParseShort, E_FAIL, nullptr);
  // What is there agrees with the magic, so this counts as a short file, not as a bad magic.
  add("three bytes of magic", {0xCA, 0xFE, 0xBA}, kParseShort, E_FAIL, nullptr);
  {
    ClassFixture f = Base();
    // All four bytes are present and only the last is off by one, hence kParseBadMagic.
    f.magic = 0xCAFEBABF;
    add("the magic is CAFEBABF", f.Bytes(), kParseBadMagic, E_FAIL, nullptr);
  }
  add("nothing behind the magic", {0xCA, 0xFE, 0xBA, 0xBE}, kParseShort, E_FAIL, nullptr);
  add("the file ends inside constant_pool_count", {0xCA, 0xFE, 0xBA, 0xBE, 0, 3, 0, 45, 0},
      kParseShort, E_FAIL, nullptr);

  // Counts and lengths that run past the end.
  {
    // A count of 9 claims slots 1 to 8, but the file ends after the entry for slot 1.
    std::vector<uint8_t> bytes = {0xCA, 0xFE, 0xBA, 0xBE, 0, 3, 0, 45, 0, 9};
    ByteWriter entry;
    entry.U1(kConstantUtf8).U2(3).Text("a/B");
    bytes.insert(bytes.end(), entry.bytes.begin(), entry.bytes.end());
    add("constant_pool_count claims entries past the end of the file", bytes, kParseShort, E_FAIL,
        nullptr);
  }
  {
    // The slots the count claims beyond the entries read the zero high byte
    // of access_flags as an unknown tag: they stay empty, and the class is
    // read on from that byte as if the pool had ended.
    ClassFixture f = Base();
    f.poolCount = f.pool.next + 3;
    // Written as 00 21, so the byte found where slot 5 should begin is the zero.
    f.access_flags = 0x0021;
    add("constant_pool_count too large, followed by a zero tag byte", f.Bytes(), kParseOk, S_OK,
        "a/B");
  }
  {
    ClassFixture f = Base();
    // Claims 65535 bytes of text; two follow, then just the short remainder of the class.
    f.pool.Raw({kConstantUtf8, 0xFF, 0xFF, 'a', 'b'});
    add("a Utf8 length past the end of the file", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  {
    ClassFixture f = Base();
    // One index is written. The zero counts of fields and methods then pass for the second and
    // third interface, the attributes count passes for fields_count, and the file ends where
    // methods_count should be.
    f.interfaceCount = 3;
    f.interfaces.U2(4);
    add("interfaces_count past the end", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  {
    ClassFixture f = Base();
    // One field of 8 bytes is written. The second would need 8 more, and only the two counts
    // behind it, 4 bytes, are left.
    f.fieldCount = 2;
    f.fields.U2(0).U2(1).U2(1).U2(0);
    add("fields_count past the end", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  {
    ClassFixture f = Base();
    f.methodCount = 0xFFFF;
    add("methods_count 65535 with no methods", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  {
    ClassFixture f = Base();
    const uint16_t x = f.pool.Utf8("X");
    // Class attributes come last in the file, so nothing at all follows the one that is written.
    f.attributeCount = 2;
    f.attributes.Raw(Attr(x, ByteWriter().U1(7)).bytes);
    add("attributes_count past the end", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  // Only the class's own two-byte attributes_count follows, too little for a six-byte attribute
  // header.
  add("a method's attributes_count past the end", WithMethod(ByteWriter(), 1).Bytes(), kParseShort,
      E_FAIL, nullptr);
  {
    ClassFixture f = Base();
    const uint16_t x = f.pool.Utf8("X");
    f.attributeCount = 1;
    f.attributes.Raw(Attr(x, ByteWriter().U1(1).U1(2).U1(3), 100).bytes);
    add("attribute_length past the end", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  {
    // Six bytes follow that would hold the index, but they are not the
    // SourceFile's own: its field must lie inside its attribute_length.
    ClassFixture f = Base();
    const uint16_t source = f.pool.Utf8("SourceFile");
    const uint16_t x = f.pool.Utf8("X");
    f.attributeCount = 2;
    f.attributes.Raw(Attr(source, ByteWriter(), 0).bytes).Raw(Attr(x, ByteWriter()).bytes);
    add("a SourceFile of attribute_length 0, another attribute behind it", f.Bytes(), kParseShort,
        E_FAIL, nullptr);
    // The same attribute with nothing behind it, so here the file's end and the attribute's end
    // coincide.
    ClassFixture last = Base();
    const uint16_t lastSource = last.pool.Utf8("SourceFile");
    last.attributeCount = 1;
    last.attributes.Raw(Attr(lastSource, ByteWriter(), 0).bytes);
    add("a SourceFile of attribute_length 0 at the end of the file", last.Bytes(), kParseShort,
        E_FAIL, nullptr);
  }
  {
    // Table entries must lie inside their attribute's length, even where
    // the attribute behind could supply them.
    ClassFixture f = Base();
    const uint16_t exceptions = f.pool.Utf8("Exceptions");
    const uint16_t x = f.pool.Utf8("X");
    ByteWriter attributes;
    // The length of 2 covers the count alone. The two entries it announces need 4 bytes, which the
    // 6 bytes of the next attribute could supply.
    attributes.Raw(Attr(exceptions, U2s({2}), 2).bytes).Raw(Attr(x, ByteWriter()).bytes);
    f.methodCount = 1;
    f.methods.U2(1).U2(x).U2(x).U2(2).Raw(attributes.bytes);
    add("an Exceptions count past its attribute_length, bytes behind it", f.Bytes(), kParseShort,
        E_FAIL, nullptr);
    ClassFixture last = Base();
    const uint16_t lastExceptions = last.pool.Utf8("Exceptions");
    // The table sits on the class here, though the format has it on methods, and its count is
    // still expected to be checked: 3 entries claimed, 1 written.
    last.attributeCount = 1;
    last.attributes.Raw(Attr(lastExceptions, U2s({3, 4}), 4).bytes);
    add("an Exceptions count past the end of the file", last.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  {
    ClassFixture f = Base();
    const uint16_t inner = f.pool.Utf8("InnerClasses");
    f.attributeCount = 1;
    // Two entries claimed, and one of four numbers written.
    f.attributes.Raw(Attr(inner, U2s({2, 2, 4, 1, 9})).bytes);
    add("an InnerClasses count past the end of the file", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }

  // Code: everything inside it must lie inside its own attribute_length,
  // even where the file goes on behind it.
  {
    // A method whose Code is followed by another attribute, so the file
    // goes on behind the Code; the pool ends with "LineNumberTable".
    auto code = [](const ByteWriter& body, int64_t length, const ByteWriter& behind) {
      ClassFixture f = Base();
      const uint16_t name = f.pool.Utf8("Code");
      const uint16_t x = f.pool.Utf8("X");
      // Must stay the last string added: its index is worked out below as pool.next - 1.
      f.pool.Utf8("LineNumberTable");
      ByteWriter attributes;
      attributes.Raw(Attr(name, body, length).bytes).Raw(Attr(x, behind).bytes);
      f.methodCount = 1;
      f.methods.U2(1).U2(x).U2(x).U2(2).Raw(attributes.bytes);
      return f;
    };
    // Forty spare bytes in the attribute behind the Code. A read past the Code's end would find
    // data there, so only a check against attribute_length itself can report these cases as short.
    const ByteWriter filler = ByteWriter().Raw(std::vector<uint8_t>(40, 0));
    add("a Code within its length", bytesOf(code(CodeBody(kReturn, U2s({0, 0})), -1, filler)),
        kParseOk, S_OK, "a/B");
    ByteWriter longCode;
    // Claims 20 bytes of code where the body has one; the other 19 would come out of the next
    // attribute.
    longCode.U2(1).U2(1).U4(20).Raw(kReturn);
    add("a Code's code_length past its attribute_length", bytesOf(code(longCode, -1, filler)),
        kParseShort, E_FAIL, nullptr);
    // One handler takes 8 bytes; 6 are there before the Code ends.
    add("a Code's handler count past its attribute_length",
        bytesOf(code(CodeBody(kReturn, U2s({1, 0, 1, 0})), -1, filler)), kParseShort, E_FAIL,
        nullptr);
    add("a Code's nested count past its attribute_length",
        bytesOf(code(CodeBody(kReturn, U2s({0, 1})), -1, filler)), kParseShort, E_FAIL, nullptr);
    ByteWriter nested = U2s({0, 1});
    // The header is whole and ends exactly where the Code ends, so none of the 8 bytes it claims
    // belong to the Code. Name index 1 is "a/B", no attribute the format knows.
    nested.Raw(Attr(1, ByteWriter(), 8).bytes);
    add("a nested attribute_length past the Code's end",
        bytesOf(code(CodeBody(kReturn, nested), -1, filler)), kParseShort, E_FAIL, nullptr);
    {
      // Builds a class just to learn the index of "LineNumberTable". Each call fills its pool in
      // the same order, so the index holds for the class built next.
      const uint16_t lines = code(ByteWriter(), -1, filler).pool.next - 1;
      ByteWriter table = U2s({0, 1});
      // The nested length of 2 covers the count of 3 alone. One entry, (0, 1), still lies inside
      // the Code; the other two would reach into the attribute behind it.
      table.Raw(Attr(lines, U2s({3, 0, 1}), 2).bytes);
      add("a nested LineNumberTable count past the Code's end",
          bytesOf(code(CodeBody(kReturn, table), -1, filler)), kParseShort, E_FAIL, nullptr);
    }
    add("a Code attribute_length of 0xFFFFFFFF",
        bytesOf(code(CodeBody(kReturn, U2s({0, 0})), 0xFFFFFFFF, filler)), kParseShort, E_FAIL,
        nullptr);
    // Added to a position in 32 bits, this length wraps to one less than the position, so a bounds
    // check done that way would pass.
    ByteWriter hugeCode;
    hugeCode.U2(1).U2(1).U4(0xFFFFFFFF).Raw(kReturn);
    add("a code_length of 0xFFFFFFFF", bytesOf(code(hugeCode, -1, filler)), kParseShort, E_FAIL,
        nullptr);
    ByteWriter hugeNested = U2s({0, 1});
    hugeNested.Raw(Attr(1, ByteWriter(), 0xFFFFFFFF).bytes);
    add("a nested attribute_length of 0xFFFFFFFF",
        bytesOf(code(CodeBody(kReturn, hugeNested), -1, filler)), kParseShort, E_FAIL, nullptr);
  }

  // Lengths near 2^32 outside Code.
  for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFFAu, 0xFFFFFFF9u, 0x80000000u}) {
    // With the six-byte attribute header added in 32 bits, 0xFFFFFFFA wraps to exactly 0 and
    // 0xFFFFFFF9 is the largest length that does not wrap. 0x80000000 is the first that turns
    // negative as a signed number.
    ClassFixture f = Base();
    const uint16_t x = f.pool.Utf8("X");
    f.attributeCount = 1;
    f.attributes.Raw(Attr(x, ByteWriter().U4(0), length).bytes);
    char name[64];
    std::snprintf(name, sizeof name, "a class attribute_length of 0x%08X", length);
    add(name, f.Bytes(), kParseShort, E_FAIL, nullptr);
  }
  {
    ClassFixture f = WithMethod(Attr(1, ByteWriter().U1(0), 0xFFFFFFFE));
    add("a method attribute_length of 0xFFFFFFFE", f.Bytes(), kParseShort, E_FAIL, nullptr);
  }

  // Indexes that lead nowhere: the file parses, but it has no valid name.
  {
    ClassFixture f = Base();
    // One fixture serves four cases; its bytes are produced anew after each change of this_class.
    f.this_class = 0;
    add("this_class 0", f.Bytes(), kParseOk, E_FAIL, nullptr);
    // Slots run from 1 to next - 1, so this is the first index outside the pool.
    f.this_class = f.pool.next;
    add("this_class equal to constant_pool_count", f.Bytes(), kParseOk, E_FAIL, nullptr);
    f.this_class = 0xFFFF;
    add("this_class 0xFFFF", f.Bytes(), kParseOk, E_FAIL, nullptr);
    // Slot 1 holds the right text, "a/B", but this_class must name a Class entry, not the string
    // itself.
    f.this_class = 1;
    add("this_class names a Utf8", f.Bytes(), kParseOk, E_FAIL, nullptr);
  }
  {
    ClassFixture f = Base();
    // A Long takes two slots and only the first can be referred to.
    f.this_class = static_cast<uint16_t>(f.pool.Long(7) + 1);
    add("this_class names the second slot of a Long", f.Bytes(), kParseOk, E_FAIL, nullptr);
  }
  {
    ClassFixture f = Base();
    // The text is one step further on, behind the String; a class name has to be a Utf8 directly.
    f.this_class = f.pool.ClassAt(f.pool.String("a/B"));
    add("the class's name_index names a String", f.Bytes(), kParseOk, E_FAIL, nullptr);
  }
  for (uint16_t nameIndex : {0, 0xFFFF}) {
    ClassFixture f = Base();
    f.this_class = f.pool.ClassAt(nameIndex);
    add("the class's name_index is " + std::to_string(nameIndex), f.Bytes(), kParseOk, E_FAIL,
        nullptr);
  }
  {
    ClassFixture f = Base();
    // Read before the entry is added, next is the slot the new Class is about to get, so the entry
    // refers to itself. Following it without looking at the tag would never reach a string.
    f.this_class = f.pool.ClassAt(f.pool.next);
    add("the class's name_index names the class entry itself", f.Bytes(), kParseOk, E_FAIL,
        nullptr);
  }
  {
    ClassFixture f;
    f.poolCount = 0;
    f.this_class = 1;
    add("constant_pool_count 0", f.Bytes(), kParseOk, E_FAIL, nullptr);
  }
  {
    ClassFixture f;
    // The count is one more than the last slot, so 1 means an empty pool and index 1 is already
    // outside it.
    f.this_class = 1;
    add("constant_pool_count 1", f.Bytes(), kParseOk, E_FAIL, nullptr);
  }
  // Index 0 is no entry, 2 is a Class, and 0x7FFF lies beyond the pool.
  for (uint16_t nameIndex : {0, 2, 0x7FFF}) {
    // An attribute whose name is no Utf8 is kept as uninterpreted bytes.
    ClassFixture f = Base();
    f.attributeCount = 1;
    f.attributes.Raw(Attr(nameIndex, ByteWriter().U2(1)).bytes);
    add("a class attribute's name_index is " + std::to_string(nameIndex), f.Bytes(), kParseOk, S_OK,
        "a/B");
  }
  {
    // An unknown tag leaves it and every later slot empty, and the class is
    // read on from that byte.
    ClassFixture f = Base();
    f.poolCount = f.pool.next + 2;
    // From the tag on, these bytes read as a complete header: access_flags 0x0D00, this_class 2,
    // super_class 4 and four zero counts. The fixture's real header is then left over behind the
    // class, which is expected to be accepted.
    f.pool.Raw({13, 0x00, 0x00, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0});
    add("an unknown tag 13 in the pool", f.Bytes(), kParseOk, S_OK, "a/B");
    ClassFixture g = Base();
    g.poolCount = g.pool.next + 1;
    // Unlike above, the extra byte shifts the real header by one: super_class 00 04 and the zero
    // after it give an interfaces_count of 0x0400, and 1024 interfaces are not there.
    g.pool.Raw({2});
    add("an unknown tag 2 in the pool, the header read from it", g.Bytes(), kParseShort, E_FAIL,
        nullptr);
  }
  {
    ClassFixture f = Base();
    // The entries differ in size: behind the tag come 3, 2, 4, 4, 2 and 2 bytes. A wrong size for
    // one of them would put the reader out of step before this_class, and the name would be lost.
    f.pool.Raw({kConstantMethodHandle, 5, 0, 2});
    f.pool.Raw({kConstantMethodType, 0, 1});
    f.pool.Raw({kConstantDynamic, 0, 0, 0, 2});
    f.pool.Raw({kConstantInvokeDynamic, 0, 0, 0, 2});
    f.pool.Raw({kConstantModule, 0, 1});
    f.pool.Raw({kConstantPackage, 0, 1});
    add("constants of tags 15 to 20", f.Bytes(), kParseOk, S_OK, "a/B");
    ClassFixture cut = Base();
    cut.pool.Raw({kConstantMethodHandle, 5, 0});
    cut.poolCount = cut.pool.next;
    std::vector<uint8_t> bytes = cut.Bytes();
    // The fixture writes the rest of the class behind the pool, so it is cut off here: 10 bytes of
    // magic, versions and count, then the pool, whose last entry lacks one byte.
    bytes.resize(10 + cut.pool.bytes.size());
    add("a MethodHandle cut short by the end of the file", bytes, kParseShort, E_FAIL, nullptr);
  }
  {
    // The Long's second slot makes the pool one slot longer than its count.
    ClassFixture f = Base();
    f.pool.Long(-1);
    // Base ends at slot 4, so the Long takes 5 and 6. A count of 6 makes 5 the last slot and
    // leaves the second half outside.
    f.poolCount = f.pool.next - 1;
    add("a Long in the last slot of the pool", f.Bytes(), kParseOk, S_OK, "a/B");
  }

  // The name's own bytes.
  add("a zero byte inside the name", NamedBytes(std::string("a\0b", 3)).Bytes(), kParseOk, E_FAIL,
      "a");
  // What was decoded before the broken sequence is still expected in the buffer, along with
  // E_FAIL.
  add("the name ends inside a two-byte sequence", NamedBytes("ab\xC3").Bytes(), kParseOk, E_FAIL,
      "ab");
  add("the name ends inside a three-byte sequence", NamedBytes("a\xE2\x82").Bytes(), kParseOk,
      E_FAIL, "a");
  // The lead byte C3 gives 3 << 6 and the zero adds nothing, which makes 0xC0. Only a zero in
  // first position ends the name.
  add("a zero continuation byte is not a terminator", NamedBytes(std::string("\xC3\0", 2)).Bytes(),
      kParseOk, S_OK, "\\u00c0");
  add("the encoded zero C0 80", NamedBytes("\xC0\x80").Bytes(), kParseOk, S_OK, "\\u0000");
  // 80 is taken as the lead of a two-byte sequence: its low five bits are 0 and the low six bits
  // of 41 are 1.
  add("a continuation byte as first byte", NamedBytes("\x80\x41").Bytes(), kParseOk, S_OK,
      "\\u0001");
  add("the first byte FF", NamedBytes("\xFF\xBF\xBF").Bytes(), kParseOk, S_OK, "\\uffff");
  // Class files store such a character as a surrogate pair, three bytes for each half: ED A0 BD is
  // D83D and ED B8 80 is DE00. Each half gets its own escape.
  add("a supplementary character as two sequences", NamedBytes("\xED\xA0\xBD\xED\xB8\x80").Bytes(),
      kParseOk, S_OK, "\\ud83d\\ude00");
  add("an empty name", NamedBytes("").Bytes(), kParseOk, S_OK, "");
  add("every escape", NamedBytes("\b\t\n\f\r\"'\\\x7F\x01").Bytes(), kParseOk, S_OK,
      "\\b\\t\\n\\f\\r\\\"\\'\\\\\\u007f\\u0001");
  // The limit with a size of 11 is 9 characters. This name just fits, and the next, with 10, keeps
  // its first 9 and gives E_OUTOFMEMORY.
  add("a name of n - 2 characters", NamedBytes("abcdefghi").Bytes(), kParseOk, S_OK, "abcdefghi",
      11);
  add("a name of n - 1 characters", NamedBytes("abcdefghij").Bytes(), kParseOk, E_OUTOFMEMORY,
      "abcdefghi", 11);
  // Eight characters and the two of the escape make 10. The escape is dropped whole, not cut after
  // its backslash.
  add("an escape that does not fit at the end", NamedBytes("abcdefgh\t").Bytes(), kParseOk,
      E_OUTOFMEMORY, "abcdefgh", 11);
  add("too long, with a zero byte after the room ran out",
      NamedBytes(std::string("abcdefghijk\0", 12)).Bytes(), kParseOk, E_OUTOFMEMORY, "abcdefghi",
      11);
  // Whichever comes first decides: here the zero byte is met while there is room, so the result is
  // E_FAIL, while in the case above the room ran out first.
  add("too long, with a zero byte before the room ran out",
      NamedBytes(std::string("abc\0defghijk", 12)).Bytes(), kParseOk, E_FAIL, "abc", 11);

  // Files that once cost memory or stack out of proportion to their size
  // (tests/resource_bound_test.cpp runs them at full size). Tables of
  // attribute_length 2 whose counts reach into the entries behind them:
  // each would decode the same entries again.
  add("200 LineNumberTables sharing 2000 entries behind them", AmplifiedTables(false, 200, 2000),
      kParseShort, E_FAIL, nullptr);
  // Without a check on the length, 2000 stored entries would turn into 200 x 2000 = 400,000
  // decoded ones.
  add("200 LocalVariableTables sharing 2000 entries behind them", AmplifiedTables(true, 200, 2000),
      kParseShort, E_FAIL, nullptr);
  // Code in Code 300 deep: the model keeps the nested ones as bytes.
  add("Code nested 300 deep", NestedCode(300), kParseOk, S_OK, "a/B");
  return cases;
}

std::string RichClass::StructureAt(size_t offset) const {
  std::string label = "?";
  // Relies on `starts` being in ascending order: the last start at or before the offset wins.
  // Where two share an offset, as an empty body and the structure behind it do, the later one is
  // named. An offset before the first start gives "?".
  for (const auto& start : starts)
    if (start.first <= offset) label = start.second;
  return label;
}

// Builds a class with many kinds of constants and attributes and notes where each part begins, so
// that an offset can be turned back into a name. The pool is filled first, because the count
// stands before the entries and the rest refers to their indexes; the file is then written from
// front to back.
RichClass MakeRichClass() {
  RichClass rich;
  PoolWriter pool;
  // Offsets here count from the pool's first byte; they become file offsets once the pool's place
  // is known.
  std::vector<std::pair<size_t, std::string>> entries;
  auto entry = [&](const std::string& what, auto add) {
    // Noted before add() runs, since adding the constant moves both the size and the next slot.
    entries.emplace_back(pool.bytes.size(), "pool entry " + std::to_string(pool.next) + " " + what);
    return add();
  };
  auto utf8 = [&](const std::string& text) {
    return entry("Utf8", [&] { return pool.Utf8(text); });
  };
  auto raw = [&](const std::string& what, const std::vector<uint8_t>& bytes) {
    return entry(what, [&] { return pool.Raw(bytes); });
  };
  const uint16_t thisName = utf8("a/Rich");
  const uint16_t thisClass = entry("Class", [&] { return pool.ClassAt(thisName); });
  const uint16_t objectName = utf8("java/lang/Object");
  const uint16_t object = entry("Class", [&] { return pool.ClassAt(objectName); });
  const uint16_t runnableName = utf8("java/lang/Runnable");
  const uint16_t runnable = entry("Class", [&] { return pool.ClassAt(runnableName); });
  const uint16_t serialName = utf8("java/io/Serializable");
  const uint16_t serial = entry("Class", [&] { return pool.ClassAt(serialName); });
  const uint16_t integer = entry("Integer", [&] { return pool.Integer(42); });
  entry("Float", [&] { return pool.Float(1.5f); });
  entry("Long", [&] { return pool.Long(int64_t{1} << 40); });
  entry("Double", [&] { return pool.Double(2.5); });
  const uint16_t text = utf8("text");
  // The entries written as raw bytes have a fixed zero as the high byte of each index, so what
  // they refer to must stay below slot 256. Constants added ahead of them count toward that.
  raw("String", {kConstantString, 0, static_cast<uint8_t>(text)});
  const uint16_t run = utf8("run");
  const uint16_t voidType = utf8("()V");
  const uint16_t nat = entry("NameAndType", [&] { return pool.IndexPair(12, run, voidType); });
  entry("Fieldref", [&] { return pool.IndexPair(kConstantFieldref, thisClass, nat); });
  const uint16_t method = entry("Methodref", [&] { return pool.IndexPair(10, object, nat); });
  entry("InterfaceMethodref", [&] { return pool.IndexPair(11, runnable, nat); });
  raw("MethodHandle", {kConstantMethodHandle, 5, 0, static_cast<uint8_t>(method)});
  raw("MethodType", {kConstantMethodType, 0, static_cast<uint8_t>(voidType)});
  raw("Dynamic", {kConstantDynamic, 0, 0, 0, static_cast<uint8_t>(nat)});
  raw("InvokeDynamic", {kConstantInvokeDynamic, 0, 0, 0, static_cast<uint8_t>(nat)});
  const uint16_t moduleName = utf8("mod");
  raw("Module", {kConstantModule, 0, static_cast<uint8_t>(moduleName)});
  const uint16_t packageName = utf8("a");
  raw("Package", {kConstantPackage, 0, static_cast<uint8_t>(packageName)});
  // A two-byte sequence, the only string here that is not plain ASCII. Nothing refers to it, so
  // its index is not kept.
  utf8("\xC3\xA9");
  const uint16_t constantValue = utf8("ConstantValue");
  const uint16_t synthetic = utf8("Synthetic");
  const uint16_t signature = utf8("Signature");
  const uint16_t code = utf8("Code");
  const uint16_t lines = utf8("LineNumberTable");
  const uint16_t locals = utf8("LocalVariableTable");
  const uint16_t stackMap = utf8("StackMapTable");
  const uint16_t exceptions = utf8("Exceptions");
  const uint16_t sourceFile = utf8("SourceFile");
  const uint16_t innerClasses = utf8("InnerClasses");
  const uint16_t deprecated = utf8("Deprecated");
  const uint16_t debug = utf8("SourceDebugExtension");
  const uint16_t source = utf8("Rich.java");
  const uint16_t fieldName = utf8("x");
  const uint16_t intType = utf8("I");

  ByteWriter w;
  // Takes the current size as the start, so it has to be called before the part is written.
  auto mark = [&](const std::string& label) { rich.starts.emplace_back(w.size(), label); };
  auto attribute = [&](const std::string& label, uint16_t name, const ByteWriter& body) {
    // Header and body get separate labels; for an empty body, the body's label falls on the same
    // offset as whatever comes next.
    mark(label + " header");
    w.U2(name).U4(static_cast<uint32_t>(body.size()));
    mark(label + " body");
    w.Raw(body.bytes);
  };
  mark("magic");
  w.U4(0xCAFEBABE);
  mark("minor_version");
  w.U2(0);
  mark("major_version");
  w.U2(61);
  mark("constant_pool_count");
  w.U2(pool.next);
  // The count has just been written, so the current size is the file offset of the first entry.
  for (const auto& e : entries) rich.starts.emplace_back(w.size() + e.first, e.second);
  w.Raw(pool.bytes.bytes);
  mark("access_flags");
  w.U2(0x0021);
  mark("this_class");
  w.U2(thisClass);
  mark("super_class");
  w.U2(object);
  mark("interfaces_count");
  w.U2(2);
  mark("interfaces");
  w.U2(runnable).U2(serial);

  mark("fields_count");
  w.U2(1);
  mark("field 0");
  // The 3 must match the attribute() calls that follow. The flags are public, static and final, as
  // a ConstantValue applies to a static field.
  w.U2(0x0019).U2(fieldName).U2(intType).U2(3);
  attribute("field ConstantValue", constantValue, U2s({integer}));
  attribute("field Synthetic", synthetic, ByteWriter());
  attribute("field Signature", signature, U2s({intType}));

  mark("methods_count");
  w.U2(1);
  mark("method 0");
  // Two attributes: the Code written by hand below, so that its inner parts get labels of their
  // own, and Exceptions.
  w.U2(0x0001).U2(run).U2(voidType).U2(2);
  mark("method Code header");
  ByteWriter nested;
  nested.U2(3).Raw(Attr(lines, U2s({2, 0, 10, 4, 11})).bytes);
  nested.Raw(Attr(locals, U2s({1, 0, 5, fieldName, intType, 0})).bytes);
  nested.Raw(Attr(stackMap, ByteWriter().U1(0).U1(1).U1(2)).bytes);
  // aload_0, invokespecial and return, five bytes. The method index is again written with a zero
  // high byte.
  const std::vector<uint8_t> bytecode = {0x2A, 0xB7, 0x00, static_cast<uint8_t>(method), 0xB1};
  // 8 bytes of max_stack, max_locals and code_length, 5 of bytecode, 2 of handler count, 8 for one
  // handler, and 45 of nested attributes with their count: 68. Any change to the Code has to be
  // carried into this sum.
  const uint32_t codeLength = static_cast<uint32_t>(8 + bytecode.size() + 2 + 8 + nested.size());
  w.U2(code).U4(codeLength);
  mark("Code max_stack, max_locals, code_length");
  w.U2(2).U2(1).U4(static_cast<uint32_t>(bytecode.size()));
  mark("Code bytecode");
  w.Raw(bytecode);
  mark("Code exception_table");
  // One handler for offsets 0 up to but not including 4, which lands on the return at 4.
  w.U2(1).U2(0).U2(4).U2(4).U2(object);
  mark("Code attributes_count");
  w.U2(3);
  // Steps back over the count just written, so this is the file offset that corresponds to byte 0
  // of `nested`.
  const size_t nestedStart = w.size() - 2;
  const char* nestedLabels[] = {"Code LineNumberTable", "Code LocalVariableTable",
                                "Code StackMapTable"};
  {
    // Offsets of the three nested attributes inside `nested` (behind its count).
    size_t at = nestedStart + 2;
    for (int i = 0; i < 3; ++i) {
      rich.starts.emplace_back(at, nestedLabels[i]);
      int status = kParseOk;
      // Reads only the six-byte header: the name index is passed over and the length gives the
      // step to the next attribute. Within `nested` the three start at 2, 18 and 36.
      ByteCursor c(nested.bytes.data() + (at - nestedStart), 6, &status);
      c.ReadU2();
      at += 6 + c.ReadU4();
    }
  }
  // Leaves out the first two bytes, the count, which is already in the file.
  w.Raw(std::vector<uint8_t>(nested.bytes.begin() + 2, nested.bytes.end()));
  attribute("method Exceptions", exceptions, U2s({2, runnable, serial}));

  mark("attributes_count");
  // Must match the four class attributes written below.
  w.U2(4);
  attribute("class SourceFile", sourceFile, U2s({source}));
  attribute("class InnerClasses", innerClasses, U2s({1, thisClass, object, thisName, 0x0009}));
  attribute("class Deprecated", deprecated, ByteWriter());
  attribute("class SourceDebugExtension", debug, ByteWriter().Text("dbg"));
  rich.bytes = w.bytes;
  // StructureAt needs ascending offsets. The sort is stable so that labels on one offset keep the
  // order they were noted in: "field Synthetic body" is empty and starts where "field Signature
  // header" does, and the latter has to stay behind it to be the one reported.
  std::stable_sort(rich.starts.begin(), rich.starts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return rich;
}
