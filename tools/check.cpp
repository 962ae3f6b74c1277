// zobr check: parses every class file with the object model, writes it
// back and compares the two, byte for byte.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "classfile.h"
#include "cli.h"
#include "layout.h"
#include "writer.h"

namespace zobr::cli {

namespace {

const char kHelp[] =
    "usage: zobr check [-j N] [-v] [--no-progress] PATH...\n"
    "\n"
    "Parses each class file, writes it back from the parsed objects and\n"
    "compares the result with the file. For each file that comes back\n"
    "different it prints the first offset where the two differ and the\n"
    "structure of the file that holds it:\n"
    "\n"
    "  a/B.class: differs at offset 1234 (0x4d2) [method 3 (run),\n"
    "    attribute 0 (Code), attribute_length]; read 2000 bytes, wrote 1998\n"
    "\n"
    "(on one line). Fields, methods and attributes are numbered from 0, as\n"
    "'zobr dump' shows them. Files that cannot be read, parsed or written\n"
    "are reported with the reason. A summary line ends the output. A\n"
    "directory stands for every *.class file below it, sorted by path; the\n"
    "reports keep the order of the arguments. While standard error is a\n"
    "terminal, a progress line shows how far a long run has come.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N       check N files at a time (default: one per processor)\n"
    "  -v, --verbose      also list the files that come back identical\n"
    "      --no-progress  no progress line, even on a terminal\n"
    "  -h, --help         show this help\n"
    "\n"
    "Exit status: 0 when every file came back identical, 1 when any differs\n"
    "or failed, 2 for a usage error.\n";

// These ids share one number space with `kOptionHelp`, which is -1, and `kOptionMaxSize`, which is
// 100. A new id must differ from both, because `ParsedArgs::Has` compares nothing but the number.
enum : int { kOptionJobs = 1, kOptionVerbose, kOptionNoProgress };

enum class Outcome { kIdentical, kDiffers, kFailed };

// Starts as a failure, so the early returns in `Check` only have to set the message. An identical
// file keeps an empty message.
struct Result {
  Outcome outcome = Outcome::kFailed;
  std::string message;
};

// Works on its own locals and returns everything in the Result, so checks of different files do
// not depend on each other's state here.
Result Check(const std::string& path) {
  Result result;
  std::vector<uint8_t> original;
  std::string error;
  if (!ReadWholeFile(path, &original, &error)) {
    result.message = "cannot read: " + error;
    return result;
  }
  ClassFile cf(45, 3);
  // The cast loses nothing: `ReadWholeFile` applies the limit from `MaxInputSize`, and
  // `ParseMaxSize` accepts no limit above UINT32_MAX.
  const int parsed = cf.Parse(original.data(), static_cast<uint32_t>(original.size()));
  if (parsed != kParseOk) {
    result.message = std::string("cannot parse: ") + ParseStatusText(parsed);
    return result;
  }
  uint8_t* bytes;
  uint32_t size;
  const int written = WriteClassFile(cf, &bytes, &size);
  if (written != kWriteOk) {
    result.message = std::string("cannot write: ") + WriteStatusText(written);
    return result;
  }
  // Stops at the end of the shorter sequence, so the files are identical only when both iterators
  // have reached their ends. If 1998 bytes were written and all match the first 1998 of 2000 read,
  // the result is a difference at offset 1998.
  const auto mismatch = std::mismatch(original.begin(), original.end(), bytes, bytes + size);
  if (mismatch.first == original.end() && mismatch.second == bytes + size) {
    result.outcome = Outcome::kIdentical;
  } else {
    const uint64_t offset = static_cast<uint64_t>(mismatch.first - original.begin());
    // The longest text takes 59 characters and a terminator: 18 for the words, 20 decimal digits,
    // 4 for the opening of the bracket, 16 hex digits and the closing bracket.
    char where[64];
    std::snprintf(where, sizeof where, "differs at offset %" PRIu64 " (0x%" PRIx64 ")", offset,
                  offset);
    result.outcome = Outcome::kDiffers;
    // The offset equals the size of the original when the written file merely has extra bytes at
    // its end, so `Locate` can be asked about the position just behind the last byte.
    result.message = std::string(where) + " [" + Locate(original, offset) + "]; read " +
                     std::to_string(original.size()) + " bytes, wrote " + std::to_string(size);
  }
  // The buffer is released only now because the comparison above reads from it. The earlier
  // returns have no buffer to release.
  cf.Release(bytes);
  return result;
}

// The line on standard error that shows how far a run has come; shown only
// on a terminal, first after a moment, then at most ten times a second.
class Progress {
 public:
  // `_last` copies `_start`, which works because members are initialized in the order of their
  // declaration; `_start` has to stay declared first.
  Progress(bool enabled, size_t total)
      : _enabled(enabled), _total(total), _start(Clock::now()), _last(_start), _shown(false) {}

  // A run that ends within 500 ms never shows the line. Later calls less than 100 ms after the
  // last drawing are dropped, so the counts on screen may lag behind.
  void Update(size_t done, size_t differ, size_t failed) {
    if (!_enabled) return;
    const Clock::time_point now = Clock::now();
    if (now - _start < std::chrono::milliseconds(500) ||
        now - _last < std::chrono::milliseconds(100))
      return;
    _last = now;
    _shown = true;
    // The carriage return goes back to the first column and the escape sequence erases to the end
    // of the line, so a shorter text leaves no remains of a longer one.
    std::fprintf(stderr, "\r\033[Kzobr check: %zu/%zu files, %zu differ, %zu failed", done, _total,
                 differ, failed);
  }

  // Erases the line, so that a report starts on a clean one.
  void Clear() {
    // Writes nothing unless a line is on screen, which keeps escape sequences out of a standard
    // error that is redirected to a file.
    if (!_shown) return;
    std::fputs("\r\033[K", stderr);
    _shown = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool _enabled;
  size_t _total;
  Clock::time_point _start;
  Clock::time_point _last;
  bool _shown;
};

int RunCheck(int argc, char** argv) {
  ParsedArgs args;
  const std::vector<OptionDef> known = {{'j', "jobs", true, kOptionJobs},
                                        {'v', "verbose", false, kOptionVerbose},
                                        {0, "no-progress", false, kOptionNoProgress}};
  if (!ParseArgs(kCheckCommand, argc, argv, known, &args)) return kExitUsage;
  if (args.Has(kOptionHelp)) return PrintHelp(kCheckCommand);
  unsigned jobs = DefaultJobs();
  // Each -j is checked and the last one wins: `-j 2 -j 8` gives 8, while `-j x -j 8` is still a
  // usage error.
  for (const auto& option : args.options) {
    if (option.first == kOptionJobs && !ParseJobs(option.second, &jobs))
      return UsageError(kCheckCommand, "invalid number of jobs '" + option.second + "'");
  }
  if (args.operands.empty()) return UsageError(kCheckCommand, "no PATH given");
  const bool verbose = args.Has(kOptionVerbose);

  bool ok;
  const std::vector<std::string> files = ExpandPaths(args.operands, &ok);
  std::vector<Result> results(files.size());
  size_t done = 0, differ = 0, failed = 0;
  Progress progress(!args.Has(kOptionNoProgress) && isatty(STDERR_FILENO), files.size());
  // `results` has its full size before the run starts and a check writes only slot i, so no
  // element moves or is shared while checks run in parallel. The counters and the output are left
  // to the second function.
  RunOrdered(
      files.size(), jobs, [&](size_t i) { results[i] = Check(files[i]); },
      [&](size_t i) {
        const Result& result = results[i];
        ++done;
        if (result.outcome == Outcome::kDiffers) ++differ;
        if (result.outcome == Outcome::kFailed) ++failed;
        if (result.outcome != Outcome::kIdentical || verbose) {
          progress.Clear();
          std::printf("%s: %s\n", files[i].c_str(),
                      result.outcome == Outcome::kIdentical ? "identical" : result.message.c_str());
          std::fflush(stdout);
        }
        // Drops the message once it is printed, so a long run does not keep the text of every
        // report until its end.
        results[i] = Result();
        progress.Update(done, differ, failed);
      });
  progress.Clear();
  std::printf("checked %zu files: %zu identical, %zu differ, %zu failed\n", files.size(),
              files.size() - differ - failed, differ, failed);
  // A false `ok` from expanding the paths makes the run fail even when each file that was found
  // came back identical.
  return ok && differ == 0 && failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace

const Command kCheckCommand = {"check", "parse, write back and compare class files, byte for byte",
                               kHelp, RunCheck};

}  // namespace zobr::cli
