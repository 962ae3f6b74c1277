// SPDX-License-Identifier: Apache-2.0
// `zobr name` over the jars under /usr/share/java, read in memory, gives for
// every class entry exactly what ExtractClassName gives for the same class
// extracted to a file (the corpus's jars part, unzipped from the same jars).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "corpus.h"
#include "zobr.h"

namespace {

namespace fs = std::filesystem;

// What ExtractClassName gives for a file: the name, or empty for a failure.
std::string NameOfFile(const std::string& file) {
  std::vector<char> buffer(1 << 20);
  if (ExtractClassName(file.c_str(), buffer.data(), static_cast<int32_t>(buffer.size())) != S_OK)
    return "";
  return buffer.data();
}

TEST(ArchiveNames, EqualExtractClassNameOnEveryClassOfEveryJar) {
  const std::string tool = ZobrTool();
  if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
  const std::string corpus = CorpusDir("jars");
  if (corpus.empty())
    GTEST_SKIP() << "*** SKIPPED: no jars corpus (no jars under /usr/share/java) ***";
  size_t jars = 0, classes = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/usr/share/java", error)) {
    // The corpus takes each real jar once, not its versioned links.
    if (entry.is_symlink() || entry.path().extension() != ".jar") continue;
    const std::string jar = entry.path().string();
    const std::string extracted = corpus + "/" + entry.path().stem().string();
    const CommandResult result =
        RunCommand(ShellQuote(tool) + " name -l -0 -j 4 " + ShellQuote(jar));
    ++jars;
    // PATH<TAB>NAME records, NUL-terminated.
    std::map<std::string, std::string> names;
    for (size_t at = 0; at < result.out.size();) {
      const size_t end = result.out.find('\0', at);
      ASSERT_NE(end, std::string::npos) << jar << ": a record without its NUL";
      const std::string record = result.out.substr(at, end - at);
      const size_t tab = record.find('\t');
      ASSERT_NE(tab, std::string::npos) << record;
      names[record.substr(0, tab)] = record.substr(tab + 1);
      at = end + 1;
    }
    const std::vector<std::string> files = ClassFilesUnder(extracted);
    size_t matched = 0;
    for (const std::string& file : files) {
      const std::string path = jar + "!/" + file.substr(extracted.size() + 1);
      const auto it = names.find(path);
      ASSERT_NE(it, names.end()) << path << " has no record";
      EXPECT_EQ(it->second, NameOfFile(file)) << path;
      ++matched;
    }
    // Every record of a top-level entry stands for a file of the corpus.
    size_t topLevel = 0;
    for (const auto& name : names)
      if (name.first.find("!/", jar.size() + 2) == std::string::npos) ++topLevel;
    EXPECT_EQ(topLevel, matched) << jar;
    EXPECT_EQ(result.status, result.err.empty() ? 0 : 1) << jar << "\n" << result.err;
    classes += matched;
  }
  ASSERT_GT(jars, 0u);
  ASSERT_GT(classes, 0u);
  std::printf("compared %zu classes of %zu jars\n", classes, jars);
}

}  // namespace
