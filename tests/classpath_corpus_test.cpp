// SPDX-License-Identifier: Apache-2.0
// zobr classpath over the jars of /usr/share/java, against tools nobody here
// wrote: the versions per root and layer against javap -v on every class of
// a sample of the jars; the duplicates against a listing made with unzip
// and sha256sum; the removal warnings for releases 11 and 17 against
// jdeprscan --for-removal. The jars are copied first: installing a package
// while the test runs changes nothing it compares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "corpus.h"
#include "json_value.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string Basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The members of `a` that `b` lacks, a line each.
std::string Lacking(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::string text;
  for (const std::string& item : a)
    if (!b.count(item)) text += "  " + item + "\n";
  return text;
}

// The jars of /usr/share/java, each real file once (the versioned names are
// links to them), copied into a directory of the test's own.
class UsrShareJava : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tool = ZobrTool();
    if (tool.empty()) return;
    const char* base = std::getenv("TMPDIR");
    dir = std::string(base && *base ? base : "/tmp") + "/zobr-classpath-jars-" +
          std::to_string(getpid());
    const CommandResult copied =
        RunCommand("set -e; rm -rf " + ShellQuote(dir) + "; mkdir -p " + ShellQuote(dir + "/jars") +
                   "; for jar in /usr/share/java/*.jar; do [ -L \"$jar\" ] || cp \"$jar\" " +
                   ShellQuote(dir + "/jars/") + "; done; ls " + ShellQuote(dir + "/jars"));
    if (copied.status != 0) return;
    for (const std::string& name : Lines(copied.out)) jars.push_back(dir + "/jars/" + name);
    std::sort(jars.begin(), jars.end());
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }
  void SetUp() override {
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    if (jars.empty()) GTEST_SKIP() << "*** SKIPPED: no jars under /usr/share/java ***";
  }
  static std::vector<JsonValue> Records(const std::string& args) {
    const CommandResult result = RunCommand(ShellQuote(tool) + " classpath --format json " + args);
    EXPECT_EQ(result.err, "") << args;
    std::vector<JsonValue> records;
    EXPECT_TRUE(JsonReader::ParseLines(result.out, &records));
    return records;
  }
  static std::string Args(const std::vector<std::string>& files) {
    std::string args;
    for (const std::string& file : files) args += " " + ShellQuote(file);
    return args;
  }
  // Whether a jar's manifest says Multi-Release: true, as unzip reads it.
  static bool MultiRelease(const std::string& jar) {
    const CommandResult manifest =
        RunCommand("unzip -p " + ShellQuote(jar) + " META-INF/MANIFEST.MF 2>/dev/null");
    return std::regex_search(manifest.out, std::regex("(^|\n)[Mm]ulti-[Rr]elease: *[Tt]rue"));
  }

  static std::string tool, dir;
  static std::vector<std::string> jars;
};

std::string UsrShareJava::tool, UsrShareJava::dir;
std::vector<std::string> UsrShareJava::jars;

// N of META-INF/versions/N/ at the front of an entry name, else 0.
int LayerOf(const std::string& entry, std::string* rest) {
  static const std::regex layer(R"(^META-INF/versions/([0-9]+)/(.*)$)");
  std::smatch m;
  if (!std::regex_match(entry, m, layer)) {
    *rest = entry;
    return 0;
  }
  *rest = m[2];
  return std::stoi(m[1]);
}

TEST_F(UsrShareJava, VersionsPerRootAndLayerAreWhatJavapSays) {
  // Every multi-release jar, and a sample of the others.
  const size_t step = 6 * CorpusStep();
  std::vector<std::string> sample;
  for (size_t i = 0; i < jars.size(); ++i)
    if (i % step == 2 || MultiRelease(jars[i])) sample.push_back(jars[i]);
  size_t classes = 0;
  for (const std::string& jar : sample) {
    // javap -v on every class of the jar, unpacked.
    const std::string unpacked = dir + "/javap/" + Basename(jar);
    const CommandResult javap =
        RunCommand("rm -rf " + ShellQuote(unpacked) + " && mkdir -p " + ShellQuote(unpacked) +
                   " && cd " + ShellQuote(unpacked) + " && unzip -qq -o " + ShellQuote(jar) +
                   " '*.class' 2>/dev/null;"
                   " find . -name '*.class' -print0 | sort -z | xargs -0 -r javap -v 2>/dev/null |"
                   " grep -E '^Classfile |^  (minor|major) version: '");
    // layer -> major -> count, and each entry's version.
    std::map<int, std::map<int, int64_t>> counts;
    std::map<std::string, std::pair<int, int>> versions;
    std::string entry;
    int minor = 0;
    for (const std::string& line : Lines(javap.out)) {
      if (line.compare(0, 10, "Classfile ") == 0) {
        entry = line.substr(line.find(unpacked + "/") + unpacked.size() + 1);
      } else if (line.find("minor version: ") != std::string::npos) {
        minor = std::stoi(line.substr(line.find(':') + 1));
      } else if (line.find("major version: ") != std::string::npos) {
        const int major = std::stoi(line.substr(line.find(':') + 1));
        std::string rest;
        ++counts[LayerOf(entry, &rest)][major];
        versions[entry] = {major, minor};
      }
    }
    ASSERT_FALSE(versions.empty()) << jar;
    classes += versions.size();

    std::map<int, std::map<int, int64_t>> ours;
    for (const JsonValue& record : Records(ShellQuote(jar))) {
      if (record["kind"].Str() != "versions") continue;
      const int layer =
          record["layer"].type == JsonValue::kNull ? 0 : static_cast<int>(record["layer"].Int());
      int64_t total = 0;
      for (const auto& count : record["counts"].members) {
        ours[layer][std::stoi(count.first)] = count.second.Int();
        total += count.second.Int();
      }
      EXPECT_EQ(record["classes"].Int(), total) << jar;
      // The example of the highest version has it, as javap reads it.
      const std::string example = record["highest"]["path"].Str();
      const std::string prefix = jar + "!/";
      ASSERT_EQ(example.compare(0, prefix.size(), prefix), 0) << example;
      const auto& version = versions[example.substr(prefix.size())];
      EXPECT_EQ(version.first, record["highest"]["major"].Int()) << example;
      EXPECT_EQ(version.second, record["highest"]["minor"].Int()) << example;
      EXPECT_EQ(ours[layer].rbegin()->first, record["highest"]["major"].Int()) << jar;
    }
    EXPECT_EQ(ours, counts) << jar;
  }
  std::cout << "compared the versions of " << classes << " classes in " << sample.size()
            << " jars\n";
}

TEST_F(UsrShareJava, DuplicatesAreWhatUnzipAndSha256sumList) {
  // Every class of every jar, unpacked, and the digest of each.
  const std::string unpacked = dir + "/sha";
  std::string script =
      "set -e; rm -rf " + ShellQuote(unpacked) + "; mkdir -p " + ShellQuote(unpacked) + "; ";
  for (size_t i = 0; i < jars.size(); ++i)
    script += "unzip -qq -o " + ShellQuote(jars[i]) + " '*.class' -d " +
              ShellQuote(unpacked + "/" + std::to_string(i)) + " 2>/dev/null || true; ";
  script +=
      "cd " + ShellQuote(unpacked) + " && find . -name '*.class' -print0 | xargs -0 sha256sum";
  const CommandResult listing = RunCommand(script);
  ASSERT_EQ(listing.status, 0);

  // Per jar, the entry the JVM takes for each class name: in a
  // multi-release jar the highest layer's, else the base one.
  struct Pick {
    int layer = -1;
    std::string digest, entry;
  };
  std::vector<std::map<std::string, Pick>> picks(jars.size());
  std::vector<bool> multi(jars.size());
  for (size_t i = 0; i < jars.size(); ++i) multi[i] = MultiRelease(jars[i]);
  for (const std::string& line : Lines(listing.out)) {
    const std::string digest = line.substr(0, 64);
    const std::string path = line.substr(66 + 2);  // "  ./"
    const size_t slash = path.find('/');
    const size_t jar = std::stoul(path.substr(0, slash));
    const std::string entry = path.substr(slash + 1);
    std::string name;
    const int layer = LayerOf(entry, &name);
    name = name.substr(0, name.size() - 6);
    if ((layer > 0 && (!multi[jar] || layer < 9)) ||
        (layer == 0 && entry.compare(0, 9, "META-INF/") == 0) || name == "module-info")
      continue;
    Pick& pick = picks[jar][name];
    if (layer > pick.layer) pick = {layer, digest, entry};
  }
  // The class names in more than one jar, each copy in class-path order.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> copies;  // path, digest
  for (size_t i = 0; i < jars.size(); ++i)
    for (const auto& pick : picks[i])
      copies[pick.first].emplace_back(jars[i] + "!/" + pick.second.entry, pick.second.digest);
  std::set<std::string> expected;
  for (const auto& name : copies) {
    if (name.second.size() < 2) continue;
    bool identical = true;
    std::string text = name.first;
    for (const auto& copy : name.second) {
      identical &= copy.second == name.second[0].second;
      text += " " + copy.first + "=" + copy.second;
    }
    expected.insert(text + (identical ? " identical" : " different"));
  }

  std::set<std::string> found;
  for (const JsonValue& record : Records(Args(jars))) {
    if (record["kind"].Str() != "duplicate") continue;
    std::string text = record["class"].Str();
    for (const JsonValue& location : record["locations"].items)
      text += " " + location["path"].Str() + "=" + location["sha256"].Str();
    found.insert(text + (record["identical"].boolean ? " identical" : " different"));
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(Lacking(expected, found), "") << "duplicates zobr did not report";
  EXPECT_EQ(Lacking(found, expected), "") << "duplicates the listing does not have";
  std::cout << "compared " << expected.size() << " duplicate classes\n";
}

// The JDK whose jdeprscan and ct.sym judge release N: JDK 25's where it
// is installed, else JDK 17's (whose own release 17 both read from its
// runtime image).
std::string JdkFor() {
  for (const char* home :
       {"/usr/lib/jvm/temurin-25-jdk-amd64", "/usr/lib/jvm/java-17-openjdk-amd64"})
    if (access((std::string(home) + "/bin/jdeprscan").c_str(), X_OK) == 0) return home;
  return "";
}

class RemovalWarnings : public UsrShareJava, public testing::WithParamInterface<int> {};

TEST_P(RemovalWarnings, AreWhatJdeprscanReports) {
  const int release = GetParam();
  const std::string jdk = JdkFor();
  if (jdk.empty()) GTEST_SKIP() << "*** no JDK with jdeprscan here ***";
  const CommandResult scan =
      RunCommand(ShellQuote(jdk + "/bin/jdeprscan") + " --for-removal --release " +
                 std::to_string(release) + Args(jars) + " 2>/dev/null");
  // "class a/B uses deprecated method java/lang/Thread::countStackFrames()I
  // (forRemoval=true)", under "Jar file X:".
  const std::regex header(R"(^Jar file (.*):$)");
  const std::regex use(
      R"(^(?:class|interface|enum|record|@interface) (\S+) .* (\S+) \(forRemoval=true\)$)");
  std::set<std::string> theirs;
  std::string jar;
  std::smatch m;
  for (const std::string& line : Lines(scan.out)) {
    if (std::regex_match(line, m, header)) {
      jar = m[1];
    } else if (std::regex_match(line, m, use)) {
      std::string target = m[2];
      const size_t colons = target.find("::");
      if (colons != std::string::npos) target.replace(colons, 2, ".");
      theirs.insert(Basename(jar) + " " + std::string(m[1]) + " " + target);
    }
  }
  std::set<std::string> ours;
  for (const JsonValue& record :
       Records("--jdk " + ShellQuote(jdk) + " --release " + std::to_string(release) + Args(jars))) {
    if (record["kind"].Str() != "removal") continue;
    std::string reference = record["reference"].Str();
    // jdeprscan names a field without its type.
    const size_t colon = reference.find(':');
    if (colon != std::string::npos) reference.erase(colon);
    const std::string path = record["path"].Str();
    ours.insert(Basename(path.substr(0, path.find("!/"))) + " " + record["class"].Str() + " " +
                reference);
  }
  EXPECT_EQ(Lacking(theirs, ours), "") << "what jdeprscan reports and zobr does not";
  EXPECT_EQ(Lacking(ours, theirs), "") << "what zobr reports and jdeprscan does not";
  std::cout << "release " << release << ": " << ours.size() << " removal warnings, jdeprscan "
            << theirs.size() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Releases, RemovalWarnings, testing::Values(11, 17));

}  // namespace
