// SPDX-License-Identifier: Apache-2.0
// ClassWalk: what it tells a visitor, at which absolute offsets, on a class
// holding every structure; its answers for a pool larger than it keeps
// inside itself; and ExtractClassName's name through it for such a pool.
// (That it gives Parse's status and pool on every malformed case and every
// corpus class is checked by the fuzz target's SameWalk: fuzz_regressions,
// fuzz_checks_corpus, roundtrip_corpus and malformed tests.)
#include "walk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "classfile.h"
#include "fixture.h"
#include "malformed_cases.h"
#include "zobr.h"

namespace {

// Every call, as the label the rich class's map of structures gives the
// offset it names.
class Recorder : public WalkVisitor {
 public:
  void Entry(uint32_t slot, uint32_t tag, uint32_t offset, uint32_t length) override {
    entries.push_back({slot, tag, offset, length});
  }
  void Section(WalkSection section, uint32_t count, uint32_t offset) override {
    sections.push_back({section, count, offset});
  }
  void Member(WalkSection section, uint32_t index, uint32_t offset) override {
    members.push_back({section, index, offset});
  }
  void Attribute(AttrKind kind, uint32_t offset, uint64_t length, uint32_t depth) override {
    attributes.push_back(
        {static_cast<uint32_t>(kind), offset, static_cast<uint32_t>(length), depth});
  }
  std::vector<std::vector<uint32_t>> entries, sections, members, attributes;
};

TEST(ClassWalk, TellsWhereEveryStructureOfTheRichClassStarts) {
  const RichClass rich = MakeRichClass();
  std::map<std::string, uint32_t> at;
  for (const auto& start : rich.starts)
    at.emplace(start.second, static_cast<uint32_t>(start.first));
  ClassWalk walk;
  Recorder seen;
  ASSERT_EQ(walk.Walk(rich.bytes.data(), static_cast<uint32_t>(rich.bytes.size()), &seen),
            kParseOk);
  EXPECT_EQ(walk.end, rich.bytes.size());

  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, rich.bytes), kParseOk);
  EXPECT_EQ(walk.poolSlots, static_cast<uint32_t>(cf.constant_pool._count));
  size_t entries = 0;
  for (int32_t i = 1; i < cf.constant_pool._count; ++i)
    entries += static_cast<CPEntry*>(cf.constant_pool._items[i])->data != nullptr;
  ASSERT_EQ(seen.entries.size(), entries);
  for (const auto& e : seen.entries) {
    const CPEntry* model = static_cast<CPEntry*>(cf.constant_pool._items[e[0]]);
    EXPECT_EQ(e[1], model->tag) << "slot " << e[0];
    EXPECT_EQ(e[3], model->dataLength) << "slot " << e[0];
    bool named = false;
    for (const auto& start : rich.starts)
      named |= start.first == e[2] &&
               start.second.rfind("pool entry " + std::to_string(e[0]) + " ", 0) == 0;
    EXPECT_TRUE(named) << "slot " << e[0] << " at " << e[2];
  }

  const std::vector<std::vector<uint32_t>> sections = {
      {kWalkInterfaces, 2, at["interfaces_count"]},
      {kWalkFields, 1, at["fields_count"]},
      {kWalkMethods, 1, at["methods_count"]},
      {kWalkAttributes, 4, at["attributes_count"]}};
  EXPECT_EQ(seen.sections, sections);
  const std::vector<std::vector<uint32_t>> members = {{kWalkFields, 0, at["field 0"]},
                                                      {kWalkMethods, 0, at["method 0"]}};
  EXPECT_EQ(seen.members, members);
  const std::vector<std::pair<const char*, std::vector<uint32_t>>> attributes = {
      {"field ConstantValue header", {kAttrConstantValue, 0}},
      {"field Synthetic header", {kAttrSynthetic, 0}},
      {"field Signature header", {kAttrUserDefined, 0}},
      {"method Code header", {kAttrCode, 0}},
      {"Code LineNumberTable", {kAttrLineNumberTable, 1}},
      {"Code LocalVariableTable", {kAttrLocalVariableTable, 1}},
      {"Code StackMapTable", {kAttrUserDefined, 1}},
      {"method Exceptions header", {kAttrExceptions, 0}},
      {"class SourceFile header", {kAttrSourceFile, 0}},
      {"class InnerClasses header", {kAttrInnerClasses, 0}},
      {"class Deprecated header", {kAttrUserDefined, 0}},
      {"class SourceDebugExtension header", {kAttrUserDefined, 0}}};
  ASSERT_EQ(seen.attributes.size(), attributes.size());
  for (size_t i = 0; i < attributes.size(); ++i) {
    const std::vector<uint32_t>& a = seen.attributes[i];
    EXPECT_EQ(a[0], attributes[i].second[0]) << attributes[i].first;
    EXPECT_EQ(a[1], at[attributes[i].first]) << attributes[i].first;
    EXPECT_EQ(a[3], attributes[i].second[1]) << attributes[i].first;
    // The whole attribute ends where the next structure begins.
    const auto next = std::upper_bound(
        rich.starts.begin(), rich.starts.end(), a[1] + a[2] - 1,
        [](uint32_t offset, const std::pair<size_t, std::string>& s) { return offset < s.first; });
    EXPECT_TRUE(next == rich.starts.end() || next->first == a[1] + a[2]) << attributes[i].first;
  }
}

// A class named a/Large whose pool holds `count` texts, each with a Long behind it.
std::vector<uint8_t> LargePool(int count, std::vector<uint16_t>* texts) {
  ClassFixture f;
  for (int i = 0; i < count; ++i) {
    texts->push_back(f.pool.Utf8("t" + std::to_string(i)));
    f.pool.Long(i);  // two slots each
  }
  f.this_class = f.pool.Class("a/Large");
  return f.Bytes();
}

TEST(ClassWalk, APoolLargerThanItKeepsInsideItself) {
  std::vector<uint16_t> texts;
  const std::vector<uint8_t> bytes = LargePool(3 * ClassWalk::kSmallPool, &texts);
  ClassWalk walk;
  ASSERT_EQ(walk.Walk(bytes.data(), static_cast<uint32_t>(bytes.size())), kParseOk);
  // Three slots a text and its Long, slot 0 and the name's two.
  EXPECT_EQ(walk.poolSlots, 3u * 3 * ClassWalk::kSmallPool + 3);
  const uint8_t* last = walk.EntryAt(texts.back(), kConstantUtf8);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last) + 3, 5), "t3071");
  EXPECT_EQ(walk.EntryAt(texts.back() + 2, kConstantUtf8), nullptr) << "a Long's second slot";
  EXPECT_EQ(walk.EntryAt(texts.back() + 1, kConstantUtf8), nullptr) << "a Long is no text";
  EXPECT_NE(walk.EntryAt(texts.back() + 1, kConstantLong), nullptr);
  EXPECT_EQ(walk.EntryAt(walk.poolSlots, kConstantClass), nullptr) << "past the pool";
  EXPECT_NE(walk.EntryAt(walk.poolSlots - 1, kConstantClass), nullptr);

  char name[32];
  EXPECT_EQ(ExtractClassName(WriteTempFile(bytes).c_str(), name, sizeof name), S_OK);
  EXPECT_STREQ(name, "a/Large");
  // The same walk object again, on a larger pool and on a small class.
  std::vector<uint16_t> more;
  const std::vector<uint8_t> larger = LargePool(5 * ClassWalk::kSmallPool, &more);
  ASSERT_EQ(walk.Walk(larger.data(), static_cast<uint32_t>(larger.size())), kParseOk);
  EXPECT_NE(walk.EntryAt(more.back(), kConstantUtf8), nullptr);
  const std::vector<uint8_t> small = ClassFixture::Named("b/Small").Bytes();
  ASSERT_EQ(walk.Walk(small.data(), static_cast<uint32_t>(small.size())), kParseOk);
  EXPECT_EQ(walk.poolSlots, 5u);
}

}  // namespace
