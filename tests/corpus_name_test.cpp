// SPDX-License-Identifier: Apache-2.0
// Every class of the corpus gets S_OK from ExtractClassName and exactly the
// name the JDK itself reads from the file. The JDK's answer comes from
// tests/oracle/ClassNames.java, compiled and run once per list of files with
// the newest JDK installed (its own class-file reader from JDK 24 on).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "corpus.h"
#include "fixture.h"
#include "zobr.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int FeatureVersion(const fs::path& home) {
  const std::vector<uint8_t> bytes = ReadFile((home / "release").string());
  const std::string release(bytes.begin(), bytes.end());
  const size_t at = release.find("JAVA_VERSION=\"");
  return at == std::string::npos ? 0 : std::atoi(release.c_str() + at + 14);
}

// The newest JDK under /usr/lib/jvm with javac and java.
fs::path NewestJdk() {
  fs::path best;
  int bestVersion = 0;
  std::error_code error;
  for (const fs::directory_entry& home : fs::directory_iterator("/usr/lib/jvm", error)) {
    if (!fs::exists(home.path() / "bin" / "javac") || !fs::exists(home.path() / "bin" / "java"))
      continue;
    const int version = FeatureVersion(home.path());
    if (version > bestVersion) {
      best = home.path();
      bestVersion = version;
    }
  }
  return best;
}

// A directory of its own for one test process, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zobr-names-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code error;
    if (!path.empty()) fs::remove_all(path, error);
  }
  fs::path path;
};

// What the JDK says each file's class is called, one line per file, in
// order; empty with a failure recorded when the oracle could not run.
std::vector<std::string> JdkNames(const std::vector<std::string>& files, const TempDir& temp) {
  const fs::path jdk = NewestJdk();
  if (jdk.empty()) {
    ADD_FAILURE() << "no JDK under /usr/lib/jvm";
    return {};
  }
  const fs::path classes = temp.path / "oracle";
  const std::string compile =
      Quote((jdk / "bin" / "javac").string()) + " -d " + Quote(classes.string()) + " " +
      Quote((fs::path(ZOBR_SOURCE_DIR) / "tests/oracle/ClassNames.java").string());
  if (std::system(compile.c_str()) != 0) {
    ADD_FAILURE() << "could not compile the oracle: " << compile;
    return {};
  }
  const fs::path list = temp.path / "files.txt";
  const fs::path names = temp.path / "names.txt";
  {
    std::ofstream out(list);
    for (const std::string& file : files) out << file << '\n';
  }
  const std::string run = Quote((jdk / "bin" / "java").string()) + " -cp " +
                          Quote(classes.string()) + " ClassNames " + Quote(list.string()) + " > " +
                          Quote(names.string());
  if (std::system(run.c_str()) != 0) {
    ADD_FAILURE() << "the oracle failed: " << run;
    return {};
  }
  std::vector<std::string> result;
  std::ifstream in(names);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The longest CONSTANT_Utf8 escapes to six characters a byte.
constexpr int32_t kBufferSize = 6 * 0xFFFF + 2;

// Compares ExtractClassName with the JDK on every file; returns how many
// were compared.
size_t CompareWithJdk(const std::vector<std::string>& files) {
  TempDir temp;
  if (temp.path.empty()) {
    ADD_FAILURE() << "no temporary directory";
    return 0;
  }
  const std::vector<std::string> expected = JdkNames(files, temp);
  if (expected.size() != files.size()) {
    ADD_FAILURE() << "the oracle named " << expected.size() << " of " << files.size() << " files";
    return 0;
  }
  std::vector<char> buffer(kBufferSize);
  size_t refused = 0, wrong = 0, failures = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (expected[i].rfind('!', 0) == 0) {
      ++refused;
      if (failures++ < 20) ADD_FAILURE() << files[i] << ": the JDK refused it: " << expected[i];
      continue;
    }
    const HRESULT result = ExtractClassName(files[i].c_str(), buffer.data(), kBufferSize);
    if (result != S_OK || expected[i] != buffer.data()) {
      ++wrong;
      if (failures++ < 20)
        ADD_FAILURE() << files[i] << ": result " << std::hex << result << ", name \""
                      << (result == S_OK ? buffer.data() : "") << "\", the JDK says \""
                      << expected[i] << "\"";
    }
  }
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(wrong, 0u);
  std::printf(
      "%zu class files: %zu named as the JDK names them, %zu differ, %zu refused by the JDK\n",
      files.size(), files.size() - wrong - refused, wrong, refused);
  return files.size();
}

class CorpusNames : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusNames, EveryClassHasTheNameTheJdkReads) {
  const std::string dir = CorpusDir(GetParam());
  if (dir.empty()) GTEST_SKIP() << "*** corpus part " << GetParam() << " is missing ***";
  const std::vector<std::string> files = Sample(ClassFilesUnder(dir), CorpusStep());
  ASSERT_FALSE(files.empty());
  const size_t compared = CompareWithJdk(files);
  RecordProperty("classes", static_cast<int>(compared));
}

INSTANTIATE_TEST_SUITE_P(Corpora, CorpusNames, ::testing::Values("jdk17", "jdk25", "jars"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// `zobr name` reads the class files its walk of a directory finds itself,
// not through the exported function: each gets the record ExtractClassName's
// name would give it.
TEST_P(CorpusNames, TheToolNamesEachFileOfADirectoryAsTheExportDoes) {
  const std::string dir = CorpusDir(GetParam());
  if (dir.empty()) GTEST_SKIP() << "*** corpus part " << GetParam() << " is missing ***";
  const std::string tool = ZobrTool();
  if (tool.empty()) GTEST_SKIP() << "*** the tool is not built ***";
  const CommandResult run = RunCommand(Quote(tool) + " name -l -0 -j 4 " + Quote(dir));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::map<std::string, std::string> names;
  for (size_t at = 0; at < run.out.size();) {
    const size_t end = run.out.find('\0', at);
    const std::string record = run.out.substr(at, end - at);
    const size_t tab = record.find('\t');
    if (tab != std::string::npos) names[record.substr(0, tab)] = record.substr(tab + 1);
    at = end == std::string::npos ? run.out.size() : end + 1;
  }
  const std::vector<std::string> files = ClassFilesUnder(dir);
  EXPECT_EQ(names.size(), files.size());
  std::vector<char> buffer(kBufferSize);
  size_t wrong = 0;
  for (const std::string& file : Sample(files, CorpusStep())) {
    const HRESULT result = ExtractClassName(file.c_str(), buffer.data(), kBufferSize);
    const auto it = names.find(file);
    if (result != S_OK || it == names.end() || it->second != buffer.data())
      if (wrong++ < 20)
        ADD_FAILURE() << file << ": the tool says \""
                      << (it == names.end() ? "(nothing)" : it->second) << "\"";
  }
  EXPECT_EQ(wrong, 0u);
}

// The corpus holds no name outside ASCII, so javac makes some: accented
// letters, a supplementary letter (stored as two surrogates) and a nested
// class. The class files are renamed to ASCII paths so that no locale
// stands between the JDK and the bytes.
TEST(NonAsciiNames, EscapedAsTheJdkReadsThem) {
  const fs::path jdk = NewestJdk();
  ASSERT_FALSE(jdk.empty()) << "no JDK under /usr/lib/jvm";
  TempDir temp;
  ASSERT_FALSE(temp.path.empty());
  const fs::path src = temp.path / "src";
  const fs::path out = temp.path / "out";
  fs::create_directories(src);
  {
    std::ofstream java(src / "Names.java", std::ios::binary);
    java << "package caf\xC3\xA9;\n"
            "class \xC3\x9C"
            "ber { class \xCE\xA9mega {} }\n"
            "class \xF0\x9D\x92\x9C"
            "lpha {}\n"
            "class Plain {}\n";
  }
  const std::string compile = "LC_ALL=C.UTF-8 " + Quote((jdk / "bin" / "javac").string()) +
                              " -encoding UTF-8 -d " + Quote(out.string()) + " " +
                              Quote((src / "Names.java").string());
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;

  std::vector<std::string> files;
  int serial = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
    if (entry.path().extension() != ".class") continue;
    const fs::path ascii = temp.path / ("class-" + std::to_string(serial++) + ".class");
    fs::rename(entry.path(), ascii);
    files.push_back(ascii.string());
  }
  ASSERT_EQ(files.size(), 4u);
  CompareWithJdk(files);

  // What the JDK's names look like once escaped, so the comparison above is
  // known to have seen the escapes.
  std::vector<char> buffer(kBufferSize);
  std::vector<std::string> names;
  for (const std::string& file : files) {
    ASSERT_EQ(ExtractClassName(file.c_str(), buffer.data(), kBufferSize), S_OK);
    names.push_back(buffer.data());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"caf\\u00e9/Plain", "caf\\u00e9/\\u00dcber",
                                             "caf\\u00e9/\\u00dcber$\\u03a9mega",
                                             "caf\\u00e9/\\ud835\\udc9clpha"}));
}

}  // namespace
