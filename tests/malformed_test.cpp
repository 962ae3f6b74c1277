// SPDX-License-Identifier: Apache-2.0
// Class files that lie about themselves: each case of MalformedCases() must
// give exactly its parse status and its ExtractClassName result, and every
// prefix of a class holding every structure must be refused as short.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "fixture.h"
#include "malformed_cases.h"
#include "members.h"
#include "region.h"
#include "walk.h"
#include "zobr.h"

using namespace zobr;
using namespace zobr::detail;

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

namespace {

const char kUnwritten = '\xAA';

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, GivesItsStatusAndName) {
  const MalformedCase& c = GetParam();
  // A block of exactly the file's size, so a read past it is caught.
  const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  ClassFile cf(45, 3);
  EXPECT_EQ(cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), c.status);
  // The walk ExtractClassName takes, and Parse in a region, where the index
  // waits: the same status.
  ClassWalk walk;
  EXPECT_EQ(walk.Walk(bytes.data(), static_cast<uint32_t>(bytes.size())), c.status);
  {
    Region region;
    {
      ClassFile inRegion(45, 3);
      EXPECT_EQ(inRegion.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), c.status);
    }
    EXPECT_EQ(region.LiveBlocks(), 0u);
  }

  std::vector<char> buffer(static_cast<size_t>(c.bufferSize), kUnwritten);
  const std::string path = WriteTempFile(c.bytes);
  EXPECT_EQ(ExtractClassName(path.c_str(), buffer.data(), c.bufferSize), c.result);
  if (c.text) {
    const size_t length = strnlen(buffer.data(), buffer.size());
    ASSERT_LT(length, buffer.size()) << "no terminating zero";
    EXPECT_EQ(std::string(buffer.data(), length), c.text);
  } else {
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), kUnwritten))
        << "the buffer was written";
  }
  EXPECT_EQ(buffer.back(), kUnwritten) << "the last byte of the buffer was written";
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const MalformedCase& c : MalformedCases()) {
    std::string name;
    for (char ch : c.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    while (!seen.insert(name).second) name += "_";
    names.push_back(name);
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, Malformed, ::testing::ValuesIn(MalformedCases()),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                           static const std::vector<std::string> names = CaseNames();
                           return names[info.index];
                         });

TEST(RichClass, ParsesWhole) {
  const RichClass rich = MakeRichClass();
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, rich.bytes), kParseOk);
  EXPECT_EQ(cf.interfaces._count, 2);
  ASSERT_EQ(cf.fields._count, 1);
  EXPECT_EQ(static_cast<FieldInfo*>(cf.fields._items[0])->attributes._count, 3);
  ASSERT_EQ(cf.methods._count, 1);
  const MethodInfo* method = static_cast<MethodInfo*>(cf.methods._items[0]);
  ASSERT_EQ(method->attributes._count, 2);
  const CF::Attribute* first = static_cast<CF::Attribute*>(method->attributes._items[0]);
  ASSERT_EQ(first->kind, kAttrCode);
  const CF::Code* code = static_cast<const CF::Code*>(first);
  EXPECT_EQ(code->code_length, 5u);
  EXPECT_EQ(code->exception_table._count, 1);
  EXPECT_EQ(code->attributes._count, 3);
  EXPECT_EQ(cf.attributes._count, 4);

  std::vector<char> name(64);
  const std::string path = WriteTempFile(rich.bytes);
  ASSERT_EQ(ExtractClassName(path.c_str(), name.data(), 64), S_OK);
  EXPECT_STREQ(name.data(), "a/Rich");
}

// Every structure the parser reads is needed whole: a file cut anywhere is
// short, and the object that refused it parses the whole file afterwards.
TEST(RichClass, EveryPrefixIsShort) {
  const RichClass rich = MakeRichClass();
  ClassFile cf(45, 3);
  for (size_t cut = 0; cut < rich.bytes.size(); ++cut) {
    const std::vector<uint8_t> prefix(rich.bytes.begin(), rich.bytes.begin() + cut);
    ASSERT_EQ(ParseBytes(cf, prefix), kParseShort)
        << "cut at byte " << cut << ", inside " << rich.StructureAt(cut);
    ASSERT_EQ(ClassWalk().Walk(prefix.data(), static_cast<uint32_t>(prefix.size())), kParseShort)
        << "cut at byte " << cut << ", inside " << rich.StructureAt(cut);
    std::vector<char> name(64, kUnwritten);
    ASSERT_EQ(ExtractClassName(WriteTempFile(prefix).c_str(), name.data(), 64), E_FAIL)
        << "cut at byte " << cut << ", inside " << rich.StructureAt(cut);
    ASSERT_EQ(name[0], kUnwritten);
  }
  EXPECT_EQ(ParseBytes(cf, rich.bytes), kParseOk);
}

}  // namespace
