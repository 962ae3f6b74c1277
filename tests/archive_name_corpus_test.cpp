// SPDX-License-Identifier: Apache-2.0
// `zobr name` over the jars under /usr/share/java, read in memory, gives for
// every class entry exactly what ExtractClassName gives for the same class
// extracted to a file (the corpus's jars part, unzipped from the same jars).
// The jars are those the corpus was extracted from, as its list names them;
// one that changed since (a package installed meanwhile) is passed over, and
// the next extraction takes it again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
  std::ifstream list(corpus + "/.jars");
  ASSERT_TRUE(list) << "the corpus names no jars: " << corpus << "/.jars";
  size_t jars = 0, classes = 0, changed = 0;
  // SIZE TIME PATH, one jar a line.
  for (std::string line; std::getline(list, line);) {
    const size_t first = line.find(' '), second = line.find(' ', first + 1);
    ASSERT_NE(second, std::string::npos) << line;
    const std::string jar = line.substr(second + 1);
    struct stat info;
    if (stat(jar.c_str(), &info) != 0 ||
        std::to_string(info.st_size) + " " + std::to_string(info.st_mtime) !=
            line.substr(0, second)) {
      ++changed;
      std::printf("*** %s changed since the corpus was extracted: not compared ***\n", jar.c_str());
      continue;
    }
    const std::string extracted = corpus + "/" + fs::path(jar).stem().string();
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
  std::printf("compared %zu classes of %zu jars (%zu changed since)\n", classes, jars, changed);
}

}  // namespace
