// SPDX-License-Identifier: Apache-2.0
// ExtractClassName through the native library: the table of cases that the
// Windows host also runs against zobr.dll.
#include "extract_cases.h"

#include <gtest/gtest.h>

#include "command.h"
#include "fixture.h"
#include "zobr.h"

// Names a case by its id in test output rather than by its bytes.
void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.id; }

namespace {

class ExtractClassNameCase : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractClassNameCase, GivesTheExpectedResultAndBuffer) {
  const ExtractCase& c = GetParam();
  std::string path;
  if (c.path == CasePath::kFile) path = WriteTempFile(c.bytes, c.fileName);
  if (c.path == CasePath::kMissing) path = "/nonexistent zobr directory/" + c.fileName;
  if (c.path == CasePath::kDirectory) {
    path = WriteTempFile({}) + ".d/" + c.fileName;
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(path)).status, 0);
  }
  EXPECT_EQ(CheckExtractCase(c, path, ExtractClassName), "");
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractClassNameCase, testing::ValuesIn(ExtractCases()),
                         [](const testing::TestParamInfo<ExtractCase>& info) {
                           return info.param.id;
                         });

}  // namespace
