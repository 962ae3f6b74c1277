// SPDX-License-Identifier: Apache-2.0
#include "command.h"

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "files.h"
#include "inputs.h"
#include "json_writer.h"
#include "status.h"

namespace zobr::cli {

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

bool ParseMaxSize(const std::string& text, uint64_t* limit) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > UINT32_MAX) return false;
  }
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
  if (value < 1 || value > UINT32_MAX) return false;
  *limit = value;
  return true;
}

bool MaxSizeOption(const ParsedArgs& args, const Command& command, int* exit) {
  uint64_t limit = kDefaultMaxSize;
  for (const auto& option : args.options) {
    if (option.first != kOptionMaxSize) continue;
    if (!ParseMaxSize(option.second, &limit)) {
      *exit = UsageError(command, "invalid size '" + option.second + "'");
      return false;
    }
  }
  SetMaxInputSize(limit);
  return true;
}

bool ClassPathOperands(const Command& command, const ParsedArgs& args, int classPathOption,
                       int releaseOption, std::vector<std::string>* operands,
                       std::unique_ptr<ClassPath>* classPath, bool* complete) {
  *complete = true;
  std::string path, system;
  bool haveClassPath = false, haveRelease = false;
  int release = 0;
  for (const auto& option : args.options) {
    if (option.first == classPathOption) {
      path = option.second;
      haveClassPath = true;
    } else if (option.first == kOptionSystem) {
      system = option.second;
    } else if (option.first == releaseOption) {
      unsigned value;
      if (!ParseJobs(option.second, &value)) {
        UsageError(command, "invalid release '" + option.second + "'");
        return false;
      }
      release = static_cast<int>(value);
      haveRelease = true;
    }
  }
  if (!haveClassPath && haveRelease) {
    UsageError(command, "--release needs a class path (-cp)");
    return false;
  }
  *classPath = haveClassPath ? std::make_unique<ClassPath>(path, release, system)
                             : std::make_unique<ClassPath>(system);
  for (const std::string& name : args.operands) {
    if (!IsBinaryNameOperand(name)) {
      operands->push_back(name);
      continue;
    }
    std::string operand, error;
    const bool found = (*classPath)->Find(name, &operand, &error);
    // A root that cannot be read is said once, when it is first met.
    for (const std::string& problem : (*classPath)->TakeProblems()) {
      std::fputs(problem.c_str(), stderr);
      *complete = false;
    }
    if (found) {
      operands->push_back(operand);
    } else {
      std::fputs(Message(name, error).c_str(), stderr);
      *complete = false;
    }
  }
  return true;
}

void AppendJsonString(const std::string& text, std::string* out) {
  TextSink piece;
  JsonWriter(piece).Text(text.data(), text.size(), TextForm::kUtf8);
  *out += piece.Text();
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
