// SPDX-License-Identifier: Apache-2.0
#include "classfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "counting_alloc.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

namespace fs = std::filesystem;

CPEntry* Slot(const ClassFile& cf, int32_t i) {
  return static_cast<CPEntry*>(cf.constant_pool._items[i]);
}

std::vector<uint8_t> Block(const CPEntry* entry, uint32_t length) {
  return std::vector<uint8_t>(entry->data, entry->data + length);
}

template <typename T>
std::vector<uint8_t> Native(std::initializer_list<T> values) {
  // Sized first and filled in place: GCC 12 at -O3 takes the growing insert
  // of the obvious loop for an overflow (-Wstringop-overflow).
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  size_t at = 0;
  for (T v : values) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
    at += sizeof v;
  }
  return bytes;
}

uint32_t IndexedEntries(const ClassFile& cf) {
  uint32_t total = 0;
  for (const HashTable& table : cf._index) total += table._count;
  return total;
}

// The name this_class leads to, or "" when there is none.
std::string ThisClassName(const ClassFile& cf) {
  const CPEntry* entry = cf.EntryAt(cf.this_class, kConstantClass);
  if (!entry) return "";
  const CPEntry* name = cf.EntryAt(entry->U2At(0), kConstantUtf8);
  return name ? name->Text() : "";
}

// Clear keeps the five lists' slot blocks for the next parse; only the
// destructor gives them back.
size_t ListBlocks(const ClassFile& cf) {
  size_t blocks = 0;
  for (const DArray* list :
       {&cf.constant_pool, &cf.methods, &cf.fields, &cf.interfaces, &cf.attributes})
    blocks += list->_items != nullptr;
  return blocks;
}

// Gives the ClassFile the counting pair; its index tables follow it.
void UseCounting(ClassFile& cf) {
  cf.SetAlloc(CountingAlloc::Alloc);
  cf.SetFree(CountingAlloc::Free);
}

// Parses exactly `size` bytes copied into a block of that size, so that a
// read past them is caught by the sanitizer build.
int ParsePrefix(ClassFile& cf, const std::vector<uint8_t>& bytes, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  if (size) std::memcpy(copy.get(), bytes.data(), size);
  return cf.Parse(copy.get(), static_cast<uint32_t>(size));
}

// ---------------------------------------------------------------------------
// Fixtures.

// Every constant-pool tag, an interface, a field with a ConstantValue, a
// method with a Code attribute and a SourceFile: every section has bytes.
std::vector<uint8_t> RichClass() {
  ClassFixture f = ClassFixture::Named("p/Rich");
  PoolWriter& pool = f.pool;
  const uint16_t code = pool.Utf8("Code");
  const uint16_t constantValue = pool.Utf8("ConstantValue");
  const uint16_t sourceFile = pool.Utf8("SourceFile");
  const uint16_t fileName = pool.Utf8("Rich.java");
  const uint16_t name = pool.Utf8("x");
  const uint16_t intType = pool.Utf8("I");
  const uint16_t method = pool.Utf8("m");
  const uint16_t voidType = pool.Utf8("()V");
  const uint16_t integer = pool.Integer(-2);
  pool.Float(1.5f);
  pool.Long(-3);
  pool.Double(2.5);
  pool.String("text");
  const uint16_t nameAndType = pool.IndexPair(kConstantNameAndType, method, voidType);
  const uint16_t methodref = pool.IndexPair(kConstantMethodref, f.this_class, nameAndType);
  pool.IndexPair(kConstantFieldref, f.this_class, pool.IndexPair(12, name, intType));
  pool.IndexPair(kConstantInterfaceMethodref, f.super_class, nameAndType);
  pool.Raw({15, 6, 0, static_cast<uint8_t>(methodref)});
  pool.Raw({16, 0, static_cast<uint8_t>(voidType)});
  pool.IndexPair(17, 0, nameAndType);
  pool.IndexPair(18, 0, nameAndType);
  pool.Raw({19, 0, static_cast<uint8_t>(name)});
  pool.Raw({20, 0, static_cast<uint8_t>(name)});
  const uint16_t iface = pool.Class("p/Face");

  f.interfaceCount = 1;
  f.interfaces.U2(iface);
  f.fieldCount = 1;
  f.fields.U2(0x19).U2(name).U2(intType).U2(1);
  f.fields.U2(constantValue).U4(2).U2(integer);
  f.methodCount = 1;
  f.methods.U2(0x01).U2(method).U2(voidType).U2(1);
  f.methods.U2(code).U4(13).U2(1).U2(1).U4(1).U1(0xB1).U2(0).U2(0);
  f.attributeCount = 1;
  f.attributes.U2(sourceFile).U4(2).U2(fileName);
  return f.Bytes();
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A real class of an installed JDK (17 when there is one), taken out of its
// module image: an interface of about 8.7 kB with default methods, lambdas (MethodHandle,
// InvokeDynamic) and more than 160 Utf8 entries, so its index table grows.
const std::vector<uint8_t>& JdkClass() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string entry = "java.base/java/util/stream/IntStream.class";
    std::vector<fs::path> homes;
    std::error_code error;
    for (const fs::directory_entry& home : fs::directory_iterator("/usr/lib/jvm", error)) {
      if (!fs::exists(home.path() / "bin" / "jimage") || !fs::exists(home.path() / "lib/modules"))
        continue;
      const std::vector<uint8_t> release = ReadFile((home.path() / "release").string());
      const bool is17 = std::string(release.begin(), release.end()).find("JAVA_VERSION=\"17.") !=
                        std::string::npos;
      homes.insert(is17 ? homes.begin() : homes.end(), home.path());
    }
    for (const fs::path& home : homes) {
      const fs::path dir =
          fs::temp_directory_path() / ("zobr-classfile-test-" + std::to_string(getpid()));
      const std::string command = Quote((home / "bin" / "jimage").string()) + " extract --dir " +
                                  Quote(dir.string()) + " --include " + Quote("regex:/" + entry) +
                                  " " + Quote((home / "lib/modules").string());
      std::vector<uint8_t> read;
      if (std::system(command.c_str()) == 0) read = ReadFile((dir / entry).string());
      fs::remove_all(dir, error);
      if (!read.empty()) return read;
    }
    return std::vector<uint8_t>();
  }();
  return bytes;
}

#define REQUIRE_JDK_CLASS()                                                             \
  do {                                                                                  \
    if (JdkClass().empty()) FAIL() << "no JDK under /usr/lib/jvm to take a class from"; \
  } while (0)

// ---------------------------------------------------------------------------
// The constant pool.

TEST(ConstantPool, LongAtIndexOneTakesTwoSlots) {
  ClassFixture f;
  f.pool.Long(7);
  f.this_class = f.pool.Utf8("a/B");
  ASSERT_EQ(f.pool.next, 4);

  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  ASSERT_EQ(cf.constant_pool._count, 4);
  EXPECT_EQ(Slot(cf, 0)->tag, 0u);
  EXPECT_EQ(Slot(cf, 0)->data, nullptr);
  EXPECT_EQ(Slot(cf, 1)->tag, kConstantLong);
  EXPECT_EQ(Slot(cf, 2)->tag, 0u);
  EXPECT_EQ(Slot(cf, 2)->data, nullptr);
  EXPECT_EQ(Slot(cf, 2)->index, 2);
  EXPECT_EQ(Slot(cf, 3)->tag, kConstantUtf8);
  EXPECT_STREQ(Slot(cf, 3)->Text(), "a/B");
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Slot(cf, i)->index, i);
    EXPECT_EQ(Slot(cf, i)->owner, &cf);
  }
  EXPECT_EQ(cf.access_flags, 0x21);
  EXPECT_EQ(cf.this_class, 3);
}

// An unknown tag byte leaves its slot and every later one empty, and the
// class section is read from that byte on.
TEST(ConstantPool, UnknownTagEmptiesTheRestOfThePool) {
  for (int k : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "tag byte 2 at index " << k);
    ClassFixture f;
    if (k == 3) f.pool.Class("a/B");
    ASSERT_EQ(f.pool.next, k);
    f.pool.Raw({2, 0x34});
    f.poolCount = 6;
    f.access_flags = 0x0021;  // read as this_class now
    f.this_class = 0;         // read as super_class
    f.super_class = 0;        // read as interfaces_count

    ClassFile cf(45, 3);
    EXPECT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
    ASSERT_EQ(cf.constant_pool._count, 6);
    for (int32_t i = k; i < 6; ++i) {
      EXPECT_EQ(Slot(cf, i)->tag, 0u) << i;
      EXPECT_EQ(Slot(cf, i)->data, nullptr) << i;
      EXPECT_EQ(Slot(cf, i)->index, i) << i;
    }
    if (k == 3) {
      EXPECT_STREQ(Slot(cf, 1)->Text(), "a/B");
    }
    EXPECT_EQ(cf.access_flags, 0x0234);
    EXPECT_EQ(cf.this_class, 0x0021);
    EXPECT_EQ(IndexedEntries(cf), k == 3 ? 2u : 0u);
  }
}

TEST(ConstantPool, CountZeroMakesNoSlotAtAll) {
  ClassFixture f;
  f.poolCount = 0;
  f.access_flags = 0x0601;
  f.this_class = 0x0102;
  ClassFile cf(45, 3);
  EXPECT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  EXPECT_EQ(cf.constant_pool._count, 0);
  EXPECT_EQ(cf.access_flags, 0x0601);  // read at offset 10
  EXPECT_EQ(cf.this_class, 0x0102);
}

// Only the reserved slot 0: no entry is read, even though the bytes behind
// the count would make one.
TEST(ConstantPool, CountOneReadsNoEntry) {
  ClassFixture f;
  f.pool.Raw({kConstantUtf8, 0x00});
  f.poolCount = 1;
  f.access_flags = 0x0003;  // with the two bytes above: 01 00 | 00 03
  ClassFile cf(45, 3);
  EXPECT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  ASSERT_EQ(cf.constant_pool._count, 1);
  EXPECT_EQ(Slot(cf, 0)->tag, 0u);
  EXPECT_EQ(cf.access_flags, 0x0100);
  EXPECT_EQ(cf.this_class, 0x0003);
  EXPECT_EQ(IndexedEntries(cf), 0u);
}

TEST(ConstantPool, EmptyUtf8Block) {
  ClassFixture f;
  f.pool.Utf8("");
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  const CPEntry* entry = Slot(cf, 1);
  EXPECT_EQ(entry->tag, kConstantUtf8);
  EXPECT_EQ(entry->dataLength, 3u);
  EXPECT_EQ(entry->valueLength, 0u);
  EXPECT_EQ(Block(entry, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(entry->value, entry->data + 3);
  EXPECT_EQ(cf.FindUtf8(""), entry);
}

// Stored form and native value of each tag. Every entry is followed by a
// Utf8, so a wrong stored length shows as a damaged next entry.
struct LayoutCase {
  const char* name;
  std::vector<uint8_t> stored;
  uint32_t valueLength;
  std::vector<uint8_t> native;  // host order
  bool indexed;
};

const LayoutCase kLayouts[] = {
    {"Utf8", {1, 0, 3, 'a', '/', 'B'}, 3, {'a', '/', 'B', 0}, true},
    {"Integer FF FF FF FE", {3, 0xFF, 0xFF, 0xFF, 0xFE}, 4, Native<int32_t>({-2}), true},
    {"Float 1.5", {4, 0x3F, 0xC0, 0, 0}, 4, Native<float>({1.5f}), true},
    {"Long 1:2", {5, 0, 0, 0, 1, 0, 0, 0, 2}, 8, Native<int64_t>({4294967298}), true},
    {"Long -2",
     {5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
     8,
     Native<int64_t>({-2}),
     true},
    {"Double 1.5", {6, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, 8, Native<double>({1.5}), true},
    {"Class 01 02", {7, 0x01, 0x02}, 2, Native<uint16_t>({258}), true},
    {"String", {8, 0x00, 0x05}, 2, Native<uint16_t>({5}), true},
    {"Fieldref", {9, 0, 1, 0, 2}, 4, Native<uint16_t>({1, 2}), true},
    {"Methodref", {10, 1, 2, 3, 4}, 4, Native<uint16_t>({0x0102, 0x0304}), true},
    {"InterfaceMethodref", {11, 1, 2, 3, 4}, 4, Native<uint16_t>({0x0102, 0x0304}), true},
    {"NameAndType", {12, 0xFF, 0xFE, 0, 9}, 4, Native<uint16_t>({0xFFFE, 9}), true},
    // Later tags: decoded like their older relatives, filed in no table.
    {"MethodHandle", {15, 6, 0x01, 0x02}, 4, Native<uint16_t>({6, 258}), false},
    {"MethodType", {16, 0x01, 0x02}, 2, Native<uint16_t>({258}), false},
    {"Dynamic", {17, 0, 1, 0x01, 0x02}, 4, Native<uint16_t>({1, 258}), false},
    {"InvokeDynamic", {18, 0, 2, 0x01, 0x02}, 4, Native<uint16_t>({2, 258}), false},
    {"Module", {19, 0x01, 0x02}, 2, Native<uint16_t>({258}), false},
    {"Package", {20, 0x01, 0x02}, 2, Native<uint16_t>({258}), false},
};

TEST(ConstantPool, BlockLayoutOfEveryTag) {
  for (const LayoutCase& test : kLayouts) {
    SCOPED_TRACE(test.name);
    const uint32_t tag = test.stored[0];
    const bool wide = tag == kConstantLong || tag == kConstantDouble;
    ClassFixture f;
    f.pool.Raw(test.stored, wide ? 2 : 1);
    const uint16_t after = f.pool.Utf8("after");

    ClassFile cf(45, 3);
    ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
    ASSERT_EQ(cf.constant_pool._count, after + 1);
    const CPEntry* entry = Slot(cf, 1);
    EXPECT_EQ(entry->tag, tag);
    EXPECT_EQ(entry->dataLength, test.stored.size());
    EXPECT_EQ(entry->valueLength, test.valueLength);
    EXPECT_EQ(Block(entry, entry->dataLength), test.stored);
    const uint32_t valueOffset = tag == kConstantUtf8 ? 3 : entry->dataLength;
    EXPECT_EQ(entry->value, entry->data + valueOffset);
    EXPECT_EQ(std::vector<uint8_t>(entry->value, entry->value + test.native.size()), test.native);
    if (wide) {
      EXPECT_EQ(Slot(cf, 2)->tag, 0u);
    }
    EXPECT_STREQ(Slot(cf, after)->Text(), "after");
    EXPECT_EQ(IndexedEntries(cf), test.indexed ? 2u : 1u);
  }
}

TEST(ConstantPool, IndexFindsTheParsedValues) {
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, RichClass()), kParseOk);
  EXPECT_EQ(cf.FindInteger(-2)->tag, kConstantInteger);
  EXPECT_EQ(cf.FindFloat(1.5f)->tag, kConstantFloat);
  EXPECT_EQ(cf.FindLong(-3)->tag, kConstantLong);
  EXPECT_EQ(cf.FindDouble(2.5)->tag, kConstantDouble);
  const CPEntry* name = cf.FindUtf8("p/Rich");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(cf.FindClass(static_cast<uint32_t>(name->index))->index, cf.this_class);
  EXPECT_EQ(ThisClassName(cf), "p/Rich");
  EXPECT_EQ(cf.interfaces._count, 1);
  EXPECT_EQ(cf.fields._count, 1);
  EXPECT_EQ(cf.methods._count, 1);
  EXPECT_EQ(cf.attributes._count, 1);
}

// The empty second slot of an 8-byte constant in the last slot makes the
// pool one longer than its count; reading stops there, and the bytes behind
// are the class section, not another entry.
TEST(ConstantPool, EightByteConstantInTheLastSlotKeepsTheLongerPool) {
  for (uint8_t tag : {uint8_t{kConstantLong}, uint8_t{kConstantDouble}}) {
    SCOPED_TRACE(testing::Message() << "tag " << int{tag});
    ClassFixture f;
    f.this_class = f.pool.Class("a/B");
    f.pool.Raw({tag, 0, 0, 0, 1, 0, 0, 0, 2}, 2);
    f.poolCount = 4;  // the constant at 3 is the last slot
    f.access_flags = 0x0601;

    ClassFile cf(45, 3);
    EXPECT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
    ASSERT_EQ(cf.constant_pool._count, 5);
    EXPECT_EQ(Slot(cf, 3)->tag, tag);
    EXPECT_EQ(Slot(cf, 4)->tag, 0u);
    EXPECT_EQ(Slot(cf, 4)->index, 4);
    EXPECT_EQ(cf.access_flags, 0x0601);
    EXPECT_EQ(ThisClassName(cf), "a/B");
  }
}

// ---------------------------------------------------------------------------
// The header.

TEST(Header, BadMagicStopsAtOnce) {
  ClassFixture f = ClassFixture::Named("a/B");
  f.magic = 0xCAFEBABF;
  ClassFile cf(45, 3);
  EXPECT_EQ(ParseBytes(cf, f.Bytes()), kParseBadMagic);
  EXPECT_EQ(cf.magic, 0xCAFEBABFu);
  EXPECT_EQ(cf.major_version, 0);
  EXPECT_EQ(cf.minor_version, 0);
  EXPECT_EQ(cf.access_flags, 0);
  EXPECT_EQ(cf.this_class, 0);
  EXPECT_EQ(cf.super_class, 0);
  EXPECT_EQ(cf.constant_pool._count, 0);
}

TEST(Header, VersionsComeFromTheFile) {
  ClassFixture f = ClassFixture::Named("a/B");
  f.minor = 0xFFFF;
  f.major = 69;
  ClassFile cf(45, 3);
  EXPECT_EQ(cf.magic, 0xCAFEBABEu);
  EXPECT_EQ(cf.major_version, 45);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  EXPECT_EQ(cf.minor_version, 0xFFFF);
  EXPECT_EQ(cf.major_version, 69);
}

// Fewer than four bytes cannot hold a magic at all: that is a short file
// (4), whatever the bytes. Four bytes that are not the magic are a bad magic
// (6), even when nothing follows them.
TEST(Header, ShortAndBadMagic) {
  const struct {
    std::vector<uint8_t> bytes;
    int status;
  } cases[] = {
      {{}, kParseShort},
      {{0xCA, 0xFE, 0xBA}, kParseShort},
      {{'P', 'K'}, kParseShort},
      {{0xCA, 0xFE, 0xBA, 0xBF}, kParseBadMagic},
      {{'P', 'K', 3, 4, 20, 0}, kParseBadMagic},
      {{0xCA, 0xFE, 0xBA, 0xBE}, kParseShort},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.bytes.size() << " bytes");
    ClassFile cf(45, 3);
    EXPECT_EQ(ParsePrefix(cf, test.bytes, test.bytes.size()), test.status);
  }
}

// ---------------------------------------------------------------------------
// Truncation: every proper prefix of a class file ends inside a structure.
// One ClassFile parses them all in turn, so each failure must leave it fit
// for the next parse, and nothing it holds may outlive Clear.

void ExpectEveryTruncationIsShort(const std::vector<uint8_t>& bytes) {
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    size_t wrong = 0;
    for (size_t size = 0; size < bytes.size(); ++size) {
      const int status = ParsePrefix(cf, bytes, size);
      if (status != kParseShort && wrong++ < 10)
        ADD_FAILURE() << "a prefix of " << size << " of " << bytes.size() << " bytes gave "
                      << status;
      cf.Clear();
      if (CountingAlloc::Live() != ListBlocks(cf) && wrong++ < 10)
        ADD_FAILURE() << CountingAlloc::Live() << " blocks live after a prefix of " << size;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ParsePrefix(cf, bytes, bytes.size()), kParseOk);
  }
  EXPECT_EQ(CountingAlloc::Live(), 0u);
  EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
}

TEST(Truncation, MinimalClass) { ExpectEveryTruncationIsShort(ClassFixture::Named("a/B").Bytes()); }

TEST(Truncation, ClassWithEverySection) { ExpectEveryTruncationIsShort(RichClass()); }

TEST(Truncation, PoolEndingInAnEightByteConstant) {
  ClassFixture f = ClassFixture::Named("a/B");
  f.pool.Double(0.5);
  f.poolCount = f.pool.next - 1;
  ExpectEveryTruncationIsShort(f.Bytes());
}

TEST(Truncation, RealJdkClass) {
  REQUIRE_JDK_CLASS();
  ExpectEveryTruncationIsShort(JdkClass());
}

// ---------------------------------------------------------------------------
// Loading from a descriptor.

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingAlloc::Reset();
    klass = RichClass();
    ByteWriter file;
    file.Text("junk!").Raw(klass).Text("tail");
    fd = open(WriteTempFile(file.bytes).c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
  }
  void TearDown() override {
    close(fd);
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  }
  int LoadWithCounting(int32_t offset, uint32_t length) {
    ClassFile cf(45, 3);
    UseCounting(cf);
    const int status = cf.Load(fd, offset, length);
    name = ThisClassName(cf);
    return status;
  }

  std::vector<uint8_t> klass;
  int fd = -1;
  std::string name;
  static constexpr int32_t kOffset = 5;
};

TEST_F(Load, OffsetAndLengthSelectTheClass) {
  const uint32_t length = static_cast<uint32_t>(klass.size());
  EXPECT_EQ(LoadWithCounting(kOffset, length), kParseOk);
  EXPECT_EQ(name, "p/Rich");
  // The descriptor stays open, left where the read ended.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), kOffset + static_cast<off_t>(length));
}

TEST_F(Load, LengthZeroMeansUpToTheEnd) {
  // The four bytes behind the class are read too; nothing reads them.
  EXPECT_EQ(LoadWithCounting(kOffset, 0), kParseOk);
  EXPECT_EQ(name, "p/Rich");
  EXPECT_EQ(LoadWithCounting(0, 0), kParseBadMagic);
}

TEST_F(Load, LengthPastTheEndIsShort) {
  const uint32_t rest = static_cast<uint32_t>(klass.size()) + 4;
  EXPECT_EQ(LoadWithCounting(kOffset, rest), kParseOk);
  EXPECT_EQ(LoadWithCounting(kOffset, rest + 1), kParseShort);
  EXPECT_EQ(LoadWithCounting(kOffset, rest + 100000), kParseShort);
}

TEST_F(Load, OffsetPastTheEndIsShort) {
  const int32_t end = kOffset + static_cast<int32_t>(klass.size()) + 4;
  EXPECT_EQ(LoadWithCounting(end, 0), kParseShort);  // nothing to read
  EXPECT_EQ(LoadWithCounting(end + 1, 0), kParseShort);
  EXPECT_EQ(LoadWithCounting(end + 100, 16), kParseShort);
  EXPECT_EQ(LoadWithCounting(-1, 16), kParseShort);
}

TEST_F(Load, NoMemoryForTheBytes) {
  CountingAlloc::Reset(1);
  EXPECT_EQ(LoadWithCounting(kOffset, 0), kParseNoMemory);
  EXPECT_EQ(CountingAlloc::Allocations(), 1u);
}

// The magic is read and checked before the bytes are allocated: a class
// still costs exactly one block of its length, the first of the parse; what
// is no class costs none, whatever size it claims.
TEST_F(Load, ReadsTheMagicBeforeAllocating) {
  ASSERT_EQ(LoadWithCounting(kOffset, 0), kParseOk);
  const uint64_t parse = CountingAlloc::Allocations();
  CountingAlloc::Reset(1);
  EXPECT_EQ(LoadWithCounting(kOffset, 0), kParseNoMemory);
  EXPECT_EQ(CountingAlloc::Allocations(), 1u) << "the file's block comes first";
  CountingAlloc::Reset();
  const struct {
    int32_t offset;
    uint32_t length;
    int status;
  } refused[] = {
      {0, 0, kParseBadMagic},  // "junk"
      {kOffset + 1, 0, kParseBadMagic},
      {kOffset, 3, kParseShort},  // three bytes of the magic
      {kOffset, 1, kParseShort},
      {kOffset + static_cast<int32_t>(klass.size()) + 2, 0, kParseShort},  // two bytes left
  };
  for (const auto& r : refused) {
    EXPECT_EQ(LoadWithCounting(r.offset, r.length), r.status) << r.offset << " " << r.length;
    EXPECT_EQ(CountingAlloc::Allocations(), 0u) << r.offset << " " << r.length;
  }
  CountingAlloc::Reset();
  ASSERT_EQ(LoadWithCounting(kOffset, 0), kParseOk);
  EXPECT_EQ(CountingAlloc::Allocations(), parse);
}

// A sparse file of 4 GiB - 1 bytes of zeros (2 GiB - 1 where off_t has 32
// bits): refused as no class after a
// read of four bytes, with nothing allocated.
TEST(LoadSparse, HugeFileThatIsNoClassCostsNothing) {
  const std::string path = WriteTempFile({});
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_NE(fd, -1);
  const off_t size = sizeof(off_t) >= 8 ? static_cast<off_t>(0xFFFFFFFFu) : 0x7FFFFFFF;
  if (ftruncate(fd, size) != 0) {
    close(fd);
    GTEST_SKIP() << "*** cannot make a sparse file here ***";
  }
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    EXPECT_EQ(cf.Load(fd, 0, 0), kParseBadMagic);
    EXPECT_EQ(CountingAlloc::Allocations(), 0u);
  }
  close(fd);
  unlink(path.c_str());
}

// ---------------------------------------------------------------------------
// Clearing and parsing again.

TEST(Lifecycle, ClearTwiceReleasesEverythingOnce) {
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    ASSERT_EQ(ParseBytes(cf, RichClass()), kParseOk);
    ASSERT_GT(CountingAlloc::Live(), 0u);
    cf.Clear();
    EXPECT_EQ(CountingAlloc::Live(), ListBlocks(cf));
    EXPECT_EQ(ListBlocks(cf), 5u);
    EXPECT_EQ(cf.magic, 0u);
    EXPECT_EQ(cf.major_version, 0);
    EXPECT_EQ(cf.minor_version, 0);
    EXPECT_EQ(cf.this_class, 0);
    EXPECT_EQ(cf.super_class, 0);
    EXPECT_EQ(cf.access_flags, 0);
    for (const DArray* list :
         {&cf.constant_pool, &cf.methods, &cf.fields, &cf.interfaces, &cf.attributes})
      EXPECT_EQ(list->_count, 0);
    EXPECT_EQ(IndexedEntries(cf), 0u);
    EXPECT_EQ(cf.FindUtf8("p/Rich"), nullptr);
    cf.Clear();
  }  // and the destructor clears once more
  EXPECT_EQ(CountingAlloc::Live(), 0u);
  EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  EXPECT_EQ(CountingAlloc::Frees(), CountingAlloc::Allocations());
}

TEST(Lifecycle, SecondParseHoldsOnlyTheSecondFile) {
  ClassFixture first = ClassFixture::Named("a/First");
  first.pool.Utf8("onlyInFirst");
  first.pool.Integer(42);
  first.pool.Long(1);
  ClassFixture second = ClassFixture::Named("b/Second");
  second.pool.Integer(7);

  CountingAlloc::Reset();
  size_t secondAlone;
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    ASSERT_EQ(ParseBytes(cf, second.Bytes()), kParseOk);
    secondAlone = CountingAlloc::Live();
  }
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    ASSERT_EQ(ParseBytes(cf, first.Bytes()), kParseOk);
    ASSERT_EQ(ParseBytes(cf, second.Bytes()), kParseOk);
    EXPECT_EQ(CountingAlloc::Live(), secondAlone);
    EXPECT_EQ(cf.constant_pool._count, second.pool.next);
    EXPECT_EQ(ThisClassName(cf), "b/Second");
    EXPECT_EQ(cf.FindUtf8("onlyInFirst"), nullptr);
    EXPECT_EQ(cf.FindUtf8("a/First"), nullptr);
    EXPECT_EQ(cf.FindInteger(42), nullptr);
    EXPECT_EQ(cf.FindLong(1), nullptr);
    ASSERT_NE(cf.FindInteger(7), nullptr);
    EXPECT_EQ(cf.FindInteger(7)->index, 5);
    EXPECT_EQ(cf.FindUtf8("java/lang/Object")->index, 3);
    EXPECT_EQ(IndexedEntries(cf), 5u);  // two Utf8, two Class, one Integer
  }
  EXPECT_EQ(CountingAlloc::Live(), 0u);
  EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
}

// ---------------------------------------------------------------------------
// Allocator propagation. Distinct functions, so each pointer tells which
// call installed it.

void* AllocF(uint32_t size) { return std::malloc(size ? size : 1); }
void* AllocG(uint32_t size) { return std::malloc(size ? size : 1); }
void* AllocH(uint32_t size) { return std::malloc(size ? size : 1); }
void FreeF(void* block) { std::free(block); }
void FreeG(void* block) { std::free(block); }
void FreeH(void* block) { std::free(block); }

void ExpectAllocators(const ClassFile& cf, AllocFn own, AllocFn index) {
  EXPECT_EQ(cf.GetAlloc(), own);
  for (const DArray* list :
       {&cf.constant_pool, &cf.methods, &cf.fields, &cf.interfaces, &cf.attributes})
    EXPECT_EQ(list->GetAlloc(), own);
  EXPECT_EQ(cf._indexAlloc, index);
  for (const HashTable& table : cf._index) EXPECT_EQ(table.GetAlloc(), index);
}

void ExpectFrees(const ClassFile& cf, FreeFn own, FreeFn index) {
  EXPECT_EQ(cf.GetFree(), own);
  for (const DArray* list :
       {&cf.constant_pool, &cf.methods, &cf.fields, &cf.interfaces, &cf.attributes})
    EXPECT_EQ(list->GetFree(), own);
  EXPECT_EQ(cf._indexFree, index);
  for (const HashTable& table : cf._index) EXPECT_EQ(table.GetFree(), index);
}

TEST(Allocators, TablesKeepTheFirstFunction) {
  ClassFile cf(45, 3);
  cf.SetAlloc(AllocF);
  cf.SetAlloc(AllocG);
  ExpectAllocators(cf, AllocG, AllocF);
  cf.SetFree(FreeF);
  cf.SetFree(FreeG);
  ExpectFrees(cf, FreeG, FreeF);
}

TEST(Allocators, IndexFunctionSetFirstIsKept) {
  ClassFile cf(45, 3);
  cf.SetIndexAlloc(AllocH);
  cf.SetAlloc(AllocF);
  ExpectAllocators(cf, AllocF, AllocH);
  cf.SetIndexFree(FreeH);
  cf.SetFree(FreeF);
  ExpectFrees(cf, FreeF, FreeH);
  // SetIndexAlloc always reaches the tables.
  cf.SetIndexAlloc(AllocG);
  ExpectAllocators(cf, AllocF, AllocG);
}

TEST(Allocators, NullLeavesTheTablesOpenToTheNextFunction) {
  ClassFile cf(45, 3);
  cf.SetAlloc(nullptr);
  ExpectAllocators(cf, nullptr, nullptr);
  cf.SetAlloc(AllocF);
  ExpectAllocators(cf, AllocF, AllocF);
  cf.SetFree(nullptr);
  ExpectFrees(cf, nullptr, nullptr);
  cf.SetFree(FreeF);
  ExpectFrees(cf, FreeF, FreeF);
}

// Two pairs that each know their own blocks: after SetAlloc f then g the
// index tables' nodes and buckets come from f, everything else from g, and
// every block goes back to the pair that made it.
template <int N>
struct TrackedPair {
  static std::set<void*>& Live() {
    static std::set<void*> live;
    return live;
  }
  static inline uint64_t allocations = 0;
  static inline uint64_t badFrees = 0;
  static void* Alloc(uint32_t size) {
    ++allocations;
    void* block = std::malloc(size ? size : 1);
    Live().insert(block);
    return block;
  }
  static void Free(void* block) {
    if (Live().erase(block) == 0) {
      ++badFrees;
      return;
    }
    std::free(block);
  }
};

TEST(Allocators, BlocksFollowThePairInForce) {
  using F = TrackedPair<1>;
  using G = TrackedPair<2>;
  {
    ClassFile cf(45, 3);
    cf.SetAlloc(F::Alloc);
    cf.SetFree(F::Free);
    cf.SetAlloc(G::Alloc);
    cf.SetFree(G::Free);
    ASSERT_EQ(ParseBytes(cf, RichClass()), kParseOk);
    uint64_t indexBlocks = 0;
    for (const HashTable& table : cf._index) indexBlocks += table._count + (table._buckets ? 1 : 0);
    EXPECT_GT(indexBlocks, 0u);
    EXPECT_EQ(F::Live().size(), indexBlocks);
    EXPECT_EQ(F::allocations, indexBlocks);
    EXPECT_GT(G::Live().size(), static_cast<size_t>(cf.constant_pool._count));
  }
  EXPECT_TRUE(F::Live().empty());
  EXPECT_TRUE(G::Live().empty());
  EXPECT_EQ(F::badFrees, 0u);
  EXPECT_EQ(G::badFrees, 0u);
}

// ---------------------------------------------------------------------------
// Running out of memory: each allocation of a parse in turn fails, once or
// for good. The parse must say so (status 1), release everything, free
// nothing twice, and leave the object fit to parse again.
//
// The one failure a parse may absorb is a hash table's growth: the table
// keeps its old size and every entry stays findable, so the parse goes on
// and succeeds; it must then have read exactly what a clean parse reads.

struct Snapshot {
  int32_t poolCount, fieldCount, methodCount, attributeCount;
  uint16_t thisClass;
  uint32_t indexed;
  bool operator==(const Snapshot& o) const {
    return poolCount == o.poolCount && fieldCount == o.fieldCount && methodCount == o.methodCount &&
           attributeCount == o.attributeCount && thisClass == o.thisClass && indexed == o.indexed;
  }
};

Snapshot Take(const ClassFile& cf) {
  return {cf.constant_pool._count, cf.fields._count, cf.methods._count,
          cf.attributes._count,    cf.this_class,    IndexedEntries(cf)};
}

// Every Utf8 of the pool is found again through the index.
bool IndexIsComplete(ClassFile& cf) {
  for (int32_t i = 0; i < cf.constant_pool._count; ++i) {
    CPEntry* entry = Slot(cf, i);
    if (entry && entry->tag == kConstantUtf8 && !cf.FindUtf8(entry->Text())) return false;
  }
  return true;
}

// How often the index tables doubled their buckets.
uint64_t Growths(const ClassFile& cf) {
  uint64_t growths = 0;
  for (const HashTable& table : cf._index)
    for (uint32_t n = table._initial; n < table._nbuckets; n *= 2) ++growths;
  return growths;
}

struct FaultCounts {
  uint64_t allocations = 0;   // in a clean parse
  uint64_t growths = 0;       // of the index tables in a clean parse
  uint64_t noMemory = 0;      // injected failures that gave status 1
  uint64_t absorbed[2] = {};  // failures the parse got over: once, for good
};

FaultCounts InjectEveryFailure(const std::vector<uint8_t>& bytes) {
  FaultCounts counts;
  Snapshot clean;
  CountingAlloc::Reset();
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    EXPECT_EQ(ParseBytes(cf, bytes), kParseOk);
    counts.allocations = CountingAlloc::Allocations();
    counts.growths = Growths(cf);
    clean = Take(cf);
  }
  for (bool forGood : {false, true}) {
    for (uint64_t k = 1; k <= counts.allocations; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << (forGood ? " and later" : ""));
      CountingAlloc::Reset(k, forGood);
      {
        ClassFile cf(45, 3);
        UseCounting(cf);
        const int status = ParseBytes(cf, bytes);
        if (status == kParseNoMemory) {
          ++counts.noMemory;
        } else {
          EXPECT_EQ(status, kParseOk);
          EXPECT_TRUE(Take(cf) == clean);
          EXPECT_TRUE(IndexIsComplete(cf));
          ++counts.absorbed[forGood];
        }
        EXPECT_GT(CountingAlloc::Failures(), 0u);
        if (!forGood) {
          EXPECT_EQ(ParseBytes(cf, bytes), kParseOk);
          EXPECT_TRUE(Take(cf) == clean);
        }
      }
      EXPECT_EQ(CountingAlloc::Live(), 0u);
      EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
      if (::testing::Test::HasFailure()) return counts;
    }
  }
  // Only a growth can be absorbed; failing each once absorbs each once.
  EXPECT_EQ(counts.absorbed[0], counts.growths);
  EXPECT_LE(counts.absorbed[1], counts.growths);
  std::printf(
      "%llu allocations, %llu table growths; of %llu injected failures %llu gave status 1\n",
      static_cast<unsigned long long>(counts.allocations),
      static_cast<unsigned long long>(counts.growths),
      static_cast<unsigned long long>(2 * counts.allocations),
      static_cast<unsigned long long>(counts.noMemory));
  return counts;
}

TEST(OutOfMemory, EveryAllocationOfAFixture) {
  const FaultCounts counts = InjectEveryFailure(RichClass());
  EXPECT_GT(counts.allocations, 40u);
  EXPECT_EQ(counts.growths, 0u);
}

// A ClassFile that parsed a bigger class keeps its lists' larger blocks. When
// sizing a list for the next, smaller class fails, the parse must say so: the
// old capacity is no count of the new class's items. Zero bytes behind the
// class read as further empty items, so a parse that read up to the old
// capacity would succeed with too many of them.
ClassFixture SectionsOf(int n) {
  ClassFixture f = ClassFixture::Named("a/S" + std::to_string(n));
  const uint16_t iface = f.pool.Class("a/I");
  const uint16_t name = f.pool.Utf8("x");
  const uint16_t type = f.pool.Utf8("I");
  const uint16_t other = f.pool.Utf8("Other");
  f.interfaceCount = f.fieldCount = f.methodCount = f.attributeCount = static_cast<uint16_t>(n);
  for (int i = 0; i < n; ++i) {
    f.interfaces.U2(iface);
    f.fields.U2(0).U2(name).U2(type).U2(0);
    f.methods.U2(0).U2(name).U2(type).U2(0);
    f.attributes.U2(other).U4(0);
  }
  return f;
}

TEST(OutOfMemory, EveryAllocationOfASecondSmallerParse) {
  const std::vector<uint8_t> big = SectionsOf(3).Bytes();
  std::vector<uint8_t> small = SectionsOf(1).Bytes();
  small.resize(small.size() + 64, 0);

  CountingAlloc::Reset();
  uint64_t first, both;
  Snapshot clean;
  int32_t cleanInterfaces;
  {
    ClassFile cf(45, 3);
    UseCounting(cf);
    ASSERT_EQ(ParseBytes(cf, big), kParseOk);
    first = CountingAlloc::Allocations();
    ASSERT_EQ(ParseBytes(cf, small), kParseOk);
    both = CountingAlloc::Allocations();
    clean = Take(cf);
    cleanInterfaces = cf.interfaces._count;
  }
  ASSERT_EQ(clean.fieldCount, 1);
  for (uint64_t k = first + 1; k <= both; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k - first << " of the second parse");
    CountingAlloc::Reset(k);
    {
      ClassFile cf(45, 3);
      UseCounting(cf);
      ASSERT_EQ(ParseBytes(cf, big), kParseOk);
      const int status = ParseBytes(cf, small);
      if (status != kParseNoMemory) {
        EXPECT_EQ(status, kParseOk);
        EXPECT_TRUE(Take(cf) == clean);
        EXPECT_EQ(cf.interfaces._count, cleanInterfaces);
      }
    }
    EXPECT_EQ(CountingAlloc::Live(), 0u);
    EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
  }
}

TEST(OutOfMemory, EveryAllocationOfARealJdkClass) {
  REQUIRE_JDK_CLASS();
  const FaultCounts counts = InjectEveryFailure(JdkClass());
  EXPECT_GT(counts.growths, 0u);  // the case the fixture cannot show
}

}  // namespace
