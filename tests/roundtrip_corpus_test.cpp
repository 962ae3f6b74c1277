// SPDX-License-Identifier: Apache-2.0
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
#include "region.h"
#include "targets.h"
#include "walk.h"
#include "writer.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// What went wrong with one file, or empty when it came back identical.
std::string RoundTripIn(const std::vector<uint8_t>& original) {
  ClassFile cf(45, 3);
  const int parsed = ParseBytes(cf, original);
  if (parsed != kParseOk) return "parse status " + std::to_string(parsed);
  // The walk ExtractClassName takes agrees with Parse on the same bytes.
  ClassWalk walk;
  const std::string walked = SameWalk(
      cf, parsed, walk, walk.Walk(original.data(), static_cast<uint32_t>(original.size())));
  if (!walked.empty()) return walked;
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

// The same through the global allocator or inside a region of the file's
// own, which must hold nothing when the class is gone.
std::string RoundTrip(const std::string& path, bool inRegion) {
  const std::vector<uint8_t> original = ReadFile(path);
  if (original.empty()) return "cannot be read";
  if (!inRegion) return RoundTripIn(original);
  Region region(Region::FirstChunkForClass(original.size()));
  std::string problem = RoundTripIn(original);
  if (problem.empty() && region.LiveBlocks() != 0)
    problem = std::to_string(region.LiveBlocks()) + " region blocks live after destruction";
  return problem;
}

class RoundTripCorpus : public testing::TestWithParam<const char*> {};

void ExpectEveryClassRoundTrips(const char* part, bool inRegion) {
  const std::string dir = CorpusDir(part);
  if (dir.empty()) GTEST_SKIP() << "*** no " << part << " corpus here ***";
  const std::vector<std::string> files = Sample(ClassFilesUnder(dir), CorpusStep());
  ASSERT_FALSE(files.empty()) << dir << " holds no class files";

  size_t failures = 0;
  std::ostringstream report;
  for (const std::string& path : files) {
    const std::string problem = RoundTrip(path, inRegion);
    if (problem.empty()) continue;
    if (++failures <= 20) report << "  " << path << ": " << problem << "\n";
  }
  EXPECT_EQ(failures, 0u) << failures << " of " << files.size() << " files did not round-trip:\n"
                          << report.str();
  testing::Test::RecordProperty("files", static_cast<int>(files.size()));
}

TEST_P(RoundTripCorpus, EveryClassComesBackByteForByte) {
  ExpectEveryClassRoundTrips(GetParam(), false);
}

TEST_P(RoundTripCorpus, EveryClassComesBackByteForByteInARegion) {
  ExpectEveryClassRoundTrips(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Corpora, RoundTripCorpus, testing::Values("jdk17", "jdk25", "jars"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
