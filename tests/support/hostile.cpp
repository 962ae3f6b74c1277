// SPDX-License-Identifier: Apache-2.0
#include "hostile.h"

#include "fixture.h"
#include "zip_builder.h"

// Builds class files and nested archives in which a few input bytes stand for much more work or
// output. The class generators fill a ClassFixture, often pointing many small records at one pool
// entry, and serialise it with Bytes. The archive generators start from JarOfClasses and feed the
// finished bytes of one level into the ZipBuilder of the next, so they work from the innermost
// archive outwards. The output depends on the parameters alone, so a failing case can be repeated.
std::vector<uint8_t> AmplifiedTables(bool localVariables, uint32_t attributes, uint16_t count) {
  ClassFixture f = ClassFixture::Named("a/B");
  const uint16_t name = f.pool.Utf8(localVariables ? "LocalVariableTable" : "LineNumberTable");
  f.attributeCount = static_cast<uint16_t>(attributes);
  for (uint32_t i = 0; i < attributes; ++i) f.attributes.U2(name).U4(2).U2(count);
  const uint32_t width = localVariables ? 10 : 4;
  // The rows are zero bytes behind the last attribute, outside every declared length. With 1,000
  // attributes and a count of 10,000, line numbers take 8,000 bytes of attributes and 40,000 bytes
  // of rows.
  f.attributes.bytes.resize(f.attributes.size() + size_t{count} * width, 0);
  return f.Bytes();
}

std::vector<uint8_t> NestedCode(uint32_t levels) {
  ClassFixture f = ClassFixture::Named("a/B");
  const uint16_t code = f.pool.Utf8("Code");
  const uint16_t name = f.pool.Utf8("m");
  const uint16_t type = f.pool.Utf8("()V");
  f.methodCount = 1;
  f.methods.U2(0x0001).U2(name).U2(type).U2(1);
  // From the outermost level in, each the header of a Code whose body holds
  // max_stack, max_locals, no code, no handlers, and the next level as its
  // one nested attribute; a level's body is 12 bytes and the levels inside.
  for (uint32_t i = 0; i < levels; ++i) {
    // Lengths are written before the contents exist, so they are computed: 18 is a 6-byte
    // attribute header plus a 12-byte body. Three levels declare 48, 30 and 12. The method above
    // announces one attribute, so levels has to be at least 1.
    const uint32_t inside = levels - 1 - i;
    f.methods.U2(code).U4(12 + 18 * inside);
    f.methods.U2(0).U2(0).U4(0).U2(0).U2(inside ? 1 : 0);
  }
  std::vector<uint8_t> bytes = f.Bytes();
  bytes.push_back(0);
  return bytes;
}

std::vector<uint8_t> DenseClass(uint32_t size) {
  ClassFixture f = ClassFixture::Named("a/B");
  const uint16_t x = f.pool.Utf8("X");
  const uint16_t type = f.pool.Utf8("()V");
  // Class entries naming distinct indices: each is a constant of its own.
  while (f.pool.next < 0xFFFF && f.pool.bytes.size() + 16 < size)
    f.pool.ClassAt(static_cast<uint16_t>(f.pool.next));
  // Serialising once gives the exact size of header, pool and empty sections. The method count is
  // still 0 here, but it is two bytes wide whatever its value, so setting it later does not shift
  // the sum.
  uint32_t used = static_cast<uint32_t>(f.Bytes().size());
  uint16_t methods = 0;
  while (used + 8 + 6 <= size && methods < 0xFFFF) {
    // A method header takes 8 bytes and an empty attribute 6. With 1,000 bytes left, room is 165,
    // the method takes 998, and the remaining 2 bytes end the loop. The loop condition guarantees
    // room for at least one attribute.
    const uint32_t room = (size - used - 8) / 6;
    const uint16_t attributes = static_cast<uint16_t>(room < 0xFFFF ? room : 0xFFFF);
    f.methods.U2(0x0001).U2(x).U2(type).U2(attributes);
    for (uint16_t i = 0; i < attributes; ++i) f.methods.U2(x).U4(0);
    used += 8 + 6u * attributes;
    ++methods;
  }
  f.methodCount = methods;
  return f.Bytes();
}

std::vector<uint8_t> RepeatedReferences(uint16_t references, uint16_t textLength) {
  ClassFixture f = ClassFixture::Named("a/B");
  const std::string text(textLength, '\x01');
  // Utf8 does not look for an equal entry, so this call and the next each store their own copy of
  // the text.
  const uint16_t named = f.pool.Class(text);
  const uint16_t string = f.pool.String(text);
  const uint16_t code = f.pool.Utf8("Code");
  const uint16_t name = f.pool.Utf8("m");
  const uint16_t type = f.pool.Utf8("()V");
  f.interfaceCount = references;
  for (uint32_t i = 0; i < references; ++i) f.interfaces.U2(named);
  ByteWriter instructions;
  for (uint32_t i = 0; i < references; ++i) instructions.U1(0x13).U2(string);  // ldc_w
  instructions.U1(0xB1);                                                       // return
  ByteWriter body;
  // The body is built apart because its length has to precede it: 1,000 references give 3,001
  // bytes of instructions and a body of 3,013.
  body.U2(1).U2(0).U4(static_cast<uint32_t>(instructions.size())).Raw(instructions.bytes);
  body.U2(0).U2(0);
  f.methodCount = 1;
  f.methods.U2(0x0009).U2(name).U2(type).U2(1).U2(code).U4(static_cast<uint32_t>(body.size()));
  f.methods.Raw(body.bytes);
  return f.Bytes();
}

std::vector<uint8_t> RepeatedAnnotationValues(uint16_t values, uint16_t textLength) {
  ClassFixture f = ClassFixture::Named("a/B");
  const uint16_t string = f.pool.Utf8(std::string(textLength, '\x01'));
  const uint16_t attribute = f.pool.Utf8("RuntimeVisibleAnnotations");
  const uint16_t type = f.pool.Utf8("La/A;");
  const uint16_t element = f.pool.Utf8("value");
  ByteWriter body;
  body.U2(1).U2(type).U2(1).U2(element).U1('[').U2(values);
  // A string value in an annotation names a Utf8 entry directly, not a String constant. Each one
  // costs 3 bytes, so 1,000 values make a body of 3,011.
  for (uint32_t i = 0; i < values; ++i) body.U1('s').U2(string);
  f.attributeCount = 1;
  f.attributes.U2(attribute).U4(static_cast<uint32_t>(body.size())).Raw(body.bytes);
  return f.Bytes();
}

namespace {

// A class of about `size` bytes whose texts are words, as real classes'
// are, so that it deflates about as well as they do.
std::vector<uint8_t> WordyClass(const std::string& name, uint32_t size, uint32_t seed) {
  static const char* const kWords[] = {"get",   "set",    "value", "List",   "Map",  "index",
                                       "build", "String", "to",    "handle", "next", "Object"};
  ClassFixture f = ClassFixture::Named(name);
  uint32_t state = seed * 2654435761u + 1;
  // The longest text is four six-letter words and three digits, 30 bytes with its entry header, so
  // a margin of 64 keeps the pool below size. A size of 60 adds no text at all.
  while (f.pool.bytes.size() + 64 < size && f.pool.next < 0xFF00) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
      state = state * 1103515245u + 12345u;
      // The word comes from the upper bits because the low bits of such a generator repeat after
      // short periods.
      text += kWords[(state >> 16) % 12];
    }
    text += std::to_string(state % 1000);
    f.pool.Utf8(text);
  }
  return f.Bytes();
}

}  // namespace

std::vector<uint8_t> JarOfClasses(uint32_t classes, uint32_t classBytes) {
  ZipBuilder zip;
  for (uint32_t i = 0; i < classes; ++i) {
    const std::string name = "a/C" + std::to_string(i);
    zip.Add(name + ".class", WordyClass(name, classBytes, i), ZipBuilder::kDeflated);
  }
  return zip.Finish();
}

std::vector<uint8_t> FanOutJar(uint32_t levels, uint32_t fanOut, bool shared) {
  // With levels at 0 this one-class jar is the result. Each round multiplies the innermost jars by
  // fanOut: 3 levels of 10 reach 1,000.
  std::vector<uint8_t> level = JarOfClasses(1);
  for (uint32_t k = 0; k < levels; ++k) {
    ZipBuilder zip;
    if (shared) {
      const size_t first = zip.Add("n0.jar", level);
      for (uint32_t i = 1; i < fanOut; ++i) zip.Alias("n" + std::to_string(i) + ".jar", first);
    } else {
      for (uint32_t i = 0; i < fanOut; ++i)
        zip.Add("n" + std::to_string(i) + ".jar", level, ZipBuilder::kDeflated);
    }
    level = zip.Finish();
  }
  return level;
}

std::vector<uint8_t> LongNamedNesting(uint32_t levels, uint32_t nameLength, uint32_t classes) {
  std::vector<uint8_t> level = JarOfClasses(classes);
  for (uint32_t k = 0; k < levels; ++k) {
    ZipBuilder zip;
    // nameLength includes the ".jar" suffix, so 10 gives "aaaaaa.jar" at the innermost round, and
    // 4 or less leaves just ".jar". The letter changes with each level and starts over after 26.
    std::string name(nameLength > 4 ? nameLength - 4 : 0, static_cast<char>('a' + k % 26));
    zip.Add(name + ".jar", level, ZipBuilder::kDeflated);
    level = zip.Finish();
  }
  return level;
}

std::vector<uint8_t> FatJar(uint32_t jars, uint32_t jarBytes) {
  // Classes of 2 KB, which deflate to about half.
  const std::vector<uint8_t> jar = JarOfClasses(jarBytes / 1000, 2000);
  ZipBuilder zip;
  for (uint32_t i = 0; i < jars; ++i) zip.Add("BOOT-INF/lib/dep" + std::to_string(i) + ".jar", jar);
  return zip.Finish();
}
