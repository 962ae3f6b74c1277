// SPDX-License-Identifier: Apache-2.0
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

// The largest file the commands read unless --max-size says otherwise. A
// class file may in principle take up to 4 GiB, but the largest real ones
// take a few MiB; the model's memory grows with the file's size.
constexpr uint64_t kDefaultMaxSize = uint64_t{64} << 20;
// --max-size N: the option every command that reads files takes.
enum : int { kOptionMaxSize = 100 };
constexpr OptionDef kMaxSizeOptionDef = {0, "max-size", true, kOptionMaxSize};
// The value of --max-size: bytes, or a whole number with K, M or G (powers
// of 1024), from 1 byte to 4 GiB - 1.
bool ParseMaxSize(const std::string& text, uint64_t* limit);
// Makes the last --max-size of `args` (or the default) the limit that
// MaxInputSize gives for the rest of the run; on an invalid value prints
// the usage error, sets `*exit` and returns false.
bool MaxSizeOption(const ParsedArgs& args, const Command& command, int* exit);
// The largest file or standard input a command reads (--max-size).
uint64_t MaxInputSize();

// True when `path` names a regular file of at most `maxSize` bytes; checked
// without opening it. Otherwise false with the reason: strerror, "is a
// directory", "not a regular file" or "larger than the limit of N bytes".
// `*found` (when given) tells whether the path could be looked at at all.
bool CheckInputFile(const std::string& path, uint64_t maxSize, std::string* error,
                    bool* found = nullptr);
// Reads a whole regular file of at most `maxSize` bytes; false with the
// reason (as CheckInputFile gives it, or strerror) otherwise. Never waits on
// a FIFO or device: what is no regular file is not opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                   uint64_t maxSize = MaxInputSize());

// The reason for a ClassFile::Parse status.
const char* ParseStatusText(int status);

}  // namespace zobr::cli
