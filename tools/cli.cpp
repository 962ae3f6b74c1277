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
    if (arg[1] == '-' || singleDashLong) {
      const size_t skip = singleDashLong ? 1 : 2;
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
      break;
    }
  }
  return true;
}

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

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    close(fd);
    return false;
  }
  if (info.st_size > static_cast<off_t>(UINT32_MAX)) {
    *error = "too large for a class file";
    close(fd);
    return false;
  }
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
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
