// SPDX-License-Identifier: Apache-2.0
// zobr relocate over jars nobody here wrote: guava and a set of ten jars of
// /usr/share/java. Every class of the relocated jar defines and links in a
// JVM under -Xverify:all exactly as its original does (a small loader,
// tests/java/LinkEveryClass.java, run by the java launcher from source);
// renaming guava and renaming it back gives every entry back byte for
// byte. ZOBR_CORPUS_STEP=N tries every N-th class only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command.h"

namespace {

std::string JavaBin() {
  const CommandResult found = RunCommand("dirname \"$(readlink -f \"$(command -v java)\")\"");
  const std::string dir = found.out.substr(0, found.out.find('\n'));
  return found.status == 0 && !dir.empty() && access((dir + "/java").c_str(), X_OK) == 0
             ? dir + "/java"
             : "";
}

int Step() {
  const char* step = std::getenv("ZOBR_CORPUS_STEP");
  const int n = step ? std::atoi(step) : 1;
  return n > 0 ? n : 1;
}

// The ten jars and rules that move each one's packages.
const char* const kJarSet[] = {"commons-lang3.jar", "commons-io.jar",   "commons-collections4.jar",
                               "asm-9.4.jar",       "asm-tree-9.4.jar", "asm-commons-9.4.jar",
                               "slf4j-api.jar",     "jdom2-2.0.5.jar",  "jaxen.jar",
                               "commons-cli.jar"};
const std::pair<const char*, const char*> kSetRules[] = {{"org.apache.commons.", "z.apache."},
                                                         {"org.objectweb.asm.", "z.asm."},
                                                         {"org.slf4j.", "z.slf4j."},
                                                         {"org.jdom2.", "z.jdom2."},
                                                         {"org.jaxen.", "z.jaxen."}};

class RelocateJvm : public testing::Test {
 protected:
  void SetUp() override {
    tool = ZobrTool();
    java = JavaBin();
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    if (java.empty()) GTEST_SKIP() << "*** SKIPPED: no java on PATH ***";
    const char* base = std::getenv("TMPDIR");
    dir = std::string(base && *base ? base : "/tmp") + "/zobr-relocate-jvm-" +
          std::to_string(getpid());
    ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir)).status,
              0);
  }
  void TearDown() override {
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }
  // "name result" per class, as the loader prints them.
  std::vector<std::string> Link(const std::string& jars) {
    const CommandResult run =
        RunCommand(ShellQuote(java) + " -Xverify:all " +
                   ShellQuote(SourceDir() + "/tests/java/LinkEveryClass.java") + " " +
                   std::to_string(Step()) + " " + jars);
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream in(run.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string tool, java, dir;
};

// The lines of the original, each class's name renamed as the rules do.
std::vector<std::string> Renamed(std::vector<std::string> lines,
                                 const std::vector<std::pair<std::string, std::string>>& rules) {
  for (std::string& line : lines)
    for (const auto& [from, to] : rules)
      if (line.compare(0, from.size(), from) == 0) {
        line.replace(0, from.size(), to);
        break;
      }
  return lines;
}

size_t Linked(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const std::string& line : lines)
    n += line.size() > 7 && line.substr(line.size() - 7) == " linked";
  return n;
}

TEST_F(RelocateJvm, GuavaLinksAsItsOriginalDoes) {
  const std::string guava = "/usr/share/java/guava.jar";
  if (access(guava.c_str(), R_OK) != 0) GTEST_SKIP() << "*** SKIPPED: no " << guava << " ***";
  const std::string out = dir + "/guava.jar";
  const CommandResult result =
      RunCommand(ShellQuote(tool) + " relocate --rule 'com.google.**=shaded.guava.@1' -o " +
                 ShellQuote(out) + " " + guava);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> original = Link(guava);
  EXPECT_GT(Linked(original), 100u);
  EXPECT_EQ(Link(ShellQuote(out)), Renamed(original, {{"com.google.", "shaded.guava."}}));

  // Renamed and renamed back: the input again, entry for entry, but for
  // com/, which held only what moved and so went on the way out.
  const std::string back = dir + "/back.jar";
  ASSERT_EQ(RunCommand(ShellQuote(tool) + " relocate --rule 'shaded.guava.**=com.google.@1' -o " +
                       ShellQuote(back) + " " + ShellQuote(out))
                .status,
            0);
  const CommandResult compared = RunCommand(
      "cd " + ShellQuote(dir) + " && mkdir a b && (cd a && unzip -q " + guava +
      ") && (cd b && unzip -q ../back.jar) && diff -r a b && unzip -Z1 " + guava +
      " > in.txt && unzip -Z1 back.jar > out.txt && { diff in.txt out.txt | grep '^[<>]'; true; }");
  EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
  EXPECT_EQ(compared.out, "< com/\n");
}

TEST_F(RelocateJvm, TenJarsOfUsrShareJavaLinkAsTheirOriginalsDo) {
  std::string jars;
  for (const char* jar : kJarSet) {
    const std::string path = std::string("/usr/share/java/") + jar;
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "*** SKIPPED: no " << path << " ***";
    jars += " " + path;
  }
  std::string rules;
  std::vector<std::pair<std::string, std::string>> prefixes;
  for (const auto& [from, to] : kSetRules) {
    rules += " --rule '" + std::string(from) + "**=" + to + "@1'";
    prefixes.emplace_back(from, to);
  }
  const std::string out = dir + "/set.jar";
  const CommandResult result =
      RunCommand(ShellQuote(tool) + " relocate" + rules + " -o " + ShellQuote(out) + jars);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> original = Link(jars);
  EXPECT_GT(Linked(original), 100u);
  EXPECT_EQ(Link(ShellQuote(out)), Renamed(original, prefixes));
}

}  // namespace
