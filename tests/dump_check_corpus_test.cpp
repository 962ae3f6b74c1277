// SPDX-License-Identifier: Apache-2.0
// The dump fuzz target's check in the ordinary build: on the project's
// malformed classes, on the rich class cut short at every structure, and on
// a sample of the corpus, the text and JSON dumps neither fail nor disagree.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#ifndef ZOBR_NO_DUMP
#include "dump_target.h"
#endif
#include "fixture.h"
#include "malformed_cases.h"

namespace {

#ifdef ZOBR_NO_DUMP
// Built without the tool (ZOBR_TOOLS off): nothing to check.
std::string CheckDump(const uint8_t*, size_t) { return ""; }
#define ZOBR_SKIP_WITHOUT_DUMP() GTEST_SKIP() << "*** built without the tool ***"
#else
#define ZOBR_SKIP_WITHOUT_DUMP() (void)0
#endif

TEST(DumpCheck, MalformedAndCutShortClasses) {
  ZOBR_SKIP_WITHOUT_DUMP();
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
  ZOBR_SKIP_WITHOUT_DUMP();
  const std::vector<std::string> files = Sample(CorpusClassFiles(), 20);
  if (files.empty()) GTEST_SKIP() << "*** no corpus here ***";
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_EQ(CheckDump(bytes.data(), bytes.size()), "") << file;
  }
  std::printf("dump check: %zu class files\n", files.size());
}

}  // namespace
