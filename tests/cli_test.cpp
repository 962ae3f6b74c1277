// SPDX-License-Identifier: Apache-2.0
// The zobr command line, run as a user runs it: listings compared with
// checked-in expected output, the reports of check, name over directories,
// help and usage errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zobr/version.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "classfile.h"
#include "command.h"
#include "fixture.h"
#include "hostile.h"
#include "json_writer.h"
#include "strict_json.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    tool = ZobrTool();
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
  }
  void TearDown() override {
    for (const std::string& dir : dirs) RunCommand("rm -rf " + ShellQuote(dir));
  }
  // A fresh directory under the temporary directory, removed after the test.
  std::string MakeTempDir(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/zobr-cli-" +
                      std::to_string(getpid()) + "-" + name;
    RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
    dirs.push_back(dir);
    return dir;
  }
  // `env`: assignments the tool runs with ("LC_ALL=C").
  CommandResult Zobr(const std::string& args, const std::string& dir = "",
                     const std::string& env = "") {
    return RunCommand((dir.empty() ? "" : "cd " + ShellQuote(dir) + " && ") +
                      (env.empty() ? "" : env + " ") + ShellQuote(tool) + " " + args);
  }
  std::string tool;
  std::vector<std::string> dirs;
};

std::vector<uint8_t> Attr(uint16_t name, const std::vector<uint8_t>& body) {
  ByteWriter w;
  w.U2(name).U4(static_cast<uint32_t>(body.size())).Raw(body);
  return w.bytes;
}

uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }

// A class that parses but goes wrong wherever a listing can: references to
// the wrong kind of entry or past the pool, texts that are no valid
// modified UTF-8, flags no name is known for, malformed descriptors and
// code, and attributes whose bodies are not laid out as their names say.
std::vector<uint8_t> OddClass() {
  ClassFixture f;
  PoolWriter& p = f.pool;
  f.this_class = p.Class("odd/Odd");
  f.super_class = 0;
  p.Utf8("tab\there \xc3\xa9 \xe2\x82\xac \xff end\\");
  p.Float(std::nanf(""));
  p.Float(-INFINITY);
  p.Float(1e10f);
  p.Float(1e-5f);
  p.Double(0.1);
  p.Double(-0.0);
  p.Integer(INT32_MIN);
  p.Long(INT64_MIN);
  const uint16_t seven = p.Integer(7);
  const uint16_t notAClass = p.ClassAt(seven);
  // One statement per entry: the order of a call's arguments is the
  // compiler's choice, and the listing shows the pool's order.
  const uint16_t fieldType = p.Utf8("I");
  const uint16_t fieldName = p.Utf8("f");
  const uint16_t fieldNat = p.IndexPair(kConstantNameAndType, fieldName, fieldType);
  const uint16_t lostField = p.IndexPair(kConstantFieldref, 999, fieldNat);
  const uint16_t badHandle = p.Raw({kConstantMethodHandle, 0, Hi(seven), Lo(seven)});
  const uint16_t runnable = p.Class("java/lang/Runnable");
  const uint16_t initType = p.Utf8("()V");
  const uint16_t initName = p.Utf8("<init>");
  const uint16_t initNat = p.IndexPair(kConstantNameAndType, initName, initType);
  const uint16_t run = p.IndexPair(kConstantInterfaceMethodref, runnable, initNat);
  const uint16_t grid = p.Class("[[I");
  const uint16_t indy = p.IndexPair(kConstantInvokeDynamic, 0, initNat);
  p.IndexPair(kConstantDynamic, 3, fieldNat);
  p.Raw({kConstantMethodType, 0, 7});
  const uint16_t module = p.Utf8("java.base");
  p.Raw({kConstantModule, Hi(module), Lo(module)});
  p.Raw({kConstantPackage, Hi(module), Lo(module)});
  const uint16_t code = p.Utf8("Code");
  const uint16_t lines = p.Utf8("LineNumberTable");
  const uint16_t locals = p.Utf8("LocalVariableTable");

  f.interfaceCount = 2;
  f.interfaces.U2(runnable).U2(0);

  f.fieldCount = 1;
  f.fields.U2(0x8001).U2(p.Utf8("broken")).U2(p.Utf8("Lfoo")).U2(2);
  f.fields.Raw(Attr(p.Utf8("Synthetic"), {}));
  f.fields.Raw(Attr(p.Utf8("ConstantValue"), ByteWriter().U2(notAClass).bytes));

  ByteWriter ops;
  ops.U1(0x10).U1(0xff);                                           //  0: bipush -1
  ops.U1(0x11).U2(static_cast<uint16_t>(-300));                    //  2: sipush -300
  ops.U1(0x12).U1(seven);                                          //  5: ldc
  ops.U1(0xc4).U1(0x15).U2(300);                                   //  7: wide iload 300
  ops.U1(0xc4).U1(0x84).U2(300).U2(static_cast<uint16_t>(-1000));  // 11: wide iinc
  ops.U1(0x84).U1(1).U1(0xff);                                     // 17: iinc 1, -1
  ops.U1(0xa7).U2(static_cast<uint16_t>(-20));                     // 20: goto 0
  ops.U1(0xc8).U4(8);                                              // 23: goto_w 31
  ops.U1(0xbc).U1(10);                                             // 28: newarray int
  ops.U1(0xbc).U1(3);                                              // 30: newarray, no such type
  ops.U1(0xaa).U1(0).U1(0).U1(0);                                  // 32: tableswitch, padded to 36
  ops.U4(24).U4(1).U4(2).U4(40).U4(static_cast<uint32_t>(-32));
  ops.U1(0xab).U1(0).U1(0).U1(0).U4(12).U4(0);  // 56: lookupswitch, no pairs
  ops.U1(0xb9).U2(run).U1(1).U1(0);             // 68: invokeinterface
  ops.U1(0xc5).U2(grid).U1(2);                  // 73: multianewarray
  ops.U1(0xba).U2(indy).U2(0);                  // 77: invokedynamic
  ops.U1(0x12).U1(0);                           // 82: ldc #0
  ops.U1(0xca).U1(1).U1(2);                     // 84: no such opcode
  ByteWriter nested;
  nested.Raw(Attr(lines, ByteWriter().U2(2).U2(0).U2(7).U2(20).U2(8).bytes));
  nested.Raw(Attr(locals, ByteWriter().U2(1).U2(0).U2(87).U2(0).U2(p.Utf8("J")).U2(300).bytes));
  nested.Raw(Attr(p.Utf8("StackMapTable"), {0, 1, 3}));
  ByteWriter opsBody;
  opsBody.U2(5).U2(400).U4(static_cast<uint32_t>(ops.size())).Raw(ops.bytes);
  opsBody.U2(2).U2(0).U2(20).U2(23).U2(0).U2(0).U2(20).U2(28).U2(notAClass);
  opsBody.U2(3).Raw(nested.bytes);

  auto method = [&](uint16_t flags, const char* name, const char* descriptor,
                    const std::vector<uint8_t>& bytecode) {
    ByteWriter body;
    body.U2(1).U2(1).U4(static_cast<uint32_t>(bytecode.size())).Raw(bytecode).U2(0).U2(0);
    f.methods.U2(flags).U2(p.Utf8(name)).U2(p.Utf8(descriptor)).U2(1).Raw(Attr(code, body.bytes));
    ++f.methodCount;
  };
  f.methods.U2(0x0009).U2(p.Utf8("ops")).U2(p.Utf8("()V")).U2(2).Raw(Attr(code, opsBody.bytes));
  f.methods.Raw(Attr(p.Utf8("Exceptions"), ByteWriter().U2(2).U2(runnable).U2(0).bytes));
  ++f.methodCount;
  method(0x0001, "truncated", "(I)I", {0x11, 0x01});
  method(0x0001, "wideAdd", "()V", {0xc4, 0x60});
  method(0x0001, "upsideDown", "()V",
         ByteWriter().U1(0xaa).U1(0).U1(0).U1(0).U4(0).U4(5).U4(1).bytes);
  method(0x0100, "sum", "([[IJLjava/util/List;)[Ljava/lang/String;", {});

  f.attributeCount = 9;
  f.attributes.Raw(Attr(p.Utf8("SourceFile"), ByteWriter().U2(seven).bytes));
  f.attributes.Raw(Attr(p.Utf8("Synthetic"), {}));
  f.attributes.Raw(Attr(p.Utf8("InnerClasses"),
                        ByteWriter().U2(1).U2(f.this_class).U2(0).U2(0).U2(0x1010).bytes));
  f.attributes.Raw(Attr(p.Utf8("Deprecated"), {}));
  f.attributes.Raw(Attr(p.Utf8("Signature"), {0, 1, 0}));
  f.attributes.Raw(Attr(p.Utf8("NestMembers"), {0, 1, Hi(runnable), Lo(runnable), 9}));
  f.attributes.Raw(Attr(p.Utf8("BootstrapMethods"),
                        ByteWriter().U2(1).U2(badHandle).U2(2).U2(seven).U2(lostField).bytes));
  f.attributes.Raw(Attr(p.Utf8("NestHost"), ByteWriter().U2(runnable).bytes));
  f.attributes.Raw(Attr(seven, {1, 2}));
  return f.Bytes();
}

struct GoldenCase {
  const char* name;  // tests/golden/NAME.dump holds the expected listing
  const char* file;  // the class file, in tests/golden or written by `make`
  std::function<std::vector<uint8_t>()> make;
  const char* damage;  // the summary dump gives on stderr, or null for a sound class
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class DumpGolden : public Cli, public testing::WithParamInterface<GoldenCase> {};

// Run with ZOBR_UPDATE_GOLDEN=1 to write the listings instead; read every
// changed line before committing it.
TEST_P(DumpGolden, ListingMatchesTheCheckedInOne) {
  const GoldenCase& c = GetParam();
  const std::string golden = SourceDir() + "/tests/golden";
  std::string dir = golden;
  if (c.make) {
    dir = MakeTempDir(c.name);
    WriteBytes(dir + "/" + c.file, c.make());
  }
  // In the C locale, whatever the tests run in: the listings hold escapes.
  const CommandResult result = Zobr("dump -p " + ShellQuote(c.file), dir, "LC_ALL=C");
  ASSERT_EQ(result.status, c.damage ? 1 : 0) << result.err;
  EXPECT_EQ(result.err,
            c.damage ? "zobr dump: " + std::string(c.file) + ": " + c.damage + "\n" : "");
  // --lenient lists the same and leaves the exit status alone.
  const CommandResult lenient = Zobr("dump -p --lenient " + ShellQuote(c.file), dir, "LC_ALL=C");
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.out, result.out);
  const std::string expectedPath = golden + "/" + c.name + ".dump";
  if (std::getenv("ZOBR_UPDATE_GOLDEN")) {
    std::ofstream(expectedPath, std::ios::binary) << result.out;
    GTEST_SKIP() << "wrote " << expectedPath;
  }
  EXPECT_EQ(result.out, ReadText(expectedPath));
}

INSTANTIATE_TEST_SUITE_P(
    Listings, DumpGolden,
    testing::Values(GoldenCase{"Sample", "Sample.class", nullptr, nullptr},
                    GoldenCase{"SampleInner", "Sample$Inner.class", nullptr, nullptr},
                    GoldenCase{"Odd", "Odd.class", OddClass,
                               "4 invalid references, 2 undefined opcodes, 2 "
                               "truncated instructions, 2 malformed attributes"}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST_F(Cli, DumpReportsFilesItCannotListAndGoesOn) {
  const std::string dir = MakeTempDir("dump-errors");
  WriteBytes(dir + "/short.class", {0xCA, 0xFE, 0xBA, 0xBE, 0, 0});
  WriteBytes(dir + "/text.class", {'h', 'e', 'l', 'l', 'o'});
  const CommandResult result =
      Zobr("dump missing.class short.class text.class " +
               ShellQuote(SourceDir() + "/tests/golden/Sample$Inner.class"),
           dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "zobr: missing.class: No such file or directory\n"
            "zobr: short.class: the bytes end before a structure does\n"
            "zobr: text.class: not a class file (bad magic)\n");
  EXPECT_NE(result.out.find("this_class: #2"), std::string::npos) << result.out;
}

// What each selection of dump lists of the golden sample: lines that must
// be there and lines that must not; and for a selection that lists nothing,
// what it says (the exit status is then 1).
struct SelectionCase {
  const char* options;
  std::vector<const char*> present;
  std::vector<const char*> absent;
  const char* err = "";
};

// Names the case in test listings.
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.options; }

const SelectionCase kSelections[] = {
    // javap's visibility: private members only with -p, numbers kept.
    {"",
     {"  field 4: static final java.lang.String TEXT;", "  field 6: protected int[][] grid;",
      "Constant pool (count", "Attributes:"},
     {"  field 5: private", "  method 4: private"}},
    {"-p",
     {"  field 5: private volatile transient java.util.List<T> items;", "  method 4: private"},
     {}},
    {"--private", {"  method 4: private int lambda$counter$0(double);"}, {}},
    // Declarations and code only.
    {"-c",
     {"public class golden.Sample<T extends java.lang.Comparable<T>>",
      "    Code:", "          0: aload_0"},
     {"Constant pool", "LineNumberTable:", "    descriptor:", "Attributes:", "StackMapTable"}},
    {"--method run",
     {"  method 1: public void run();", "      StackMapTable: number_of_entries = 2"},
     {"Fields:", "  method 0:", "  method 2:", "Constant pool", "Attributes:"}},
    {"--method 'classify(ILjava/lang/String;)I' --method counter",
     {"  method 2: static int classify", "  method 3: java.util.function.IntSupplier counter"},
     {"  method 1:", "Fields:"}},
    {"--method 'classify()V'",
     {},
     {"  method 2:", "Methods:"},
     "zobr: Sample.class: no method 'classify()V'\n"},
    {"--method run --field nothing",
     {"  method 1: public void run();"},
     {"Fields:"},
     "zobr: Sample.class: no field 'nothing'\n"},
    // A private member is named, but not listed without -p.
    {"--field items",
     {},
     {"  field 5:"},
     "zobr: Sample.class: field 'items' is private: give -p\n"},
    {"--field items -p", {"  field 5: private volatile transient java.util.List<T> items;"}, {}},
    {"--field TEXT -p",
     {"  field 4: static final java.lang.String TEXT;"},
     {"  field 3:", "Methods:", "Constant pool"}},
    {"--no-pool", {"Methods:", "Attributes:", "  magic: 0xcafebabe"}, {"Constant pool"}},
    {"--constants", {"Constant pool (count", "   #1 = "}, {"Methods:", "Fields:", "  magic:"}},
};

class DumpSelection : public Cli, public testing::WithParamInterface<SelectionCase> {};

TEST_P(DumpSelection, ListsWhatIsAskedFor) {
  const SelectionCase& c = GetParam();
  const CommandResult result =
      Zobr(std::string("dump ") + c.options + " Sample.class", SourceDir() + "/tests/golden");
  ASSERT_EQ(result.status, *c.err ? 1 : 0) << result.err;
  EXPECT_EQ(result.err, c.err);
  for (const char* line : c.present)
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
  for (const char* line : c.absent)
    EXPECT_EQ(result.out.find(line), std::string::npos) << line << "\n" << result.out;
}

INSTANTIATE_TEST_SUITE_P(Options, DumpSelection, testing::ValuesIn(kSelections));

// A directory stands for its class files sorted by path; the listings keep
// that order on any number of threads, and equal one file's listing each.
TEST_F(Cli, DumpTakesDirectoriesInArgumentOrder) {
  const std::string golden = SourceDir() + "/tests/golden";
  const CommandResult single = Zobr("dump -p " + ShellQuote(golden + "/Sample$Inner.class"));
  for (const char* jobs : {"-j 1", "-j 3"}) {
    const CommandResult result = Zobr(std::string("dump -p ") + jobs + " " + ShellQuote(golden) +
                                      " " + ShellQuote(golden + "/Sample$Inner.class"));
    ASSERT_EQ(result.status, 0) << result.err;
    const size_t inner = result.out.find("Classfile " + golden + "/Sample$Inner.class\n");
    const size_t outer = result.out.find("Classfile " + golden + "/Sample.class\n");
    const size_t again = result.out.rfind("Classfile " + golden + "/Sample$Inner.class\n");
    ASSERT_NE(inner, std::string::npos) << result.out;
    EXPECT_LT(inner, outer);
    EXPECT_LT(outer, again);
    EXPECT_EQ(result.out.substr(again), single.out);
  }
}

// A file the model reads but cannot write back identically, with the
// structure check must name for it.
struct DifferCase {
  const char* name;
  std::function<ClassFixture()> make;
  // The offset of the first difference, from the fixture's own bytes.
  std::function<size_t(const ClassFixture&)> offset;
  const char* structure;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DifferCase& c, std::ostream* out) { *out << c.name; }

ClassFixture WithMethodCode(const std::vector<uint8_t>& extraBody, uint32_t lineCount,
                            uint32_t lineBytes) {
  ClassFixture f = ClassFixture::Named("d/Differ");
  const uint16_t code = f.pool.Utf8("Code");
  const uint16_t lines = f.pool.Utf8("LineNumberTable");
  const uint16_t run = f.pool.Utf8("run");
  const uint16_t type = f.pool.Utf8("()V");
  ByteWriter table;
  table.U2(lineCount);
  for (uint32_t i = 0; i < lineBytes / 4; ++i) table.U2(0).U2(1 + i);
  ByteWriter body;
  body.U2(0).U2(1).U4(1).U1(0xb1).U2(0).U2(1).Raw(Attr(lines, table.bytes)).Raw(extraBody);
  f.methodCount = 1;
  f.methods.U2(1).U2(run).U2(type).U2(1).Raw(Attr(code, body.bytes));
  return f;
}

// The offset at which the methods start in the fixture's bytes.
size_t MethodsStart(const ClassFixture& f) {
  return f.Bytes().size() - f.methods.size() - 2 /* attributes_count */;
}

const DifferCase kDiffers[] = {
    {"SourceFileLongerThanItsIndex",
     [] {
       ClassFixture f = ClassFixture::Named("d/Differ");
       f.attributeCount = 1;
       f.attributes.Raw(Attr(f.pool.Utf8("SourceFile"), {0, 1, 0, 0}));
       return f;
     },
     // The u4 attribute_length differs in its last byte.
     [](const ClassFixture& f) { return f.Bytes().size() - f.attributes.size() + 5; },
     "attribute 0 (SourceFile), attribute_length"},
    {"CodeWithBytesBehindItsAttributes",
     [] {
       return WithMethodCode({0xAB, 0xCD}, 1, 4);
     },
     [](const ClassFixture& f) { return MethodsStart(f) + 8 + 5; },
     "method 0 (run), attribute 0 (Code), attribute_length"},
    {"LineTableLongerThanItsCount", [] { return WithMethodCode({}, 1, 8); },
     [](const ClassFixture& f) { return MethodsStart(f) + 8 + 5; },
     "method 0 (run), attribute 0 (Code), attribute_length"},
    {"ConstantValueLongerThanItsIndex",
     [] {
       ClassFixture f = ClassFixture::Named("d/Differ");
       const uint16_t limit = f.pool.Integer(3);
       f.fieldCount = 1;
       f.fields.U2(0x19).U2(f.pool.Utf8("LIMIT")).U2(f.pool.Utf8("I")).U2(2);
       f.fields.Raw(Attr(f.pool.Utf8("Synthetic"), {}));
       f.fields.Raw(Attr(f.pool.Utf8("ConstantValue"), {Hi(limit), Lo(limit), 0}));
       return f;
     },
     [](const ClassFixture& f) {
       // Behind the fields: methods_count and attributes_count.
       const size_t fieldsStart = f.Bytes().size() - 4 - f.fields.size();
       return fieldsStart + 8 + 6 + 5;
     },
     "field 0 (LIMIT), attribute 1 (ConstantValue), attribute_length"},
    {"ExceptionsLongerThanTheirCountInTheSecondMethod",
     [] {
       ClassFixture f = ClassFixture::Named("d/Differ");
       const uint16_t type = f.pool.Utf8("()V");
       const uint16_t error = f.pool.Class("java/lang/Error");
       f.methodCount = 2;
       f.methods.U2(0x401).U2(f.pool.Utf8("one")).U2(type).U2(0);
       f.methods.U2(0x401).U2(f.pool.Utf8("two")).U2(type).U2(1);
       f.methods.Raw(Attr(f.pool.Utf8("Exceptions"), ByteWriter().U2(1).U2(error).U2(error).bytes));
       return f;
     },
     [](const ClassFixture& f) { return MethodsStart(f) + 8 + 8 + 5; },
     "method 1 (two), attribute 0 (Exceptions), attribute_length"},
    {"BytesBehindTheLastAttribute",
     [] {
       ClassFixture f = ClassFixture::Named("d/Differ");
       f.attributes.U4(0);  // counted by no count
       return f;
     },
     [](const ClassFixture& f) { return f.Bytes().size() - 4; }, "behind the last class attribute"},
};

class CheckDiffers : public Cli, public testing::WithParamInterface<DifferCase> {};

TEST_P(CheckDiffers, ReportsTheFirstDifferenceAndWhatHoldsIt) {
  const ClassFixture f = GetParam().make();
  const std::vector<uint8_t> bytes = f.Bytes();
  const std::string dir = MakeTempDir(GetParam().name);
  WriteBytes(dir + "/Differ.class", bytes);
  const CommandResult result = Zobr("check --no-progress Differ.class", dir);
  EXPECT_EQ(result.status, 1);
  const size_t offset = GetParam().offset(f);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%zx", offset);
  const std::string expected = "Differ.class: differs at offset " + std::to_string(offset) + " (" +
                               hex + ") [" + GetParam().structure + "]; read " +
                               std::to_string(bytes.size()) + " bytes, wrote ";
  EXPECT_EQ(result.out.substr(0, expected.size()), expected) << result.out;
  EXPECT_NE(result.out.find("\nchecked 1 files: 0 identical, 1 differ, 0 failed\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckDiffers, testing::ValuesIn(kDiffers),
                         [](const testing::TestParamInfo<DifferCase>& info) {
                           return info.param.name;
                         });

// Code nested 50,000 deep, with a byte behind the class: the locator walks
// the whole file to name the difference at its end, at a cost that follows
// the file's size, not its depth (it overflowed the stack once).
TEST_F(Cli, CheckLocatesPastDeeplyNestedCode) {
  const std::string dir = MakeTempDir("check-nested");
  const std::vector<uint8_t> bytes = NestedCode(50000);
  WriteBytes(dir + "/Nested.class", bytes);
  const CommandResult result = Zobr("check --no-progress Nested.class", dir);
  EXPECT_EQ(result.status, 1);
  const size_t end = bytes.size() - 1;
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%zx", end);
  EXPECT_EQ(result.out, "Nested.class: differs at offset " + std::to_string(end) + " (" + hex +
                            ") [behind the last class attribute]; read " +
                            std::to_string(bytes.size()) + " bytes, wrote " + std::to_string(end) +
                            "\nchecked 1 files: 0 identical, 1 differ, 0 failed\n");
  EXPECT_EQ(result.err, "");
}

// Files whose listings are thousands of times their size, and the hostile
// files of the model's own bound: check and dump (text and JSON) hold only
// what the file's size warrants, the bound the model keeps (64 bytes a
// byte plus 16 MiB, fuzz/targets.h) and 16 MiB for the program itself and
// the listing that dump holds (4 MiB of a class at most, and 40 bytes a
// byte of it). dump once held each class's listing whole: 175 MB at the
// peak for the first file here, 206 MB as JSON; 150 MB and 246 MB for the
// second.
TEST_F(Cli, MemoryFollowsTheFileNotTheListing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow and quarantine are no measure of the tool's memory";
#endif
  const std::string dir = MakeTempDir("listing");
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } files[] = {
      {"Long.class", RepeatedReferences(200, 20000)},              // 41 KB, lists 72 MB
      {"Annotation.class", RepeatedAnnotationValues(400, 10000)},  // 11 KB, a line of 24 MB
      {"Nested.class", NestedCode(50000)},
      {"Dense.class", DenseClass(1 << 20)},
      {"Lines.class", AmplifiedTables(false, 0xFFFF, 16000)},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"check", "--no-progress"},
      {"dump", "-p"},
      {"dump", "-p", "--format", "json"},
  };
  auto measure = [&](const std::string& operand, uint64_t size) {
    const uint64_t bound = 64 * size + (uint64_t{32} << 20);
    for (std::vector<std::string> args : commands) {
      std::string shown;
      for (const std::string& arg : args) shown += arg + " ";
      args.push_back(operand);
      const MeasuredRun run = RunMeasured(tool, dir, args);
      EXPECT_TRUE(run.status == 0 || run.status == 1) << shown << operand << ": " << run.status;
      EXPECT_LT(run.peak, bound) << shown << operand;
      std::printf("%s%s (%llu bytes): peak %.1f MB, bound %.1f MB\n", shown.c_str(),
                  operand.c_str(), static_cast<unsigned long long>(size),
                  static_cast<double>(run.peak) / 1e6, static_cast<double>(bound) / 1e6);
    }
  };
  for (const auto& file : files) {
    WriteBytes(dir + "/" + file.name, file.bytes);
    measure(file.name, file.bytes.size());
  }
  // 100 classes of 2.4 KB each listing 1 MB, each less than a worker may
  // hold of one listing, all done before the writer gets to them: the
  // listings that wait cost in proportion to the classes (dump took 110 MB
  // here against a bound of 49 MB when they could wait whole).
  const std::vector<uint8_t> small = RepeatedReferences(55, 1000);
  RunCommand("mkdir -p " + ShellQuote(dir + "/many"));
  for (int i = 0; i < 100; ++i) WriteBytes(dir + "/many/C" + std::to_string(i) + ".class", small);
  measure("many", 100 * small.size());
}

// A listing too long to hold while the ones before it wait is made again
// in its turn, written as it is made: the output is what it would be held
// whole, in the order of the operands, with the blank lines between.
TEST_F(Cli, DumpKeepsTheOrderAroundAListingMadeInItsTurn) {
  const std::string dir = MakeTempDir("long-order");
  WriteBytes(dir + "/Long.class", RepeatedReferences(20, 20000));  // lists 4.8 MB
  WriteBytes(dir + "/Annotation.class", RepeatedAnnotationValues(40, 10000));
  WriteBytes(dir + "/text.class", {'h', 'e', 'l', 'l', 'o'});
  const std::string sample = ShellQuote(SourceDir() + "/tests/golden/Sample.class");
  for (const char* format : {"text", "json"}) {
    const std::string options = std::string("dump --format ") + format + " ";
    const CommandResult alone[] = {Zobr(options + sample, dir), Zobr(options + "Long.class", dir),
                                   Zobr(options + "Annotation.class", dir)};
    const std::string gap = std::string(format) == "text" ? "\n" : "";
    ASSERT_GT(alone[1].out.size(), size_t{4} << 20);
    for (const char* jobs : {"-j 1", "-j 4"}) {
      const CommandResult all =
          Zobr(options + jobs + " " + sample + " Long.class text.class Annotation.class - " +
                   sample + " < Long.class",
               dir);
      EXPECT_EQ(all.status, 1) << format << " " << jobs;
      const std::string fromInput = alone[1].out.substr(
          alone[1].out.find(std::string(format) == "text" ? "\n" : ",\"declaration\""));
      const std::string expected = alone[0].out + gap + alone[1].out + gap + alone[2].out + gap;
      ASSERT_EQ(all.out.substr(0, expected.size()), expected) << format << " " << jobs;
      const std::string rest = all.out.substr(expected.size());
      EXPECT_EQ(rest.substr(rest.size() - alone[0].out.size() - gap.size()), gap + alone[0].out)
          << format << " " << jobs;
      EXPECT_NE(rest.find(fromInput), std::string::npos) << format << " " << jobs;
      EXPECT_EQ(all.err, "zobr: text.class: not a class file (bad magic)\n")
          << format << " " << jobs;
    }
    // Inside an archive, the entry is inflated again in its turn, outside
    // the archive's budget, which counted it once.
    if (RunCommand("command -v zip").status == 0) {
      RunCommand("cd " + ShellQuote(dir) + " && rm -f long.jar && zip -q -X long.jar Long.class");
      const CommandResult fromJar = Zobr(options + "-j 2 long.jar", dir);
      EXPECT_EQ(fromJar.status, 0) << fromJar.err;
      std::string listing = fromJar.out;
      const std::string path = "long.jar!/Long.class";
      for (size_t at = listing.find(path); at != std::string::npos; at = listing.find(path, at))
        listing.replace(at, path.size(), "Long.class");
      EXPECT_TRUE(listing == alone[1].out) << format;
    }
  }
}

TEST_F(Cli, CheckReportsFailuresInArgumentOrderAndSumsUp) {
  const std::string dir = MakeTempDir("check-mixed");
  // Tag 2 is defined by no class-file version: the model keeps its slot empty
  // and reads on from the tag byte, so the entry's bytes are laid out to
  // read as the rest of a class; the fixture's own tail is left behind.
  ClassFixture unknownTag = ClassFixture::Named("d/Tag");
  unknownTag.pool.Raw({2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  WriteBytes(dir + "/tag.class", unknownTag.Bytes());
  WriteBytes(dir + "/text.class", {'h', 'e', 'l', 'l', 'o'});
  WriteBytes(dir + "/good.class", ClassFixture::Named("d/Good").Bytes());
  const std::string sample = ShellQuote(SourceDir() + "/tests/golden/Sample.class");

  const CommandResult result = Zobr(
      "check -j 3 --no-progress tag.class missing.class " + sample + " text.class good.class", dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "tag.class: cannot write: an empty constant-pool slot where an entry belongs\n"
            "missing.class: cannot read: No such file or directory\n"
            "text.class: cannot parse: not a class file (bad magic)\n"
            "checked 5 files: 2 identical, 0 differ, 3 failed\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(Cli, CheckPassesIdenticalFilesAndListsThemWhenVerbose) {
  const std::string golden = SourceDir() + "/tests/golden";
  const CommandResult quiet = Zobr("check .", golden);
  EXPECT_EQ(quiet.status, 0) << quiet.out << quiet.err;
  EXPECT_EQ(quiet.out, "checked 2 files: 2 identical, 0 differ, 0 failed\n");
  EXPECT_EQ(quiet.err, "");  // no progress line when stderr is no terminal

  const CommandResult verbose = Zobr("check -v .", golden);
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.out,
            "./Sample$Inner.class: identical\n"
            "./Sample.class: identical\n"
            "checked 2 files: 2 identical, 0 differ, 0 failed\n");
}

// A tree of class files whose names say where they lie, so that the
// expected output follows from the paths alone.
class NameTree : public Cli {
 protected:
  void SetUp() override {
    Cli::SetUp();
    if (IsSkipped()) return;
    dir = MakeTempDir("names");
    for (const char* path : {"b/Two", "a/One", "a/deep/er/Three", "c/Four", "a/One$1", "Zero"}) {
      const std::string file = dir + "/tree/" + path + ".class";
      RunCommand("mkdir -p " + ShellQuote(file.substr(0, file.rfind('/'))));
      WriteBytes(file, ClassFixture::Named(path).Bytes());
    }
    WriteBytes(dir + "/tree/a/notes.txt", {'x'});
    WriteBytes(dir + "/tree/b/Broken.class", {0xCA, 0xFE});
    RunCommand("ln -s .. " + ShellQuote(dir + "/tree/c/loop"));
  }
  std::string dir;
};

TEST_F(NameTree, DirectoriesGiveTheirClassFilesSortedByPath) {
  const CommandResult result = Zobr("name -j 1 tree", dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Zero\na/One$1\na/One\na/deep/er/Three\nb/Two\nc/Four\n");
  EXPECT_EQ(result.err, "zobr: tree/b/Broken.class: not a class file or damaged\n");
}

TEST_F(NameTree, OutputKeepsArgumentOrderOnEveryNumberOfThreads) {
  const std::string args = "tree/c/Four.class tree/a tree/Zero.class tree/b";
  const CommandResult one = Zobr("name -j1 " + args, dir);
  EXPECT_EQ(one.out, "c/Four\na/One$1\na/One\na/deep/er/Three\nZero\nb/Two\n");
  for (const char* jobs : {"2", "3", "8", "64"}) {
    const CommandResult many = Zobr(std::string("name --jobs=") + jobs + " " + args, dir);
    EXPECT_EQ(many.out, one.out) << jobs << " jobs";
    EXPECT_EQ(many.err, one.err) << jobs << " jobs";
    EXPECT_EQ(many.status, 1);
  }
}

TEST_F(Cli, NameOfFilesThatAllWorkExitsZero) {
  const std::string golden = SourceDir() + "/tests/golden";
  const CommandResult result = Zobr("name Sample.class 'Sample$Inner.class'", golden);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "golden/Sample\ngolden/Sample$Inner\n");
  EXPECT_EQ(result.err, "");
}

// Every command refuses what is no regular file without opening it (a FIFO
// without a writer would block an open for reading; a call that blocks ends
// the test by its timeout) and a file over --max-size before reading it.
TEST_F(Cli, CommandsRefuseNonRegularAndOversizedFiles) {
  const std::string dir = MakeTempDir("refused");
  ASSERT_EQ(mkfifo((dir + "/pipe.class").c_str(), 0600), 0);
  const std::vector<uint8_t> klass = ClassFixture::Named("d/Ok").Bytes();
  WriteBytes(dir + "/ok.class", klass);
  const std::string size = std::to_string(klass.size());
  const std::string smaller = std::to_string(klass.size() - 1);
  const std::string tooBig = "larger than the limit of " + smaller + " bytes (see --max-size)";
  const struct {
    std::string args;
    int status;
    std::string out, err;
  } cases[] = {
      {"name pipe.class /dev/null ok.class", 1, "d/Ok\n",
       "zobr: pipe.class: not a regular file\nzobr: /dev/null: not a regular file\n"},
      {"dump pipe.class /dev/null", 1, "",
       "zobr: pipe.class: not a regular file\nzobr: /dev/null: not a regular file\n"},
      {"check --no-progress pipe.class /dev/null", 1,
       "pipe.class: cannot read: not a regular file\n/dev/null: cannot read: not a regular "
       "file\nchecked 2 files: 0 identical, 0 differ, 2 failed\n",
       ""},
      {"name --max-size " + size + " ok.class", 0, "d/Ok\n", ""},
      {"name --max-size " + smaller + " ok.class", 1, "", "zobr: ok.class: " + tooBig + "\n"},
      {"check --no-progress --max-size=" + smaller + " ok.class", 1,
       "ok.class: cannot read: " + tooBig + "\nchecked 1 files: 0 identical, 0 differ, 1 failed\n",
       ""},
      {"check --no-progress --max-size=1k ok.class", 0,
       "checked 1 files: 1 identical, 0 differ, 0 failed\n", ""},
      {"dump --max-size " + smaller + " ok.class", 1, "", "zobr: ok.class: " + tooBig + "\n"},
  };
  for (const auto& c : cases) {
    const CommandResult result =
        RunCommand("cd " + ShellQuote(dir) + " && timeout 20 " + ShellQuote(tool) + " " + c.args);
    EXPECT_EQ(result.status, c.status) << c.args;
    EXPECT_EQ(result.out, c.out) << c.args;
    EXPECT_EQ(result.err, c.err) << c.args;
  }
}

struct UsageCase {
  const char* args;
  const char* error;  // the first line on stderr
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.args; }

const UsageCase kUsageErrors[] = {
    {"", "usage: zobr COMMAND [OPTION]... [ARG]..."},
    {"frobnicate", "zobr: unknown command 'frobnicate'"},
    {"--frobnicate", "zobr: unknown option '--frobnicate'"},
    {"name", "zobr name: no PATH given"},
    {"name -j 0 x", "zobr name: invalid number of jobs '0'"},
    {"name -j two x", "zobr name: invalid number of jobs 'two'"},
    {"name -j", "zobr name: option '-j' needs a value"},
    {"name --jobs", "zobr name: option '--jobs' needs a value"},
    {"name -x a", "zobr name: unknown option '-x'"},
    {"dump", "zobr dump: no FILE given"},
    {"dump --verbos a", "zobr dump: unknown option '--verbos'; did you mean '--verbose'?"},
    // A word of one dash that is no cluster of known letters is named whole.
    {"dump -classpth x a", "zobr dump: unknown option '-classpth'; did you mean '-classpath'?"},
    {"dump -cx a", "zobr dump: unknown option '-cx'; did you mean '-cp'?"},
    {"dump -qqqqq a", "zobr dump: unknown option '-qqqqq'"},
    {"dump --pool-onyl a", "zobr dump: unknown option '--pool-onyl'; did you mean '--pool-only'?"},
    {"dump -sysinof a", "zobr dump: unknown option '-sysinof'; did you mean '-sysinfo'?"},
    {"check -classpath x a",
     "zobr check: unknown option '-classpath'; did you mean '-class-path'?"},
    {"dump -constants=1 a", "zobr dump: option '-constants' takes no value"},
    {"dump -sysinfo --format json a", "zobr dump: -sysinfo is shown in the text listing only"},
    {"name @no-such-argfile",
     "zobr name: cannot read argument file 'no-such-argfile': No such file or directory"},
    {"relocate @.", "zobr relocate: cannot read argument file '.': Is a directory"},
    {"dump --format xml a", "zobr dump: unknown format 'xml'"},
    {"dump -j 0 a", "zobr dump: invalid number of jobs '0'"},
    {"dump --method", "zobr dump: option '--method' needs a value"},
    {"check --verbose=yes a", "zobr check: option '--verbose' takes no value"},
    {"check -v", "zobr check: no PATH given"},
    {"help frobnicate", "zobr: unknown command 'frobnicate'"},
    {"name --max-size 0 a", "zobr name: invalid size '0'"},
    {"dump --max-size=4G a", "zobr dump: invalid size '4G'"},
    {"check --max-size 12KB a", "zobr check: invalid size '12KB'"},
    {"check --max-size 99999999999 a", "zobr check: invalid size '99999999999'"},
};

class CliUsage : public Cli, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, IsReportedOnStandardErrorWithExitStatus2) {
  const CommandResult result = Zobr(GetParam().args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(0, result.err.find('\n')), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Errors, CliUsage, testing::ValuesIn(kUsageErrors),
                         [](const testing::TestParamInfo<UsageCase>& info) {
                           std::string name = "Args_";
                           for (const char* c = info.param.args; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name + "_" + std::to_string(info.index);
                         });

// Every command reads @FILE where it stands, and each option a file holds
// means what it means on the command line, a combined cluster included.
TEST_F(Cli, ArgumentFilesStandForTheirArguments) {
  const std::string dir = MakeTempDir("argfiles");
  const std::string sample = SourceDir() + "/tests/golden/Sample.class";
  std::ofstream(dir + "/dump.args") << "# javap's brief view\n-pc '--method' \"<init>\"\n";
  std::ofstream(dir + "/name.args") << "-l \"" << sample << "\"\n";
  const struct {
    std::string args, same;
  } cases[] = {
      {"dump @dump.args " + ShellQuote(sample),
       "dump -p -c --method '<init>' " + ShellQuote(sample)},
      {"name @name.args", "name -l " + ShellQuote(sample)},
      {"check @name.args", "check -l " + ShellQuote(sample)},
  };
  for (const auto& c : cases) {
    const CommandResult file = Zobr(c.args, dir);
    const CommandResult line = Zobr(c.same, dir);
    EXPECT_EQ(file.out, line.out) << c.args;
    EXPECT_EQ(file.err, line.err) << c.args;
    EXPECT_EQ(file.status, line.status) << c.args;
  }
  EXPECT_NE(Zobr("dump @dump.args " + ShellQuote(sample), dir).out.find("Code:"),
            std::string::npos);
}

TEST_F(Cli, EveryCommandHasItsHelpBothWays) {
  for (const char* command : {"name", "dump", "check"}) {
    const CommandResult viaHelp = Zobr(std::string("help ") + command);
    const CommandResult viaOption = Zobr(std::string(command) + " --help");
    const CommandResult viaShort = Zobr(std::string(command) + " -h extra args");
    EXPECT_EQ(viaHelp.status, 0);
    EXPECT_EQ(viaHelp.out.rfind(std::string("usage: zobr ") + command + " ", 0), 0u) << viaHelp.out;
    EXPECT_EQ(viaOption.out, viaHelp.out);
    EXPECT_EQ(viaShort.out, viaHelp.out);
    EXPECT_EQ(viaOption.status, 0);
  }
  const CommandResult overview = Zobr("--help");
  EXPECT_EQ(overview.status, 0);
  for (const char* command : {"  name ", "  dump ", "  check "})
    EXPECT_NE(overview.out.find(command), std::string::npos) << command;
  EXPECT_EQ(Zobr("help").out, overview.out);
  // Scripts read the first line alone; the licence is named after it.
  const CommandResult version = Zobr("--version");
  EXPECT_EQ(version.status, 0);
  const std::string first = version.out.substr(0, version.out.find('\n'));
  EXPECT_EQ(first, "zobr " ZOBR_VERSION_STRING);
  EXPECT_NE(version.out.find("\nLicence: Apache-2.0"), std::string::npos) << version.out;
}

}  // namespace

namespace {

// Output that cannot be written is an error of every command, the help and
// the version included, also when the whole text fits one stdio buffer and
// fails only in the last flush. /dev/full takes no bytes (ENOSPC); a closed
// descriptor takes none either (EBADF).
// Control characters of a path never reach the terminal raw, on standard
// output or error: every listing and message shows them escaped as the
// listing escapes texts, and the JSON as JSON escapes. -l escapes the tab,
// newline and backslash that would make its lines ambiguous; -0, whose
// records are for programs, keeps the path as it is.
struct ControlCase {
  const char* what;
  std::string raw;    // in the file's name
  std::string shown;  // in text, as DisplayPath shows it
  std::string json;   // the JSON value of the path "DIR/<raw>.class"'s last part, or its hex
};

const ControlCase kControlCases[] = {
    {"a window title, ESC ] 0 ; ... BEL",
     "a\x1b]0;t\x07"
     "b",
     "a\\u001b]0;t\\u0007b", "a\\u001b]0;t\\u0007b"},
    {"a clipboard write, ESC ] 52", "a\x1b]52;c;eA==\x07", "a\\u001b]52;c;eA==\\u0007",
     "a\\u001b]52;c;eA==\\u0007"},
    {"a screen erase, ESC [ 2 J", "a\x1b[2J", "a\\u001b[2J", "a\\u001b[2J"},
    {"a carriage return", "a\rb", "a\\rb", "a\\rb"},
    {"C1 CSI as UTF-8",
     "a\xc2\x9b"
     "2J",
     "a\\u009b2J", "a\\u009b2J"},
    {"C1 CSI as a byte of no UTF-8",
     "a\x9b"
     "2J",
     "a\\x9b2J", ""},
    {"a tab", "a\tb", "a\\tb", "a\\tb"},
    {"a newline", "a\nb", "a\\nb", "a\\nb"},
    {"a backslash", "a\\b", "a\\\\b", "a\\\\b"},
    {"DEL",
     "a\x7f"
     "b",
     "a\\u007fb", "a\\u007fb"},
    {"UTF-8 that is no control", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    // No UTF-8 at all: an overlong '/', a surrogate, a character past
    // U+10FFFF. The JSON gives their bytes.
    {"an overlong form", "a\xe0\x80\xaf", "a\\xe0\\x80\\xaf", ""},
    {"a surrogate", "a\xed\xa0\x80", "a\\xed\\xa0\\x80", ""},
    {"past U+10FFFF", "a\xf4\x90\x80\x80", "a\\xf4\\x90\\x80\\x80", ""},
};

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += std::string{kHex[c >> 4], kHex[c & 15]};
  return out;
}

// Any C0 control other than the newline, DEL, or a C1 control in UTF-8.
bool HoldsControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f)
      return true;
  }
  return false;
}

TEST_F(Cli, ControlCharactersOfPathsAndNamesReachNoTerminal) {
  const std::string dir = MakeTempDir("control");
  const std::vector<uint8_t> sample = ReadFile(SourceDir() + "/tests/golden/Sample$Inner.class");
  for (const ControlCase& c : kControlCases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.raw + ".class", broken = c.raw + "-x.class";
    WriteBytes(dir + "/" + file, sample);
    WriteBytes(dir + "/" + broken, {'h', 'e', 'l', 'l', 'o'});
    const std::string f = ShellQuote(file), b = ShellQuote(broken);

    const CommandResult withPath = Zobr("name -l " + f + " " + b, dir);
    EXPECT_EQ(withPath.out, c.shown + ".class\tgolden/Sample$Inner\n" + c.shown + "-x.class\t\n");
    EXPECT_EQ(withPath.err, "zobr: " + c.shown + "-x.class: not a class file or damaged\n");
    const CommandResult nul = Zobr("name -l -0 " + f, dir);
    EXPECT_EQ(nul.out, file + "\tgolden/Sample$Inner" + std::string(1, '\0'));

    const CommandResult dump = Zobr("dump " + f + " " + b, dir);
    EXPECT_EQ(dump.out.substr(0, dump.out.find('\n') + 1), "Classfile " + c.shown + ".class\n");
    EXPECT_EQ(dump.err, "zobr: " + c.shown + "-x.class: not a class file (bad magic)\n");
    EXPECT_FALSE(HoldsControl(dump.out));

    for (const char* command : {"name", "dump"}) {
      const CommandResult json = Zobr(std::string(command) + " --format json " + f, dir);
      const StrictJsonResult read = ReadStrictJson(json.out, JsonWriter::kMaxDepth);
      EXPECT_EQ(read.error, "") << command << " at " << read.at << ": " << json.out;
      EXPECT_FALSE(HoldsControl(json.out)) << command;
      const std::string path =
          c.json.empty() ? "{\"bytes\":\"" + Hex(file) + "\"}" : "\"" + c.json + ".class\"";
      EXPECT_NE(json.out.find("\"path\":" + path), std::string::npos)
          << command << ": " << json.out;
    }
  }
  // A class whose own name holds them: the listing escapes it as every text.
  ClassFixture f = ClassFixture::Named("a\x1b]0;t\x07/B\xc2\x9b");
  WriteBytes(dir + "/Named.class", f.Bytes());
  const CommandResult named = Zobr("name Named.class", dir);
  EXPECT_EQ(named.out, "a\\u001b]0;t\\u0007/B\\u009b\n");
  // Where the locale takes UTF-8 as where it does not.
  for (const char* env : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    const CommandResult dump = Zobr("dump Named.class", dir, env);
    EXPECT_NE(dump.out.find("class a\\u001b]0;t\\u0007.B\\u009b\n"), std::string::npos)
        << env << ": " << dump.out;
    EXPECT_FALSE(HoldsControl(dump.out)) << env;
  }
}

// The text and JSON listings are made by one walk: whatever the selection,
// they list the same parts, find the same damage and exit alike. The pool
// here holds one Class entry that names nothing and nothing refers to.
TEST_F(Cli, DumpSelectionsAreTheSameInTextAndJson) {
  const std::string dir = MakeTempDir("selections");
  ClassFixture f = ClassFixture::Named("s/Unused");
  f.pool.ClassAt(99);
  f.methods.U2(0x0001).U2(f.pool.Utf8("run")).U2(f.pool.Utf8("()V")).U2(0);
  f.methodCount = 1;
  WriteBytes(dir + "/Unused.class", f.Bytes());
  const struct {
    const char* options;
    bool pool;  // the unused entry is listed (and damaged) only with the pool
    int status;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"",
       true,
       1,
       {"header", "constant_pool", "interfaces", "fields", "methods", "attributes"},
       {}},
      {"--no-pool", false, 0, {"header", "interfaces", "methods"}, {"constant_pool"}},
      {"--constants", true, 1, {"constant_pool"}, {"declaration", "header", "methods"}},
      {"-c",
       false,
       0,
       {"declaration", "fields", "methods"},
       {"header", "constant_pool", "interfaces"}},
      {"--method run", false, 0, {"methods"}, {"fields", "constant_pool", "header"}},
      // A selection that lists nothing is said, in either format.
      {"--field x", false, 1, {"fields"}, {"methods", "constant_pool"}},
      {"-c -p --lenient", false, 0, {"methods"}, {"constant_pool"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult text = Zobr(std::string("dump ") + c.options + " Unused.class", dir);
    const CommandResult json =
        Zobr(std::string("dump --format json ") + c.options + " Unused.class", dir);
    EXPECT_EQ(text.status, c.status) << text.err;
    EXPECT_EQ(json.status, text.status);
    EXPECT_EQ(json.err, text.err);
    EXPECT_EQ(text.out.find("#99") != std::string::npos, c.pool);
    EXPECT_EQ(json.out.find("\"invalid_references\":[99]") != std::string::npos, c.pool);
    for (const char* key : c.present)
      EXPECT_NE(json.out.find(std::string("\"") + key + "\":"), std::string::npos) << key;
    for (const char* key : c.absent)
      EXPECT_EQ(json.out.find(std::string("\"") + key + "\":"), std::string::npos) << key;
  }
}

TEST_F(Cli, EveryCommandReportsAFailedWriteToStandardOutput) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "*** no /dev/full ***";
  const std::string sample = ShellQuote(SourceDir() + "/tests/golden/Sample.class");
  const std::string golden = ShellQuote(SourceDir() + "/tests/golden");
  // Several listings: more text than one stdio buffer holds.
  const std::string four = sample + " " + sample + " " + sample + " " + sample;
  for (const std::string& args :
       {"name " + sample, "name -j 2 " + golden, "dump " + sample, "dump " + four,
        "check " + sample, "check -v -j 2 " + golden, std::string("help"), std::string("help dump"),
        std::string("check --help"), std::string("--version")}) {
    const CommandResult full = Zobr(args + " > /dev/full");
    EXPECT_EQ(full.status, 1) << args;
    EXPECT_EQ(full.err, "zobr: write error: No space left on device\n") << args;
    const CommandResult closed = Zobr(args + " >&-");
    EXPECT_EQ(closed.status, 1) << args;
    EXPECT_EQ(closed.err, "zobr: write error: Bad file descriptor\n") << args;
    // The same command succeeds where its output can go.
    EXPECT_EQ(Zobr(args + " > /dev/null").status, 0) << args;
  }
  // A file that fails is still reported as such beside the write error.
  const CommandResult both = Zobr("name /no/such.class " + sample + " > /dev/full");
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.err.find("zobr: /no/such.class: No such file or directory\n"), std::string::npos)
      << both.err;
  EXPECT_NE(both.err.find("zobr: write error: No space left on device\n"), std::string::npos)
      << both.err;
}

}  // namespace
