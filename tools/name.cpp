// zobr name: each class file's own class name, through the library's
// exported function, as a host program gets it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "zobr.h"

namespace zobr::cli {

namespace {

// Gets each file's name on several threads and prints the names in the order of the arguments.
// RunName parses the options, expands the operands into a file list and gives each file one slot
// in a results vector. RunOrdered takes two callbacks: the first fills slot i through NameOf, the
// second prints slot i and frees its name. A failed status goes to stderr in the words of Reason
// and lowers the exit status, while the other files go on.
const char kHelp[] =
    "usage: zobr name [-j N] PATH...\n"
    "\n"
    "Prints the name of each class file's own class, one per line, in the\n"
    "internal form (java/lang/Object). Characters that are not printable ASCII\n"
    "are written as escapes (\\t, \\u00e9). A directory stands for every *.class\n"
    "file below it, sorted by path. The output keeps the order of the\n"
    "arguments, however many threads read the files.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N   read N files at a time (default: one per processor)\n"
    "  -h, --help     show this help\n"
    "\n"
    "A file that cannot be read is reported on standard error as\n"
    "'zobr: PATH: REASON' and the others are still processed. Exit status: 0\n"
    "when every name was printed, 1 when any file failed, 2 for a usage error.\n";

enum : int { kOptionJobs = 1 };

const char* Reason(HRESULT result) {
  switch (result) {
    case E_ACCESSDENIED: return "cannot open";
    case E_FAIL: return "not a class file or damaged";
    case E_INVALIDARG: return "invalid argument";
    // NameOf answers this status with a larger buffer, so it arrives here only once the buffer has
    // reached 16 MiB.
    case E_OUTOFMEMORY: return "name too long";
    default: return "unexpected failure";
  }
}

// Calls the exported function, growing the buffer while the name does not
// fit. A name has at most 65535 bytes of modified UTF-8, each escaped to at
// most six characters, so growth ends well before the limit below.
HRESULT NameOf(const char* path, std::string* name) {
  std::vector<char> buffer(256);
  for (;;) {
    const HRESULT result =
        ExtractClassName(path, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (result != E_OUTOFMEMORY || buffer.size() >= (1u << 24)) {
      // The buffer is read up to its NUL, and only on success; after a failure the name stays as
      // it was.
      if (result == S_OK) *name = buffer.data();
      return result;
    }
    // The sizes run 256, 1024, 4096 and so on. The longest escaped name, 65535 * 6 = 393210 bytes,
    // fits at the seventh, 1048576.
    buffer.resize(buffer.size() * 4);
  }
}

struct Result {
  HRESULT status = S_OK;
  std::string name;
};

int RunName(int argc, char** argv) {
  ParsedArgs args;
  if (!ParseArgs(kNameCommand, argc, argv, {{'j', "jobs", true, kOptionJobs}}, &args))
    return kExitUsage;
  // Asked before the check for operands, so that --help works without a PATH.
  if (args.Has(kOptionHelp)) return PrintHelp(kNameCommand);
  unsigned jobs = DefaultJobs();
  for (const auto& option : args.options) {
    if (option.first == kOptionJobs && !ParseJobs(option.second, &jobs))
      return UsageError(kNameCommand, "invalid number of jobs '" + option.second + "'");
  }
  if (args.operands.empty()) return UsageError(kNameCommand, "no PATH given");

  bool ok;
  const std::vector<std::string> files = ExpandPaths(args.operands, &ok);
  // Sized before the threads start: each call writes its own element, and the vector never moves.
  std::vector<Result> results(files.size());
  RunOrdered(
      files.size(), jobs,
      [&](size_t i) { results[i].status = NameOf(files[i].c_str(), &results[i].name); },
      [&](size_t i) {
        Result& result = results[i];
        if (result.status == S_OK) {
          std::fwrite(result.name.data(), 1, result.name.size(), stdout);
          std::fputc('\n', stdout);
        } else {
          // Names already printed go out first, so the message keeps its place when both streams
          // share a terminal.
          std::fflush(stdout);
          std::fprintf(stderr, "zobr: %s: %s\n", files[i].c_str(), Reason(result.status));
          ok = false;
        }
        // Assigning a new string gives the memory back, where clear() would keep the capacity
        // until the run ends.
        result.name = std::string();
      });
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

const Command kNameCommand = {"name", "print the name of each class file's own class", kHelp,
                              RunName};

}  // namespace zobr::cli
