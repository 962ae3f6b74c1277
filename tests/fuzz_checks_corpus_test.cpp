// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' checks on real class files: a sample of the corpus
// parses with every invariant holding (and with one allocation failing),
// renders its name as the independent rendering does at several buffer
// sizes, and round-trips through the writer (with one write allocation
// failing).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#include "fixture.h"
#include "targets.h"

namespace {

TEST(FuzzChecksCorpus, SampleMeetsEveryCheck) {
  const std::vector<std::string> files = Sample(CorpusClassFiles(), 20);
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_EQ(CheckParse(bytes.data(), bytes.size()), "") << file;
    ASSERT_EQ(CheckRoundTrip(bytes.data(), bytes.size()), "") << file;
    for (uint8_t sizeByte : {0, 20, 63}) {
      const std::vector<uint8_t> input = NameInput(sizeByte, bytes);
      ASSERT_EQ(CheckName(input.data(), input.size()), "") << file;
    }
  }
  std::printf("fuzz checks: %zu class files\n", files.size());
}

}  // namespace
