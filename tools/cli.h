// What the commands of `zobr` share: their table, argument parsing and
// reading files. What their operands stand for is in inputs.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zobr::cli {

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

// Exit statuses.
enum : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Options a command takes. An option with a value is given as `-j 4`, `-j4`,
// `--jobs 4` or `--jobs=4`; `--` ends the options.
struct OptionDef {
  char shortName;  // 0 for none
  const char* longName;
  bool takesValue;
  int id;
};

enum : int { kOptionHelp = -1 };  // -h and --help, known to every command

struct ParsedArgs {
  std::vector<std::pair<int, std::string>> options;  // id, value
  std::vector<std::string> operands;
  bool Has(int id) const;
};

// Parses the arguments; on a usage error it prints the message with a hint
// at the command's help and returns false.
bool ParseArgs(const Command& command, int argc, char** argv, const std::vector<OptionDef>& known,
               ParsedArgs* out);
// Prints "zobr NAME: MESSAGE" and the hint at the help; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);
int PrintHelp(const Command& command);

// The processors this process may run on.
unsigned DefaultJobs();
// The value of -j: a whole number from 1 to 1024.
bool ParseJobs(const std::string& text, unsigned* jobs);

// Reads a whole file; false with the reason (strerror) otherwise.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// The reason for a ClassFile::Parse status.
const char* ParseStatusText(int status);

}  // namespace zobr::cli
