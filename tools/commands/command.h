// SPDX-License-Identifier: Apache-2.0
// What the commands of `zobr` share: their table and argument parsing.
// What their operands stand for, and reading them, is the input layer's
// (inputs.h, files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zobr::cli {

class ClassPath;

struct Command {
  const char* name;
  const char* summary;  // one line for `zobr --help`
  const char* help;     // the whole text of `zobr help NAME`
  // Runs on the arguments behind the command's name. A failed write to
  // stdout needs no check here: main reports it and exits 1 after run.
  int (*run)(int argc, char** argv);
};

extern const Command kNameCommand;
extern const Command kDumpCommand;
extern const Command kCheckCommand;
extern const Command kClasspathCommand;
extern const Command kRelocateCommand;

// Exit statuses.
enum : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Options a command takes. An option with a value is given as `-j 4`, `-j4`,
// `--jobs 4` or `--jobs=4`; `--` ends the options. A long name of two
// letters or more may be written with one dash too (-cp, -classpath, as
// the JDK's tools write them), unless `dashes` keeps it to one form: then
// the same name can stand for two options (-constants, --constants).
struct OptionDef {
  enum Dashes : uint8_t { kEither, kOneDash, kTwoDashes };
  char shortName;  // 0 for none
  const char* longName;
  bool takesValue;
  int id;
  Dashes dashes = kEither;
};

enum : int { kOptionHelp = -1 };  // -h and --help, known to every command

struct ParsedArgs {
  std::vector<std::pair<int, std::string>> options;  // id, value
  std::vector<std::string> operands;
  bool Has(int id) const;
};

// Parses the arguments; on a usage error it prints the message with a hint
// at the command's help and returns false. An option it does not know is
// named whole, as given ("-classpth", not its first letter), with the
// known option nearest to it when one is near enough.
bool ParseArgs(const Command& command, int argc, char** argv, const std::vector<OptionDef>& known,
               ParsedArgs* out);
// The arguments with each `@FILE` replaced by the arguments FILE holds,
// split as javac splits an argument file: at white space; a `#` that
// begins an argument comments out the rest of its line; a part in single
// or double quotes keeps its white space and may join the text around it
// (a"b c"d is one argument), and in it a backslash escapes the character
// after it (\n, \t, \r, \f as in Java; a backslash at the end of a line
// joins the next line, less its leading white space); a line's end ends a
// quoted part. Files are not expanded inside files; `@@X` stands for the
// argument `@X`, and after `--` nothing is expanded. False with the reason
// when a file cannot be read.
bool ExpandArgFiles(int argc, char** argv, std::vector<std::string>* out, std::string* error);
// Splits the text of an argument file, as ExpandArgFiles does.
void SplitArgFile(const std::string& text, std::vector<std::string>* out);

// Prints "zobr NAME: MESSAGE" and the hint at the help; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);
int PrintHelp(const Command& command);

// The processors this process may run on.
unsigned DefaultJobs();
// The value of -j: a whole number from 1 to 1024.
bool ParseJobs(const std::string& text, unsigned* jobs);

// --max-size N: the option every command that reads files takes.
enum : int { kOptionMaxSize = 100 };
constexpr OptionDef kMaxSizeOptionDef = {0, "max-size", true, kOptionMaxSize};
// The value of --max-size: bytes, or a whole number with K, M or G (powers
// of 1024), from 1 byte to 4 GiB - 1.
bool ParseMaxSize(const std::string& text, uint64_t* limit);
// Makes the last --max-size of `args` (or the default) the limit that
// MaxInputSize (files.h) gives for the rest of the run; on an invalid value prints
// the usage error, sets `*exit` and returns false.
bool MaxSizeOption(const ParsedArgs& args, const Command& command, int* exit);

// --system DIR: the JDK whose runtime image binary class names are looked
// up in (name, dump, check), as javap's option.
enum : int { kOptionSystem = 101 };
constexpr OptionDef kSystemOptionDef = {0, "system", true, kOptionSystem};

// An option id no command has, for a command without a class path.
constexpr int kNoOption = -2;

// The operands a command works on: each a path as given, or, when it is a
// binary class name (IsBinaryNameOperand, inputs.h), the class found for
// it on the class path (option `classPathOption`, in the entry for release
// `releaseOption` of a multi-release jar) and else in the JDK's runtime
// image (--system, else JAVA_HOME, else the java on PATH); `*classPath`
// then holds what it opened, for RunInputs. A name not found, a root that
// does not exist or cannot be read, and a JDK not found are reported on
// standard error, and `*complete` cleared (the names not found left out).
// False after a usage error.
// With `moduleOption` (--module M) given, names are looked up in module M
// of the JDK's image alone.
bool ClassPathOperands(const Command& command, const ParsedArgs& args, int classPathOption,
                       int releaseOption, std::vector<std::string>* operands,
                       std::unique_ptr<ClassPath>* classPath, bool* complete,
                       int moduleOption = kNoOption);

// Appends `text` (UTF-8, a path or a name) as a JSON value through the one
// JSON string escaper (json_writer.h): a string when it is valid UTF-8,
// its control characters escaped; the object {"bytes": HEX} otherwise.
void AppendJsonString(const std::string& text, std::string* out);

// The reason for a ClassFile::Parse status.
const char* ParseStatusText(int status);

}  // namespace zobr::cli
