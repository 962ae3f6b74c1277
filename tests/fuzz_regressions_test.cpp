// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' checks in the ordinary build: every input kept under
// fuzz/regressions/TARGET/ (each once made a target fail) and every fixture
// the fuzzers are seeded with must pass the check of its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "malformed_cases.h"
#include "targets.h"
#ifdef ZOBR_JIMAGE_CHECK
#include "jimage_target.h"
#endif

namespace {

namespace fs = std::filesystem;

// Paths of the regular files under that target's directory. The iterator is opened with an error
// code, so a target without a directory gives an empty list instead of an exception. The order in
// which a directory is read is unspecified, hence the sort: failures come in the same order on
// every run.
std::vector<std::string> KeptInputs(const std::string& target) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(fs::path(ZOBR_SOURCE_DIR) / "fuzz/regressions" / target, error))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzRegressions, KeptInputsPass) {
  size_t kept = 0;
  for (const FuzzTarget& target : kFuzzTargets) {
    for (const std::string& file : KeptInputs(target.name)) {
      const std::vector<uint8_t> bytes = ReadFile(file);
      // A check answers with an empty string when it passes and with its complaint otherwise, so a
      // failure prints that text and the file. EXPECT lets the remaining files run.
      EXPECT_EQ(target.check(bytes.data(), bytes.size()), "") << file;
      ++kept;
    }
  }
  // With nothing kept the loops above compare nothing; a skip keeps that from counting as a pass.
  if (kept == 0) GTEST_SKIP() << "no inputs kept under fuzz/regressions";
}

TEST(FuzzRegressions, FixturesPassEveryCheck) {
  std::vector<MalformedCase> cases = MalformedCases();
  cases.push_back({"the rich class", MakeRichClass().bytes, 0, S_OK, nullptr, 74});
  size_t decodeSeeds = 0;
  for (const MalformedCase& c : cases) {
    EXPECT_EQ(CheckParse(c.bytes.data(), c.bytes.size()), "") << c.name;
    EXPECT_EQ(CheckRoundTrip(c.bytes.data(), c.bytes.size()), "") << c.name;
    EXPECT_EQ(CheckDecode(c.bytes.data(), c.bytes.size()), "") << c.name;
    // The name check's input carries the buffer size as one byte counted from 11: 11 goes in as 0
    // and 74 as 63.
    for (int32_t size : {11, c.bufferSize, 74}) {
      const std::vector<uint8_t> input = NameInput(static_cast<uint8_t>(size - 11), c.bytes);
      EXPECT_EQ(CheckName(input.data(), input.size()), "") << c.name << ", buffer of " << size;
    }
    const std::vector<std::vector<uint8_t>> decodeInputs = DecodeCodeSeeds(c.bytes);
    decodeSeeds += decodeInputs.size();
    // The first byte of a decode input is its mode; the unary plus in the message prints it as a
    // number, not as a character.
    for (const std::vector<uint8_t>& input : decodeInputs)
      EXPECT_EQ(CheckDecode(input.data(), input.size()), "") << c.name << ", mode " << +input[0];
  }
  // Guards the inner loop against passing only because no fixture yielded a seed.
  EXPECT_GT(decodeSeeds, 0u) << "no code or text among the fixtures for the decode check";
}

#ifdef ZOBR_JIMAGE_CHECK
// The image target's kept inputs and its seeds, through its check.
TEST(FuzzRegressions, ImageInputsPass) {
  for (const std::string& file : KeptInputs("fuzz_jimage")) {
    const std::vector<uint8_t> bytes = ReadFile(file);
    EXPECT_EQ(CheckJimage(bytes.data(), bytes.size()), "") << file;
  }
  for (const std::vector<uint8_t>& seed : JimageSeeds())
    EXPECT_EQ(CheckJimage(seed.data(), seed.size()), "");
}
#endif

}  // namespace
