// SPDX-License-Identifier: Apache-2.0
#include "cli.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "status.h"

namespace zobr::cli {

namespace fs = std::filesystem;

bool ParsedArgs::Has(int id) const {
  for (const auto& option : options)
    if (option.first == id) return true;
  return false;
}

// Returns the exit status so that a command can report and leave in one statement. `ParseArgs`
// ignores the value and returns false instead.
int UsageError(const Command& command, const std::string& message) {
  std::fprintf(stderr, "zobr %s: %s\nTry 'zobr help %s' for more information.\n", command.name,
               message.c_str(), command.name);
  return kExitUsage;
}

int PrintHelp(const Command& command) {
  std::fputs(command.help, stdout);
  return kExitOk;
}

namespace {

// Kept outside the commands' own tables and looked up before them, so a command need not list it
// and cannot give -h or --help another meaning.
const OptionDef kHelpOption = {'h', "help", false, kOptionHelp};

const OptionDef* FindLong(const std::vector<OptionDef>& known, const std::string& name) {
  if (name == kHelpOption.longName) return &kHelpOption;
  for (const OptionDef& def : known)
    if (def.longName && name == def.longName) return &def;
  return nullptr;
}

const OptionDef* FindShort(const std::vector<OptionDef>& known, char name) {
  if (name == kHelpOption.shortName) return &kHelpOption;
  for (const OptionDef& def : known)
    if (def.shortName && def.shortName == name) return &def;
  return nullptr;
}

}  // namespace

bool ParseArgs(const Command& command, int argc, char** argv, const std::vector<OptionDef>& known,
               ParsedArgs* out) {
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is an operand, as is everything behind "--". Operands may stand between options,
    // since the loop goes on looking for options after one.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out->operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A long option may also be written with one dash when its name has
    // more than one letter (-cp, as the JDK's tools write it).
    const bool singleDashLong = arg[1] != '-' && arg.size() > 2 && FindLong(known, arg.substr(1));
    // The single-dash form needs the whole argument to be a known name. `-jobs` is thus the option
    // jobs and not -j with the value "obs", whereas `-jobs=4` is no name as a whole and is read as
    // a cluster, giving -j the value "obs=4".
    if (arg[1] == '-' || singleDashLong) {
      const size_t skip = singleDashLong ? 1 : 2;
      // Only the first equals sign separates, so a value may contain more of them. For `--jobs=4`
      // it is at position 6, which makes the name the 4 characters from position 2 and the value
      // the text from position 7.
      const size_t equals = arg.find('=');
      const std::string name =
          arg.substr(skip, equals == std::string::npos ? equals : equals - skip);
      const OptionDef* def = FindLong(known, name);
      if (!def) {
        UsageError(command, "unknown option '--" + name + "'");
        return false;
      }
      if (!def->takesValue) {
        if (equals != std::string::npos) {
          UsageError(command, "option '--" + name + "' takes no value");
          return false;
        }
        out->options.emplace_back(def->id, "");
      } else if (equals != std::string::npos) {
        out->options.emplace_back(def->id, arg.substr(equals + 1));
      } else if (i + 1 < argc) {
        // Takes the next argument whatever it looks like, even with a leading dash, and moves `i`
        // past it so that it is not parsed again.
        out->options.emplace_back(def->id, argv[++i]);
      } else {
        UsageError(command, "option '--" + name + "' needs a value");
        return false;
      }
      continue;
    }
    // A cluster of short options; one that takes a value takes the rest.
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionDef* def = FindShort(known, arg[k]);
      if (!def) {
        UsageError(command, std::string("unknown option '-") + arg[k] + "'");
        return false;
      }
      if (!def->takesValue) {
        out->options.emplace_back(def->id, "");
        continue;
      }
      if (k + 1 < arg.size()) {
        out->options.emplace_back(def->id, arg.substr(k + 1));
      } else if (i + 1 < argc) {
        out->options.emplace_back(def->id, argv[++i]);
      } else {
        UsageError(command, std::string("option '-") + arg[k] + "' needs a value");
        return false;
      }
      // The rest of the argument was the value or there was none left, so its characters must not
      // be looked up as further options.
      break;
    }
  }
  return true;
}

// The affinity mask comes first because it respects a process that is confined to some of the
// processors. If it cannot be read, the hardware count is used, and 1 when that is unknown and
// reported as 0.
unsigned DefaultJobs() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware ? hardware : 1;
}

bool ParseJobs(const std::string& text, unsigned* jobs) {
  // Four characters keep the value at 9999 or less, so the sum below cannot overflow. Leading
  // zeros count too: "0004" is accepted and "00004" is not.
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 1024) return false;
  *jobs = value;
  return true;
}

bool ParseMaxSize(const std::string& text, uint64_t* limit) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Tested after each digit, so the value is at most UINT32_MAX before the next multiplication
    // by 10 and cannot wrap in 64 bits, however long the text is.
    if (value > UINT32_MAX) return false;
  }
  // Refuses text without a leading digit, and more than one character behind the number: "64M"
  // passes and "64MB" does not.
  if (i == 0 || text.size() - i > 1) return false;
  if (i < text.size()) {
    const char unit = text[i];
    const int shift = unit == 'k' || unit == 'K'   ? 10
                      : unit == 'm' || unit == 'M' ? 20
                      : unit == 'g' || unit == 'G' ? 30
                                                   : -1;
    if (shift < 0) return false;
    value <<= shift;  // at most 2^32 * 2^30: no overflow
  }
  // Needed again after the shift: "4095M" is 4293918720 and fits, but "4G" is 2^32, one more than
  // the largest value allowed.
  if (value < 1 || value > UINT32_MAX) return false;
  *limit = value;
  return true;
}

namespace {

// Atomic because files may be read on several threads while they consult the limit. Relaxed order
// is enough, as the number stands alone and announces no other data.
std::atomic<uint64_t> g_maxInputSize{kDefaultMaxSize};

}  // namespace

uint64_t MaxInputSize() { return g_maxInputSize.load(std::memory_order_relaxed); }

bool MaxSizeOption(const ParsedArgs& args, const Command& command, int* exit) {
  uint64_t limit = kDefaultMaxSize;
  for (const auto& option : args.options) {
    if (option.first != kOptionMaxSize) continue;
    if (!ParseMaxSize(option.second, &limit)) {
      *exit = UsageError(command, "invalid size '" + option.second + "'");
      return false;
    }
  }
  // Stored only after every occurrence has been parsed, so an invalid value leaves the previous
  // limit in force.
  g_maxInputSize.store(limit, std::memory_order_relaxed);
  return true;
}

namespace {

// Why a file of this kind and size is not read; null when it may be.
const char* Refusal(const struct stat& info, uint64_t maxSize, std::string* error) {
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // st_size is compared as an unsigned 64-bit count: off_t has 32 bits in
  // some builds, and a size never is negative for a regular file.
  if (static_cast<uint64_t>(info.st_size) > maxSize) {
    *error = "larger than the limit of " + std::to_string(maxSize) + " bytes (see --max-size)";
    // The pointer leads into the caller's string, so that string must stay alive and unchanged
    // until the reason has been copied.
    return error->c_str();
  }
  return nullptr;
}

}  // namespace

bool CheckInputFile(const std::string& path, uint64_t maxSize, std::string* error, bool* found) {
  struct stat info;
  const bool looked = stat(path.c_str(), &info) == 0;
  // Set before kind and size are considered: a directory gives `*found` true together with a false
  // result.
  if (found) *found = looked;
  if (!looked) {
    *error = std::strerror(errno);
    return false;
  }
  std::string text;
  if (const char* refused = Refusal(info, maxSize, &text)) {
    *error = refused;
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                   uint64_t maxSize) {
  // Kind and size are checked before the file is opened, so that a FIFO
  // without a writer or a device cannot make open() or read() wait, and a
  // huge file costs nothing. The open cannot block, and what it opened is
  // checked again in case the path changed in between.
  if (!CheckInputFile(path, maxSize, error)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = std::strerror(errno);
    // Stands after the call of strerror, because close may change errno.
    close(fd);
    return false;
  }
  std::string text;
  if (const char* refused = Refusal(info, maxSize, &text)) {
    *error = refused;
    close(fd);
    return false;
  }
  // The size comes from the opened file, not from the earlier look at the path. An empty file
  // skips the loop and succeeds with no bytes, and bytes appended after this point are not read.
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    // A read may deliver fewer bytes than asked for, so each round continues at `got` until the
    // buffer is full.
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    // A signal that interrupts the read before any data arrived is no error; the same range is
    // asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? std::strerror(errno) : "the file shrank while it was read";
      close(fd);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  return true;
}

const char* ParseStatusText(int status) {
  switch (status) {
    case kParseOk: return "parsed";
    case kParseNoMemory: return "out of memory";
    case kParseShort: return "the bytes end before a structure does";
    case kParseBadMagic: return "not a class file (bad magic)";
    default: return "unknown parse status";
  }
}

}  // namespace zobr::cli
