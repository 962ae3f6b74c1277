// The fuzz targets' checks on real class files: a sample of the corpus
// parses with every invariant holding, renders its name as the independent
// rendering does at several buffer sizes, and writes back to its own bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemble.h"
#include "classfile.h"
#include "corpus.h"
#include "fixture.h"
#include "targets.h"

namespace {

TEST(FuzzChecksCorpus, SampleMeetsEveryCheck) {
  const std::vector<std::string> files = Sample(CorpusClassFiles(), 20);
  if (files.empty()) GTEST_SKIP() << "no corpus";
  size_t identical = 0;
  for (const std::string& file : files) {
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_EQ(CheckParse(bytes.data(), bytes.size()), "") << file;
    ASSERT_EQ(CheckRoundTrip(bytes.data(), bytes.size()), "") << file;
    for (uint8_t sizeByte : {0, 20, 63}) {
      const std::vector<uint8_t> input = NameInput(sizeByte, bytes);
      ASSERT_EQ(CheckName(input.data(), input.size()), "") << file;
    }
    ClassFile cf(45, 3);
    ASSERT_EQ(ParseBytes(cf, bytes), kParseOk) << file;
    std::vector<uint8_t> written;
    std::string whyNot;
    ASSERT_TRUE(AssembleClass(cf, &written, &whyNot)) << file << ": " << whyNot;
    EXPECT_EQ(written, bytes) << file << " does not write back to its own bytes";
    identical += written == bytes;
  }
  std::printf("fuzz checks: %zu class files, %zu written back byte for byte\n", files.size(),
              identical);
}

}  // namespace
