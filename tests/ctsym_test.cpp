// SPDX-License-Identifier: Apache-2.0
// The ct.sym reader against the ct.sym files of the installed JDKs: which
// release has which class and member, the modules of packages, what is
// deprecated for removal (the JDK's own jdeprscan --list as the oracle),
// and what a damaged or foreign file gives.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "command.h"

#ifndef ZOBR_NO_INPUTS
#include "ctsym.h"

namespace {

using zobr::cli::ApiClass;
using zobr::cli::ApiRelease;
using zobr::cli::CtSym;

// Checks the ct.sym reader on real JDK installations, with small tables of known API facts, the
// JDK's runtime image and the output of jdeprscan as references. The tests open a reader per JDK,
// ask it for a release and look up classes and members there. For the comparison with jdeprscan,
// one helper parses the tool's listing and another walks the reader's classes, both producing
// names in the same spelling so that the sets can be compared directly. A JDK that cannot be
// opened is passed over, and a test that found nothing to check reports itself as skipped.
struct Jdk {
  const char* home;
  int newest;  // the newest release with .sig files
};

// The order matters: the runtime image test takes the JDK 17 entry by index 0. Its newest is 16
// because release 17 is not in that JDK's own file.
const Jdk kJdks[] = {{"/usr/lib/jvm/java-17-openjdk-amd64", 16},
                     {"/usr/lib/jvm/temurin-25-jdk-amd64", 25}};

// Gives null when the file cannot be opened and drops the reason. The caller decides whether to go
// on to the next JDK or skip the test.
std::unique_ptr<CtSym> OpenOrSkip(const Jdk& jdk) {
  std::string error;
  std::unique_ptr<CtSym> sym = CtSym::Open(std::string(jdk.home) + "/lib/ct.sym", &error);
  return sym;
}

// Whether release N has the class, and the member when one is named
// (found as declared, not inherited).
bool Has(CtSym* sym, int release, const char* cls, const char* member = nullptr,
         const char* descriptor = nullptr) {
  // A release without a view counts as not having the class, so a row expecting false would pass
  // without testing anything. Callers therefore keep to releases the reader holds.
  const ApiRelease* api = sym->View(release);
  if (!api) return false;
  const ApiClass* c = api->FindClass(cls);
  // With no member asked for, the answer is whether the class was found; a missing class ends here
  // too, before c is used.
  if (!c || !member) return c != nullptr;
  return c->Find(false, member, descriptor) != nullptr;
}

TEST(CtSym, ClassesAndMembersPerRelease) {
  struct Case {
    const char* cls;
    const char* member;
    const char* descriptor;
    int release;
    bool has;
  } cases[] = {
      {"java/lang/String", "isBlank", "()Z", 8, false},
      {"java/lang/String", "isBlank", "()Z", 10, false},
      {"java/lang/String", "isBlank", "()Z", 11, true},
      {"java/util/List", "of", "()Ljava/util/List;", 8, false},
      {"java/util/List", "of", "()Ljava/util/List;", 9, true},
      {"java/lang/Module", nullptr, nullptr, 8, false},
      {"java/lang/Module", nullptr, nullptr, 9, true},
      {"java/lang/Record", nullptr, nullptr, 13, false},
      {"java/lang/Record", nullptr, nullptr, 15, true},  // a preview there
      {"java/lang/Record", nullptr, nullptr, 16, true},
      {"java/util/Map$Entry", "comparingByKey", "()Ljava/util/Comparator;", 8, true},
      {"java/lang/Compiler", nullptr, nullptr, 20, true},
      {"java/lang/Compiler", nullptr, nullptr, 21, false},
      {"java/lang/Thread", "ofVirtual", "()Ljava/lang/Thread$Builder$OfVirtual;", 18, false},
      {"java/lang/Thread", "ofVirtual", "()Ljava/lang/Thread$Builder$OfVirtual;", 21, true},
  };
  int checked = 0;
  for (const Jdk& jdk : kJdks) {
    std::unique_ptr<CtSym> sym = OpenOrSkip(jdk);
    if (!sym) continue;
    for (const Case& c : cases) {
      // Rows beyond the JDK's newest release are left out: for JDK 17 that drops the rows for 18,
      // 20 and 21, which only JDK 25 can answer.
      if (c.release > jdk.newest) continue;
      EXPECT_EQ(Has(sym.get(), c.release, c.cls, c.member, c.descriptor), c.has)
          << jdk.home << " " << c.release << " " << c.cls << " " << (c.member ? c.member : "");
      ++checked;
    }
    // No module layer in release 8, but every class is filed under one.
    const ApiRelease* eight = sym->View(8);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->FindClass("java/lang/Object")->module, "java.base");
    // The root class has an empty superclass name.
    EXPECT_EQ(eight->FindClass("java/lang/Object")->superName, "");
    const ApiClass* builder = eight->FindClass("java/lang/StringBuilder");
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->superName, "java/lang/AbstractStringBuilder");
    // AbstractStringBuilder is not public, but it must be found, or the superclass named by
    // StringBuilder would lead nowhere.
    EXPECT_NE(eight->FindClass("java/lang/AbstractStringBuilder"), nullptr);
    const ApiRelease* eleven = sym->View(11);
    EXPECT_EQ(eleven->ModuleOfPackage("java/sql"), "java.sql");
    EXPECT_EQ(eleven->ModuleOfPackage("sun/misc"), "jdk.unsupported");
    EXPECT_EQ(eleven->ModuleOfPackage("com/example"), "");
    EXPECT_TRUE(eleven->FindClass("sun/misc/Unsafe")->proprietary);
    EXPECT_FALSE(eleven->FindClass("java/lang/String")->proprietary);
    // Says something about JDK 25 alone, which must not hold release 7; for JDK 17 the condition
    // is false whatever Holds returns.
    EXPECT_FALSE(sym->Holds(7) && jdk.newest == 25);
    EXPECT_TRUE(sym->Holds(jdk.newest));
  }
  if (checked == 0) GTEST_SKIP() << "*** no JDK 17 or 25 with a lib/ct.sym here ***";
}

TEST(CtSym, ReleaseSeventeenOfJdkSeventeenIsItsRuntimeImage) {
  std::unique_ptr<CtSym> sym = OpenOrSkip(kJdks[0]);
  if (!sym) GTEST_SKIP() << "*** no JDK 17 here ***";
  // Opened without a requested release, the reader only reports that 17 lives in the image: it is
  // not held and its view is null.
  EXPECT_FALSE(sym->Holds(17));
  EXPECT_TRUE(sym->DelegatesToImage(17));
  EXPECT_EQ(sym->View(17), nullptr);
  const std::vector<int> releases = sym->Releases();
  // The list is ascending, so its ends are the oldest and the newest release.
  EXPECT_EQ(releases.front(), 7);
  EXPECT_EQ(releases.back(), 16);
  // Asked for, the release is read from the image beside the file, the
  // modules its list names: the API of 17, members of non-public classes'
  // supertypes included, and nothing of a module the list leaves out.
  std::string error;
  // The third argument asks for release 17, which makes the reader hold it in addition to the
  // releases of the file.
  std::unique_ptr<CtSym> image =
      CtSym::Open(std::string(kJdks[0].home) + "/lib/ct.sym", &error, 17);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_TRUE(image->Holds(17));
  const ApiRelease* api = image->View(17);
  EXPECT_TRUE(Has(image.get(), 17, "java/lang/String", "isBlank", "()Z"));
  EXPECT_TRUE(Has(image.get(), 17, "java/lang/Record"));
  EXPECT_FALSE(Has(image.get(), 17, "java/lang/Thread", "destroy", "()V"));  // gone in 11
  // The older releases still answer from the same reader, so loading the image has not replaced
  // them.
  EXPECT_TRUE(Has(image.get(), 10, "java/lang/Thread", "destroy", "()V"));
  EXPECT_EQ(api->ModuleOfPackage("java/sql"), "java.sql");
  EXPECT_TRUE(api->FindClass("java/lang/SecurityManager")->forRemoval);
  const ApiClass* string = api->FindClass("java/lang/String");
  ASSERT_NE(string, nullptr);
  // 0x0005 is public (0x0001) or protected (0x0004). A private member (0x0002) or a
  // package-private one gives 0 and fails.
  for (const auto& member : string->members)
    EXPECT_TRUE(member.access_flags & 0x0005) << member.name;
  // jdk.internal.le is in the image, and no module the list names.
  EXPECT_EQ(api->FindClass("jdk/internal/org/jline/reader/LineReader"), nullptr);
  EXPECT_TRUE(image->Damaged().empty());
}

TEST(CtSym, DeprecationForRemovalFollowsTheReleases) {
  struct Case {
    const char* cls;
    const char* member;  // null: the class itself
    const char* descriptor;
    int release;
    bool forRemoval;
  } cases[] = {
      {"java/lang/Object", "finalize", "()V", 17, false},
      {"java/lang/Object", "finalize", "()V", 18, true},
      {"java/lang/SecurityManager", nullptr, nullptr, 16, false},
      {"java/lang/SecurityManager", nullptr, nullptr, 17, true},
      {"java/lang/Thread", "countStackFrames", "()I", 8, false},
      {"java/lang/Thread", "countStackFrames", "()I", 11, true},
  };
  int checked = 0;
  for (const Jdk& jdk : kJdks) {
    std::unique_ptr<CtSym> sym = OpenOrSkip(jdk);
    if (!sym) continue;
    for (const Case& c : cases) {
      // JDK 17 runs only the rows for 8, 11 and 16 here. The check also ensures that View has a
      // release to return.
      if (!sym->Holds(c.release)) continue;
      const ApiClass* cls = sym->View(c.release)->FindClass(c.cls);
      ASSERT_NE(cls, nullptr) << c.cls;
      // A row with a member must name one which that release declares, as the result of Find is
      // used at once.
      const bool forRemoval =
          c.member ? cls->Find(false, c.member, c.descriptor)->forRemoval : cls->forRemoval;
      EXPECT_EQ(forRemoval, c.forRemoval) << jdk.home << " " << c.release << " " << c.cls;
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "*** no JDK 17 or 25 with a lib/ct.sym here ***";
}

// A descriptor's parameters as Java writes them: "int,java.lang.String[]".
std::string JavaParameters(const std::string& descriptor) {
  std::string out;
  int dims = 0;
  for (size_t i = 1; i < descriptor.size() && descriptor[i] != ')'; ++i) {
    std::string type;
    switch (descriptor[i]) {
      // The continue goes on with the for loop, so dims is kept for the element type that follows.
      case '[': ++dims; continue;
      case 'B': type = "byte"; break;
      case 'C': type = "char"; break;
      case 'D': type = "double"; break;
      case 'F': type = "float"; break;
      case 'I': type = "int"; break;
      case 'J': type = "long"; break;
      case 'S': type = "short"; break;
      case 'Z': type = "boolean"; break;
      case 'L': {
        const size_t end = descriptor.find(';', i);
        type = descriptor.substr(i + 1, end - i - 1);
        // Leaves i on the semicolon; the loop's increment then moves to the next parameter.
        i = end;
        break;
      }
      default: return "?";
    }
    for (char& c : type)
      if (c == '/' || c == '$') c = '.';
    // Counts dims back to 0, so the next parameter starts without dimensions.
    for (; dims > 0; --dims) type += "[]";
    out += (out.empty() ? "" : ",") + type;
  }
  return out;
}

// Nested classes get a dot as well: java/util/Map$Entry becomes java.util.Map.Entry, as in the
// listing.
std::string Dotted(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    if (c == '/' || c == '$') c = '.';
  return text;
}

// What jdeprscan --list names for each element: "class java.lang.Compiler",
// "java.lang.Thread.countStackFrames()", "java.lang.Integer(int)",
// "javax.naming.Context.APPLET".
std::set<std::string> ListedForRemoval(const std::string& home, int release) {
  const CommandResult listed =
      RunCommand(ShellQuote(home + "/bin/jdeprscan") + " --for-removal --list --release " +
                 std::to_string(release) + " 2>/dev/null");
  std::set<std::string> names;
  size_t start = 0;
  while (start < listed.out.size()) {
    size_t end = listed.out.find('\n', start);
    // The last line may lack its newline; it then runs to the end of the output.
    if (end == std::string::npos) end = listed.out.size();
    std::string line = listed.out.substr(start, end - start);
    start = end + 1;
    const size_t at = line.find("forRemoval=true) ");
    if (at == std::string::npos) continue;
    // 17 is the length of the marker just found, its trailing space included, so the line now
    // starts at the element.
    line = line.substr(at + 17);
    // Every kind of type is stored under "class ", because OursForRemoval does not tell them
    // apart. Clearing the line keeps a type from being added again as a member below.
    for (const char* kind : {"class ", "interface ", "enum ", "record ", "@interface "})
      if (line.compare(0, std::string(kind).size(), kind) == 0) {
        names.insert("class " + line.substr(std::string(kind).size()));
        line.clear();
      }
    // Keeps what follows the last space. Without a space, rfind gives npos, and adding 1 wraps to
    // 0, which keeps the whole line.
    if (!line.empty()) names.insert(line.substr(line.rfind(' ') + 1));
  }
  return names;
}

// The same from the reader: of every module, or of the Java SE API alone
// (the modules named java.*).
std::set<std::string> OursForRemoval(CtSym* sym, int release, bool javaSeOnly) {
  std::set<std::string> names;
  // The caller must have checked that the release is held, as the result is used without a test.
  const ApiRelease* api = sym->Load(release, 4);
  api->ForEachName([&](std::string_view name) {
    const ApiClass* c = api->FindClass(name);
    // The prefix includes the dot: java.sql passes, jdk.unsupported does not.
    if (!c || (javaSeOnly && c->module.compare(0, 5, "java.") != 0)) return;
    const std::string owner = Dotted(c->name);
    if (c->forRemoval) names.insert("class " + owner);
    // Members are looked at even if their class is not marked, since each carries its own flag. A
    // constructor is written as its class with parameters: "<init>" with "(I)V" in
    // java/lang/Integer gives "java.lang.Integer(int)".
    for (const auto& m : c->members) {
      if (!m.forRemoval) continue;
      if (m.isField)
        names.insert(owner + "." + std::string(m.name));
      else if (m.name == "<init>")
        names.insert(owner + "(" + JavaParameters(std::string(m.descriptor)) + ")");
      else
        names.insert(owner + "." + std::string(m.name) + "(" +
                     JavaParameters(std::string(m.descriptor)) + ")");
    }
  });
  return names;
}

TEST(CtSym, DeprecatedForRemovalIsWhatJdeprscanListsPerRelease) {
  int checked = 0;
  for (const Jdk& jdk : kJdks) {
    std::unique_ptr<CtSym> sym = OpenOrSkip(jdk);
    if (!sym || access((std::string(jdk.home) + "/bin/jdeprscan").c_str(), X_OK) != 0) continue;
    for (int release : {9, 11, 17, 25}) {
      if (!sym->Holds(release)) continue;
      const std::set<std::string> listed = ListedForRemoval(jdk.home, release);
      // An empty listing would make every name of the reader look like an extra one, so the test
      // stops here instead.
      ASSERT_FALSE(listed.empty()) << jdk.home << " " << release;
      // jdeprscan lists the whole Java SE API's, and of the JDK's own
      // modules only some (for 9 and 10, two of jdk.unsupported): every one
      // of those is the reader's too.
      const std::set<std::string> all = OursForRemoval(sym.get(), release, false);
      const std::set<std::string> javaSe = OursForRemoval(sym.get(), release, true);
      // Two inclusions are checked: the reader's java.* names must all be listed, and all listed
      // names must be among the reader's. The differences are gathered as text so that a failure
      // shows every name at once.
      std::string notListed, notOurs;
      for (const std::string& n : javaSe)
        if (!listed.count(n)) notListed += "  " + n + "\n";
      for (const std::string& n : listed)
        if (!all.count(n)) notOurs += "  " + n + "\n";
      EXPECT_EQ(notListed, "") << jdk.home << " " << release;
      EXPECT_EQ(notOurs, "") << jdk.home << " " << release;
      ++checked;
    }
    // Asked after the loads above, so damage met while reading those releases would show.
    EXPECT_TRUE(sym->Damaged().empty());
  }
  if (checked == 0) GTEST_SKIP() << "*** no JDK with ct.sym and jdeprscan here ***";
}

TEST(CtSym, WhatIsNoCtSymIsRefusedWithTheReason) {
  std::string error;
  EXPECT_EQ(CtSym::Open("/nonexistent/ct.sym", &error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  // A file that exists but is a class file, so the refusal must come from its content and not from
  // opening it.
  const std::string golden = SourceDir() + "/tests/golden/Sample.class";
  // Emptied so that the message of the first attempt cannot pass for the second.
  error.clear();
  EXPECT_EQ(CtSym::Open(golden, &error), nullptr);
  EXPECT_EQ(error, "not an archive");
}

}  // namespace

#else
// Stands in for the tests above when ZOBR_NO_INPUTS is defined, so the suite shows a skip instead
// of silently lacking them.
TEST(CtSym, NeedsTheTool) { GTEST_SKIP() << "*** the tool's input layer was not built ***"; }
#endif
