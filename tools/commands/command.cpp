// SPDX-License-Identifier: Apache-2.0
#include "command.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "display.h"
#include "files.h"
#include "inputs.h"
#include "json_writer.h"
#include "status.h"

namespace zobr::cli {

// Options are kept as id and value pairs in the order written, so a repeated one appears more than
// once. This answers only whether the id occurs; callers that need the value walk the list
// themselves.
bool ParsedArgs::Has(int id) const {
  for (const auto& option : options)
    if (option.first == id) return true;
  return false;
}

// Prints to stderr and hands back the usage status, so a command can return the call itself.
// ParseArgs and ClassPathOperands drop that status and return false, the message being out
// already.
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

// Known to every command without standing in its table. FindLong and FindShort test it before the
// table, so a command's own option called 'h' or "help" would never be reached.
const OptionDef kHelpOption = {'h', "help", false, kOptionHelp};

bool Writable(const OptionDef& def, bool oneDash) {
  return def.dashes == OptionDef::kEither ||
         def.dashes == (oneDash ? OptionDef::kOneDash : OptionDef::kTwoDashes);
}

// The help option matches with one dash or two, as Writable is not asked about it. The pointer
// returned may lead into `known`, so it holds only as long as that vector stays unchanged.
const OptionDef* FindLong(const std::vector<OptionDef>& known, const std::string& name,
                          bool oneDash) {
  if (name == kHelpOption.longName) return &kHelpOption;
  for (const OptionDef& def : known)
    if (def.longName && name == def.longName && Writable(def, oneDash)) return &def;
  return nullptr;
}

const OptionDef* FindShort(const std::vector<OptionDef>& known, char name) {
  if (name == kHelpOption.shortName) return &kHelpOption;
  for (const OptionDef& def : known)
    if (def.shortName && def.shortName == name) return &def;
  return nullptr;
}

// Edits (a character inserted, removed, changed, or two neighbours
// swapped) that turn `a` into `b`.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i letters of `a` into the first j letters of `b`. The
  // first column and row are pure removals and insertions, which every later cell builds on.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit instead of two changes: "pc" against "cp" reaches
      // d[0][0] + 1 = 1. The test for i and j above 1 keeps the indexes two back in range.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// "unknown option '-classpth'; did you mean '-classpath'?" for an option
// written as `given` (its dashes included). The suggestion is written with
// as many dashes as the option was, where the option may be so written.
std::string UnknownOption(const std::vector<OptionDef>& known, const std::string& given) {
  std::string message = "unknown option '" + given + "'";
  const bool oneDash = given.size() > 1 && given[1] != '-';
  const std::string name = given.substr(oneDash ? 1 : 2);
  // Any one-letter name is a single edit away from every other, so a suggestion would mean
  // nothing.
  if (name.size() < 2) return message;
  // Near enough: about one edit in four letters, one at least, three at most.
  size_t best = std::min<size_t>(3, std::max<size_t>(1, name.size() / 4));
  // For "classpth", eight letters, the limit above is 8 / 4 = 2, and "classpath" is at distance 1,
  // so it qualifies.
  std::string nearest;
  std::vector<OptionDef> all = known;
  all.push_back(kHelpOption);
  for (const OptionDef& def : all) {
    if (!def.longName || std::strlen(def.longName) < 2) continue;
    const size_t distance = Distance(name, def.longName);
    // A distance equal to the limit counts only while nothing has been found. After that an option
    // must be strictly nearer, so of equals the earlier in the table wins, and help, added last,
    // gives way to them.
    if (distance > best || (distance == best && !nearest.empty())) continue;
    best = distance;
    const bool one = def.dashes == OptionDef::kEither ? oneDash : def.dashes == OptionDef::kOneDash;
    nearest = (one ? "-" : "--") + std::string(def.longName);
  }
  return nearest.empty() ? message : message + "; did you mean '" + nearest + "'?";
}

// Reads a whole file, of no more than kDefaultMaxSize bytes (any kind of
// file: a pipe's too); false with the reason.
bool ReadWhole(const std::string& path, std::string* text, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  char buffer[1 << 14];
  size_t got;
  // The size is tested before each read, so an endless pipe stops at most one buffer past the
  // limit. A file of exactly the limit is read once more, which tells it from a longer one. `text`
  // must come in empty, since what it holds counts too.
  while (text->size() <= kDefaultMaxSize && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text->append(buffer, got);
  const bool failed = std::ferror(file);
  // Saved before fclose, which may change errno.
  const int why = errno;
  std::fclose(file);
  if (failed) {
    *error = std::strerror(why);
    return false;
  }
  if (text->size() > kDefaultMaxSize) {
    *error = "larger than " + std::to_string(kDefaultMaxSize >> 20) + " MiB";
    return false;
  }
  return true;
}

}  // namespace

// Appends to `out` and leaves what is there. Outside quotes a backslash is an ordinary character;
// escapes work only inside them.
void SplitArgFile(const std::string& text, std::vector<std::string>* out) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  const auto lineEnd = [](char c) { return c == '\n' || c == '\r'; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (space(text[i])) {
      ++i;
      continue;
    }
    // Tested only where an argument would begin, so "a#b" stays one argument with its '#'.
    if (text[i] == '#') {
      while (i < n && !lineEnd(text[i])) ++i;
      continue;
    }
    // Quoted and bare parts run together: a"b c"d gives the one argument "ab cd". A pair of quotes
    // with nothing between gives an empty argument, because the push below has no condition.
    std::string arg;
    while (i < n && !space(text[i])) {
      const char c = text[i++];
      if (c != '"' && c != '\'') {
        arg += c;
        continue;
      }
      // A quoted part, to its closing quote or the line's end.
      while (i < n && text[i] != c && !lineEnd(text[i])) {
        // A backslash that is the very last character has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 >= n) {
          arg += text[i++];
          continue;
        }
        const char e = text[i + 1];
        i += 2;
        // A backslash at the line's end carries the argument on to the next line. The break, with
        // CR LF taken as one, and the blanks that open the next line are dropped.
        if (lineEnd(e)) {
          if (e == '\r' && i < n && text[i] == '\n') ++i;
          while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\f')) ++i;
          continue;
        }
        // Any other escaped character stands for itself, which is how a quote or a backslash gets
        // into a quoted part.
        arg += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'f' ? '\f' : e;
      }
      if (i < n && text[i] == c) {
        ++i;
      } else {
        break;  // the line ended inside the quotes, and so does the argument
      }
    }
    out->push_back(arg);
  }
}

// Expands one level only: a word read from an argument file goes to `out` as it is, even if it
// begins with '@'. On failure `out` keeps what was added before.
bool ExpandArgFiles(int argc, char** argv, std::vector<std::string>* out, std::string* error) {
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '@') {
      if (arg == "--") optionsEnded = true;
      out->push_back(arg);
      continue;
    }
    // A doubled '@' is the way to write an argument that begins with one: "@@x" becomes "@x" and
    // no file is read.
    if (arg[1] == '@') {
      out->push_back(arg.substr(1));
      continue;
    }
    std::string text, why;
    if (!ReadWhole(arg.substr(1), &text, &why)) {
      *error = "cannot read argument file '" + DisplayPath(arg.substr(1)) + "': " + why;
      return false;
    }
    const size_t first = out->size();
    SplitArgFile(text, out);
    // Searches only the words this file added. A "--" among them ends the options for the rest of
    // the command line too, so later '@' words stay as written.
    optionsEnded = std::find(out->begin() + first, out->end(), "--") != out->end();
  }
  return true;
}

// Operands and options may be mixed; each list keeps its order. When this returns false the error
// has been printed, and `out` may be partly filled. A lone "-" is an operand.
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
    const size_t equals = arg.find('=');
    const bool oneDash = arg[1] != '-';
    const size_t skip = oneDash ? 1 : 2;
    // For "--name=5", skip is 2 and equals is 6, so four characters are taken: "name". Without an
    // equals sign, npos as the length takes the rest.
    const std::string name = arg.substr(skip, equals == std::string::npos ? equals : equals - skip);
    const std::string written = arg.substr(0, skip) + name;
    // A long option with one dash when its name has more than one letter.
    const OptionDef* def = FindLong(known, name, oneDash);
    // Two dashes always mean a long name. With one dash a known long name wins over a cluster, and
    // only when none matches are the letters read one by one.
    if (!oneDash || (name.size() > 1 && def)) {
      if (!def) {
        UsageError(command, UnknownOption(known, written));
        return false;
      }
      if (!def->takesValue) {
        if (equals != std::string::npos) {
          UsageError(command, "option '" + written + "' takes no value");
          return false;
        }
        out->options.emplace_back(def->id, "");
      } else if (equals != std::string::npos) {
        out->options.emplace_back(def->id, arg.substr(equals + 1));
      } else if (i + 1 < argc) {
        // The next word is the value whatever it looks like, even with a leading dash, and the
        // increment keeps it from being parsed again.
        out->options.emplace_back(def->id, argv[++i]);
      } else {
        UsageError(command, "option '" + written + "' needs a value");
        return false;
      }
      continue;
    }
    // A cluster of short options; one that takes a value takes the rest. A
    // letter it does not know makes the whole word an unknown option.
    std::vector<std::pair<int, std::string>> cluster;
    // Gathered apart and added to `out` only after the whole word is read, so a bad letter leaves
    // none of its neighbours behind.
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionDef* letter = FindShort(known, arg[k]);
      if (!letter) {
        UsageError(command, UnknownOption(known, k == 1 && arg.size() == 2 ? arg : written));
        return false;
      }
      if (!letter->takesValue) {
        cluster.emplace_back(letter->id, "");
        continue;
      }
      // With v plain and j taking a value, "-vj4" yields v, then j with "4". The break below is
      // needed because those characters are the value, not more letters.
      if (k + 1 < arg.size()) {
        cluster.emplace_back(letter->id, arg.substr(k + 1));
      } else if (i + 1 < argc) {
        cluster.emplace_back(letter->id, argv[++i]);
      } else {
        UsageError(command, std::string("option '-") + arg[k] + "' needs a value");
        return false;
      }
      break;
    }
    out->options.insert(out->options.end(), cluster.begin(), cluster.end());
  }
  return true;
}

// The affinity mask comes first, so a process confined to some of the processors does not start a
// thread for each one in the machine. hardware_concurrency may return 0 when it cannot tell, hence
// the final 1.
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
  // Four digits at most keep the value to 9999, so the sum below cannot overflow.
  // ClassPathOperands reads release numbers through here too, and so shares the range 1 to 1024.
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
    // Checked after each digit, so the value is small enough that the next multiplication cannot
    // wrap, however long the text.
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
  // Tested again since the unit may have carried it over: "3g" is 3221225472 and passes, "4g" is
  // 2^32, one more than the maximum, and is refused.
  if (value < 1 || value > UINT32_MAX) return false;
  *limit = value;
  return true;
}

bool MaxSizeOption(const ParsedArgs& args, const Command& command, int* exit) {
  uint64_t limit = kDefaultMaxSize;
  // Each occurrence is checked, so an invalid one fails even if a valid one follows; among valid
  // ones the last wins. Without the option the default is set.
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

// False means a usage error, already printed. A class that cannot be found is no such error: it is
// reported, `complete` turns false, and the remaining operands are still looked up.
bool ClassPathOperands(const Command& command, const ParsedArgs& args, int classPathOption,
                       int releaseOption, std::vector<std::string>* operands,
                       std::unique_ptr<ClassPath>* classPath, bool* complete, int moduleOption) {
  *complete = true;
  std::string path, system, module;
  // Kept apart from `path`, since a class path given as an empty string still counts as given.
  bool haveClassPath = false, haveRelease = false;
  int release = 0;
  for (const auto& option : args.options) {
    if (option.first == classPathOption) {
      path = option.second;
      haveClassPath = true;
    } else if (option.first == kOptionSystem) {
      system = option.second;
    } else if (option.first == moduleOption) {
      module = option.second;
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
  // Without a class path the ClassPath below is built from `system` alone and the release would be
  // silently ignored, so the pair is refused.
  if (!haveClassPath && haveRelease) {
    UsageError(command, "--release needs a class path (-cp)");
    return false;
  }
  *classPath = haveClassPath ? std::make_unique<ClassPath>(path, release, system)
                             : std::make_unique<ClassPath>(system);
  for (const std::string& name : args.operands) {
    // Whatever is not a binary name passes through unchanged, in its place among the classes
    // found.
    if (!IsBinaryNameOperand(name)) {
      operands->push_back(name);
      continue;
    }
    std::string operand, error;
    const bool found = (*classPath)->Find(name, &operand, &error, module);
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
