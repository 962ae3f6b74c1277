// SPDX-License-Identifier: Apache-2.0
// The dump fuzz target's check in the ordinary build: on the project's
// malformed classes, on the rich class cut short at every structure, and on
// a sample of the corpus, the text and JSON listings neither fail nor
// disagree, and the JSON is strictly valid.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#include "fixture.h"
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
