// zobr dump against the JDK's own javap -v on real classes: the constant
// pool, versions, flags, descriptors, limits, every instruction with its
// operands, switch tables, exception tables and line numbers must say the
// same. The two tools differ only in layout and in how they show text, so
// each listing is reduced to these facts before the comparison.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "corpus.h"

namespace {

// The facts of one class, in listing order, each as one line of text.
struct Facts {
  std::string path;
  std::map<int, std::string> pool;
  std::vector<std::string> lines;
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
const std::regex kLimits(R"(^\s*stack=(\d+), locals=(\d+),)");
const std::regex kVersion(R"(^\s*(minor|major) version: (\d+))");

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
        if (Plain(rest)) facts.pool[std::stoi(m[1])] = m[2].str() + " " + rest;
        continue;
      }
      inPool = false;
    }
    if (std::regex_match(line, m, kInstruction)) {
      std::string mnemonic = m[2];
      std::string rest = m[3];
      std::string comment;
      const size_t slashes = rest.find("//");
      if (slashes != std::string::npos) {
        comment = Squeeze(rest.substr(slashes + 2));
        rest = rest.substr(0, slashes);
      }
      rest = Squeeze(rest);
      // A widened instruction: javap writes iinc_w, the dump wide iinc.
      if (!fromJavap && mnemonic == "wide") {
        const size_t space = rest.find(' ');
        mnemonic = rest.substr(0, space) + "_w";
        rest = space == std::string::npos ? "" : rest.substr(space + 1);
      }
      std::string fact = "insn " + std::string(m[1]) + " " + mnemonic + " " + rest;
      if (!comment.empty()) fact += " // " + (Plain(comment) ? comment : kEscaped);
      facts.lines.push_back(fact);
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
      facts.lines.push_back("limits " + m[1].str() + " " + m[2].str());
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

void Compare(const std::string& javap, const std::vector<std::string>& files) {
  const std::string tool = ZobrTool();
  if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
  if (access(javap.c_str(), X_OK) != 0) GTEST_SKIP() << "*** no " << javap << " ***";
  size_t compared = 0, facts = 0;
  for (size_t start = 0; start < files.size(); start += 60) {
    std::string args;
    for (size_t i = start; i < std::min(files.size(), start + 60); ++i)
      args += " " + ShellQuote(files[i]);
    const CommandResult theirs = RunCommand("LC_ALL=C " + ShellQuote(javap) + " -v -p" + args);
    const CommandResult ours = RunCommand(ShellQuote(tool) + " dump -p" + args);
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
      ++compared;
      facts += a.lines.size() + a.pool.size();
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(compared, 0u);
  testing::Test::RecordProperty("classes", static_cast<int>(compared));
  testing::Test::RecordProperty("facts", static_cast<int>(facts));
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
  Compare(home + "/bin/javap", Sample(files, part == "jars" ? 40 : 150));
}

INSTANTIATE_TEST_SUITE_P(Parts, DumpAgainstJavapCorpus, testing::Values("jdk17", "jdk25", "jars"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
