// SPDX-License-Identifier: Apache-2.0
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
#include "command.h"
#include "inputs.h"
#include "layout.h"
#include "region.h"
#include "writer.h"

namespace zobr::cli {

namespace {

// Checks that class files survive a round trip through the object model. RunCheck turns the
// arguments into operands and hands RunInputs two callbacks: one runs Check on a unit and stores
// its outcome and text in a Report, the other takes the Reports, counts them, prints them and
// drives the progress line. Check itself prints nothing, so output and counters stay in the second
// callback. The exit status is worked out from those counters once RunInputs has returned.
const char kHelp[] =
    "usage: zobr check [-j N] [-v] [--no-progress] [--system DIR]\n"
    "                  [--max-size N] PATH|CLASS...\n"
    "       zobr check [-j N] [-v] -cp CLASSPATH [--release N] CLASS...\n"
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
    "are reported with the reason. A summary line ends the output. A PATH is\n"
    "a class file, '-', a directory, an archive or a class inside one, a\n"
    "JDK's runtime image or a place in one ('jrt:/java.base/'), and a CLASS\n"
    "a binary name that names no file (java.lang.String), as 'zobr help\n"
    "name' describes; the reports keep the order of the arguments. While\n"
    "standard error is a terminal, a progress line shows how far a long run\n"
    "has come.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N       check N files at a time (default: one per processor)\n"
    "  -v, --verbose      also list the files that come back identical\n"
    "      --no-progress  no progress line, even on a terminal\n"
    "  -cp, --class-path CLASSPATH\n"
    "                     look each CLASS (com.x.Y) up in the roots of\n"
    "                     CLASSPATH before the JDK's image; the first that\n"
    "                     holds it wins\n"
    "      --release N    in a multi-release jar, the entry for Java release N\n"
    "                     (default: the newest one)\n"
    "      --system DIR   the JDK (its home) whose image CLASS and jrt:/ paths\n"
    "                     are in (default: $JAVA_HOME, else the java on PATH)\n"
    "      --max-size N   refuse files larger than N bytes (K, M, G: times\n"
    "                     1024; default 64M)\n"
    "  -h, --help         show this help\n"
    "\n"
    "Exit status: 0 when every file came back identical, 1 when any differs\n"
    "or failed, a PATH held no class or a CLASS was not found (said on\n"
    "standard error), 2 for a usage error.\n";

enum : int { kOptionJobs = 1, kOptionVerbose, kOptionNoProgress, kOptionClassPath, kOptionRelease };

enum class Outcome { kIdentical, kDiffers, kFailed };

// The outcome starts as kFailed, so an early return in Check has only to set the message. An
// identical file leaves the message empty.
struct Result {
  Outcome outcome = Outcome::kFailed;
  std::string message;
};

// Loads, parses, writes and compares in that order, and the first step that fails ends the check
// with its own reason. A file that cannot be parsed or written therefore counts as failed, not as
// different.
Result Check(Unit& unit) {
  Result result;
  if (!unit.Load()) {
    result.message = "cannot read: " + unit.error;
    return result;
  }
  const std::vector<uint8_t>& original = unit.bytes;
  // One region per class; the written block comes from it too and goes
  // back before the region ends.
  Region region(Region::FirstChunkForClass(original.size()));
  ClassFile cf(45, 3);
  const int parsed = cf.Parse(original.data(), static_cast<uint32_t>(original.size()));
  if (parsed != kParseOk) {
    result.message = std::string("cannot parse: ") + ParseStatusText(parsed);
    return result;
  }
  // Both stay unset until WriteClassFile succeeds, so nothing may read them before the kWriteOk
  // test below.
  uint8_t* bytes;
  uint32_t size;
  const int written = WriteClassFile(cf, &bytes, &size);
  if (written != kWriteOk) {
    result.message = std::string("cannot write: ") + WriteStatusText(written);
    return result;
  }
  // The form with four iterators stops at the end of the shorter range, so files of unequal length
  // are compared without reading past either one. If 2000 bytes were read and 1998 written, all
  // alike, it stops at offset 1998.
  const auto mismatch = std::mismatch(original.begin(), original.end(), bytes, bytes + size);
  // Both ends must be reached: testing one alone would take a file that is a mere prefix of the
  // other for identical.
  if (mismatch.first == original.end() && mismatch.second == bytes + size) {
    result.outcome = Outcome::kIdentical;
  } else {
    const uint64_t offset = static_cast<uint64_t>(mismatch.first - original.begin());
    // Large enough for any 64-bit offset: 18 characters of text, up to 20 decimal digits, 4 for
    // the opening of the bracket, up to 16 hex digits, the closing bracket and the final null make
    // 60.
    char where[64];
    std::snprintf(where, sizeof where, "differs at offset %" PRIu64 " (0x%" PRIx64 ")", offset,
                  offset);
    result.outcome = Outcome::kDiffers;
    result.message = std::string(where) + " [" + Locate(original, offset) + "]; read " +
                     std::to_string(original.size()) + " bytes, wrote " + std::to_string(size);
  }
  // Must follow the comparison and the message, since the iterators in mismatch point into this
  // block.
  cf.Release(bytes);
  return result;
}

// The line on standard error that shows how far a run has come; shown only
// on a terminal, first after a moment, then at most ten times a second.
class Progress {
 public:
  explicit Progress(bool enabled)
      : _enabled(enabled), _start(Clock::now()), _last(_start), _shown(false) {}

  // Draws only when called, as there is no timer: while one file takes long, the line stands
  // still. Calls that come too early are dropped, not queued, and the next one carries newer
  // totals anyway.
  void Update(size_t done, size_t differ, size_t failed) {
    if (!_enabled) return;
    const Clock::time_point now = Clock::now();
    if (now - _start < std::chrono::milliseconds(500) ||
        now - _last < std::chrono::milliseconds(100))
      return;
    _last = now;
    _shown = true;
    // The carriage return and the erase sequence replace the old line in place. No newline is
    // written, so other output has to call Clear first.
    std::fprintf(stderr, "\r\033[Kzobr check: %zu files, %zu differ, %zu failed", done, differ,
                 failed);
  }

  // Erases the line, so that a report starts on a clean one.
  void Clear() {
    // With progress disabled _shown stays false, so no escape sequence reaches a redirected
    // standard error.
    if (!_shown) return;
    std::fputs("\r\033[K", stderr);
    _shown = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool _enabled;
  Clock::time_point _start;
  Clock::time_point _last;
  bool _shown;
};

int RunCheck(int argc, char** argv) {
  ParsedArgs args;
  const std::vector<OptionDef> known = {{'j', "jobs", true, kOptionJobs},
                                        {'v', "verbose", false, kOptionVerbose},
                                        {0, "no-progress", false, kOptionNoProgress},
                                        {0, "cp", true, kOptionClassPath},
                                        {0, "class-path", true, kOptionClassPath},
                                        {0, "release", true, kOptionRelease},
                                        kSystemOptionDef,
                                        kMaxSizeOptionDef};
  if (!ParseArgs(kCheckCommand, argc, argv, known, &args)) return kExitUsage;
  if (args.Has(kOptionHelp)) return PrintHelp(kCheckCommand);
  int exit;
  if (!MaxSizeOption(args, kCheckCommand, &exit)) return exit;
  unsigned jobs = DefaultJobs();
  // Options are taken in order, so the last -j wins, but an invalid one is an error even if a
  // valid one follows.
  for (const auto& option : args.options) {
    if (option.first == kOptionJobs && !ParseJobs(option.second, &jobs))
      return UsageError(kCheckCommand, "invalid number of jobs '" + option.second + "'");
  }
  if (args.operands.empty()) return UsageError(kCheckCommand, "no PATH given");
  const bool verbose = args.Has(kOptionVerbose);
  std::vector<std::string> operands;
  std::unique_ptr<ClassPath> classPath;
  bool complete;
  if (!ClassPathOperands(kCheckCommand, args, kOptionClassPath, kOptionRelease, &operands,
                         &classPath, &complete))
    return kExitUsage;

  // Plain variables without a lock: only the reporting callback may change them, and its calls
  // must not overlap.
  size_t done = 0, differ = 0, failed = 0;
  bool everyOperand = true;
  Progress progress(!args.Has(kOptionNoProgress) && isatty(STDERR_FILENO));
  RunInputs(
      operands, jobs,
      [&](Unit& unit, Report& report) {
        if (unit.standsForNothing) {
          // No file was there to check: said as the other commands say it.
          report.err = "zobr: " + unit.path + ": " + unit.error + "\n";
          return;
        }
        const Result result = Check(unit);
        report.outcome = static_cast<int>(result.outcome);
        // Identical files leave report.out empty unless -v is given, but their outcome is still
        // set, so they are counted.
        if (result.outcome != Outcome::kIdentical || verbose)
          report.out = unit.path + ": " +
                       (result.outcome == Outcome::kIdentical ? "identical" : result.message) +
                       "\n";
      },
      [&](Report& report) {
        // Such a report returns before ++done, so it is missing from the summary's totals and
        // fails the run through everyOperand instead.
        if (!report.err.empty()) {
          progress.Clear();
          // Standard output is flushed first so that earlier reports appear before this message
          // when both streams go to the same place.
          std::fflush(stdout);
          std::fputs(report.err.c_str(), stderr);
          everyOperand = false;
          return;
        }
        ++done;
        if (report.outcome == static_cast<int>(Outcome::kDiffers)) ++differ;
        if (report.outcome == static_cast<int>(Outcome::kFailed)) ++failed;
        if (!report.out.empty()) {
          progress.Clear();
          std::fwrite(report.out.data(), 1, report.out.size(), stdout);
          std::fflush(stdout);
        }
        // Comes after the report, so the progress line is drawn again below it, with this file
        // already counted.
        progress.Update(done, differ, failed);
      },
      classPath.get());
  progress.Clear();
  // Identical files are what remains: of 10 done with 1 different and 2 failed, 7 are identical.
  std::printf("checked %zu files: %zu identical, %zu differ, %zu failed\n", done,
              done - differ - failed, differ, failed);
  return differ == 0 && failed == 0 && complete && everyOperand ? kExitOk : kExitFailed;
}

}  // namespace

const Command kCheckCommand = {"check", "parse, write back and compare class files, byte for byte",
                               kHelp, RunCheck};

}  // namespace zobr::cli
