// SPDX-License-Identifier: Apache-2.0
// The tool's argument files, split as javac splits them: each case's
// arguments are what javac itself takes from the same file, asked of the
// javac on PATH when there is one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../tools/commands/command.h"  // the tool's, not the tests' own command.h
#include "command.h"

#ifndef ZOBR_NO_COMMAND_LINE

namespace {

struct ArgFileCase {
  const char* name;
  std::string text;
  std::vector<std::string> args;
};

const ArgFileCase kArgFiles[] = {
    {"comment_line", "# a comment\nzz", {"zz"}},
    {"hash_inside_a_word", "e#f g", {"e#f", "g"}},
    {"comment_after_a_word", "x # y\nz", {"x", "z"}},
    {"quoted_hash", "\"#x\"", {"#x"}},
    {"double_quotes_join", "\"a b\"c", {"a bc"}},
    {"single_quotes", "'c d'", {"c d"}},
    {"quotes_inside_a_word", "g\"h i\"j", {"gh ij"}},
    {"other_quote_kept", "'a\"b'", {"a\"b"}},
    {"escaped_newline", "\"a\\nb\"", {"a\nb"}},
    {"escaped_tab", "\"a\\tb\"", {"a\tb"}},
    {"escaped_quote", "\"a\\\"b\"", {"a\"b"}},
    {"escaped_single_quote", "'a\\'b'", {"a'b"}},
    {"escaped_letter", "\"a\\xb\"", {"axb"}},
    {"continued_line", "\"a\\\n   b\"", {"ab"}},
    {"continued_crlf_line", "\"a\\\r\n   b\"", {"ab"}},
    {"backslash_outside_quotes", "k\\\\tl a\\\n b", {"k\\\\tl", "a\\", "b"}},
    {"line_ends_quotes", "\"o\np\"", {"o", "p"}},
    {"unterminated_quote", "\"unterm", {"unterm"}},
    {"white_space", "  \n\t x\r\ny\f", {"x", "y"}},
    {"no_file_inside_a_file", "@other", {"@other"}},
};

void PrintTo(const ArgFileCase& c, std::ostream* out) { *out << c.name; }

bool LooksLikeClassName(const std::string& arg) {
  if (arg.empty() || !(std::isalpha(static_cast<unsigned char>(arg[0])) || arg[0] == '_'))
    return false;
  for (char c : arg)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '.')
      return false;
  return true;
}

// What javac says of the arguments a file holds: the first that is no
// option nor class name ("invalid flag: X"), else every one, as class names
// it will not take without annotation processing.
std::string JavacSays(const std::string& javac, const std::string& file) {
  return RunCommand(ShellQuote(javac) + " @" + ShellQuote(file)).err;
}

class ArgFiles : public testing::TestWithParam<ArgFileCase> {};

TEST_P(ArgFiles, SplitAsJavacSplitsThem) {
  const ArgFileCase& c = GetParam();
  std::vector<std::string> args;
  zobr::cli::SplitArgFile(c.text, &args);
  EXPECT_EQ(args, c.args);

  std::string javac = RunCommand("command -v javac").out;
  javac.erase(javac.find_last_not_of("\n") + 1);
  if (javac.empty()) GTEST_SKIP() << "*** no javac on PATH to ask ***";
  const std::string file = testing::TempDir() + "zobr-argfile-" + std::to_string(getpid());
  std::ofstream(file, std::ios::binary) << c.text;
  // javac indents the lines that follow a message's first.
  std::string said = JavacSays(javac, file);
  for (size_t at; (at = said.find("\n  ")) != std::string::npos;) said.erase(at + 1, 2);
  std::remove(file.c_str());
  const std::string invalid = "error: invalid flag: ";
  const std::string names = "error: Class names, '";
  if (said.rfind(invalid, 0) == 0) {
    std::string first;
    for (const std::string& arg : c.args)
      if (!LooksLikeClassName(arg)) {
        first = arg;
        break;
      }
    EXPECT_EQ(said.substr(invalid.size(), first.size() + 1), first + "\n") << said;
  } else {
    ASSERT_EQ(said.rfind(names, 0), 0u) << said;
    std::string joined;
    for (const std::string& arg : c.args) joined += (joined.empty() ? "" : ",") + arg;
    EXPECT_EQ(said.substr(names.size(), joined.size() + 2), joined + "',") << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgFiles, testing::ValuesIn(kArgFiles),
                         [](const testing::TestParamInfo<ArgFileCase>& info) {
                           return std::string(info.param.name);
                         });

// Each @FILE is replaced where it stands; @@ escapes, -- ends it all (in a
// file too), and a
// file that cannot be read is said with the system's reason.
TEST(ArgFileExpansion, ReplacesEachFileInPlace) {
  const std::string file = testing::TempDir() + "zobr-args-" + std::to_string(getpid());
  std::ofstream(file) << "-c 'two words'\n# nothing\n";
  std::vector<std::string> argv = {"-p", "@" + file, "x", "@@y", "@", "--", "@" + file};
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(&arg[0]);
  std::vector<std::string> out;
  std::string error;
  ASSERT_TRUE(
      zobr::cli::ExpandArgFiles(static_cast<int>(pointers.size()), pointers.data(), &out, &error));
  EXPECT_EQ(out,
            (std::vector<std::string>{"-p", "-c", "two words", "x", "@y", "@", "--", "@" + file}));
  // A -- that a file holds ends the expansion as one on the command line does.
  const std::string ending = file + "-ending";
  std::ofstream(ending) << "-v --\n";
  std::vector<std::string> endingArgv = {"@" + ending, "@" + file};
  std::vector<char*> endingPointers = {&endingArgv[0][0], &endingArgv[1][0]};
  out.clear();
  ASSERT_TRUE(zobr::cli::ExpandArgFiles(2, endingPointers.data(), &out, &error));
  EXPECT_EQ(out, (std::vector<std::string>{"-v", "--", "@" + file}));
  std::remove(ending.c_str());
  std::remove(file.c_str());
  out.clear();
  ASSERT_FALSE(zobr::cli::ExpandArgFiles(2, pointers.data(), &out, &error));
  EXPECT_EQ(error, "cannot read argument file '" + file + "': No such file or directory");
}

}  // namespace

#else

TEST(ArgFiles, NeedTheTool) { GTEST_SKIP() << "*** the tool's command line is not built ***"; }

#endif
