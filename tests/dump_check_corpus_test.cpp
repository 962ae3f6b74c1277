// SPDX-License-Identifier: Apache-2.0
// The dump fuzz target's check in the ordinary build: on the project's
// malformed classes, on the rich class cut short at every structure, and on
// a sample of the corpus, the text and JSON listings neither fail nor
// disagree, and the JSON is strictly valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "classfile.h"
#include "corpus.h"
#include "fixture.h"
#include "hostile.h"
#include "listing_printers.h"
#include "malformed_cases.h"
#include "targets.h"

namespace {

TEST(DumpCheck, MalformedAndCutShortClasses) {
  size_t inputs = 0;
  for (const MalformedCase& c : MalformedCases()) {
    EXPECT_EQ(CheckDump(c.bytes.data(), c.bytes.size()), "") << c.name;
    ++inputs;
  }
  const RichClass rich = MakeRichClass();
  for (size_t cut = 0; cut <= rich.bytes.size(); ++cut) {
    EXPECT_EQ(CheckDump(rich.bytes.data(), cut), "") << "cut at " << cut;
    ++inputs;
  }
  EXPECT_GT(inputs, 100u);
}

// Every input any fuzzer ever kept (each once made a target fail), and the
// hostile files at a size the tests can afford: both listings strictly
// valid and in agreement.
TEST(DumpCheck, KeptFuzzInputsAndHostileFiles) {
  namespace fs = std::filesystem;
  std::vector<std::string> kept;
  std::error_code error;
  for (const auto& target :
       fs::directory_iterator(fs::path(ZOBR_SOURCE_DIR) / "fuzz/regressions", error))
    if (target.is_directory())
      for (const auto& entry : fs::directory_iterator(target.path(), error))
        if (entry.is_regular_file()) kept.push_back(entry.path().string());
  std::sort(kept.begin(), kept.end());
  ASSERT_GT(kept.size(), 100u);
  for (const std::string& file : kept) {
    const std::vector<uint8_t> bytes = ReadFile(file);
    EXPECT_EQ(CheckDump(bytes.data(), bytes.size()), "") << file;
  }
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> hostile = {
      {"repeated references", RepeatedReferences(200, 2000)},
      {"repeated annotation values", RepeatedAnnotationValues(400, 1000)},
      {"amplified tables", AmplifiedTables(true, 200, 2000)},
      {"nested code", NestedCode(2000)},
      {"a dense class", DenseClass(200000)}};
  for (const auto& h : hostile)
    EXPECT_EQ(CheckDump(h.second.data(), h.second.size()), "") << h.first;
}

// An annotation whose element is an annotation, 60 deep: each level is
// written once, in either listing, so the JSON stays within a small factor
// of the text (it was 122 times it when every level wrote its subtree's
// source form again), and nests no deeper than the writer's bound.
TEST(DumpCheck, NestedAnnotationsAreWrittenOnce) {
  ClassFixture f = ClassFixture::Named("a/B");
  const uint16_t type = f.pool.Utf8("La/A;"), value = f.pool.Utf8("v");
  ByteWriter body;
  body.U2(1);
  for (int level = 0; level < 60; ++level) body.U2(type).U2(1).U2(value).U1('@');
  body.U2(type).U2(0);
  f.attributes.U2(f.pool.Utf8("RuntimeVisibleAnnotations"))
      .U4(static_cast<uint32_t>(body.bytes.size()))
      .Raw(body.bytes);
  f.attributeCount = 1;
  const std::vector<uint8_t> bytes = f.Bytes();
  ASSERT_EQ(CheckDump(bytes.data(), bytes.size()), "");
  zobr::ClassFile cf(45, 3);
  ASSERT_EQ(cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), zobr::kParseOk);
  zobr::TextSink text, json;
  zobr::TextPrinter textPrinter(text, "B.class");
  zobr::JsonPrinter jsonPrinter(json, "B.class");
  zobr::ListingProblems problems;
  zobr::ListClass(cf, bytes.size(), zobr::ListingSelection(), textPrinter, &problems);
  zobr::ListClass(cf, bytes.size(), zobr::ListingSelection(), jsonPrinter, &problems);
  EXPECT_FALSE(problems.Any());
  EXPECT_LT(json.Text().size(), 3 * text.Text().size());
  EXPECT_NE(json.Text().find("\"elided_values\":1}"), std::string::npos);
}

TEST(DumpCheck, SampleOfTheCorpus) {
  const std::vector<std::string> files = Sample(CorpusClassFiles(), 20);
  if (files.empty()) GTEST_SKIP() << "*** no corpus here ***";
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_EQ(CheckDump(bytes.data(), bytes.size()), "") << file;
  }
  std::printf("dump check: %zu class files\n", files.size());
}

}  // namespace
