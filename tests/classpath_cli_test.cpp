// SPDX-License-Identifier: Apache-2.0
// zobr classpath over small class paths made here with the JDK's javac and
// zip: duplicates identical, differing, across nesting and twice in one
// archive; versions per root and per multi-release layer; API references
// against a release, through the release's own class hierarchy; removal
// warnings; the JSON records against docs/classpath-json.md; bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "fixture.h"
#include "json_value.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The home of the JDK whose javac is on PATH, when it has javac and jar.
std::string JdkHome() {
  const CommandResult found =
      RunCommand("dirname \"$(dirname \"$(readlink -f \"$(command -v javac)\")\")\"");
  const std::string home = found.out.substr(0, found.out.find('\n'));
  if (found.status != 0 || home.empty()) return "";
  for (const char* tool : {"/bin/javac", "/bin/jar", "/lib/ct.sym"})
    if (access((home + tool).c_str(), F_OK) != 0) return "";
  return home;
}

// The sources, each a file and what it holds.
const std::pair<const char*, const char*> kSources[] = {
    {"src/p/Blank.java",
     "package p;\npublic class Blank { public boolean f(String s) { return s.isBlank(); } }\n"},
    {"src/p/ListOf.java",
     "package p;\nimport java.util.List;\n"
     "public class ListOf { public List<String> f() { return List.of(\"a\"); } }\n"},
    {"src/p/Length.java",
     "package p;\npublic class Length {\n"
     "  public int f(StringBuilder b) { return b.length() + b.capacity(); }\n"
     "  public long g(java.util.ArrayList<String> l) { return l.stream().count(); }\n}\n"},
    {"src/p/Removal.java",
     "package p;\n"
     "public class Removal { public int f() { return Thread.currentThread().countStackFrames(); } "
     "}\n"},
    {"src/p/M.java", "package p;\npublic class M { public int v() { return 8; } }\n"},
    {"src/q/Same.java", "package q;\npublic class Same {}\n"},
    {"other/q/Same.java", "package q;\npublic class Same { int x; }\n"},
    {"v11/p/M.java", "package p;\npublic class M { public int v() { return 11; } }\n"},
    {"v11/p/Only11.java", "package p;\npublic class Only11 {}\n"},
    {"mod/module-info.java", "module m { exports p; }\n"},
    {"mod/p/M.java", "package p;\npublic class M {}\n"},
};

class Classpath : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tool = ZobrTool();
    jdk = JdkHome();
    if (tool.empty() || jdk.empty() || RunCommand("command -v zip").status != 0) return;
    const char* base = std::getenv("TMPDIR");
    dir =
        std::string(base && *base ? base : "/tmp") + "/zobr-classpath-" + std::to_string(getpid());
    RunCommand("rm -rf " + ShellQuote(dir));
    for (const auto& source : kSources) {
      const std::string path = dir + "/" + source.first;
      RunCommand("mkdir -p " + ShellQuote(path.substr(0, path.rfind('/'))));
      WriteFile(path, source.second);
    }
    const std::string javac = ShellQuote(jdk + "/bin/javac");
    const std::string manifest =
        "printf 'Manifest-Version: 1.0\\r\\nMulti-Release: true\\r\\n\\r\\n'";
    std::string script = "set -e; cd " + ShellQuote(dir) + "; ";
    // Classes made for 8 against the newer JDK's own API, as a build
    // without --release makes them: String.isBlank and List.of compile.
    script += javac +
              " -source 8 -target 8 -nowarn -Xlint:-options -d k8 src/p/Blank.java"
              " src/p/ListOf.java; ";
    script += javac +
              " --release 8 -nowarn -d k8 src/p/Length.java src/p/Removal.java"
              " src/p/M.java src/q/Same.java; ";
    script += javac + " --release 8 -d other other/q/Same.java; ";
    script += javac + " --release 11 -d c11 v11/p/M.java v11/p/Only11.java; ";
    script += javac + " --release 11 -d modc mod/module-info.java mod/p/M.java; ";
    // Duplicates: identical in a.jar, b.jar and a directory, different in
    // c.jar, across nesting in a fat jar, and twice in one zip.
    script +=
        "mkdir -p j/q cpdir/q; cp k8/q/Same.class j/q/; cp k8/q/Same.class cpdir/q/;"
        " (cd j && zip -q -X ../a.jar q/Same.class && zip -q -X ../b.jar q/Same.class);"
        " (cd other && zip -q -X ../c.jar q/Same.class); ";
    script +=
        "mkdir -p fat/BOOT-INF/lib fat/BOOT-INF/classes/q; cp c.jar fat/BOOT-INF/lib/;"
        " cp k8/q/Same.class fat/BOOT-INF/classes/q/;"
        " (cd fat && zip -q -X -r ../fat.jar BOOT-INF); ";
    script +=
        "mkdir -p tw/q; cp k8/q/Same.class tw/q/; cp k8/q/Same.class tw/q/Samf.class;"
        " (cd tw && zip -q -X -0 ../twice.zip q/Same.class q/Samf.class); ";
    // Multi-release: a base class for 8, a layer for 11; the same without
    // the manifest's word; the base class alone.
    script +=
        "mkdir -p mr/META-INF/versions/11/p mr/p; cp k8/p/M.class mr/p/;"
        " cp c11/p/M.class c11/p/Only11.class mr/META-INF/versions/11/p/; " +
        manifest +
        " > mr/META-INF/MANIFEST.MF; (cd mr && zip -q -X -r ../mr.jar META-INF p);"
        " printf 'Manifest-Version: 1.0\\r\\n\\r\\n' > mr/META-INF/MANIFEST.MF;"
        " (cd mr && zip -q -X -r ../notmr.jar META-INF p);"
        " mkdir -p plain/p; cp k8/p/M.class plain/p/; (cd plain && zip -q -X ../plain.jar "
        "p/M.class); ";
    // A module, whose descriptor sits in a layer only, beside a jar that
    // shares its package; a class under a name that is not its own; two
    // resources of one name.
    script +=
        "mkdir -p modjar/META-INF/versions/11 modjar/p; cp modc/p/M.class modjar/p/;"
        " cp modc/module-info.class modjar/META-INF/versions/11/; " +
        manifest +
        " > modjar/META-INF/MANIFEST.MF; (cd modjar && zip -q -X -r ../mod.jar META-INF p);"
        " mkdir -p misnamed/q misnamed/r misnamed/javax/xml/parsers;"
        " cp k8/q/Same.class misnamed/q/Other.class;"
        " cp k8/q/Same.class misnamed/javax/xml/parsers/Extra.class;"
        " echo one > misnamed/r/res.txt;"
        " (cd misnamed && zip -q -X -r ../misnamed.jar q r javax);"
        " mkdir -p res2/r; echo two > res2/r/res.txt; cp k8/p/M.class res2/r/;"
        " (cd res2 && zip -q -X -r ../res2.jar r); ";
    const CommandResult made = RunCommand("(" + script + ") 2>&1");
    ready = made.status == 0;
    if (!ready) {
      setupOutput = made.out;
      return;
    }
    // The second entry of twice.zip is renamed to the first's name, in its
    // local header and in the central directory: two entries of one name.
    std::string zip = ReadFile(dir + "/twice.zip");
    for (size_t at = zip.find("q/Samf.class"); at != std::string::npos;
         at = zip.find("q/Samf.class", at))
      zip[at + 5] = 'e';
    WriteFile(dir + "/twice.zip", zip);
  }
  static void TearDownTestSuite() {
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }
  void SetUp() override {
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    if (jdk.empty()) GTEST_SKIP() << "*** SKIPPED: no JDK (javac, jar, ct.sym) on PATH ***";
    ASSERT_TRUE(ready) << "could not make the class paths:\n" << setupOutput;
  }
  static CommandResult Zobr(const std::string& args) {
    return RunCommand("cd " + ShellQuote(dir) + " && " + ShellQuote(tool) + " classpath " + args);
  }
  // The run's JSON records; fails the test when one is no JSON.
  static std::vector<JsonValue> Records(const std::string& args, int* status = nullptr) {
    const CommandResult result = Zobr("--format json " + args);
    if (status) *status = result.status;
    std::vector<JsonValue> records;
    EXPECT_TRUE(JsonReader::ParseLines(result.out, &records)) << args << "\n" << result.out;
    EXPECT_FALSE(records.empty()) << args;
    if (!records.empty()) {
      EXPECT_EQ(records.back()["kind"].Str(), "summary") << args;
    }
    return records;
  }
  static std::string Jdk() { return "--jdk " + ShellQuote(jdk); }

  static std::string tool, jdk, dir, setupOutput;
  static bool ready;
};

std::string Classpath::tool, Classpath::jdk, Classpath::dir, Classpath::setupOutput;
bool Classpath::ready = false;

std::vector<const JsonValue*> OfKind(const std::vector<JsonValue>& records,
                                     const std::string& kind) {
  std::vector<const JsonValue*> found;
  for (const JsonValue& record : records)
    if (record["kind"].Str() == kind) found.push_back(&record);
  return found;
}

// "path*" for each location, the star on the one that wins.
std::string Locations(const JsonValue& duplicate) {
  std::string text;
  for (const JsonValue& location : duplicate["locations"].items)
    text +=
        (text.empty() ? "" : " ") + location["path"].Str() + (location["wins"].boolean ? "*" : "");
  return text;
}

TEST_F(Classpath, DuplicatesAreJudgedByTheirBytesAndTheClassPathOrderPicksTheWinner) {
  struct Case {
    const char* args;
    const char* locations;  // of the one duplicate of q/Same
    bool identical;
  } cases[] = {
      {"a.jar b.jar", "a.jar!/q/Same.class* b.jar!/q/Same.class", true},
      {"b.jar a.jar", "b.jar!/q/Same.class* a.jar!/q/Same.class", true},
      {"a.jar c.jar", "a.jar!/q/Same.class* c.jar!/q/Same.class", false},
      {"-cp cpdir:a.jar", "cpdir/q/Same.class* a.jar!/q/Same.class", true},
      // The classes of a fat jar come before the jars nested in it.
      {"fat.jar",
       "fat.jar!/BOOT-INF/classes/q/Same.class* fat.jar!/BOOT-INF/lib/c.jar!/q/Same.class", false},
      // Two entries of one name in one archive: the JVM takes the last.
      {"twice.zip", "twice.zip!/q/Same.class twice.zip!/q/Same.class*", true},
  };
  for (const Case& c : cases) {
    const std::vector<JsonValue> records = Records(c.args);
    const std::vector<const JsonValue*> duplicates = OfKind(records, "duplicate");
    ASSERT_EQ(duplicates.size(), 1u) << c.args;
    const JsonValue& d = *duplicates[0];
    EXPECT_EQ(d["class"].Str(), "q/Same") << c.args;
    EXPECT_EQ(Locations(d), c.locations) << c.args;
    EXPECT_EQ(d["identical"].boolean, c.identical) << c.args;
    EXPECT_EQ(d["severity"].Str(), c.identical ? "note" : "warning") << c.args;
    const JsonValue& locations = d["locations"];
    EXPECT_EQ(locations.items[0]["sha256"].Str() == locations.items[1]["sha256"].Str(), c.identical)
        << c.args;
  }
  // The text shows the same, each copy on a line of its own.
  const CommandResult text = Zobr("a.jar c.jar");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("q/Same: warning: class in 2 places, the copies differ\n"
                          "  a.jar!/q/Same.class  (wins)\n  c.jar!/q/Same.class\n"),
            std::string::npos)
      << text.out;
}

TEST_F(Classpath, AMultiReleaseLayerIsNoDuplicateOfItsBaseAndCountsApart) {
  // Without --release the newest layer is the class; with 8 the base is.
  std::vector<JsonValue> records = Records("mr.jar plain.jar");
  std::vector<const JsonValue*> duplicates = OfKind(records, "duplicate");
  ASSERT_EQ(duplicates.size(), 1u);
  EXPECT_EQ(Locations(*duplicates[0]),
            "mr.jar!/META-INF/versions/11/p/M.class* plain.jar!/p/M.class");
  EXPECT_FALSE((*duplicates[0])["identical"].boolean);
  records = Records(Jdk() + " --release 8 mr.jar plain.jar");
  duplicates = OfKind(records, "duplicate");
  ASSERT_EQ(duplicates.size(), 1u);
  EXPECT_EQ(Locations(*duplicates[0]), "mr.jar!/p/M.class* plain.jar!/p/M.class");
  EXPECT_TRUE((*duplicates[0])["identical"].boolean);
  // No release 8 loads the layer for 11: no version error.
  EXPECT_TRUE(OfKind(records, "version").empty());

  // Versions per root and per layer, in the text and in JSON.
  const CommandResult text = Zobr("mr.jar");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("mr.jar: 1 class, version 52.0 at most (mr.jar!/p/M.class);"
                          " per major version: 52: 1\n"
                          "mr.jar!/META-INF/versions/11: 2 classes, version 55.0 at most"
                          " (mr.jar!/META-INF/versions/11/p/M.class); per major version: 55: 2\n"),
            std::string::npos)
      << text.out;
  records = Records("mr.jar");
  const std::vector<const JsonValue*> versions = OfKind(records, "versions");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ((*versions[0])["layer"].type, JsonValue::kNull);
  EXPECT_EQ((*versions[0])["counts"]["52"].Int(), 1);
  EXPECT_EQ((*versions[1])["layer"].Int(), 11);
  EXPECT_EQ((*versions[1])["counts"]["55"].Int(), 2);
  EXPECT_EQ((*versions[1])["highest"]["major"].Int(), 55);

  // Without the manifest's word the layer is dead weight, and said so.
  records = Records(Jdk() + " --release 8 notmr.jar");
  const std::vector<const JsonValue*> multi = OfKind(records, "multi-release");
  ASSERT_EQ(multi.size(), 1u);
  EXPECT_EQ((*multi[0])["severity"].Str(), "warning");
  EXPECT_FALSE((*multi[0])["manifest"].boolean);
  EXPECT_TRUE(OfKind(records, "version").empty());
}

TEST_F(Classpath, ReferencesAreJudgedAgainstTheReleaseThroughItsOwnHierarchy) {
  struct Case {
    const char* release;
    const char* kind;  // the findings of k8's classes, "path|reference" each
    std::set<std::string> findings;
  } cases[] = {
      {"8",
       "missing",
       {"k8/p/Blank.class|java/lang/String.isBlank()Z",
        "k8/p/ListOf.class|java/util/List.of(Ljava/lang/Object;)Ljava/util/List;"}},
      // countStackFrames is deprecated for removal in 11, not yet in 8;
      // StringBuilder.capacity() is AbstractStringBuilder's, stream()
      // Collection's default method: neither is missing.
      {"8", "removal", {}},
      {"11", "missing", {}},
      {"11", "removal", {"k8/p/Removal.class|java/lang/Thread.countStackFrames()I"}},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::vector<JsonValue> records =
        Records(Jdk() + " --release " + c.release + " k8", &status);
    std::set<std::string> found;
    for (const JsonValue* r : OfKind(records, c.kind)) {
      found.insert((*r)["path"].Str() + "|" + (*r)["reference"].Str());
      EXPECT_EQ((*r)["release"].Int(), std::atoi(c.release));
    }
    EXPECT_EQ(found, c.findings) << c.release << " " << c.kind;
    EXPECT_EQ(status, OfKind(records, "missing").empty() ? 0 : 1) << c.release;
  }
  // Where the member came, in the text.
  const CommandResult text = Zobr(Jdk() + " --release 8 k8");
  EXPECT_NE(text.out.find("k8/p/Blank.class: error: java/lang/String.isBlank()Z is not in release 8"
                          " (since 11)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("k8/p/ListOf.class: error: java/util/List.of(Ljava/lang/Object;)"
                          "Ljava/util/List; is not in release 8 (since 9)\n"),
            std::string::npos)
      << text.out;
  // --fail-on: the removal warning fails a run only when asked to.
  EXPECT_EQ(Zobr(Jdk() + " --release 11 k8").status, 0);
  EXPECT_EQ(Zobr(Jdk() + " --release 11 --fail-on warning k8").status, 1);
}

TEST_F(Classpath, VersionsAReleaseCannotLoadAreErrorsModuleInfoBelowNineANote) {
  int status = -1;
  std::vector<JsonValue> records = Records(Jdk() + " --release 8 c11 modc", &status);
  EXPECT_EQ(status, 1);
  std::set<std::string> found;
  for (const JsonValue* r : OfKind(records, "version"))
    found.insert((*r)["path"].Str() + "|" + (*r)["severity"].Str() + "|" +
                 std::to_string((*r)["needs"].Int()));
  EXPECT_EQ(found,
            (std::set<std::string>{"c11/p/M.class|error|11", "c11/p/Only11.class|error|11",
                                   "modc/module-info.class|note|11", "modc/p/M.class|error|11"}));
  records = Records(Jdk() + " --release 11 c11 modc", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(OfKind(records, "version").empty());
}

TEST_F(Classpath, PackagesSplitAcrossAModuleWarnAndLayeredDescriptorsAreNoted) {
  const std::vector<JsonValue> records = Records("mod.jar plain.jar");
  const std::vector<const JsonValue*> split = OfKind(records, "split-package");
  ASSERT_EQ(split.size(), 1u);
  EXPECT_EQ((*split[0])["package"].Str(), "p");
  EXPECT_TRUE((*split[0])["modular"].boolean);
  EXPECT_EQ((*split[0])["severity"].Str(), "warning");
  const std::vector<const JsonValue*> descriptors = OfKind(records, "module-info");
  ASSERT_EQ(descriptors.size(), 1u);
  EXPECT_EQ((*descriptors[0])["placement"].Str(), "versioned");
  EXPECT_EQ((*descriptors[0])["layer"].Int(), 11);
  EXPECT_FALSE((*descriptors[0])["top"].boolean);
  // Without a module among them, a note.
  const std::vector<JsonValue> plain = Records("notmr.jar plain.jar");
  const std::vector<const JsonValue*> note = OfKind(plain, "split-package");
  ASSERT_EQ(note.size(), 1u);
  EXPECT_EQ((*note[0])["severity"].Str(), "note");
}

// The keys docs/classpath-json.md names for each kind: the first column of
// the table under its heading, "locations[].path" for a key of the objects
// in an array, "highest.major" for one of an object.
std::map<std::string, std::set<std::string>> DocumentedKeys() {
  std::ifstream in(SourceDir() + "/docs/classpath-json.md");
  std::map<std::string, std::set<std::string>> keys;
  std::string line, section;
  const std::regex heading(R"(^## `([a-z-]+)`)"), common(R"(^## Every finding)"),
      row(R"(^\| `([a-z0-9_.\[\]]+)` \|)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, heading))
      section = m[1];
    else if (std::regex_search(line, common))
      section = "*";
    else if (std::regex_search(line, m, row) && !section.empty())
      keys[section].insert(m[1]);
  }
  return keys;
}

// The keys of a record, nested ones as DocumentedKeys writes them.
void KeysOf(const JsonValue& value, const std::string& prefix, std::set<std::string>* out,
            bool descend) {
  for (const auto& member : value.members) {
    const std::string key = prefix + member.first;
    // The counts are keyed by major version: data, not schema.
    if (prefix == "counts.") continue;
    out->insert(key);
    if (!descend) continue;
    if (member.second.type == JsonValue::kObject) KeysOf(member.second, key + ".", out, true);
    if (member.second.type == JsonValue::kArray)
      for (const JsonValue& item : member.second.items) KeysOf(item, key + "[].", out, true);
  }
}

TEST_F(Classpath, EveryRecordHasTheKeysTheSchemaNamesForItsKindAndNoOther) {
  const std::map<std::string, std::set<std::string>> documented = DocumentedKeys();
  ASSERT_GT(documented.size(), 10u) << "docs/classpath-json.md has no tables";
  WriteFile(dir + "/broken.jar", "PK\3\4 this is no zip archive at all");
  // Between them these make every kind of record.
  std::vector<JsonValue> records;
  for (const char* release : {"8", "11"}) {
    const std::vector<JsonValue> run = Records(
        Jdk() + " --release " + release +
        " --resources k8 c11 modc a.jar c.jar mr.jar notmr.jar mod.jar misnamed.jar res2.jar"
        " broken.jar");
    records.insert(records.end(), run.begin(), run.end());
  }
  std::set<std::string> kinds;
  for (const JsonValue& record : records) {
    const std::string kind = record["kind"].Str();
    kinds.insert(kind);
    ASSERT_TRUE(documented.count(kind)) << "undocumented kind " << kind;
    std::set<std::string> expected = documented.at(kind);
    if (kind != "versions" && kind != "summary") {
      const std::set<std::string>& common = documented.at("*");
      expected.insert(common.begin(), common.end());
    }
    std::set<std::string> keys;
    KeysOf(record, "", &keys, true);
    EXPECT_EQ(keys, expected) << kind;
  }
  for (const auto& section : documented)
    if (section.first != "*") {
      EXPECT_TRUE(kinds.count(section.first)) << "no record of kind " << section.first;
    }
}

TEST_F(Classpath, FindingsComeInClassPathOrderWhateverTheThreads) {
  const std::string args = Jdk() + " --release 8 fat.jar k8 a.jar c.jar mr.jar notmr.jar twice.zip";
  const CommandResult one = Zobr("-j 1 " + args);
  EXPECT_EQ(one.status, 1);
  for (const char* jobs : {"2", "7"}) {
    const CommandResult many = Zobr(std::string("-j ") + jobs + " " + args);
    EXPECT_EQ(many.out, one.out) << jobs;
    EXPECT_EQ(many.err, one.err) << jobs;
  }
}

TEST_F(Classpath, BadInputIsOneLineEachAndTheRestIsChecked) {
  WriteFile(dir + "/broken.jar", "PK\3\4 this is no zip archive at all");
  CommandResult result = Zobr("broken.jar a.jar b.jar");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "zobr: broken.jar: damaged archive (not a zip archive)\n");
  EXPECT_NE(result.out.find("q/Same: note: class in 2 places, identical"), std::string::npos);
  // A stored entry whose bytes no longer match its CRC: that entry, and
  // the rest of the class path.
  std::string zip = ReadFile(dir + "/twice.zip");
  const size_t data = zip.find("q/Same.class") + std::string("q/Same.class").size() + 20;
  zip[data] = static_cast<char>(zip[data] ^ 0x55);
  WriteFile(dir + "/crc.zip", zip);
  result = Zobr("crc.zip a.jar b.jar");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "zobr: crc.zip!/q/Same.class: damaged entry (CRC mismatch)\n");
  EXPECT_NE(result.out.find("q/Same: note: class in 3 places, identical"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("1 input not read"), std::string::npos) << result.out;

  // Releases outside what the tool knows, and one the ct.sym does not hold.
  result = Zobr(Jdk() + " --release 7 a.jar");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("invalid release '7' (8 ... 25)"), std::string::npos) << result.err;

  // A JDK whose ct.sym is no zip: one line, the rest checked, exit 1; one
  // whose ct.sym has a damaged signature file: that entry named, the
  // other classes checked.
  const std::string fake = dir + "/fakejdk";
  RunCommand("mkdir -p " + ShellQuote(fake + "/lib"));
  WriteFile(fake + "/lib/ct.sym", "not a zip");
  result = Zobr("--jdk fakejdk --release 11 a.jar b.jar");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "zobr: fakejdk/lib/ct.sym: not an archive\n");
  EXPECT_NE(result.out.find("q/Same: note: class in 2 places, identical"), std::string::npos);
  const std::string ctsym = dir + "/ct";
  const CommandResult made = RunCommand(
      "set -e; rm -rf " + ShellQuote(ctsym) + "; mkdir -p " +
      ShellQuote(ctsym + "/B/java.base/java/lang") + "; cd " + ShellQuote(ctsym) +
      "; unzip -q -o " + ShellQuote(jdk + "/lib/ct.sym") +
      " '*java.base/java/lang/String.sig' '*java.base/java/lang/Thread.sig' -d real;"
      " cp \"$(ls real/*B*/java.base/java/lang/String.sig | head -1)\" B/java.base/java/lang/;"
      " echo broken > B/java.base/java/lang/Thread.sig; mkdir -p ../fakejdk2/lib;"
      " zip -q -X -r ../fakejdk2/lib/ct.sym B 2>&1");
  ASSERT_EQ(made.status, 0) << made.out;
  result = Zobr("--jdk fakejdk2 --release 9 a.jar");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("fakejdk2/lib/ct.sym does not hold release 9; it holds 11"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
  result = Zobr("--jdk fakejdk2 --release 11 k8");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("zobr: fakejdk2/lib/ct.sym!/B/java.base/java/lang/Thread.sig: damaged"
                            " signature file"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  // String is still there to find Blank's isBlank in.
  EXPECT_EQ(result.out.find("isBlank"), std::string::npos);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A ct.sym that lies: classes that are their own supertypes, and an
// annotation nested far deeper than any real one; the look-ups of a class
// that refers to them end, and nothing breaks.
TEST_F(Classpath, AHostileCtSymEndsItsLookUps) {
  const std::string root = dir + "/hostile";
  const std::string sigs = root + "/B/java.base/java/util";
  ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(root) + " && mkdir -p " + ShellQuote(sigs) + " " +
                       ShellQuote(root + "/B/java.base/java/lang") + " " +
                       ShellQuote(dir + "/hostilejdk/lib") + " " + ShellQuote(dir + "/user/u"))
                .status,
            0);
  const CommandResult object =
      RunCommand("cd " + ShellQuote(root) + " && unzip -q -o " + ShellQuote(jdk + "/lib/ct.sym") +
                 " '*java.base/java/lang/Object.sig' -d real && cp \"$(ls "
                 "real/*B*/java.base/java/lang/Object.sig"
                 " | head -1)\" B/java.base/java/lang/ && rm -rf real");
  ASSERT_EQ(object.status, 0) << object.err;
  for (const char* names : {"Loop1 Loop2", "Loop2 Loop1"}) {
    const std::string self = std::string("java/util/") + std::string(names).substr(0, 5);
    const std::string other = std::string("java/util/") + std::string(names).substr(6);
    ClassFixture f = ClassFixture::Named(self);
    f.major = 61;
    f.minor = 0;
    f.super_class = f.pool.Class(other);
    f.interfaceCount = 2;
    f.interfaces.U2(f.pool.Class(self)).U2(f.pool.Class(other));
    // @Deprecated(x={{{...}}}) two thousand arrays deep.
    ByteWriter body;
    body.U2(1).U2(f.pool.Utf8("Ljava/lang/Deprecated;")).U2(1).U2(f.pool.Utf8("x"));
    for (int i = 0; i < 2000; ++i) body.U1('[').U2(1);
    body.U1('Z').U2(f.pool.Integer(1));
    f.attributeCount = 1;
    f.attributes.U2(f.pool.Utf8("RuntimeVisibleAnnotations"))
        .U4(static_cast<uint32_t>(body.size()))
        .Raw(body.bytes);
    WriteBytes(sigs + "/" + self.substr(10) + ".sig", f.Bytes());
  }
  ASSERT_EQ(RunCommand("cd " + ShellQuote(root) + " && zip -q -X -r " +
                       ShellQuote(dir + "/hostilejdk/lib/ct.sym") + " B")
                .status,
            0);
  ClassFixture user = ClassFixture::Named("u/User");
  user.major = 52;
  user.minor = 0;
  PoolWriter& p = user.pool;
  const auto nat = [&p](const char* name, const char* descriptor) {
    return p.IndexPair(12, p.Utf8(name), p.Utf8(descriptor));
  };
  p.IndexPair(10, p.Class("java/util/Loop1"), nat("foo", "()V"));
  p.IndexPair(9, p.Class("java/util/Loop2"), nat("bar", "I"));
  p.IndexPair(11, p.Class("java/util/Loop1"), nat("baz", "()V"));
  WriteBytes(dir + "/user/u/User.class", user.Bytes());
  const CommandResult result = Zobr("--jdk hostilejdk --release 11 user");
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status << result.err;
  EXPECT_NE(result.out.find("1 root, 1 class, against release 11"), std::string::npos)
      << result.out << result.err;
}

TEST_F(Classpath, NamesAndPathsNeverReachTheTextOutputAsRawControlBytes) {
  const std::string odd = dir +
                          "/odd\x01"
                          "dir";
  RunCommand("mkdir -p " + ShellQuote(odd + "/q") + " && cp " +
             ShellQuote(dir + "/k8/q/Same.class") + " " + ShellQuote(odd + "/q/") + " && cp " +
             ShellQuote(dir + "/k8/q/Same.class") + " " + ShellQuote(odd + "/q/Tab\tName.class"));
  const CommandResult result = Zobr(ShellQuote("odd\x01"
                                               "dir") +
                                    " a.jar");
  EXPECT_EQ(result.status, 0) << result.err;
  for (char c : result.out)
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << result.out;
  EXPECT_NE(result.out.find("odd\\u0001dir/q/Same.class  (wins)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("odd\\u0001dir/q/Tab\\tName.class: warning: the class is named q/Same"),
            std::string::npos)
      << result.out;
}

}  // namespace
