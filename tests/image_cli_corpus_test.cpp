// SPDX-License-Identifier: Apache-2.0
// The commands over the installed JDK 17's and JDK 25's runtime images,
// against the classes the JDK's own `jimage extract` wrote for the corpus
// from the same images: `zobr name` over an image lists every class the
// extracted tree holds, in the same order, with the same names; a class
// named by its binary name, and a package's classes through their jrt:/
// prefix, list as `zobr dump` lists the extracted files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"
#include "corpus.h"

namespace {

// The text with every "Classfile " line's path taken out.
std::string WithoutClassfilePaths(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 10, "Classfile ") == 0)
      out += "Classfile\n";
    else
      out.append(text, at, end - at);
    at = end;
  }
  return out;
}

class ImageCorpusCli : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    tool = ZobrTool();
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    extracted = CorpusDir(GetParam());
    home = CorpusJdkHome(GetParam());
    if (extracted.empty() || home.empty())
      GTEST_SKIP() << "*** SKIPPED: no " << GetParam() << " in the corpus ***";
  }
  std::string tool, extracted, home;
};

TEST_P(ImageCorpusCli, NameOverTheImageListsTheExtractedClassesInTheirOrder) {
  const CommandResult image =
      RunCommand(ShellQuote(tool) + " name -l -j 4 " + ShellQuote(home + "/lib/modules"));
  const CommandResult tree =
      RunCommand("cd " + ShellQuote(extracted) + " && " + ShellQuote(tool) + " name -l -j 4 .");
  ASSERT_EQ(image.status, 0) << image.err;
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(image.err, "");
  // jrt:/java.base/java/lang/String.class against ./java.base/java/lang/String.class.
  std::string expected;
  size_t lines = 0;
  for (size_t at = 0; at < tree.out.size(); ++lines) {
    const size_t end = tree.out.find('\n', at);
    ASSERT_EQ(tree.out.compare(at, 2, "./"), 0) << tree.out.substr(at, 80);
    expected += "jrt:/" + tree.out.substr(at + 2, end + 1 - at - 2);
    at = end + 1;
  }
  EXPECT_GT(lines, 20000u);
  EXPECT_TRUE(image.out == expected) << "the image's listing differs from the extracted tree's";
  if (image.out != expected) {
    size_t at = 0;
    while (at < image.out.size() && image.out[at] == expected[at]) ++at;
    ADD_FAILURE() << "first difference at byte " << at << ":\n"
                  << image.out.substr(at - std::min<size_t>(at, 80), 200) << "\n---\n"
                  << expected.substr(at - std::min<size_t>(at, 80), 200);
  }
}

TEST_P(ImageCorpusCli, DumpByBinaryNameAndByPrefixListsAsTheExtractedFiles) {
  const std::string file = extracted + "/java.base/java/lang/String.class";
  const CommandResult dumped = RunCommand(ShellQuote(tool) + " dump " + ShellQuote(file));
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  for (const char* name : {"java.lang.String", "java/lang/String"}) {
    const CommandResult byName =
        RunCommand(ShellQuote(tool) + " dump --system " + ShellQuote(home) + " " + name);
    EXPECT_EQ(byName.status, 0) << name << byName.err;
    EXPECT_EQ(byName.err, "") << name;
    const std::string lead = "Classfile jrt:/java.base/java/lang/String.class\n";
    ASSERT_EQ(byName.out.compare(0, lead.size(), lead), 0) << byName.out.substr(0, 200);
    EXPECT_TRUE(WithoutClassfilePaths(byName.out) == WithoutClassfilePaths(dumped.out))
        << name << ": the listing differs from the extracted file's";
  }
  // A whole package, compared class for class in the same order.
  const CommandResult prefix = RunCommand(ShellQuote(tool) + " dump -j 4 --system " +
                                          ShellQuote(home) + " jrt:/java.base/java/util/function/");
  const CommandResult files = RunCommand(ShellQuote(tool) + " dump -j 4 " +
                                         ShellQuote(extracted + "/java.base/java/util/function"));
  ASSERT_EQ(prefix.status, 0) << prefix.err;
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_GT(prefix.out.size(), 100000u);
  EXPECT_TRUE(WithoutClassfilePaths(prefix.out) == WithoutClassfilePaths(files.out))
      << "java/util/function's listings differ from the extracted files'";
}

INSTANTIATE_TEST_SUITE_P(Jdks, ImageCorpusCli, testing::Values("jdk17", "jdk25"));

}  // namespace
