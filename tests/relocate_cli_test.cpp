// SPDX-License-Identifier: Apache-2.0
// zobr relocate over jars javac and jar make at test time: every place a
// class name stands, renamed and seen in `zobr dump` of the result; the
// shared-Utf8 split with Code untouched; zap and keep; collisions refused;
// untouched entries identical and copied as stored; a rename and its
// inverse giving the input back; nested archives; damaged inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "classfile.h"
#include "command.h"
#include "members.h"

namespace {

// The istreambuf iterators take raw bytes without skipping white space, so jars come back exactly.
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and a command run next sees the whole file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The sources, each at its path below src/ (versioned ones below v11/,
// the module below mod/).
const char* const kSources[][2] = {
    {"src/orig/Anno.java",
     "package orig;\n"
     "import java.lang.annotation.*;\n"
     "@Retention(RetentionPolicy.RUNTIME)\n"
     "@Target({ElementType.TYPE, ElementType.METHOD, ElementType.FIELD, ElementType.PARAMETER,\n"
     "         ElementType.TYPE_USE, ElementType.RECORD_COMPONENT})\n"
     "public @interface Anno {\n"
     "  Class<?> type() default Object.class;\n"
     "  Kind kind() default Kind.A;\n"
     "  String text() default \"\";\n"
     "  Inner[] inner() default {};\n"
     "}\n"},
    {"src/orig/Inner.java",
     "package orig;\n"
     "import java.lang.annotation.*;\n"
     "@Retention(RetentionPolicy.RUNTIME)\n"
     "public @interface Inner { Class<?> value(); }\n"},
    {"src/orig/Kind.java", "package orig;\npublic enum Kind { A, B }\n"},
    {"src/orig/Shape.java",
     "package orig;\npublic sealed interface Shape permits Circle, Square {}\n"},
    {"src/orig/Circle.java",
     "package orig;\n"
     "public record Circle(java.util.List<Kind> kinds, @Anno int r) implements Shape {}\n"},
    {"src/orig/Square.java", "package orig;\npublic final class Square implements Shape {}\n"},
    {"src/orig/Host.java",
     "package orig;\n"
     "import java.util.*;\n"
     "import java.util.function.*;\n"
     "@Anno(type = Host.class, kind = Kind.B, text = \"orig.Host\", inner = @Inner(Kind.class))\n"
     "@kotlin.Metadata(d2 = {\"Lorig/Kind;\", \"orig/Host\"})\n"
     "public class Host<T extends Shape> {\n"
     "  public class Member {}\n"
     "  public static class Nested {}\n"
     "  public List<@Anno Kind> field = new ArrayList<>();\n"
     "  public Map<String, Host<T>.Member> map;\n"
     "  static final String SLASHED = \"orig/Host\";\n"
     "  static final String DOTTED = \"orig.Kind\";\n"
     "  static final String PACKAGE = \"orig.sub\";\n"
     "  static final String RESOURCE = \"/orig/data.txt\";\n"
     "  static final String ARRAY = \"[Lorig.Kind;\";\n"
     "  public <U extends Kind> U pick(Host<T>.Member m, @Anno U u) {\n"
     "    List<Kind> kinds = new ArrayList<>();\n"
     "    kinds.add(u);\n"
     "    return u;\n"
     "  }\n"
     "  public Object local() { class Local {} return new Local(); }\n"
     "  public Runnable anon() { return new Runnable() { public void run() {} }; }\n"
     "  public Function<Kind, Shape> lambda() { return k -> new Square(); }\n"
     "  public Supplier<Square> ref() { return Square::new; }\n"
     "  public Object lookup() throws Exception { return Class.forName(DOTTED); }\n"
     "}\n"},
    {"src/orig/Main.java",
     "package orig;\n"
     "public class Main implements Runnable {\n"
     "  public static void main(String[] args) throws Exception {\n"
     "    System.out.println(new Host<Circle>().lookup());\n"
     "    System.out.println(Main.class.getResource(Host.RESOURCE) != null);\n"
     "  }\n"
     "  public void run() {}\n"
     "}\n"},
    // A class name that is also a string: one Utf8 for both.
    {"src/orig/Split.java",
     "package orig;\n"
     "public class Split {\n"
     "  public String name() { return \"orig/Kind\"; }\n"
     "  public Object kind(boolean b) { Object k = b ? Kind.A : new Object[] {orig.Kind.B}; return "
     "k; }\n"
     "  public Class<?> type() { return orig.Kind.class; }\n"
     "  public Object array() { return new Kind[1][2]; }\n"
     "}\n"},
    // Kotlin's @Metadata, declared here: its strings are strings.
    {"src/kotlin/Metadata.java",
     "package kotlin;\n"
     "import java.lang.annotation.*;\n"
     "@Retention(RetentionPolicy.RUNTIME)\n"
     "public @interface Metadata { String[] d2(); }\n"},
    {"src/keep/Plain.java",
     "package keep;\npublic class Plain { public String hello() { return \"hello\"; } }\n"},
    {"v11/orig/Kind.java", "package orig;\npublic enum Kind { A, B, C }\n"},
    {"mod/module-info.java",
     "module orig.mod { exports orig.api; provides java.lang.Runnable with orig.api.Tool; }\n"},
    {"mod/orig/api/Tool.java",
     "package orig.api;\n"
     "public class Tool implements Runnable {\n"
     "  public static void main(String[] args) { new Tool().run(); }\n"
     "  public void run() { System.out.println(\"tool\"); }\n"
     "}\n"},
    {"mod/orig/impl/Hidden.java", "package orig.impl;\npublic class Hidden {}\n"},
};

// The installed JDK's tools, from the directory of the javac on PATH.
std::string JdkBin() {
  // The javac on PATH is often a symbolic link, and jar and java must come from the same JDK, so
  // the link is followed to the real directory first.
  const CommandResult found = RunCommand("dirname \"$(readlink -f \"$(command -v javac)\")\"");
  std::string dir = found.out.substr(0, found.out.find('\n'));
  // With no javac, dirname gets an empty argument, prints "." and still exits 0, so the status
  // alone does not tell. The test for an executable jar beside javac is what turns that case into
  // the empty result.
  if (found.status != 0 || dir.empty() || access((dir + "/jar").c_str(), X_OK) != 0) return "";
  return dir;
}

class Relocate : public testing::Test {
 protected:
  // An early return leaves `dir` empty and `ready` false, and SetUp then decides between skipping
  // and failing. A missing zip is not among the reasons to skip: with the tool and the JDK present
  // it ends in the failed assertion on `ready`.
  static void SetUpTestSuite() {
    tool = ZobrTool();
    bin = JdkBin();
    if (tool.empty() || bin.empty() || RunCommand("command -v zip").status != 0) return;
    const char* base = std::getenv("TMPDIR");
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir = std::string(base && *base ? base : "/tmp") + "/zobr-relocate-" + std::to_string(getpid());
    // Process ids are reused, so a directory of the same name may be left from a run that never
    // reached its teardown.
    RunCommand("rm -rf " + ShellQuote(dir));
    for (const auto& source : kSources) {
      const std::string path = dir + "/" + source[0];
      RunCommand("mkdir -p " + ShellQuote(path.substr(0, path.rfind('/'))));
      WriteFile(path, source[1]);
    }
    const std::string javac = ShellQuote(bin + "/javac");
    const std::string jar = ShellQuote(bin + "/jar");
    // With set -e the first failing step ends the script, so `ready` becomes true only when all
    // the jars were made. Steps that change directory do so in their own subshell, which keeps the
    // later relative paths valid.
    std::string script = "set -e; cd " + ShellQuote(dir) + "; ";
    // The -g option is needed by the LocalVariableTable and LocalVariableTypeTable cases; by
    // default javac leaves local variable tables out.
    script += javac + " -g -d classes $(find src -name '*.java'); ";
    // The versioned Kind goes to its own output directory, otherwise it would overwrite the base
    // Kind in classes. Release 11 matches the META-INF/versions/11 layer it is copied to.
    script += javac + " --release 11 -cp classes -d c11 v11/orig/Kind.java; ";
    script += javac + " -d modclasses $(find mod -name '*.java'); ";
    script +=
        "mkdir -p classes/META-INF/services mr/META-INF/versions/11; "
        "echo data > classes/orig/data.txt; echo k > classes/keep/k.txt; "
        "printf 'orig.Main # the main\\n' > classes/META-INF/services/java.lang.Runnable; "
        "printf 'orig.Square\\n' > classes/META-INF/services/orig.Shape; "
        "cp -r c11/orig mr/META-INF/versions/11/; printf 'Multi-Release: true\\n' > mf.txt; ";
    // The JDK 17 jar tool cannot check a versioned layer beside a record,
    // so zip adds the layer.
    script +=
        jar + " --create --file lib.jar --manifest mf.txt --main-class orig.Main -C classes .; ";
    // zip appends to the finished jar, so the versioned entries come last. ZapAndKeep compares an
    // ordered list that ends with the versioned Kind.
    script += "(cd mr && zip -q -r ../lib.jar META-INF/versions); ";
    script += jar + " --create --file mod.jar --main-class orig.api.Tool -C modclasses .; ";
    // Uncompressed entries let BadInputsAndOutputs find and change a byte of a class directly in
    // the archive. This jar has no versioned layer, since it is made from classes alone.
    script += jar + " --create --no-compress --file stored.jar -C classes .; ";
    // Two zip calls give the nested jars different methods: -0 stores the first, the second uses
    // the default compression. They also fix the order, stored.jar before lib.jar, which
    // NestedArchivesKeptOrFlattened checks.
    script +=
        "mkdir -p fat/lib; cp stored.jar fat/lib/; cp lib.jar fat/lib/; "
        "(cd fat && zip -q -0 ../fat.jar lib/stored.jar && zip -q ../fat.jar lib/lib.jar); ";
    // The script runs in a subshell so that one redirection puts the error output of every step
    // into `out`, where the failure message of SetUp takes it from.
    const CommandResult made = RunCommand("(" + script + ") 2>&1");
    ready = made.status == 0;
    if (!ready) setupOutput = made.out;
  }
  static void TearDownTestSuite() {
    // `dir` is empty when setup stopped before choosing a directory, and there is nothing to
    // remove then.
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }
  // Runs before each test. A missing tool or JDK skips the test, while jars that could not be made
  // fail it and show what the build script printed.
  void SetUp() override {
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    if (bin.empty()) GTEST_SKIP() << "*** SKIPPED: no JDK (javac, jar) on PATH ***";
    ASSERT_TRUE(ready) << "could not make the jars:\n" << setupOutput;
  }
  // The command runs inside the suite's directory, so tests use short relative names. It is handed
  // to the shell as it stands, pipes and quotes included, and callers quote what needs it.
  static CommandResult Run(const std::string& command) {
    return RunCommand("cd " + ShellQuote(dir) + " && " + command);
  }
  static CommandResult Zobr(const std::string& args) { return Run(ShellQuote(tool) + " " + args); }
  // Gives the entry names one per element in the order of the archive's directory, directories
  // with their closing slash. Tests that compare whole lists therefore check the order as well.
  static std::vector<std::string> Names(const std::string& jar) {
    std::istringstream in(Run("unzip -Z1 " + jar).out);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
  }
  // The name is quoted because nested classes have a `$` in theirs, which the shell would expand.
  // The exit status is dropped, so a missing entry reads as empty text.
  static std::string Entry(const std::string& jar, const std::string& name) {
    return Run("unzip -p " + jar + " " + ShellQuote(name)).out;
  }
  // The `jar!/entry` form names one entry inside an archive. As in Entry, only the output is
  // returned, so a failed dump shows up as a line that is not found.
  static std::string Dump(const std::string& jar, const std::string& name) {
    return Zobr("dump " + ShellQuote(jar + "!/" + name)).out;
  }
  // An empty `tool` or `bin` means not available and makes SetUp skip. `setupOutput` is filled
  // only when the build script failed.
  static std::string tool, bin, dir, setupOutput;
  static bool ready;
};

std::string Relocate::tool, Relocate::bin, Relocate::dir, Relocate::setupOutput;
bool Relocate::ready = false;

// True when one line of `text` holds every piece, in that order.
bool HasLine(const std::string& text, const std::vector<std::string>& pieces) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t at = 0;
    bool all = true;
    for (const std::string& piece : pieces) {
      at = line.find(piece, at);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      // Moving past the match keeps pieces from overlapping: the same piece listed twice needs two
      // occurrences in the line.
      at += piece.size();
    }
    if (all) return true;
  }
  return false;
}

// The part matched by `**` takes the place of `@1`, so orig.api.Tool becomes moved.api.Tool. The
// single quotes keep the shell from expanding the stars.
const char kRule[] = "--rule 'orig.**=moved.@1'";

// Each row of the table checks one place by a dump line that must hold the new name; the loop over
// all classes then checks that no old name is left, and running the jars checks that the renamed
// parts still agree with each other.
TEST_F(Relocate, EveryPlaceAClassNameStandsIsRenamed) {
  const CommandResult lib = Zobr(std::string("relocate ") + kRule + " -o out.jar lib.jar");
  ASSERT_EQ(lib.status, 0) << lib.err;
  // Success must also be silent: a warning about any entry would fail here.
  EXPECT_EQ(lib.err, "");
  const CommandResult mod = Zobr(std::string("relocate ") + kRule + " -o outmod.jar mod.jar");
  ASSERT_EQ(mod.status, 0) << mod.err;
  // `place` only labels the failure message. The pieces stop at "#" and go on after it because
  // constant pool indices depend on the compiler and must not be part of the expectation.
  struct Case {
    const char* place;
    const char* jar;
    const char* entry;
    std::vector<std::string> line;  // pieces of one line of the dump
  } cases[] = {
      {"this_class", "out.jar", "moved/Host.class", {"this_class: #", "// moved/Host"}},
      {"field descriptor", "out.jar", "moved/Host$Member.class", {"final moved.Host this$0;"}},
      {"method descriptor",
       "out.jar",
       "moved/Host.class",
       {"Utf8", "(Lmoved/Host$Member;Lmoved/Kind;)Lmoved/Kind;"}},
      {"NameAndType",
       "out.jar",
       "moved/Host.class",
       {"NameAndType", "lambda$lambda$0:(Lmoved/Kind;)Lmoved/Shape;"}},
      {"MethodType", "out.jar", "moved/Host.class", {"MethodType", "(Lmoved/Kind;)Lmoved/Shape;"}},
      {"LocalVariableTable", "out.jar", "moved/Host.class", {"this", "Lmoved/Host;"}},
      {"LocalVariableTypeTable", "out.jar", "moved/Host.class", {"this", "Lmoved/Host<TT;>;"}},
      {"Signature (class)",
       "out.jar",
       "moved/Host.class",
       {"Signature: #", "<T::Lmoved/Shape;>Ljava/lang/Object;"}},
      {"Signature (method)",
       "out.jar",
       "moved/Host.class",
       {"Signature: #", "<U:Lmoved/Kind;>(Lmoved/Host<TT;>.Member;TU;)TU;"}},
      {"Signature (field)",
       "out.jar",
       "moved/Host.class",
       {"Signature: #", "Ljava/util/Map<Ljava/lang/String;Lmoved/Host<TT;>.Member;>;"}},
      {"Record component",
       "out.jar",
       "moved/Circle.class",
       {"Signature: #", "Ljava/util/List<Lmoved/Kind;>;"}},
      {"annotation type", "out.jar", "moved/Host.class", {"moved.Anno("}},
      {"type annotation", "out.jar", "moved/Circle.class", {"0: #", "(): FIELD"}},
      {"class element value", "out.jar", "moved/Host.class", {"type=class Lmoved/Host;"}},
      {"enum element value", "out.jar", "moved/Host.class", {"kind=Lmoved/Kind;.B"}},
      {"nested annotation",
       "out.jar",
       "moved/Host.class",
       {"@moved.Inner(value=class Lmoved/Kind;)"}},
      {"annotation string", "out.jar", "moved/Host.class", {"text=\"moved.Host\""}},
      {"Kotlin metadata strings",
       "out.jar",
       "moved/Host.class",
       {"d2=[\"Lmoved/Kind;\",\"moved/Host\"]"}},
      {"annotation default", "out.jar", "moved/Anno.class", {"Lmoved/Kind;.A"}},
      {"InnerClasses",
       "out.jar",
       "moved/Host.class",
       {"= #", " of #", "// Member=class moved/Host$Member of class moved/Host"}},
      {"EnclosingMethod",
       "out.jar",
       "moved/Host$1.class",
       {"EnclosingMethod: #", "// moved.Host.anon:()Ljava/lang/Runnable;"}},
      {"NestHost", "out.jar", "moved/Host$1.class", {"NestHost: class moved/Host ", "// #"}},
      {"NestMembers", "out.jar", "moved/Host.class", {"  moved/Host$Nested ", "// #"}},
      {"PermittedSubclasses", "out.jar", "moved/Shape.class", {"  moved/Circle ", "// #"}},
      {"BootstrapMethods argument",
       "out.jar",
       "moved/Host.class",
       {"#", " REF_newInvokeSpecial moved/Square.\"<init>\":()V ", "// MethodHandle"}},
      {"record bootstrap argument",
       "out.jar",
       "moved/Circle.class",
       {"#", " moved/Circle ", "// class"}},
      {"string, slashed",
       "out.jar",
       "moved/Host.class",
       {"ConstantValue: #", "// String moved/Host"}},
      {"string, dotted",
       "out.jar",
       "moved/Host.class",
       {"ConstantValue: #", "// String moved.Kind"}},
      {"string, package",
       "out.jar",
       "moved/Host.class",
       {"ConstantValue: #", "// String moved.sub"}},
      {"string, resource path",
       "out.jar",
       "moved/Host.class",
       {"ConstantValue: #", "// String /moved/data.txt"}},
      {"string, array class",
       "out.jar",
       "moved/Host.class",
       {"ConstantValue: #", "// String [Lmoved.Kind;"}},
      {"array Class constant", "out.jar", "moved/Split.class", {"Class", "// \"[[Lmoved/Kind;\""}},
      {"versioned class", "out.jar", "META-INF/versions/11/moved/Kind.class", {"moved/Kind"}},
      {"Module exports", "outmod.jar", "module-info.class", {",0", "// moved/api"}},
      {"Module provides", "outmod.jar", "module-info.class", {"moved/api/Tool"}},
      {"ModulePackages", "outmod.jar", "module-info.class", {"#", "// moved/impl"}},
      {"ModuleMainClass",
       "outmod.jar",
       "module-info.class",
       {"ModuleMainClass: #", "moved.api.Tool"}},
  };
  std::map<std::string, std::string> dumps;
  for (const Case& c : cases) {
    // Many rows look at the same class, so its dump is made once and kept under "jar!/entry". The
    // reference points into the map, so filling it also fills the cache.
    std::string& dump = dumps[std::string(c.jar) + "!/" + c.entry];
    if (dump.empty()) dump = Dump(c.jar, c.entry);
    EXPECT_TRUE(HasLine(dump, c.line)) << c.place << ": " << c.entry << "\n" << dump;
  }
  // No old name is left anywhere in any class of either jar.
  for (const char* jar : {"out.jar", "outmod.jar"}) {
    for (const std::string& name : Names(jar)) {
      // The length test comes first because size() - 6 would wrap around for a shorter name and
      // make compare throw.
      if (name.size() < 6 || name.compare(name.size() - 6, 6, ".class")) continue;
      // The module keeps its name; no rule renames modules.
      std::string dump = Dump(jar, name);
      // Removes the eight characters of the module name wherever they stand, so that the search
      // for "orig" below reports only class and package names. Each pass shortens the dump, which
      // ends the loop.
      for (size_t at; (at = dump.find("orig.mod")) != std::string::npos;) dump.erase(at, 8);
      EXPECT_EQ(dump.find("orig"), std::string::npos) << jar << "!/" << name << "\n" << dump;
    }
  }
  // And the JVM runs both, verifying every class it loads.
  const CommandResult run = Run(ShellQuote(bin + "/java") + " -Xverify:all -jar out.jar");
  EXPECT_EQ(run.status, 0) << run.err;
  // The first line comes from Class.forName on a string constant, "orig.Kind" renamed to
  // "moved.Kind". The second is true only if the string "/orig/data.txt" and the entry
  // orig/data.txt both moved to the new path.
  EXPECT_EQ(run.out, "class moved.Kind\ntrue\n");
  // The command names only the module, so java finds the class to start through the
  // ModuleMainClass attribute, which must hold the new name.
  const CommandResult module =
      Run(ShellQuote(bin + "/java") + " -Xverify:all -p outmod.jar -m orig.mod");
  EXPECT_EQ(module.status, 0) << module.err;
  EXPECT_EQ(module.out, "tool\n");
}

TEST_F(Relocate, EntriesServicesManifestAndLayers) {
  ASSERT_EQ(Zobr(std::string("relocate ") + kRule + " -o out.jar lib.jar").status, 0);
  std::vector<std::string> expected;
  // The expected list is worked out from the input's own names, so it needs no fixed list of what
  // javac and jar produce, and comparing it as a whole also checks order and count.
  for (const std::string& name : Names("lib.jar")) {
    std::string mapped = name;
    const size_t at = mapped.find("orig");
    // Replaces only the first "orig", and only where a name part can begin: at 0 in
    // orig/Kind.class, or after the slash in META-INF/services/orig.Shape, which gives
    // META-INF/services/moved.Shape.
    if (at != std::string::npos && (at == 0 || mapped[at - 1] == '/' || mapped[at - 1] == 's'))
      mapped.replace(at, 4, "moved");
    expected.push_back(mapped);
  }
  EXPECT_EQ(Names("out.jar"), expected);
  // Only the class name in the line changes; the comment after it and the line end stay as
  // written.
  EXPECT_EQ(Entry("out.jar", "META-INF/services/java.lang.Runnable"), "moved.Main # the main\n");
  EXPECT_EQ(Entry("out.jar", "META-INF/services/moved.Shape"), "moved.Square\n");
  const std::string manifest = Entry("out.jar", "META-INF/MANIFEST.MF");
  EXPECT_NE(manifest.find("Main-Class: moved.Main\r\n"), std::string::npos) << manifest;
  // Every entry keeps its method and time, in the same order.
  auto listing = [](const std::string& jar) {
    std::istringstream in(Run("zipinfo -T " + jar).out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string perm, version, system, size, kind, method, time, name;
      // Entry rows begin with a permission string, "-" for a file and "d" for a directory. This
      // drops the heading and the totals that zipinfo prints around them.
      if (fields >> perm >> version >> system >> size >> kind >> method >> time >> name &&
          (perm[0] == '-' || perm[0] == 'd'))
        rows.push_back(method + " " + time);
    }
    return rows;
  };
  EXPECT_EQ(listing("out.jar"), listing("lib.jar"));
}

TEST_F(Relocate, UntouchedEntriesAreIdenticalAndCopiedAsStored) {
  ASSERT_EQ(Zobr(std::string("relocate ") + kRule + " -o out.jar lib.jar").status, 0);
  for (const char* name : {"keep/Plain.class", "keep/k.txt", "kotlin/Metadata.class",
                           "META-INF/services/java.lang.Runnable"}) {
    // Binary contents are compared by their digests. The name reaches sha256sum on neither side,
    // since both read from a pipe, so equal bytes give equal lines.
    const std::string in = Run("unzip -p lib.jar '" + std::string(name) + "' | sha256sum").out;
    const std::string out = Run("unzip -p out.jar '" + std::string(name) + "' | sha256sum").out;
    if (std::string(name).find("services") != std::string::npos) {
      EXPECT_NE(in, out) << name;  // renamed lines: the one changed entry of the four
      continue;
    }
    EXPECT_EQ(in, out) << name;
    // Stored bytes too: the compressed data behind each local header.
    auto stored = [&](const std::string& jar) {
      const std::string zip = ReadFile(dir + "/" + jar);
      for (size_t i = zip.find("PK\3\4"); i != std::string::npos; i = zip.find("PK\3\4", i + 1)) {
        // Reads a little-endian 16-bit number: bytes 0x34 0x12 give 0x1234. The casts to uint8_t
        // keep bytes from 0x80 up from being extended with their sign where char is signed.
        auto u2 = [&](size_t at) {
          return static_cast<size_t>(static_cast<uint8_t>(zip[at]) |
                                     static_cast<uint8_t>(zip[at + 1]) << 8);
        };
        const size_t nameLength = u2(i + 26), extra = u2(i + 28);
        // The four signature bytes can also occur by chance within compressed data, so a hit
        // counts only when the wanted name stands where a header would have it.
        if (zip.compare(i + 30, nameLength, name) != 0 || nameLength != std::strlen(name)) continue;
        const size_t size = u2(i + 18) | u2(i + 20) << 16;
        // The data follows the 30 fixed bytes, the name and the extra field. For keep/k.txt, ten
        // characters long, with no extra field it starts at i + 40.
        return zip.substr(i + 30 + nameLength + extra, size);
      }
      return std::string();
    };
    // Checked first because two empty strings would be equal. An entry not found in both jars, or
    // one whose local header gives size 0, fails here.
    EXPECT_FALSE(stored("out.jar").empty()) << name;
    EXPECT_EQ(stored("out.jar"), stored("lib.jar")) << name;
  }
}

// The Code and StackMapTable bytes of every method, in order.
std::vector<std::string> CodeBytes(const std::string& bytes) {
  zobr::ClassFile cf(45, 3);
  std::vector<std::string> out;
  if (cf.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())))
    return out;
  for (int32_t i = 0; i < cf.methods._count; ++i) {
    auto* method = static_cast<zobr::MethodInfo*>(cf.methods._items[i]);
    for (int32_t a = 0; a < method->attributes._count; ++a) {
      auto* attribute = static_cast<zobr::CF::Attribute*>(method->attributes._items[a]);
      // Methods without a body, abstract or native, have no Code attribute and add nothing to the
      // list.
      if (attribute->kind != zobr::kAttrCode) continue;
      auto* code = static_cast<zobr::CF::Code*>(attribute);
      out.emplace_back(reinterpret_cast<const char*>(code->code), code->code_length);
      for (int32_t n = 0; n < code->attributes._count; ++n) {
        auto* nested = static_cast<zobr::CF::Attribute*>(code->attributes._items[n]);
        const zobr::CPEntry* name = cf.EntryAt(nested->nameIndex, zobr::kConstantUtf8);
        // StackMapTable is recognised by its name and taken as raw bytes. It holds pool indices of
        // classes as well, so comparing the code alone would miss a moved class constant there.
        if (name && std::string(name->Text()) == "StackMapTable") {
          auto* table = static_cast<zobr::CF::UserDefined*>(nested);
          out.emplace_back(reinterpret_cast<const char*>(table->info), table->infoLength);
        }
      }
    }
  }
  return out;
}

// In Split one Utf8 serves both the class orig.Kind and the string "orig/Kind". With --no-strings
// only the class may change, so the two need different texts, yet the instructions must go on
// using the same indices.
TEST_F(Relocate, SharedUtfSplitsAndCodeStaysTheSame) {
  const CommandResult result =
      Zobr(std::string("relocate --no-strings --report ") + kRule + " -o split.jar lib.jar");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string in = Entry("lib.jar", "orig/Split.class");
  const std::string out = Entry("split.jar", "moved/Split.class");
  const std::string dump = Dump("split.jar", "moved/Split.class");
  // The string keeps its text, the class gets its own constant at the end.
  EXPECT_TRUE(HasLine(dump, {"String", "// orig/Kind"})) << dump;
  EXPECT_TRUE(HasLine(dump, {"Class", "// moved/Kind"})) << dump;
  EXPECT_NE(result.out.find("appended moved/Kind"), std::string::npos) << result.out;
  zobr::ClassFile before(45, 3), after(45, 3);
  ASSERT_EQ(
      before.Parse(reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size())),
      0);
  ASSERT_EQ(
      after.Parse(reinterpret_cast<const uint8_t*>(out.data()), static_cast<uint32_t>(out.size())),
      0);
  // Growth at the end leaves all existing indices as they were, which is why the code can stay
  // unchanged below.
  EXPECT_GT(after.constant_pool._count, before.constant_pool._count);
  const std::vector<std::string> code = CodeBytes(in);
  // Split has five methods with a body, counting the constructor that javac adds, and the branch
  // in kind() needs a frame. The lower bound keeps the comparison from passing on empty lists.
  EXPECT_GE(code.size(), 4u);
  EXPECT_EQ(CodeBytes(out), code);
  // Without --no-strings nothing needs to split.
  ASSERT_EQ(Zobr(std::string("relocate ") + kRule + " -o out.jar lib.jar").status, 0);
  zobr::ClassFile whole(45, 3);
  const std::string renamed = Entry("out.jar", "moved/Split.class");
  ASSERT_EQ(whole.Parse(reinterpret_cast<const uint8_t*>(renamed.data()),
                        static_cast<uint32_t>(renamed.size())),
            0);
  // When the string is renamed too, class and string still want the same text, so the shared Utf8
  // is changed in place and the pool keeps its size.
  EXPECT_EQ(whole.constant_pool._count, before.constant_pool._count);
  EXPECT_EQ(CodeBytes(renamed), code);
}

// The way back is exact only because no name or string in lib.jar begins with "moved" beforehand;
// the second rule would turn such a name into orig as well.
TEST_F(Relocate, RenameAndBackGivesTheInput) {
  ASSERT_EQ(Zobr(std::string("relocate ") + kRule + " -o out.jar lib.jar").status, 0);
  ASSERT_EQ(Zobr("relocate --rule 'moved.**=orig.@1' -o back.jar out.jar").status, 0);
  EXPECT_EQ(Names("back.jar"), Names("lib.jar"));
  size_t classes = 0;
  for (const std::string& name : Names("lib.jar")) {
    // Directory entries have no content to compare; their names were covered by the list
    // comparison above.
    if (name.back() == '/') continue;
    ++classes;
    EXPECT_EQ(Entry("back.jar", name), Entry("lib.jar", name)) << name;
  }
  // `classes` counts all file entries, resources included. The bound makes sure that the loop
  // really compared something.
  EXPECT_GT(classes, 15u);
}

TEST_F(Relocate, ZapAndKeep) {
  // The zap patterns use the names of the input, although the rule above them moves the same
  // classes. `orig.Host$*` needs the `$`, so it drops the nested classes and leaves Host itself.
  WriteFile(dir + "/zap.rules", "rule orig.** moved.@1\nzap orig.Main\nzap orig.Host$*\n");
  ASSERT_EQ(Zobr("relocate --rules zap.rules -o zapped.jar lib.jar").status, 0);
  const std::vector<std::string> zapped = Names("zapped.jar");
  auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  EXPECT_FALSE(has(zapped, "moved/Main.class"));
  EXPECT_FALSE(has(zapped, "moved/Host$Member.class"));
  EXPECT_TRUE(has(zapped, "moved/Host.class"));
  EXPECT_TRUE(has(zapped, "moved/data.txt"));
  // Square reaches Shape, Shape its permitted Circle, Circle Kind and Anno,
  // Anno Inner; nothing reaches Host, Main, Split or keep.Plain.
  WriteFile(dir + "/keep.rules", "rule orig.** moved.@1\nkeep orig.Square\n");
  ASSERT_EQ(Zobr("relocate --rules keep.rules -o kept.jar lib.jar").status, 0);
  std::vector<std::string> classes;
  for (const std::string& name : Names("kept.jar"))
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".class") == 0) classes.push_back(name);
  // The list is compared in order. The versioned Kind stays along with the base one, and comes
  // last as it does in lib.jar.
  EXPECT_EQ(classes,
            (std::vector<std::string>{"moved/Anno.class", "moved/Circle.class", "moved/Inner.class",
                                      "moved/Kind.class", "moved/Shape.class", "moved/Square.class",
                                      "META-INF/versions/11/moved/Kind.class"}));
  EXPECT_TRUE(has(Names("kept.jar"), "keep/k.txt"));  // resources stay
}

TEST_F(Relocate, CollisionsAreRefusedBeforeWriting) {
  // A clash.jar left from before would make the later check for its absence fail for the wrong
  // reason.
  Run("rm -f clash.jar");
  const CommandResult result = Zobr(
      "relocate --rule 'orig.Kind=moved.Same' --rule 'orig.Shape=moved.Same' -o clash.jar lib.jar");
  EXPECT_EQ(result.status, 1);
  // The message has to name both inputs and the shared output, so that the user can tell which two
  // rules meet.
  EXPECT_NE(result.err.find("lib.jar!/orig/Kind.class and lib.jar!/orig/Shape.class would both be "
                            "written as moved/Same.class"),
            std::string::npos)
      << result.err;
  EXPECT_NE(Run("test -e clash.jar").status, 0);
  // No temporary file may stay behind. With no match grep -c prints 0 but exits with 1, so the
  // output is compared and not the status.
  EXPECT_EQ(Run("ls -a | grep -c zobr-").out, "0\n");
}

TEST_F(Relocate, NestedArchivesKeptOrFlattened) {
  ASSERT_EQ(Zobr(std::string("relocate ") + kRule + " -o fatout.jar fat.jar").status, 0);
  EXPECT_EQ(Names("fatout.jar"), (std::vector<std::string>{"lib/stored.jar", "lib/lib.jar"}));
  // The nested jars are unpacked to disk because Names lists only archives that are files. An old
  // `n` is removed first so that unzip does not meet existing files and ask about them.
  Run("rm -rf n && mkdir n && cd n && unzip -q ../fatout.jar");
  for (const char* nested : {"n/lib/stored.jar", "n/lib/lib.jar"}) {
    const std::vector<std::string> names = Names(nested);
    EXPECT_NE(std::find(names.begin(), names.end(), "moved/Host.class"), names.end()) << nested;
    EXPECT_EQ(Dump(nested, "moved/Host.class").find("orig/"), std::string::npos) << nested;
  }
  // The stored one stays stored, as it came.
  EXPECT_NE(Run("zipinfo fatout.jar lib/stored.jar").out.find(" stor "), std::string::npos);
  ASSERT_EQ(Zobr(std::string("relocate --nested flatten ") + kRule + " -o flat.jar fat.jar").status,
            0);
  const std::vector<std::string> flat = Names("flat.jar");
  EXPECT_NE(std::find(flat.begin(), flat.end(), "moved/Host.class"), flat.end());
  EXPECT_EQ(std::find(flat.begin(), flat.end(), "lib/lib.jar"), flat.end());
  // The second jar's copies of the first one's entries are left out.
  EXPECT_EQ(std::count(flat.begin(), flat.end(), "moved/Host.class"), 1);
}

TEST_F(Relocate, DirectoriesAndSeveralInputsMakeOneJar) {
  // Two class directories are merged: Host comes from the first and Tool from the second.
  const CommandResult result =
      Zobr(std::string("relocate ") + kRule + " -o dir.jar classes modclasses");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> names = Names("dir.jar");
  for (const char* name : {"moved/Host.class", "moved/api/Tool.class", "keep/Plain.class",
                           "META-INF/services/moved.Shape"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // The main class is named on the command line, so the run does not depend on the output having a
  // manifest. On the class path module-info.class has no effect, and the merged jar runs as
  // ordinary classes.
  const CommandResult run = Run(ShellQuote(bin + "/java") + " -Xverify:all -cp dir.jar moved.Main");
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(Relocate, ReportAsJsonLines) {
  const CommandResult result =
      Zobr(std::string("relocate --report --format json ") + kRule + " -o out.jar lib.jar");
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream in(result.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 10u);
  // rfind with position 0 can match only at the start, so this asks whether the line begins with
  // the text. The summary must be the last line, after those of the entries.
  EXPECT_EQ(lines.back().rfind("{\"summary\":{\"output\":\"out.jar\",\"written\":true,", 0), 0u)
      << lines.back();
  EXPECT_NE(
      result.out.find("{\"entry\":\"orig/Kind.class\",\"output\":\"moved/Kind.class\","
                      "\"kind\":\"class\",\"class\":\"orig/Kind\",\"relocated\":\"moved/Kind\""),
      std::string::npos)
      << result.out;
  // The strict JSON check is an extra that runs only where python3 exists; the text checks above
  // do not need it.
  if (Run("command -v python3").status == 0) {
    WriteFile(dir + "/report.jsonl", result.out);
    const CommandResult parsed =
        Run("python3 -c 'import json,sys\nfor l in open(\"report.jsonl\"): json.loads(l)'");
    EXPECT_EQ(parsed.status, 0) << parsed.err;
  }
}

TEST_F(Relocate, BadInputsAndOutputs) {
  // A stored class whose bytes no longer match their CRC.
  std::string jar = ReadFile(dir + "/stored.jar");
  // stored.jar is not compressed, so the text can be found in the archive itself. Changing one
  // letter keeps all lengths and offsets, and only the checksum no longer fits.
  const size_t at = jar.find("hello");  // keep/Plain.class's string
  ASSERT_NE(at, std::string::npos);
  jar[at] = 'j';
  WriteFile(dir + "/damaged.jar", jar);
  // Stands for a good result of an earlier run, which a failed run must leave alone.
  WriteFile(dir + "/previous.jar", "previous");
  const CommandResult failed =
      Zobr(std::string("relocate ") + kRule + " -o previous.jar damaged.jar");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("damaged.jar!/keep/Plain.class: damaged entry (CRC mismatch)"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(ReadFile(dir + "/previous.jar"), "previous");  // nothing half written
  EXPECT_EQ(Run("ls -a | grep -c zobr-").out, "0\n");
  const CommandResult kept =
      Zobr(std::string("relocate --keep-going ") + kRule + " -o previous.jar damaged.jar");
  // With --keep-going the output is written and replaces the previous file, but the status stays 1
  // so that a script still learns of the damaged entry.
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("copied as it is"), std::string::npos) << kept.err;
  const std::vector<std::string> names = Names("previous.jar");
  EXPECT_NE(std::find(names.begin(), names.end(), "keep/Plain.class"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "moved/Host.class"), names.end());

  // Kept to show that the refusal left the input as it was, and used again below to make the cut
  // archive.
  const std::string before = ReadFile(dir + "/lib.jar");
  const CommandResult same = Zobr(std::string("relocate ") + kRule + " -o lib.jar lib.jar");
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("never replaces an input"), std::string::npos) << same.err;
  EXPECT_EQ(ReadFile(dir + "/lib.jar"), before);
  // An output inside an input directory is refused too, as it would become part of what is being
  // read.
  const CommandResult inDir =
      Zobr(std::string("relocate ") + kRule + " -o classes/keep/k.txt classes");
  EXPECT_EQ(inDir.status, 1);
  // A zip file has its directory at the end, so the first half alone has lost it.
  WriteFile(dir + "/cut.jar", before.substr(0, before.size() / 2));
  const CommandResult cut = Zobr(std::string("relocate ") + kRule + " -o cutout.jar cut.jar");
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("cut.jar: damaged archive"), std::string::npos) << cut.err;
  // Wrong arguments exit with 2, unlike refused or damaged inputs, which exit with 1. The first
  // two rows give no rule either, so the error must name the missing output or input.
  struct Usage {
    const char* args;
    const char* error;
  } usage[] = {
      {"relocate lib.jar", "no output given"},
      {"relocate -o x.jar", "no input given"},
      {"relocate --rule nothing -o x.jar lib.jar", "is not PATTERN=RESULT"},
      {"relocate --rules missing.rules -o x.jar lib.jar", "missing.rules"},
      {"relocate --nested deep -o x.jar lib.jar", "--nested takes"},
      {"relocate --format xml -o x.jar lib.jar", "unknown format"},
  };
  for (const Usage& u : usage) {
    const CommandResult result = Zobr(u.args);
    EXPECT_EQ(result.status, 2) << u.args;
    EXPECT_NE(result.err.find(u.error), std::string::npos) << u.args << ": " << result.err;
  }
}

}  // namespace
