// Parsing a real class file and writing it again gives back its bytes,
// exactly, for every class of the installed JDKs and of the jars on the
// machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "classfile.h"
#include "corpus.h"
#include "fixture.h"
#include "writer.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// What went wrong with one file, or empty when it came back identical.
std::string RoundTrip(const std::string& path) {
  const std::vector<uint8_t> original = ReadFile(path);
  if (original.empty()) return "cannot be read";
  ClassFile cf(45, 3);
  const int parsed = ParseBytes(cf, original);
  if (parsed != kParseOk) return "parse status " + std::to_string(parsed);
  uint8_t* bytes;
  uint32_t size;
  const int written = WriteClassFile(cf, &bytes, &size);
  if (written != kWriteOk) return std::string("write failed: ") + WriteStatusText(written);
  const auto mismatch = std::mismatch(original.begin(), original.end(), bytes, bytes + size);
  std::string problem;
  if (mismatch.first != original.end() || mismatch.second != bytes + size) {
    std::ostringstream text;
    text << "differs at offset " << (mismatch.first - original.begin()) << " (" << original.size()
         << " bytes in, " << size << " out)";
    problem = text.str();
  }
  cf.Release(bytes);
  return problem;
}

class RoundTripCorpus : public testing::TestWithParam<const char*> {};

TEST_P(RoundTripCorpus, EveryClassComesBackByteForByte) {
  const std::string dir = CorpusDir(GetParam());
  if (dir.empty()) GTEST_SKIP() << "*** no " << GetParam() << " corpus here ***";
  const std::vector<std::string> files = ClassFilesUnder(dir);
  ASSERT_FALSE(files.empty()) << dir << " holds no class files";

  size_t failures = 0;
  std::ostringstream report;
  for (const std::string& path : files) {
    const std::string problem = RoundTrip(path);
    if (problem.empty()) continue;
    if (++failures <= 20) report << "  " << path << ": " << problem << "\n";
  }
  EXPECT_EQ(failures, 0u) << failures << " of " << files.size() << " files did not round-trip:\n"
                          << report.str();
  RecordProperty("files", static_cast<int>(files.size()));
}

INSTANTIATE_TEST_SUITE_P(Parts, RoundTripCorpus, testing::Values("jdk17", "jdk25", "jars"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
