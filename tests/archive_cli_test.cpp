// SPDX-License-Identifier: Apache-2.0
// The zobr tool over archives made here by the JDK's own tools (javac, jar,
// jmod) and by zip: jars stored and deflated, a multi-release jar, jars
// nested in a jar, a jmod, a zip64 archive with a comment; archives whose
// bytes lie in every way an archive can; the scriptable output of name and
// the class-path look-up of dump and check; entries of one name, against
// the JDK's own choice among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "command.h"
#include "zip_builder.h"

namespace {

using namespace std::string_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

uint32_t U4At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void PutU4(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// Offsets of an entry's local header and central-directory header, found
// by the name that follows each signature.
struct EntryHeaders {
  size_t local;
  size_t central;
};

EntryHeaders FindHeaders(const std::string& zip, const std::string& name) {
  EntryHeaders at{std::string::npos, std::string::npos};
  for (size_t i = zip.find("PK"); i != std::string::npos; i = zip.find("PK", i + 1)) {
    if (zip.compare(i, 4, "PK\3\4") == 0 && zip.compare(i + 30, name.size(), name) == 0)
      at.local = i;
    if (zip.compare(i, 4, "PK\1\2") == 0 && zip.compare(i + 46, name.size(), name) == 0)
      at.central = i;
  }
  return at;
}

// The installed JDK's tools, from the directory of the javac on PATH.
std::string JdkBin() {
  const CommandResult found = RunCommand("dirname \"$(readlink -f \"$(command -v javac)\")\"");
  std::string dir = found.out.substr(0, found.out.find('\n'));
  if (found.status != 0 || dir.empty()) return "";
  for (const char* tool : {"javac", "jar", "jmod"})
    if (access((dir + "/" + tool).c_str(), X_OK) != 0) return "";
  return dir;
}

const char kA[] =
    "package p;\n"
    "public class A {\n"
    "  public static class B {}\n"
    "  public int version() { return VERSION; }\n"
    "  static final int VERSION = 0;\n"
    "}\n";

// Archives built once for the whole suite, in one temporary directory.
class Archives : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tool = ZobrTool();
    bin = JdkBin();
    if (tool.empty() || bin.empty() || RunCommand("command -v zip").status != 0) return;
    const char* base = std::getenv("TMPDIR");
    dir = std::string(base && *base ? base : "/tmp") + "/zobr-archives-" + std::to_string(getpid());
    const std::string q = ShellQuote(dir);
    const std::string javac = ShellQuote(bin + "/javac");
    const std::string jar = ShellQuote(bin + "/jar");
    std::string script = "set -e; rm -rf " + q + "; mkdir -p " + q + "/src/p " + q + "/v11/p " + q +
                         "/v17/p " + q + "/cpdir/p; cd " + q + "; ";
    auto versioned = [](int v) {
      std::string text = kA;
      return text.replace(text.find("VERSION = 0"), 11, "VERSION = " + std::to_string(v));
    };
    WriteFile(dir + ".A.java", kA);
    script += "mv " + ShellQuote(dir + ".A.java") + " src/p/A.java; ";
    WriteFile(dir + ".A11.java", versioned(11));
    script += "mv " + ShellQuote(dir + ".A11.java") + " v11/p/A.java; ";
    WriteFile(dir + ".A17.java", versioned(17));
    script += "mv " + ShellQuote(dir + ".A17.java") + " v17/p/A.java; ";
    WriteFile(dir + ".module-info.java", "module m { exports p; }\n");
    script += "mv " + ShellQuote(dir + ".module-info.java") + " src/module-info.java; ";
    // The module and its classes; base classes of the multi-release jar for
    // release 8, its versioned ones for 11 and 17.
    script += javac + " -d classes src/module-info.java src/p/A.java; ";
    script += javac + " --release 8 -d base src/p/A.java; ";
    script += javac + " --release 11 -d c11 v11/p/A.java; ";
    script += javac + " --release 17 -d c17 v17/p/A.java; ";
    script += jar + " --create --file app.jar -C classes .; ";
    script += jar + " --create --no-compress --file stored.jar -C classes .; ";
    script +=
        jar + " --create --file mr.jar -C base . --release 11 -C c11 . --release 17 -C c17 .; ";
    script += ShellQuote(bin + "/jmod") + " create --class-path classes m.jmod; ";
    // Multi-Release: true in an entry's section, not the main one: the JVM
    // takes no versioned entry of it.
    script +=
        "mkdir -p sect/META-INF/versions/17 && cp -r base/p sect/ &&"
        " cp -r c17/p sect/META-INF/versions/17/ && printf 'Manifest-Version: 1.0\\r\\n\\r\\n"
        "Name: p/A.class\\r\\nMulti-Release: true\\r\\n' >sect/META-INF/MANIFEST.MF &&"
        " (cd sect && zip -q -X -r ../section.jar META-INF p) && rm -r sect; ";
    // A fat jar: one jar nested deflated, one stored, and classes of its own.
    script +=
        "mkdir -p fat/BOOT-INF/lib fat/BOOT-INF/classes; cp app.jar fat/BOOT-INF/lib/;"
        " cp stored.jar fat/BOOT-INF/lib/; cp -r classes/p fat/BOOT-INF/classes/;"
        " (cd fat && zip -q -X -r ../fat.jar BOOT-INF/classes BOOT-INF/lib/app.jar &&"
        " zip -q -X -0 ../fat.jar BOOT-INF/lib/stored.jar); ";
    // Zip64 records forced on, and an archive comment.
    script += "(cd classes && echo a comment | zip -q -X -fz -z -r ../z64.zip p); ";
    // The source archive of the broken ones: stored, so that its bytes can
    // be patched where the entries' data stand.
    script +=
        "mkdir -p s/xx; cp classes/p/A.class s/xx/A.class; cp 'classes/p/A$B.class' s/xx/B.class;"
        " (cd s && zip -q -X -0 ../plain.zip xx/A.class xx/B.class &&"
        " zip -q -X -9 ../deflated.zip xx/A.class xx/B.class &&"
        " zip -q -X -Z bzip2 ../bzip2.zip xx/A.class xx/B.class &&"
        " zip -q -X -P secret ../encrypted.zip xx/A.class xx/B.class); ";
    script += "cp -r base/p cpdir/; ";
    const CommandResult made = RunCommand("(" + script + ") 2>&1");
    ready = made.status == 0;
    if (!ready) setupOutput = made.out;
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }
  void SetUp() override {
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    if (bin.empty()) GTEST_SKIP() << "*** SKIPPED: no JDK (javac, jar, jmod) on PATH ***";
    ASSERT_TRUE(ready) << "could not make the archives:\n" << setupOutput;
  }
  static CommandResult Zobr(const std::string& args) {
    return RunCommand("cd " + ShellQuote(dir) + " && " + ShellQuote(tool) + " " + args);
  }
  static std::string tool, bin, dir, setupOutput;
  static bool ready;
};

std::string Archives::tool, Archives::bin, Archives::dir, Archives::setupOutput;
bool Archives::ready = false;

const char kModuleNames[] =
    "m.jmod!/classes/module-info.class\tmodule-info\n"
    "m.jmod!/classes/p/A$B.class\tp/A$B\n"
    "m.jmod!/classes/p/A.class\tp/A\n";

TEST_F(Archives, EveryKindOfArchiveGivesItsClassesSortedByName) {
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      // jar over javac's classes: deflated behind data descriptors, and
      // stored.
      {"app.jar",
       "app.jar!/module-info.class\tmodule-info\n"
       "app.jar!/p/A$B.class\tp/A$B\n"
       "app.jar!/p/A.class\tp/A\n"},
      {"stored.jar",
       "stored.jar!/module-info.class\tmodule-info\n"
       "stored.jar!/p/A$B.class\tp/A$B\n"
       "stored.jar!/p/A.class\tp/A\n"},
      {"m.jmod", kModuleNames},
      {"z64.zip", "z64.zip!/p/A$B.class\tp/A$B\nz64.zip!/p/A.class\tp/A\n"},
      {"mr.jar",
       "mr.jar!/META-INF/versions/11/p/A$B.class\tp/A$B\n"
       "mr.jar!/META-INF/versions/11/p/A.class\tp/A\n"
       "mr.jar!/META-INF/versions/17/p/A$B.class\tp/A$B\n"
       "mr.jar!/META-INF/versions/17/p/A.class\tp/A\n"
       "mr.jar!/p/A$B.class\tp/A$B\n"
       "mr.jar!/p/A.class\tp/A\n"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Zobr(std::string("name -l ") + c.args);
    EXPECT_EQ(result.status, 0) << c.args << "\n" << result.err;
    EXPECT_EQ(result.err, "") << c.args;
    EXPECT_EQ(result.out, c.out) << c.args;
  }
  // The zip64 archive is one indeed (its end record), with its comment.
  const std::string z64 = ReadFile(dir + "/z64.zip");
  EXPECT_NE(z64.find("PK\6\6"), std::string::npos);
  EXPECT_NE(z64.find("a comment"), std::string::npos);
}

TEST_F(Archives, NestedJarsAreReadInMemoryStoredOrDeflated) {
  const CommandResult result = Zobr("name -l fat.jar");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "fat.jar!/BOOT-INF/classes/p/A$B.class\tp/A$B\n"
            "fat.jar!/BOOT-INF/classes/p/A.class\tp/A\n"
            "fat.jar!/BOOT-INF/lib/app.jar!/module-info.class\tmodule-info\n"
            "fat.jar!/BOOT-INF/lib/app.jar!/p/A$B.class\tp/A$B\n"
            "fat.jar!/BOOT-INF/lib/app.jar!/p/A.class\tp/A\n"
            "fat.jar!/BOOT-INF/lib/stored.jar!/module-info.class\tmodule-info\n"
            "fat.jar!/BOOT-INF/lib/stored.jar!/p/A$B.class\tp/A$B\n"
            "fat.jar!/BOOT-INF/lib/stored.jar!/p/A.class\tp/A\n");
  // The stored one is stored indeed, the other deflated.
  EXPECT_NE(RunCommand("cd " + ShellQuote(dir) + " && unzip -v fat.jar").out.find("Stored"),
            std::string::npos);
}

// Deflated entries are inflated outside libzip; any other method goes
// through libzip's own decompression.
TEST_F(Archives, StoredDeflatedAndBzip2EntriesAllRead) {
  const CommandResult result = Zobr("name -l -j 3 plain.zip deflated.zip bzip2.zip");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "plain.zip!/xx/A.class\tp/A\nplain.zip!/xx/B.class\tp/A$B\n"
            "deflated.zip!/xx/A.class\tp/A\ndeflated.zip!/xx/B.class\tp/A$B\n"
            "bzip2.zip!/xx/A.class\tp/A\nbzip2.zip!/xx/B.class\tp/A$B\n");
  EXPECT_NE(RunCommand("cd " + ShellQuote(dir) + " && unzip -v bzip2.zip").out.find("BZip2"),
            std::string::npos);
}

TEST_F(Archives, TheArchiveNotationNamesWhatIsInside) {
  const CommandResult result = Zobr(
      "name -l 'fat.jar!/BOOT-INF/lib/app.jar!/p/A.class' 'fat.jar!/BOOT-INF/lib/stored.jar'"
      " 'app.jar!/p/' 'app.jar!/p/Missing.class' 'fat.jar!/nothing.jar!/p/A.class' - < "
      "classes/p/A.class");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "fat.jar!/BOOT-INF/lib/app.jar!/p/A.class\tp/A\n"
            "fat.jar!/BOOT-INF/lib/stored.jar!/module-info.class\tmodule-info\n"
            "fat.jar!/BOOT-INF/lib/stored.jar!/p/A$B.class\tp/A$B\n"
            "fat.jar!/BOOT-INF/lib/stored.jar!/p/A.class\tp/A\n"
            "app.jar!/p/A$B.class\tp/A$B\n"
            "app.jar!/p/A.class\tp/A\n"
            "app.jar!/p/Missing.class\t\n"
            "fat.jar!/nothing.jar\t\n"
            "-\tp/A\n");
  EXPECT_EQ(result.err,
            "zobr: app.jar!/p/Missing.class: no such entry in the archive\n"
            "zobr: fat.jar!/nothing.jar: no such entry in the archive\n");
  // What is no archive file fails at once: a FIFO is not opened, so nothing
  // blocks.
  RunCommand("cd " + ShellQuote(dir) + " && rm -f pipe.jar && mkfifo pipe.jar");
  const CommandResult notFiles = Zobr("name -l 'pipe.jar!/p/A.class' 'nothere.jar!/p/A.class'");
  EXPECT_EQ(notFiles.status, 1);
  EXPECT_EQ(notFiles.out, "pipe.jar\t\nnothere.jar\t\n");
  EXPECT_EQ(notFiles.err,
            "zobr: pipe.jar: not a regular file\n"
            "zobr: nothere.jar: No such file or directory\n");
  // dump and check take the notation too.
  const CommandResult check = Zobr("check 'fat.jar!/BOOT-INF/lib/app.jar!/p/A.class'");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "checked 1 files: 1 identical, 0 differ, 0 failed\n");
  const CommandResult dump = Zobr("dump 'm.jmod!/classes/p/A.class'");
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("m.jmod!/classes/p/A.class"), std::string::npos) << dump.out;
}

TEST_F(Archives, ScriptableOutputPairsEveryInputWithItsResult) {
  WriteFile(dir + "/broken.class", "\xCA\xFE\xBA\xBE");
  const std::string args =
      " classes/p/A.class broken.class 'mr.jar!/META-INF/versions/11/p/A.class'";
  const CommandResult nul = Zobr("name -l -0" + args);
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.out,
            "classes/p/A.class\tp/A\0broken.class\t\0"
            "mr.jar!/META-INF/versions/11/p/A.class\tp/A\0"s);
  EXPECT_EQ(nul.err, "zobr: broken.class: not a class file or damaged\n");
  const CommandResult names = Zobr("name -0" + args);
  EXPECT_EQ(names.out, "p/A\0p/A\0"s);
  const CommandResult json = Zobr("name --format json" + args);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "{\"path\":\"classes/p/A.class\",\"name\":\"p/A\",\"major\":61,\"minor\":0,"
            "\"release\":\"17\"}\n"
            "{\"path\":\"broken.class\",\"error\":\"not a class file or damaged\"}\n"
            "{\"path\":\"mr.jar!/META-INF/versions/11/p/A.class\",\"name\":\"p/A\",\"major\":55,"
            "\"minor\":0,\"release\":\"11\"}\n");
  EXPECT_EQ(json.err, nul.err);
  // A path in UTF-8 is a JSON string, its control characters escaped; one
  // holding a byte that is no UTF-8 is given as its bytes.
  RunCommand("cd " + ShellQuote(dir) +
             " && cp classes/p/A.class \"$(printf 't\\tab\\303\\251.class')\"" +
             " && cp classes/p/A.class \"$(printf 'u\\377.class')\"");
  const CommandResult odd = Zobr("name --format json t*ab*.class u*.class");
  EXPECT_EQ(odd.status, 0) << odd.err;
  EXPECT_EQ(odd.out,
            "{\"path\":\"t\\tab\xc3\xa9.class\",\"name\":\"p/A\",\"major\":61,"
            "\"minor\":0,\"release\":\"17\"}\n"
            "{\"path\":{\"bytes\":\"75ff2e636c617373\"},\"name\":\"p/A\",\"major\":61,"
            "\"minor\":0,\"release\":\"17\"}\n");
}

TEST_F(Archives, OutputOrderIsTheSameOnEveryNumberOfThreads) {
  const std::string args = " fat.jar m.jmod . app.jar";
  const CommandResult one = Zobr("name -l -j1" + args);
  for (const char* jobs : {"2", "5", "16"}) {
    const CommandResult many = Zobr(std::string("name -l -j") + jobs + args);
    EXPECT_EQ(many.out, one.out) << jobs;
    EXPECT_EQ(many.err, one.err) << jobs;
    EXPECT_EQ(many.status, one.status);
  }
  // The directory holds every archive above, each in its sorted place.
  const size_t fat = one.out.find("\n./fat.jar!/");
  const size_t jmod = one.out.find("\n./m.jmod!/");
  const size_t mr = one.out.find("\n./mr.jar!/");
  EXPECT_TRUE(fat != std::string::npos && fat < jmod && jmod < mr) << one.out;
}

TEST_F(Archives, ClassPathLookUpTakesTheFirstRootAndTheRightRelease) {
  struct Case {
    const char* args;
    const char* out;
    const char* err = "";  // when set, the exit status is 1
  } cases[] = {
      {"-cp app.jar:cpdir p.A", "app.jar!/p/A.class: identical\n"},
      {"-cp cpdir:app.jar p.A", "cpdir/p/A.class: identical\n"},
      // A root that is not there is said, and the rest still searched.
      {"-cp nowhere:m.jmod 'p.A$B'", "m.jmod!/classes/p/A$B.class: identical\n",
       "zobr: nowhere: No such file or directory\n"},
      // The base entry unless a release is asked for, as javap takes it.
      {"-cp mr.jar p.A", "mr.jar!/p/A.class: identical\n"},
      {"-cp mr.jar --release 25 p.A", "mr.jar!/META-INF/versions/17/p/A.class: identical\n"},
      {"-cp mr.jar --release 16 p.A", "mr.jar!/META-INF/versions/11/p/A.class: identical\n"},
      {"-cp mr.jar --release 10 p.A", "mr.jar!/p/A.class: identical\n"},
      {"-cp section.jar --release 25 p.A", "section.jar!/p/A.class: identical\n"},
      {"--class-path=fat.jar p/A", "fat.jar!/p/A.class: identical\n"},
  };
  for (const Case& c : cases) {
    const CommandResult result = Zobr(std::string("check -v ") + c.args);
    const std::string args = c.args;
    if (args.find("fat.jar") != std::string::npos) {
      // A fat jar's classes are not on its own class path.
      EXPECT_EQ(result.status, 1) << args;
      EXPECT_EQ(result.err, "zobr: p/A: not found on the class path\n") << args;
      continue;
    }
    EXPECT_EQ(result.status, *c.err ? 1 : 0) << args << result.err;
    EXPECT_EQ(result.err, c.err) << args;
    EXPECT_EQ(result.out, std::string(c.out) + "checked 1 files: 1 identical, 0 differ, 0 failed\n")
        << args;
  }
  const CommandResult dump = Zobr("dump -cp mr.jar --release 11 p.A");
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("mr.jar!/META-INF/versions/11/p/A.class"), std::string::npos);
  const CommandResult multi = Zobr("dump -classpath mr.jar --multi-release 17 p.A");
  EXPECT_EQ(multi.status, 0) << multi.err;
  EXPECT_EQ(multi.out.rfind("Classfile mr.jar!/META-INF/versions/17/p/A.class\n", 0), 0u);
  const CommandResult usage = Zobr("dump --release 11 p.A");
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')),
            "zobr dump: --release needs a class path (-cp)");
}

// The java launchers of the JDKs 17 and 25 installed beside the one on PATH.
std::vector<std::string> JavaLaunchers() {
  std::vector<std::string> launchers;
  for (const char* major : {"17", "25"}) {
    const CommandResult found =
        RunCommand(std::string("for home in /usr/lib/jvm/*; do [ -x \"$home/bin/java\" ] && "
                               "\"$home/bin/java\" -version 2>&1 | head -1 | grep -q 'version \"") +
                   major + "[.\"]' && { echo \"$home/bin/java\"; break; }; done");
    const std::string java = found.out.substr(0, found.out.find('\n'));
    if (!java.empty()) launchers.push_back(java);
  }
  return launchers;
}

// Two entries of one name: the JVM loads the last in the central directory
// (its class path, as each installed JDK shows here), and so do -cp and the
// notation; name -l lists both and marks the first as shadowed, and so for
// everything inside a nested archive a later one of its name hides.
TEST_F(Archives, TheLastOfEntriesOfOneNameIsTheOneLoaded) {
  const std::vector<uint8_t> a11 = ReadBytes(dir + "/c11/p/A.class");
  const std::vector<uint8_t> a17 = ReadBytes(dir + "/c17/p/A.class");
  ASSERT_FALSE(a11.empty());
  ASSERT_FALSE(a17.empty());
  ZipBuilder dup;
  dup.Add("p/A.class", a11);
  dup.Add("p/A.class", a17);
  WriteFile(dir + "/dup.jar", dup.Finish());
  WriteFile(dir + "/Main.java",
            "public class Main { public static void main(String[] a) {"
            " System.out.println(new p.A().version()); } }\n");
  const CommandResult compiled =
      RunCommand("cd " + ShellQuote(dir) + " && " + ShellQuote(bin + "/javac") +
                 " --release 11 -cp c11 -d main Main.java 2>&1");
  ASSERT_EQ(compiled.status, 0) << compiled.out;
  const std::vector<std::string> launchers = JavaLaunchers();
  ASSERT_FALSE(launchers.empty());
  for (const std::string& java : launchers) {
    const CommandResult run =
        RunCommand("cd " + ShellQuote(dir) + " && " + ShellQuote(java) + " -cp dup.jar:main Main");
    EXPECT_EQ(run.out, "17\n") << java << run.err;
  }
  EXPECT_EQ(Zobr("name -l dup.jar").out,
            "dup.jar!/p/A.class\tp/A\tshadowed\ndup.jar!/p/A.class\tp/A\n");
  EXPECT_EQ(Zobr("name --format json dup.jar").out,
            "{\"path\":\"dup.jar!/p/A.class\",\"name\":\"p/A\",\"major\":55,\"minor\":0,"
            "\"release\":\"11\",\"shadowed\":true}\n"
            "{\"path\":\"dup.jar!/p/A.class\",\"name\":\"p/A\",\"major\":61,\"minor\":0,"
            "\"release\":\"17\"}\n");
  EXPECT_NE(Zobr("name --format json 'dup.jar!/p/A.class'").out.find("\"major\":61"),
            std::string::npos);
  EXPECT_NE(Zobr("dump -cp dup.jar p.A").out.find("  major version: 61 (Java 17)\n"),
            std::string::npos);
  // Nested: the first lib/d.jar is hidden by the second, and all it holds.
  ZipBuilder first, second, fat;
  first.Add("p/A.class", a11);
  second.Add("p/A.class", a17);
  fat.Add("lib/d.jar", first.Finish());
  fat.Add("lib/d.jar", second.Finish());
  WriteFile(dir + "/fatdup.jar", fat.Finish());
  EXPECT_EQ(Zobr("name -l fatdup.jar").out,
            "fatdup.jar!/lib/d.jar!/p/A.class\tp/A\tshadowed\n"
            "fatdup.jar!/lib/d.jar!/p/A.class\tp/A\n");
  EXPECT_NE(Zobr("name --format json 'fatdup.jar!/lib/d.jar!/p/A.class'").out.find("\"major\":61"),
            std::string::npos);
}

// One way an archive can lie: how to make it from the plain stored zip of
// xx/A.class and xx/B.class, and what the tool must say.
struct BrokenCase {
  const char* name;
  std::function<std::string(const std::string& plain, const std::string& dir)> make;
  const char* out;  // name -l's standard output
  const char* err;  // its standard error, with ARCHIVE for the file's name
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

// The byte at `offset` into B's data, flipped.
std::string FlipData(const std::string& plain, size_t offset) {
  std::string bytes = plain;
  const EntryHeaders at = FindHeaders(bytes, "xx/B.class");
  const size_t nameLength = static_cast<uint8_t>(bytes[at.local + 26]);
  const size_t extraLength = static_cast<uint8_t>(bytes[at.local + 28]);
  bytes[at.local + 30 + nameLength + extraLength + offset] ^= 0x5A;
  return bytes;
}

// B's claimed sizes, in the central directory and (when `local`) its local
// header.
std::string ClaimSizes(const std::string& plain, uint32_t compressed, uint32_t size, bool local) {
  std::string bytes = plain;
  const EntryHeaders at = FindHeaders(bytes, "xx/B.class");
  PutU4(&bytes, at.central + 20, compressed);
  PutU4(&bytes, at.central + 24, size);
  if (local) {
    PutU4(&bytes, at.local + 18, compressed);
    PutU4(&bytes, at.local + 22, size);
  }
  return bytes;
}

// Where B's data start in its local header's archive.
size_t BData(const std::string& zip) {
  const EntryHeaders at = FindHeaders(zip, "xx/B.class");
  return at.local + 30 + static_cast<uint8_t>(zip[at.local + 26]) +
         static_cast<uint8_t>(zip[at.local + 28]);
}

// The deflated archive of the same entries, with B's claimed sizes moved by
// the given amounts in both headers.
std::string DeflatedClaiming(const std::string& dir, int compressedBy, int sizeBy) {
  const std::string zip = ReadFile(dir + "/deflated.zip");
  const EntryHeaders at = FindHeaders(zip, "xx/B.class");
  return ClaimSizes(zip, static_cast<uint32_t>(U4At(zip, at.central + 20) + compressedBy),
                    static_cast<uint32_t>(U4At(zip, at.central + 24) + sizeBy), true);
}

std::string Renamed(const std::string& plain, const std::string& to) {
  std::string bytes = plain;
  for (size_t at = bytes.find("xx/B.class"); at != std::string::npos;
       at = bytes.find("xx/B.class", at + 1))
    bytes.replace(at, to.size(), to);
  return bytes;
}

std::string BSize(const std::string& plain) {
  return std::to_string(U4At(plain, FindHeaders(plain, "xx/B.class").central + 24));
}

const BrokenCase kBroken[] = {
    {"CrcMismatch", [](const std::string& p, const std::string&) { return FlipData(p, 40); },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (CRC mismatch)\n"},
    {"TruncatedEntry",
     [](const std::string& p, const std::string&) {
       // B's data claims to run 16 bytes past the end of the file.
       const EntryHeaders at = FindHeaders(p, "xx/B.class");
       const size_t data = at.local + 30 + static_cast<uint8_t>(p[at.local + 26]) +
                           static_cast<uint8_t>(p[at.local + 28]);
       const uint32_t claim = static_cast<uint32_t>(p.size() - data + 16);
       return ClaimSizes(p, claim, claim, true);
     },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (truncated)\n"},
    {"CompressedSizeBeyondTheArchive",
     [](const std::string& p, const std::string&) {
       const uint32_t size = U4At(p, FindHeaders(p, "xx/B.class").central + 24);
       return ClaimSizes(p, size + 100000, size + 100000, true);
     },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (claims more compressed bytes than the archive "
     "holds)\n"},
    {"InvalidDeflateBlock",
     [](const std::string&, const std::string& dir) {
       // A first block of the reserved type 3.
       std::string zip = ReadFile(dir + "/deflated.zip");
       zip[BData(zip)] = static_cast<char>(0xFF);
       return zip;
     },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (bad compressed data)\n"},
    {"DeflatedShorterThanClaimed",
     [](const std::string&, const std::string& dir) { return DeflatedClaiming(dir, 0, 100); },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (shorter than its stated size)\n"},
    {"DeflatedLongerThanClaimed",
     [](const std::string&, const std::string& dir) { return DeflatedClaiming(dir, 0, -1); },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (longer than its stated size)\n"},
    {"DeflateStreamCutShort",
     [](const std::string&, const std::string& dir) { return DeflatedClaiming(dir, -20, 0); },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (shorter than its stated size)\n"},
    {"StoredLongerThanClaimed",
     [](const std::string& p, const std::string&) {
       const EntryHeaders at = FindHeaders(p, "xx/B.class");
       return ClaimSizes(p, U4At(p, at.central + 20), U4At(p, at.central + 24) - 1, true);
     },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: damaged entry (longer than its stated size)\n"},
    {"ClaimsMoreThan2GiB",
     [](const std::string& p, const std::string&) {
       const uint32_t size = U4At(p, FindHeaders(p, "xx/B.class").central + 24);
       return ClaimSizes(p, size, 0x90000000u, false);
     },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: entry too large (claims 2415919104 bytes)\n"},
    {"ZipBombRatio",
     [](const std::string& p, const std::string&) {
       const uint32_t size = U4At(p, FindHeaders(p, "xx/B.class").central + 24);
       return ClaimSizes(p, size, 64u << 20, false);
     },
     "ARCHIVE!/xx/A.class\tp/A\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/B.class: refused: inflates BSIZE bytes to 67108864 (a zip bomb's ratio)\n"},
    {"EncryptedEntries",
     [](const std::string&, const std::string& dir) { return ReadFile(dir + "/encrypted.zip"); },
     "ARCHIVE!/xx/A.class\t\nARCHIVE!/xx/B.class\t\n",
     "zobr: ARCHIVE!/xx/A.class: encrypted entry, not read\n"
     "zobr: ARCHIVE!/xx/B.class: encrypted entry, not read\n"},
    {"DotDotName",
     [](const std::string& p, const std::string&) { return Renamed(p, "../B.class"); },
     "ARCHIVE!/../B.class\t\nARCHIVE!/xx/A.class\tp/A\n",
     "zobr: ARCHIVE!/../B.class: entry name with '..'\n"},
    {"AbsoluteName",
     [](const std::string& p, const std::string&) { return Renamed(p, "/x/B.class"); },
     "ARCHIVE!//x/B.class\t\nARCHIVE!/xx/A.class\tp/A\n",
     "zobr: ARCHIVE!//x/B.class: absolute entry name\n"},
    {"NoEndOfCentralDirectory",
     [](const std::string& p, const std::string&) { return p.substr(0, p.size() / 2); },
     "ARCHIVE\t\n", "zobr: ARCHIVE: damaged archive (not a zip archive)\n"},
    {"NestedTooDeep",
     [](const std::string& p, const std::string& dir) {
       // Seventeen archives, each the only entry of the next.
       std::string script = "set -e; cd " + ShellQuote(dir) + "; rm -rf deep; mkdir deep; cd deep;";
       WriteFile(dir + "/deep.0.zip", p);
       script += " mv ../deep.0.zip 0.zip;";
       for (int i = 1; i <= 16; ++i)
         script += " zip -q -X -0 " + std::to_string(i) + ".zip " + std::to_string(i - 1) + ".zip;";
       RunCommand(script);
       return ReadFile(dir + "/deep/16.zip");
     },
     "ARCHIVE!/15.zip!/14.zip!/13.zip!/12.zip!/11.zip!/10.zip!/9.zip!/8.zip!/7.zip!/6.zip!/5.zip!/"
     "4.zip!/3.zip!/2.zip!/1.zip!/0.zip\t\n",
     "zobr: ARCHIVE!/15.zip!/14.zip!/13.zip!/12.zip!/11.zip!/10.zip!/9.zip!/8.zip!/7.zip!/6.zip!/"
     "5.zip!/4.zip!/3.zip!/2.zip!/1.zip!/0.zip: archive nested more than 16 deep, not opened\n"},
};

class BrokenArchive : public Archives, public testing::WithParamInterface<BrokenCase> {};

std::string Substitute(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

TEST_P(BrokenArchive, GivesOneLineForWhatLiesAndReadsTheRest) {
  const BrokenCase& c = GetParam();
  const std::string plain = ReadFile(dir + "/plain.zip");
  ASSERT_FALSE(plain.empty());
  // The untouched archive reads whole.
  const CommandResult good = Zobr("name -l plain.zip");
  ASSERT_EQ(good.status, 0) << good.err;
  ASSERT_EQ(good.out, "plain.zip!/xx/A.class\tp/A\nplain.zip!/xx/B.class\tp/A$B\n");

  const std::string archive = std::string(c.name) + ".zip";
  WriteFile(dir + "/" + archive, c.make(plain, dir));
  const CommandResult result = Zobr("name -l " + archive);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, Substitute(c.out, "ARCHIVE", archive));
  EXPECT_EQ(result.err, Substitute(Substitute(c.err, "ARCHIVE", archive), "BSIZE", BSize(plain)));
}

INSTANTIATE_TEST_SUITE_P(Ways, BrokenArchive, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenCase>& info) {
                           return info.param.name;
                         });

}  // namespace
