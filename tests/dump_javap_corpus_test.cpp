// SPDX-License-Identifier: Apache-2.0
// zobr dump against the JDK's own javap -v -p on real classes and on
// fixtures javac compiles here: the constant pool, versions, flags,
// descriptors, limits, every instruction with its operands, switch tables,
// exception tables and line numbers; the class and member declarations; and
// every attribute both decode (signatures, annotations of every kind with
// their element values and type targets, stack-map frames with their
// verification types, bootstrap methods and their arguments, method
// parameters, local variable tables, record components, module directives,
// nest and sealing members, inner classes, thrown exceptions) must say the
// same; where the dump lays an attribute out as javap does, its line with
// what the dump adds behind taken off must be javap's line. The two tools differ in
// layout and in how they show text, so each listing is reduced to these
// facts before the comparison.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "corpus.h"
#include "fixture.h"
#include "json_writer.h"
#include "strict_json.h"

namespace {

// The facts of one class, in listing order, each as one line of text.
struct Facts {
  std::string path;
  std::map<int, std::string> pool;
  std::vector<std::string> lines;
  std::vector<std::string> attributes;  // declarations and decoded attributes
};

// Single spaces, and no quotes: the two tools quote names by different
// rules ("[I", "package-info").
std::string Squeeze(const std::string& text) {
  std::string unquoted;
  for (char c : text)
    if (c != '"') unquoted += c;
  std::istringstream in(unquoted);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Texts that either tool escapes its own way are left out of the comparison
// (javap in the C locale shows every other character as '?').
const char kEscaped[] = "(escaped text)";

bool Plain(const std::string& text) {
  for (unsigned char c : text)
    if (c == '\\' || c >= 0x7F) return false;
  return true;
}

// javap leaves out the class of a member of the class it lists; the dump
// names it. "Method golden/Sample.run:()V" matches "Method run:()V".
bool SameComment(const std::string& dump, const std::string& javap) {
  if (dump == javap) return true;
  const size_t space = javap.find(' ');
  if (space == std::string::npos || dump.compare(0, space + 1, javap, 0, space + 1) != 0)
    return false;
  const std::string tail = "." + javap.substr(space + 1);
  return dump.size() > tail.size() &&
         dump.compare(dump.size() - tail.size(), tail.size(), tail) == 0;
}

const std::regex kPoolLine(R"(^\s+#(\d+) = (\w+)\s*(.*)$)");
const std::regex kInstruction(R"(^\s+(\d+): ([a-z][a-z0-9_]*)(.*)$)");
const std::regex kSwitchRow(R"(^\s+(-?\d+|default): (-?\d+)$)");
const std::regex kHandler(R"(^\s+(\d+)\s+(\d+)\s+(\d+)\s+(Class \S+|any)$)");
const std::regex kLineNumber(R"(^\s+line (\d+): (\d+)$)");
const std::regex kFlags(R"(^\s*flags: \((0x[0-9a-f]{4})\))");
const std::regex kDescriptor(R"(^\s*descriptor: (?:#\d+\s+// )?(\S+)$)");
const std::regex kLimits(R"(^\s*stack=(\d+), locals=(\d+), args_size=(\d+))");
const std::regex kVersion(R"(^\s*(minor|major) version: (\d+))");

size_t Indent(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

// The text behind "// " in a line, squeezed; empty when there is none.
std::string CommentOf(const std::string& line) {
  const size_t slashes = line.find("// ");
  return slashes == std::string::npos ? "" : Squeeze(line.substr(slashes + 3));
}

std::string BeforeComment(const std::string& line) {
  return Squeeze(line.substr(0, line.find("//")));
}

// The first word of `text` dropped: the dump names the kind of entry an
// argument is ("class X", "String s"), javap shows only what it stands for.
std::string WithoutKind(const std::string& text) {
  const size_t space = text.find(' ');
  return space == std::string::npos ? "" : text.substr(space + 1);
}

const char* const kAttributeNames[] = {
    "Signature", "RuntimeVisibleAnnotations", "RuntimeInvisibleAnnotations",
    "RuntimeVisibleParameterAnnotations", "RuntimeInvisibleParameterAnnotations",
    "RuntimeVisibleTypeAnnotations", "RuntimeInvisibleTypeAnnotations", "AnnotationDefault",
    "StackMapTable", "BootstrapMethods", "MethodParameters", "LocalVariableTypeTable",
    "LocalVariableTable", "Record", "Module", "ModulePackages", "ModuleMainClass", "NestHost",
    "NestMembers", "PermittedSubclasses", "EnclosingMethod", "Deprecated", "SourceDebugExtension",
    "ModuleHashes", "ModuleResolution", "ModuleTarget", "Exceptions", "InnerClasses",
    // Attributes neither decodes alike end the block before them.
    "Code", "LineNumberTable", "SourceFile", "ConstantValue", "Synthetic"};

const std::regex kBlock(R"(^(\s*)([A-Z][A-Za-z]+):(.*)$)");
const std::regex kAnnotationRaw(R"(^\s*\d+: (#\d+\(.*\))(: .*)?$)");
const std::regex kMember(R"(^  (?:field|method) \d+: (.*)$)");
const std::regex kBootstrap(R"(^\s*(\d+): (#\d+)\s*(?:// )?(.*)$)");
const std::regex kArgument(R"(^\s*(#\d+) (.*)$)");
const std::regex kArgumentKind(R"( +// [A-Za-z]+$)");
const std::regex kTableRow(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\S+)\s+(\S+)$)");

// Folds the source form of an annotation that javap spreads over lines
// ("fx.Info(", "value=1", "level=2", ")") into one text: elements one a
// line are joined by commas, as the dump writes nested annotations.
std::string Fold(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Squeeze(lines[i]);
    if (i > 0 && !out.empty() && out.back() != '(' && out.back() != '[' && line[0] != ')' &&
        line[0] != ']')
      out += ",";
    out += line;
  }
  return out;
}

// The declaration and attribute facts of one listing of one class.
std::vector<std::string> AttributeFacts(const std::vector<std::string>& listing, bool fromJavap) {
  std::vector<std::string> facts;
  std::smatch m;
  // The attributes whose lines are being read, innermost last, with the
  // indentation of their first lines.
  std::vector<std::pair<std::string, size_t>> open;
  bool inMembers = false, declared = false;
  for (size_t i = 0; i < listing.size(); ++i) {
    const std::string& line = listing[i];
    if (line.empty()) continue;
    const size_t indent = Indent(line);
    // The class declaration: the first line at the margin.
    if (!declared && indent == 0 && line.rfind("Constant pool", 0) != 0) {
      facts.push_back("class " + Squeeze(line));
      declared = true;
      continue;
    }
    if (fromJavap) {
      if (line == "{") inMembers = true;
      if (line == "}") inMembers = false;
      if (inMembers && indent == 2 && line.back() == ';' && line.find(':') == std::string::npos) {
        facts.push_back("member " + Squeeze(line));
        open.clear();
        continue;
      }
    } else if (std::regex_match(line, m, kMember)) {
      facts.push_back("member " + Squeeze(m[1]));
      open.clear();
      continue;
    }
    while (!open.empty() && indent <= open.back().second) open.pop_back();
    if (std::regex_match(line, m, kBlock)) {
      const std::string name = m[2];
      bool known = false;
      for (const char* n : kAttributeNames) known = known || name == n;
      if (known) {
        open.emplace_back(name, indent);
        const std::string rest = m[3];
        if (name == "Signature") {
          facts.push_back("Signature " + CommentOf(rest));
        } else if (name == "NestHost") {
          // javap: "class fx/Kinds"; the dump the same, its index behind.
          facts.push_back("NestHost " + (fromJavap ? Squeeze(rest) : BeforeComment(rest)));
        } else if (name == "EnclosingMethod") {
          // javap: "#28.#30 // fx.Kinds.anon"; the dump adds the descriptor.
          std::string comment = CommentOf(rest);
          if (!fromJavap) comment = comment.substr(0, comment.find(':'));
          facts.push_back("EnclosingMethod " + BeforeComment(rest) + " " + comment);
        } else if (name == "ModuleMainClass" || name == "StackMapTable" || name == "Deprecated") {
          facts.push_back(name + " " + Squeeze(rest));
        } else if (name == "Record" || name == "Module" || name == "ModulePackages") {
          facts.push_back(name);
        }
        continue;
      }
    }
    if (open.empty()) continue;
    const std::string& block = open.back().first;
    const std::string squeezed = Squeeze(line);
    if (block.find("Annotations") != std::string::npos || block == "AnnotationDefault") {
      if (std::regex_match(line, m, kAnnotationRaw)) {
        // The source form follows, indented further.
        std::vector<std::string> source;
        while (i + 1 < listing.size() && Indent(listing[i + 1]) > indent && !listing[i + 1].empty())
          source.push_back(listing[++i]);
        facts.push_back(block + " " + squeezed + " = " + Fold(source));
      } else if (squeezed.rfind("default_value:", 0) == 0) {
        std::vector<std::string> source;
        while (i + 1 < listing.size() && Indent(listing[i + 1]) > indent && !listing[i + 1].empty())
          source.push_back(listing[++i]);
        facts.push_back(block + " " + squeezed + " = " + Fold(source));
      } else if (squeezed.rfind("parameter ", 0) == 0) {
        facts.push_back(block + " " + squeezed);
      }
    } else if (block == "StackMapTable" || block == "Module" || block == "ModuleHashes" ||
               block == "ModuleResolution" || block == "ModuleTarget" ||
               block == "SourceDebugExtension" || block == "ModulePackages") {
      facts.push_back(block + " " + squeezed);
    } else if (block == "LocalVariableTypeTable" || block == "LocalVariableTable") {
      if (std::regex_match(line, m, kTableRow))
        facts.push_back(block + " " + m[1].str() + " " + m[2].str() + " " + m[3].str() + " " +
                        m[4].str() + " " + m[5].str());
    } else if (block == "MethodParameters") {
      if (squeezed != "Name Flags") facts.push_back(block + " " + squeezed);
    } else if (block == "NestMembers" || block == "PermittedSubclasses") {
      // A class a line; the dump puts its index behind.
      facts.push_back(block + " " + (fromJavap ? squeezed : BeforeComment(line)));
    } else if (block == "Exceptions") {
      // "throws a.B, c.D"; the dump puts the indices behind.
      facts.push_back(block + " " + (fromJavap ? squeezed : BeforeComment(line)));
    } else if (block == "InnerClasses") {
      // "static #5= #3 of #1; // B=class a/A$B of class a/A", the whole line:
      // the dump adds the flags no modifier shows to the comment.
      std::string row = squeezed;
      const size_t flags = row.find(", flags: (0x");
      if (!fromJavap && flags != std::string::npos) row.erase(flags);
      facts.push_back(block + " " + row);
    } else if (block == "Record") {
      // Components and their descriptors; their attributes are blocks of
      // their own, one level in.
      if (squeezed.rfind("descriptor:", 0) == 0)
        facts.push_back(block + " descriptor " +
                        (fromJavap ? WithoutKind(squeezed) : CommentOf(line)));
      else if (line.back() == ';')
        facts.push_back(block + " " + squeezed);
    } else if (block == "BootstrapMethods") {
      std::smatch b;
      if (std::regex_match(line, b, kBootstrap)) {
        facts.push_back("bootstrap " + b[1].str() + " " + b[2].str() + " " + Squeeze(b[3]));
      } else if (std::regex_match(line, b, kArgument)) {
        // javap escapes quotes in a string argument; the dump shows them.
        // The dump names the kind of entry behind ("// MethodType").
        std::string raw = b[2];
        std::smatch kind;
        if (!fromJavap && std::regex_search(raw, kind, kArgumentKind))
          raw.erase(static_cast<size_t>(kind.position(0)));
        for (size_t q = 0; fromJavap && (q = raw.find("\\\"", q)) != std::string::npos;)
          raw.erase(q, 1);
        facts.push_back("argument " + b[1].str() + " " + Squeeze(raw));
      }
    }
  }
  // javap writes a quote in a string constant as \'; the dump as it is.
  if (fromJavap)
    for (std::string& fact : facts)
      for (size_t q; (q = fact.find("\\'")) != std::string::npos;) fact.erase(q, 1);
  return facts;
}

// An instruction line's fact ("insn 4 getfield #7 // Field x:I"), with
// the comment shown only when neither tool escaped it.
std::string InstructionFact(const std::smatch& m) {
  std::string mnemonic = m[2];
  std::string rest = m[3];
  std::string comment;
  const size_t slashes = rest.find("//");
  if (slashes != std::string::npos) {
    comment = Squeeze(rest.substr(slashes + 2));
    rest = rest.substr(0, slashes);
  }
  rest = Squeeze(rest);
  std::string fact = "insn " + std::string(m[1]) + " " + mnemonic + " " + rest;
  if (!comment.empty()) fact += " // " + (Plain(comment) ? comment : kEscaped);
  return fact;
}

// The comparable facts of one tool's listing of one class.
Facts Reduce(const std::vector<std::string>& listing, bool fromJavap) {
  Facts facts;
  bool inPool = false;
  std::smatch m;
  for (const std::string& line : listing) {
    // The class attributes are laid out too differently to compare (javap
    // shows record components with descriptors, for one).
    if (line == (fromJavap ? "}" : "Attributes:")) break;
    if (line.rfind("Constant pool", 0) == 0) {
      inPool = true;
      continue;
    }
    if (inPool) {
      if (std::regex_match(line, m, kPoolLine)) {
        const std::string rest = Squeeze(m[3]);
        // JDK 25's javap calls Module and Package entries "Unknown".
        if (Plain(rest) && m[2] != "Unknown") facts.pool[std::stoi(m[1])] = m[2].str() + " " + rest;
        continue;
      }
      inPool = false;
    }
    if (std::regex_match(line, m, kInstruction)) {
      facts.lines.push_back(InstructionFact(m));
      continue;
    }
    if (std::regex_match(line, m, kSwitchRow)) {
      facts.lines.push_back("case " + m[1].str() + " " + m[2].str());
    } else if (std::regex_match(line, m, kHandler)) {
      facts.lines.push_back("handler " + Squeeze(m[0]));
    } else if (std::regex_match(line, m, kLineNumber)) {
      facts.lines.push_back("line " + m[1].str() + " " + m[2].str());
    } else if (std::regex_search(line, m, kFlags)) {
      facts.lines.push_back("flags " + m[1].str());
    } else if (std::regex_match(line, m, kDescriptor)) {
      facts.lines.push_back("descriptor " + m[1].str());
    } else if (std::regex_search(line, m, kLimits)) {
      facts.lines.push_back("limits " + m[1].str() + " " + m[2].str() + " " + m[3].str());
    } else if (std::regex_search(line, m, kVersion)) {
      facts.lines.push_back(m[1].str() + " " + m[2].str());
    }
  }
  return facts;
}

// Splits a listing of several classes at its "Classfile PATH" lines.
std::vector<Facts> ReduceAll(const std::string& text, bool fromJavap) {
  std::vector<Facts> all;
  std::vector<std::string> lines;
  std::string path;
  auto flush = [&] {
    if (path.empty()) return;
    all.push_back(Reduce(lines, fromJavap));
    all.back().path = path;
    all.back().attributes = AttributeFacts(lines, fromJavap);
  };
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Classfile ", 0) == 0) {
      flush();
      path = line.substr(10);
      lines.clear();
      continue;
    }
    lines.push_back(line);
  }
  flush();
  return all;
}

// Compares two facts lines; instruction comments may differ by the class
// name javap leaves out, and a comment javap escaped is not compared.
bool SameFact(const std::string& dump, const std::string& javap) {
  if (dump == javap) return true;
  const size_t a = dump.find(" // "), b = javap.find(" // ");
  if (dump.substr(0, a) != javap.substr(0, b)) return false;
  if (a == std::string::npos || b == std::string::npos) return false;
  const std::string mine = dump.substr(a + 4), theirs = javap.substr(b + 4);
  return mine == kEscaped || theirs == kEscaped || theirs.find('?') != std::string::npos ||
         SameComment(mine, theirs);
}

std::string JdkHome(const std::string& part) {
  std::ifstream in(CorpusDir(part) + "/.jdk");
  std::string home;
  std::getline(in, home);
  return home;
}

// Text one of the two tools escaped its own way (javap in the C locale
// writes '?' for each character beyond ASCII, the dump \uXXXX) compares
// equal; everything else must match exactly.
bool SameAttributeFact(const std::string& dump, const std::string& javap, size_t* escaped) {
  if (dump == javap) return true;
  const bool theirs = javap.find('?') != std::string::npos || !Plain(javap);
  const bool mine = dump.find("\\u") != std::string::npos || dump.find("\\x") != std::string::npos;
  if (!theirs && !mine) return false;
  // The same fact up to the first escaped character.
  size_t cut = std::min(dump.find("\\u"), dump.find("\\x"));
  for (size_t k = 0; k < javap.size() && k < cut; ++k)
    if (javap[k] == '?' || static_cast<unsigned char>(javap[k]) >= 0x7F) cut = k;
  if (cut == std::string::npos || dump.compare(0, cut, javap, 0, cut) != 0) return false;
  ++*escaped;
  return true;
}

struct Counts {
  size_t classes = 0, facts = 0, attributeFacts = 0, escaped = 0;
  std::set<std::string> kinds;  // the first words of the attribute facts compared
};

void Compare(const std::string& javap, const std::vector<std::string>& files,
             Counts* total = nullptr) {
  const std::string tool = ZobrTool();
  if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
  if (access(javap.c_str(), X_OK) != 0) GTEST_SKIP() << "*** no " << javap << " ***";
  size_t compared = 0, facts = 0, attributeFacts = 0, escaped = 0;
  for (size_t start = 0; start < files.size(); start += 60) {
    std::string args;
    for (size_t i = start; i < std::min(files.size(), start + 60); ++i)
      args += " " + ShellQuote(files[i]);
    const CommandResult theirs = RunCommand("LC_ALL=C " + ShellQuote(javap) + " -v -p" + args);
    const CommandResult ours = RunCommand("LC_ALL=C " + ShellQuote(tool) + " dump -p" + args);
    ASSERT_EQ(ours.status, 0) << ours.err;
    const std::vector<Facts> expected = ReduceAll(theirs.out, true);
    const std::vector<Facts> actual = ReduceAll(ours.out, false);
    ASSERT_EQ(actual.size(), expected.size()) << theirs.err;
    for (size_t k = 0; k < actual.size(); ++k) {
      const Facts& e = expected[k];
      const Facts& a = actual[k];
      SCOPED_TRACE(a.path);
      ASSERT_EQ(a.path, e.path);
      for (const auto& entry : e.pool) {
        const auto found = a.pool.find(entry.first);
        if (found == a.pool.end()) continue;  // shown with escapes by one of the two
        EXPECT_EQ(found->second, entry.second) << "#" << entry.first;
      }
      for (size_t i = 0; i < std::max(a.lines.size(), e.lines.size()); ++i) {
        const std::string none = "(nothing)";
        const std::string& mine = i < a.lines.size() ? a.lines[i] : none;
        const std::string& theirs = i < e.lines.size() ? e.lines[i] : none;
        if (!SameFact(mine, theirs)) {
          ADD_FAILURE() << "fact " << i << "\nzobr:  " << mine << "\njavap: " << theirs;
          break;
        }
      }
      for (size_t i = 0; i < std::max(a.attributes.size(), e.attributes.size()); ++i) {
        const std::string none = "(nothing)";
        const std::string& mine = i < a.attributes.size() ? a.attributes[i] : none;
        const std::string& theirs = i < e.attributes.size() ? e.attributes[i] : none;
        if (!SameAttributeFact(mine, theirs, &escaped)) {
          ADD_FAILURE() << "attribute fact " << i << "\nzobr:  " << mine << "\njavap: " << theirs;
          break;
        }
      }
      ++compared;
      facts += a.lines.size() + a.pool.size();
      attributeFacts += a.attributes.size();
      if (total)
        for (const std::string& fact : a.attributes)
          total->kinds.insert(fact.substr(0, fact.find(' ')));
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(compared, 0u);
  testing::Test::RecordProperty("classes", static_cast<int>(compared));
  testing::Test::RecordProperty("facts", static_cast<int>(facts));
  testing::Test::RecordProperty("attribute_facts", static_cast<int>(attributeFacts));
  std::printf(
      "%zu classes: %zu facts of pool and code, %zu of declarations and attributes "
      "(%zu of them with text one tool escaped), all agreeing\n",
      compared, facts, attributeFacts, escaped);
  if (total) {
    total->classes += compared;
    total->facts += facts;
    total->attributeFacts += attributeFacts;
    total->escaped += escaped;
  }
}

TEST(DumpAgainstJavap, GoldenSamples) {
  const std::string golden = SourceDir() + "/tests/golden/";
  const std::string home = JdkHome("jdk17");
  if (home.empty()) GTEST_SKIP() << "*** no JDK 17 corpus here ***";
  Compare(home + "/bin/javap", {golden + "Sample.class", golden + "Sample$Inner.class"});
}

// Each JDK's javap on its own classes; the jars' classes with JDK 17's.
class DumpAgainstJavapCorpus : public testing::TestWithParam<const char*> {};

TEST_P(DumpAgainstJavapCorpus, SampleOfTheClasses) {
  const std::string part = GetParam();
  const std::string home = JdkHome(part == "jars" ? "jdk17" : part);
  const std::vector<std::string> files = ClassFilesUnder(CorpusDir(part));
  if (home.empty() || files.empty()) GTEST_SKIP() << "*** no " << part << " corpus here ***";
  std::vector<std::string> sample = Sample(files, part == "jars" ? 40 : 150);
  // Every module descriptor too: they alone hold the module attributes.
  for (const std::string& file : files)
    if (file.size() > 18 && file.compare(file.size() - 18, 18, "/module-info.class") == 0)
      sample.push_back(file);
  Compare(home + "/bin/javap", sample);
}

// javac writes no SourceDebugExtension (compilers of other JVM languages
// do); this class carries one as such a compiler lays it out.
std::vector<uint8_t> DebugExtensionClass() {
  ClassFixture f = ClassFixture::Named("fx/Debug");
  const uint16_t name = f.pool.Utf8("SourceDebugExtension");
  const std::string smap =
      "SMAP\nDebug.kt\nKotlin\n*S Kotlin\n*F\n+ 1 Debug.kt\nfx/Debug\n*L\n1#1,5:1\n*E\n";
  f.attributeCount = 1;
  f.attributes.U2(name).U4(static_cast<uint32_t>(smap.size())).Text(smap);
  return f.Bytes();
}

// The fixtures under tests/javap, compiled by JDK 25's javac with -g and
// -parameters, and the class above; the module is packed by jar with a main
// class, which adds ModulePackages and ModuleMainClass to its descriptor.
// fx.jar holds fx.Constants, mr.jar that class of release 17 with release
// 25's in its layer for 25; both jars are dated years before their
// entries. Built once.
class CompiledFixtures : public testing::Environment {
 public:
  static std::vector<std::string>& Files() {
    static std::vector<std::string> files;
    return files;
  }
  static std::string& Dir() {
    static std::string dir;
    return dir;
  }
  static std::string& Error() {
    static std::string error;
    return error;
  }
  void SetUp() override {
    const std::string home = JdkHome("jdk25");
    if (home.empty() || access((home + "/bin/javac").c_str(), X_OK) != 0) return;
    const char* base = std::getenv("TMPDIR");
    Dir() = std::string(base && *base ? base : "/tmp") + "/zobr-javap-fixtures-" +
            std::to_string(getpid());
    const std::string d = ShellQuote(Dir()), src = ShellQuote(SourceDir() + "/tests/javap");
    const std::string bin = ShellQuote(home + "/bin");
    const CommandResult built = RunCommand(
        "set -e; rm -rf " + d + "; mkdir -p " + d + "/classes " + d + "/mod " + d + "/mj " + d +
        "/base; " + bin + "/javac -g -parameters -nowarn -d " + d + "/classes " + src +
        "/fx/*.java; " + bin + "/javac -g -parameters -d " + d + "/mod " + src +
        "/mod/module-info.java " + src + "/mod/fx/m/Tool.java " + src +
        "/mod/fx/m/internal/Hidden.java; " + bin + "/jar --create --file " + d +
        "/m.jar --main-class fx.m.Tool -C " + d + "/mod .; " + bin + "/javac --release 17 -d " + d +
        "/base " + src + "/fx/Constants.java; " + bin + "/jar --create --file " + d +
        "/mr.jar -C " + d + "/base . --release 25 -C " + d + "/classes fx/Constants.class; " + bin +
        "/jar --create --file " + d + "/fx.jar -C " + d +
        "/classes fx/Constants.class; touch -d '2001-02-03 12:00' " + d + "/fx.jar " + d +
        "/mr.jar; cd " + d + "/mj; " + bin + "/jar xf ../m.jar module-info.class");
    if (built.status != 0) {
      // Never empty, so that a fixture that does not build fails the tests
      // rather than skipping them.
      Error() = "building the fixtures failed (exit " + std::to_string(built.status) +
                "): " + built.out + built.err;
      return;
    }
    const std::vector<uint8_t> debug = DebugExtensionClass();
    std::ofstream(Dir() + "/classes/fx/Debug.class", std::ios::binary)
        .write(reinterpret_cast<const char*>(debug.data()),
               static_cast<std::streamsize>(debug.size()));
    Files() = ClassFilesUnder(Dir() + "/classes");
    Files().push_back(Dir() + "/mj/module-info.class");
  }
  void TearDown() override {
    if (!Dir().empty()) RunCommand("rm -rf " + ShellQuote(Dir()));
  }
};

testing::Environment* const kFixtures = testing::AddGlobalTestEnvironment(new CompiledFixtures);

// javap of JDK 17 and of JDK 25 on the same classes, of version 69.
class DumpAgainstJavapFixtures : public testing::TestWithParam<const char*> {};

TEST_P(DumpAgainstJavapFixtures, EveryAttributeKindSaysTheSame) {
  ASSERT_EQ(CompiledFixtures::Error(), "");
  const std::string home = JdkHome(GetParam());
  if (home.empty() || CompiledFixtures::Files().empty())
    GTEST_SKIP() << "*** no JDK 25 javac or no " << GetParam() << " javap here ***";
  Counts counts;
  Compare(home + "/bin/javap", CompiledFixtures::Files(), &counts);
  if (testing::Test::HasFailure()) return;
  // The fixtures are there to make each of these show up at least once.
  for (const char* kind : {"class",
                           "member",
                           "Signature",
                           "RuntimeVisibleAnnotations",
                           "RuntimeInvisibleAnnotations",
                           "RuntimeVisibleParameterAnnotations",
                           "RuntimeVisibleTypeAnnotations",
                           "RuntimeInvisibleTypeAnnotations",
                           "AnnotationDefault",
                           "StackMapTable",
                           "bootstrap",
                           "argument",
                           "MethodParameters",
                           "LocalVariableTypeTable",
                           "LocalVariableTable",
                           "Record",
                           "Module",
                           "ModulePackages",
                           "ModuleMainClass",
                           "NestHost",
                           "NestMembers",
                           "PermittedSubclasses",
                           "Exceptions",
                           "InnerClasses",
                           "EnclosingMethod",
                           "Deprecated",
                           "SourceDebugExtension"})
    EXPECT_EQ(counts.kinds.count(kind), 1u) << kind;
}

// --- javap's other views and options against the dump's spellings ---

const std::regex kSysinfo(R"(^\s*(Last modified .*|SHA-256 checksum .*)$)");
const std::regex kCompiledFrom(R"re(^\s*Compiled from "(.*)"$)re");

// The facts of one class's brief listing, in order: the system information
// and source file, the class and member declarations (javap's class line
// without its " {"), descriptors, and with code its instructions, switch
// rows, handlers, line numbers and local variables.
std::vector<std::string> BriefFacts(const std::vector<std::string>& listing, bool fromJavap) {
  std::vector<std::string> facts;
  std::smatch m;
  bool declared = false;
  size_t table = std::string::npos;  // the indentation of a LocalVariableTable being read
  for (std::string line : listing) {
    if (line.empty() || line.rfind("Classfile ", 0) == 0) continue;
    const size_t indent = Indent(line);
    if (table != std::string::npos && indent <= table) table = std::string::npos;
    if (std::regex_match(line, m, kSysinfo)) {
      facts.push_back("sysinfo " + m[1].str());
    } else if (std::regex_match(line, m, kCompiledFrom)) {
      facts.push_back("source " + m[1].str());
    } else if (!declared && indent == 0) {
      if (fromJavap && line.size() > 2 && line.compare(line.size() - 2, 2, " {") == 0)
        line.resize(line.size() - 2);
      facts.push_back("class " + Squeeze(line));
      declared = true;
    } else if (fromJavap && indent == 2 && line.back() == ';') {
      facts.push_back("member " + Squeeze(line));
    } else if (!fromJavap && std::regex_match(line, m, kMember)) {
      facts.push_back("member " + Squeeze(m[1]));
    } else if (std::regex_match(line, m, kDescriptor)) {
      facts.push_back("descriptor " + m[1].str());
    } else if (std::regex_match(line, m, kInstruction)) {
      facts.push_back(InstructionFact(m));
    } else if (std::regex_match(line, m, kSwitchRow)) {
      facts.push_back("case " + m[1].str() + " " + m[2].str());
    } else if (std::regex_match(line, m, kHandler)) {
      facts.push_back("handler " + Squeeze(m[0]));
    } else if (std::regex_match(line, m, kLineNumber)) {
      facts.push_back("line " + m[1].str() + " " + m[2].str());
    } else if (Squeeze(line) == "LocalVariableTable:") {
      table = indent;
    } else if (table != std::string::npos && std::regex_match(line, m, kTableRow)) {
      facts.push_back("local " + m[1].str() + " " + m[2].str() + " " + m[3].str() + " " +
                      m[4].str() + " " + m[5].str());
    }
  }
  return facts;
}

// A brief listing of several classes split into each class's facts: the
// dump's at its "Classfile" lines, javap's after each closing "}".
std::vector<std::vector<std::string>> BriefFactsOfAll(const std::string& text, bool fromJavap) {
  std::vector<std::vector<std::string>> all;
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!fromJavap && line.rfind("Classfile ", 0) == 0 && !lines.empty()) {
      all.push_back(BriefFacts(lines, false));
      lines.clear();
    }
    lines.push_back(line);
    if (fromJavap && line == "}") {
      all.push_back(BriefFacts(lines, true));
      lines.clear();
    }
  }
  if (!fromJavap && !lines.empty()) all.push_back(BriefFacts(lines, false));
  return all;
}

// One javap option set and the dump's spelling of it.
struct Spelling {
  const char* javap;
  const char* zobr;
};

void PrintTo(const Spelling& s, std::ostream* out) { *out << "javap " << s.javap; }

// Runs both with their options over `operands` (files, or class names
// after a class path) and compares each class's facts; the number of facts
// compared, or 0 after a failure.
size_t CompareBrief(const std::string& javap, const Spelling& spelling,
                    const std::vector<std::string>& operands, const std::string& zobrExtra = "") {
  const std::string tool = ZobrTool();
  size_t facts = 0, escaped = 0;
  for (size_t start = 0; start < operands.size(); start += 60) {
    std::string args;
    for (size_t i = start; i < std::min(operands.size(), start + 60); ++i)
      args += " " + ShellQuote(operands[i]);
    const CommandResult theirs =
        RunCommand("LC_ALL=C TZ=UTC " + ShellQuote(javap) + " " + spelling.javap + args);
    const CommandResult ours = RunCommand("LC_ALL=C TZ=UTC " + ShellQuote(tool) + " dump " +
                                          spelling.zobr + zobrExtra + args);
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(theirs.status, 0) << theirs.err;
    const auto expected = BriefFactsOfAll(theirs.out, true);
    const auto actual = BriefFactsOfAll(ours.out, false);
    EXPECT_EQ(actual.size(), expected.size()) << theirs.err;
    if (testing::Test::HasFailure()) return 0;
    for (size_t k = 0; k < actual.size(); ++k) {
      const std::vector<std::string>& a = actual[k];
      const std::vector<std::string>& e = expected[k];
      SCOPED_TRACE(operands[start + std::min(k, operands.size() - start - 1)]);
      for (size_t i = 0; i < std::max(a.size(), e.size()); ++i) {
        const std::string none = "(nothing)";
        const std::string& mine = i < a.size() ? a[i] : none;
        const std::string& other = i < e.size() ? e[i] : none;
        if (!SameFact(mine, other) && !SameAttributeFact(mine, other, &escaped)) {
          ADD_FAILURE() << "fact " << i << "\nzobr:  " << mine << "\njavap: " << other;
          return 0;
        }
      }
      facts += a.size();
    }
  }
  return facts;
}

const Spelling kSpellings[] = {
    {"", "--declarations"},
    {"-s -constants", "--declarations -s -constants"},
    {"-public", "--declarations -public"},
    {"-protected -s", "--declarations -protected -s"},
    {"-package", "--declarations -package"},
    {"-private -constants", "--declarations -private -constants"},
    {"-p", "--declarations -p"},
    {"-c", "-c"},
    {"-c -l -private", "-c -l -private"},
    {"-c -s -constants -public", "-c -s -constants -public"},
    {"-sysinfo -s", "--declarations -sysinfo -s"},
};

class JavapSpellings : public testing::TestWithParam<Spelling> {};

// The fixtures (the module descriptor aside: the dump lists no directives
// among declarations), the golden samples and a sample of JDK 25's classes,
// each with its JDK's javap.
TEST_P(JavapSpellings, ShowWhatJavapShows) {
  ASSERT_EQ(CompiledFixtures::Error(), "");
  const std::string home = JdkHome("jdk25");
  if (ZobrTool().empty() || home.empty() || CompiledFixtures::Files().empty())
    GTEST_SKIP() << "*** no zobr, or no JDK 25 javac and corpus here ***";
  std::vector<std::string> files;
  for (const std::string& file : CompiledFixtures::Files())
    if (file.find("module-info") == std::string::npos) files.push_back(file);
  const std::string golden = SourceDir() + "/tests/golden/";
  files.push_back(golden + "Sample.class");
  files.push_back(golden + "Sample$Inner.class");
  std::vector<std::string> jdk;
  for (const std::string& file : ClassFilesUnder(CorpusDir("jdk25")))
    if (file.find("module-info") == std::string::npos) jdk.push_back(file);
  for (const std::string& file : Sample(jdk, jdk.size() / 40 + 1)) files.push_back(file);
  const size_t facts = CompareBrief(home + "/bin/javap", GetParam(), files);
  EXPECT_GT(facts, 0u);
  std::printf("%zu classes, %zu facts agreeing\n", files.size(), facts);
}

INSTANTIATE_TEST_SUITE_P(Views, JavapSpellings, testing::ValuesIn(kSpellings));

// Classes named as javap names them: in a jar (the entry's own date, not
// the jar's), in a multi-release jar (the base entry unless a release is
// asked for), in a module of the JDK's image.
TEST(DumpAgainstJavap, ClassesFoundAsJavapFindsThem) {
  ASSERT_EQ(CompiledFixtures::Error(), "");
  const std::string home = JdkHome("jdk25");
  if (ZobrTool().empty() || home.empty() || CompiledFixtures::Files().empty())
    GTEST_SKIP() << "*** no zobr, or no JDK 25 javac and corpus here ***";
  const std::string d = ShellQuote(CompiledFixtures::Dir());
  const std::string fx = " -cp " + d + "/fx.jar", mr = " -cp " + d + "/mr.jar";
  const std::string system = " --system " + ShellQuote(home);
  const struct {
    std::string javap, zobr;
  } cases[] = {
      {"-sysinfo" + fx, "--declarations -sysinfo -classpath " + d + "/fx.jar"},
      {"-sysinfo" + mr, "--declarations -sysinfo" + mr},
      {"-sysinfo --multi-release 25" + mr, "--declarations -sysinfo --multi-release 25" + mr},
      {"-sysinfo --multi-release 21" + mr, "--declarations -sysinfo --release 21" + mr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zobr);
    const Spelling spelling = {c.javap.c_str(), c.zobr.c_str()};
    EXPECT_GT(CompareBrief(home + "/bin/javap", spelling, {"fx.Constants"}), 0u);
  }
  const Spelling module = {"-sysinfo -c --module java.base", "-sysinfo -c -m java.base"};
  EXPECT_GT(CompareBrief(home + "/bin/javap", module, {"java.lang.Object"}, system), 0u);
  // The dates said differ: the jar's is not the entry's.
  const CommandResult dated =
      RunCommand(ShellQuote(ZobrTool()) + " dump --declarations -sysinfo" + fx + " fx.Constants");
  EXPECT_EQ(dated.out.find("Last modified Feb 3, 2001"), std::string::npos) << dated.out;
}

INSTANTIATE_TEST_SUITE_P(Javap, DumpAgainstJavapFixtures, testing::Values("jdk17", "jdk25"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Corpora, DumpAgainstJavapCorpus, testing::Values("jdk17", "jdk25", "jars"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// The Utf8 and String entries of a listing's pool, squeezed, by index.
std::map<int, std::string> TextEntries(const std::string& listing) {
  static const std::regex entry(R"(^\s*#(\d+) = (Utf8|String)\s+(.*)$)");
  std::map<int, std::string> out;
  std::istringstream in(listing);
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, entry)) out[std::stoi(m[1])] = m[2].str() + " " + Squeeze(m[3]);
  return out;
}

// A class javac compiles from names and strings past ASCII
// (tests/javap/text), listed in each locale: where its character type is
// UTF-8 the texts are characters, each pool text as javap in that locale
// shows it but for the line separator and the direction override, which
// the dump keeps escaped; elsewhere escapes and nothing past ASCII. Never a
// control byte, and zobr name escapes in every locale.
TEST(DumpLocale, TextIsCharactersWhereTheLocaleTakesUtf8AndEscapesElsewhere) {
  const std::string tool = ZobrTool();
  const std::string home = JdkHome("jdk17");
  if (tool.empty() || home.empty()) GTEST_SKIP() << "*** no zobr tool or no JDK 17 here ***";
  if (RunCommand("LC_ALL=C.UTF-8 locale charmap").out != "UTF-8\n")
    GTEST_SKIP() << "*** no C.UTF-8 locale here ***";
  const char* base = std::getenv("TMPDIR");
  const std::string dir =
      std::string(base && *base ? base : "/tmp") + "/zobr-locale-" + std::to_string(getpid());
  // Gone however the test ends, a failed assertion too.
  struct Removed {
    const std::string& dir;
    ~Removed() { RunCommand("rm -rf " + ShellQuote(dir)); }
  } removed{dir};
  // javac writes the nested class's file name in its locale's encoding.
  const CommandResult built = RunCommand(
      "rm -rf " + ShellQuote(dir) + " && LC_ALL=C.UTF-8 " + ShellQuote(home + "/bin/javac") +
      " -d " + ShellQuote(dir) + " " + ShellQuote(SourceDir() + "/tests/javap/text/Text.java"));
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string outer = ShellQuote(dir + "/text/Text.class");
  const std::string inner = ShellQuote(dir + "/text/Text$\u00c9t\u00e9.class");

  const CommandResult javap =
      RunCommand("LC_ALL=C.UTF-8 " + ShellQuote(home + "/bin/javap") + " -v -p " + outer);
  ASSERT_EQ(javap.status, 0) << javap.err;
  const std::map<int, std::string> theirs = TextEntries(javap.out);
  // What the dump shows escaped in every locale, javap as it is.
  const std::map<std::string, std::string> kept = {{"a\u2028b", "a\\u2028b"},
                                                   {"a\u202eb", "a\\u202eb"}};

  const std::string unset = "env -u LC_ALL -u LC_CTYPE -u LANG ";
  const struct {
    const char* env;
    bool utf8;
  } cases[] = {
      {"LC_ALL=C.UTF-8", true},
      {"LC_ALL=C", false},
      {"LC_CTYPE=C.UTF-8 LANG=C", true},
      {"LC_CTYPE=C LANG=C.UTF-8", false},
      {"LANG=C.UTF-8", true},
      {"LC_ALL=C LC_CTYPE=C.UTF-8", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string run = unset + c.env + " " + ShellQuote(tool);
    const CommandResult ours = RunCommand(run + " dump -p " + outer);
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(UnsafeForTerminal(ours.out, false), std::string::npos);
    const CommandResult nested = RunCommand(run + " dump -p " + inner);
    ASSERT_EQ(nested.status, 0) << nested.err;
    EXPECT_EQ(UnsafeForTerminal(nested.out, false), std::string::npos);
    EXPECT_NE(ours.out.find("a\\u0001b"), std::string::npos);
    const std::map<int, std::string> mine = TextEntries(ours.out);
    if (c.utf8) {
      EXPECT_NE(ours.out.find("public int \u00e4rger(int);"), std::string::npos);
      EXPECT_NE(ours.out.find("value='\u00e9'"), std::string::npos);
      EXPECT_NE(nested.out.find("\npublic class text.Text$\u00c9t\u00e9\n"), std::string::npos);
      size_t compared = 0;
      for (const auto& entry : theirs) {
        const auto found = mine.find(entry.first);
        ASSERT_NE(found, mine.end()) << "#" << entry.first;
        std::string expected = entry.second;
        for (const auto& k : kept)
          for (size_t at; (at = expected.find(k.first)) != std::string::npos;)
            expected.replace(at, k.first.size(), k.second);
        EXPECT_EQ(found->second, expected) << "#" << entry.first;
        ++compared;
      }
      EXPECT_GT(compared, 10u);
    } else {
      // The listing past its "Classfile PATH" line (a path keeps its UTF-8).
      for (const std::string& out : {ours.out, nested.out})
        for (unsigned char b : out.substr(out.find('\n'))) ASSERT_LT(b, 0x80);
      EXPECT_NE(ours.out.find("caf\\u00e9 \\u03bb \\u2603 \\ud83d\\ude00"), std::string::npos);
      EXPECT_NE(ours.out.find("public int \\u00e4rger(int);"), std::string::npos);
      EXPECT_NE(ours.out.find("value='\\u00e9'"), std::string::npos);
      EXPECT_NE(nested.out.find("\npublic class text.Text$\\u00c9t\\u00e9\n"), std::string::npos);
    }
    const CommandResult name = RunCommand(run + " name " + inner);
    EXPECT_EQ(name.out, "text/Text$\\u00c9t\\u00e9\n");
  }
}

}  // namespace

namespace {

// A JSON value, read from text the strict reader has taken.
struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  std::string text;  // a string's characters (escapes as '?'), a number's digits
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;
  const JsonValue* Find(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

class JsonTree {
 public:
  explicit JsonTree(const std::string& text) : _s(text) {}
  std::vector<JsonValue> Documents() {
    std::vector<JsonValue> out;
    while (Space(), _pos < _s.size()) out.push_back(Value());
    return out;
  }

 private:
  void Space() {
    while (_pos < _s.size() && std::isspace(static_cast<unsigned char>(_s[_pos]))) ++_pos;
  }
  std::string String() {
    std::string out;
    ++_pos;  // "
    while (_s[_pos] != '"') {
      if (_s[_pos] == '\\') {
        _pos += _s[_pos + 1] == 'u' ? 6 : 2;
        out += '?';
      } else {
        out += _s[_pos++];
      }
    }
    ++_pos;
    return out;
  }
  JsonValue Value() {
    Space();
    JsonValue v;
    const char c = _s[_pos];
    if (c == '{' || c == '[') {
      v.kind = c == '{' ? JsonValue::kObject : JsonValue::kArray;
      ++_pos;
      Space();
      if (_s[_pos] == (c == '{' ? '}' : ']')) {
        ++_pos;
        return v;
      }
      for (;;) {
        if (c == '{') {
          Space();
          std::string key = String();
          Space();
          ++_pos;  // :
          v.members.emplace_back(std::move(key), Value());
        } else {
          v.items.push_back(Value());
        }
        Space();
        if (_s[_pos++] != ',') return v;
      }
    }
    if (c == '"') {
      v.kind = JsonValue::kString;
      v.text = String();
      return v;
    }
    for (const char* word : {"true", "false", "null"})
      if (_s.compare(_pos, std::strlen(word), word) == 0) {
        _pos += std::strlen(word);
        v.kind = word[0] == 'n' ? JsonValue::kNull : JsonValue::kBool;
        return v;
      }
    v.kind = JsonValue::kNumber;
    const size_t start = _pos;
    while (_pos < _s.size() && std::strchr("+-.eE0123456789", _s[_pos])) ++_pos;
    v.text = _s.substr(start, _pos - start);
    return v;
  }

  const std::string& _s;
  size_t _pos = 0;
};

std::vector<uint8_t> Attribute(uint16_t name, const std::vector<uint8_t>& body) {
  ByteWriter w;
  w.U2(name).U4(static_cast<uint32_t>(body.size())).Raw(body);
  return w.bytes;
}

// What no compiler writes: code that breaks off, a wide form, an attribute
// laid out wrong, one nobody knows, a reference to nothing, a text that is
// no modified UTF-8, and a SourceDebugExtension.
std::vector<uint8_t> HandmadeClass() {
  ClassFixture f = ClassFixture::Named("hand/Made");
  PoolWriter& p = f.pool;
  const uint16_t code = p.Utf8("Code");
  const std::pair<const char*, std::vector<uint8_t>> methods[] = {
      {"undefined", {0xca}},
      {"truncated", {0x11, 0x01}},
      {"wide", {0xc4, 0x15, 0x01, 0x2c, 0xb1}},
      {"array", {0x04, 0xbc, 0x0a, 0x57, 0xb1}}};
  for (const auto& method : methods) {
    const std::vector<uint8_t>& ops = method.second;
    ByteWriter body;
    body.U2(1).U2(301).U4(static_cast<uint32_t>(ops.size())).Raw(ops).U2(0).U2(0);
    f.methods.U2(0x0001).U2(p.Utf8(method.first)).U2(p.Utf8("()V"));
    f.methods.U2(1).Raw(Attribute(code, body.bytes));
    ++f.methodCount;
  }
  f.attributeCount = 5;
  f.attributes.Raw(Attribute(p.Utf8("SourceDebugExtension"), ByteWriter().Text("SMAP\nX\n").bytes));
  f.attributes.Raw(Attribute(p.Utf8("Frob"), {1, 2}));
  f.attributes.Raw(Attribute(p.Utf8("Signature"), {0, 1, 0}));
  f.attributes.Raw(Attribute(p.Utf8("NestHost"), {0x03, 0xE7}));
  f.attributes.Raw(Attribute(p.Utf8("SourceFile"), ByteWriter().U2(p.Utf8("\xffMade.java")).bytes));
  return f.Bytes();
}

// The schema docs/dump-json.md gives: each "### `shape`" heading and the
// table under it, key to type. A heading that names several shapes (the
// visible and invisible annotations) gives them one table: they are one
// shape, under the first name.
using Schema = std::map<std::string, std::map<std::string, std::string>>;

Schema DocumentedShapes(std::map<std::string, std::string>* aliases) {
  std::ifstream in(SourceDir() + "/docs/dump-json.md");
  Schema shapes;
  std::vector<std::string> current;
  std::string line;
  const std::regex name("`([A-Za-z_]+)`");
  const std::regex row(R"(^\| `([a-z_]+)` \| ([^|]*) \|)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) {
      current.clear();
      for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it) {
        if (!current.empty()) (*aliases)[(*it)[1]] = current[0];
        if (current.empty()) current.push_back((*it)[1]);
      }
    } else if (line.rfind("## ", 0) == 0) {
      current.clear();
    } else if (std::regex_search(line, m, row)) {
      for (const std::string& shape : current) shapes[shape][m[1]] = m[2];
    }
  }
  return shapes;
}

// Walks the documents against the schema: every key of every object must
// be one its shape documents, with a value of the type the table gives;
// every documented key is recorded when it is met.
class SchemaCheck {
 public:
  SchemaCheck(const Schema& schema, const std::map<std::string, std::string>& aliases)
      : _schema(schema), _aliases(aliases) {}

  void Object(const JsonValue& v, std::vector<std::string> shapes, const std::string& where) {
    if (v.kind != JsonValue::kObject) return Fail(where + ": not an object");
    // An attribute's keys are the common ones and those of its name.
    if (shapes.size() == 1 && shapes[0] == "attribute")
      if (const JsonValue* n = v.Find("name")) {
        const auto alias = _aliases.find(n->text);
        const std::string name = alias == _aliases.end() ? n->text : alias->second;
        if (n->kind == JsonValue::kString && _schema.count(name)) shapes.push_back(name);
      }
    for (const auto& member : v.members) {
      const std::string* type = nullptr;
      for (const std::string& shape : shapes) {
        const auto s = _schema.find(shape);
        if (s == _schema.end()) continue;
        const auto k = s->second.find(member.first);
        if (k == s->second.end()) continue;
        if (!type) type = &k->second;
        met.insert(shape + "." + member.first);
      }
      if (!type) {
        undocumented.insert(shapes.back() + "." + member.first);
        continue;
      }
      Typed(member.second, *type, where + "." + member.first);
    }
  }

  std::set<std::string> met, undocumented, wrong;

 private:
  void Fail(const std::string& what) {
    if (wrong.size() < 20) wrong.insert(what);
  }
  void Typed(const JsonValue& v, const std::string& type, const std::string& where) {
    if (v.kind == JsonValue::kNull) {
      if (type.find("or null") == std::string::npos) Fail(where + ": null for " + type);
      return;
    }
    size_t arrays = 0;
    for (size_t at = type.find("array"); at != std::string::npos; at = type.find("array", at + 1))
      ++arrays;
    const JsonValue* value = &v;
    std::vector<const JsonValue*> level = {value};
    for (size_t a = 0; a < arrays; ++a) {
      std::vector<const JsonValue*> next;
      for (const JsonValue* x : level) {
        if (x->kind != JsonValue::kArray) return Fail(where + ": not an array");
        for (const JsonValue& item : x->items) next.push_back(&item);
      }
      level = next;
    }
    const size_t tick = type.find('`');
    const std::string shape =
        tick == std::string::npos ? "" : type.substr(tick + 1, type.find('`', tick + 1) - tick - 1);
    for (const JsonValue* x : level) {
      if (!shape.empty()) {
        Object(*x, {shape}, where);
      } else if (type.find("text") != std::string::npos && x->kind == JsonValue::kObject) {
        Object(*x, {"text"}, where);
      } else {
        const bool ok =
            (x->kind == JsonValue::kNumber && type.find("number") != std::string::npos) ||
            (x->kind == JsonValue::kString && (type.find("string") != std::string::npos ||
                                               type.find("text") != std::string::npos)) ||
            (x->kind == JsonValue::kBool && type.find("boolean") != std::string::npos);
        if (!ok) Fail(where + ": a value that is no " + type);
      }
    }
  }

  const Schema& _schema;
  const std::map<std::string, std::string>& _aliases;
};

TEST(DumpJson, EveryKeyTheSchemaNamesIsProducedAndNoOther) {
  const std::string tool = ZobrTool();
  if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
  ASSERT_EQ(CompiledFixtures::Error(), "");
  if (CompiledFixtures::Files().empty()) GTEST_SKIP() << "*** no JDK 25 javac here ***";
  std::vector<std::string> files = CompiledFixtures::Files();
  files.push_back(SourceDir() + "/tests/golden/Sample.class");
  files.push_back(WriteTempFile(HandmadeClass(), "Made.class"));
  // The JDK's own module descriptors hold ModuleHashes, ModuleTarget and
  // ModuleResolution.
  const std::string jdk = CorpusDir("jdk17");
  if (!jdk.empty())
    for (const std::string& file : ClassFilesUnder(jdk))
      if (file.find("module-info.class") != std::string::npos) files.push_back(file);
  std::string args;
  for (const std::string& file : files) args += " " + ShellQuote(file);
  const CommandResult result = RunCommand(ShellQuote(tool) + " dump -p --format json" + args);
  // The handmade class is damaged on purpose.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Made.class: 1 invalid reference, 1 undefined opcode, 1 truncated "
                            "instruction, 1 malformed attribute"),
            std::string::npos)
      << result.err;

  const StrictJsonResult strict = ReadStrictJson(result.out, zobr::JsonWriter::kMaxDepth);
  ASSERT_EQ(strict.error, "") << "at " << strict.at << ": "
                              << result.out.substr(strict.at > 80 ? strict.at - 80 : 0, 160);
  EXPECT_EQ(strict.documents, files.size());
  std::map<std::string, std::string> aliases;
  const Schema schema = DocumentedShapes(&aliases);
  ASSERT_GT(schema.size(), 40u);
  SchemaCheck check(schema, aliases);
  for (const JsonValue& document : JsonTree(result.out).Documents())
    check.Object(document, {"document"}, "document");
  for (const std::string& wrong : check.wrong) ADD_FAILURE() << wrong;
  for (const std::string& key : check.undocumented)
    ADD_FAILURE() << "produced but not documented: " << key;
  for (const auto& shape : schema)
    for (const auto& key : shape.second)
      EXPECT_EQ(check.met.count(shape.first + "." + key.first), 1u)
          << "documented but never produced: " << shape.first << "." << key.first;
}

}  // namespace
