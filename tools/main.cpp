// SPDX-License-Identifier: Apache-2.0
// zobr: the command line for people.
//
//   zobr name PATH...    the class names, through the library's export
//   zobr dump FILE...    a listing of everything a class file holds
//   zobr check PATH...   parse, write back and compare, byte for byte
//   zobr classpath ROOT... duplicates, versions and API of a class path
//   zobr relocate ...    rename packages inside jars, by pool edits
#include <malloc.h>
#include <zobr/version.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "command.h"
#include "display.h"

namespace zobr::cli {

namespace {

// The first line is the one scripts read; the licence follows it.
const char kVersion[] = "zobr " ZOBR_VERSION_STRING
                        "\n"
                        "Licence: Apache-2.0 <https://www.apache.org/licenses/LICENSE-2.0>";

const Command* const kCommands[] = {&kNameCommand, &kDumpCommand, &kCheckCommand,
                                    &kClasspathCommand, &kRelocateCommand};

const Command* Find(const char* name) {
  for (const Command* command : kCommands)
    if (!std::strcmp(command->name, name)) return command;
  return nullptr;
}

void PrintUsage(FILE* out) {
  std::fputs(
      "usage: zobr COMMAND [OPTION]... [ARG]...\n"
      "       zobr help [COMMAND] | --help | --version\n",
      out);
}

int PrintOverview() {
  PrintUsage(stdout);
  std::fputs(
      "\nzobr reads Java class files: files, directories of them, and archives\n"
      "(jar, war, ear, zip, jmod, and the archives nested in them).\n\nCommands:\n",
      stdout);
  for (const Command* command : kCommands)
    std::printf("  %-9s %s\n", command->name, command->summary);
  std::fputs(
      "\nRun 'zobr help COMMAND' or 'zobr COMMAND --help' for a command's options.\n"
      "Exit status: 0 success, 1 a file failed or differs, 2 a usage error.\n",
      stdout);
  return kExitOk;
}

int UnknownCommand(const char* name) {
  std::fprintf(stderr, "zobr: unknown command '%s'\n", name);
  PrintUsage(stderr);
  std::fputs("Try 'zobr --help' for the list of commands.\n", stderr);
  return kExitUsage;
}

int Help(int argc, char** argv) {
  if (argc == 0) return PrintOverview();
  if (argc > 1) {
    std::fputs("zobr help: give one command\n", stderr);
    return kExitUsage;
  }
  const Command* command = Find(argv[0]);
  return command ? PrintHelp(*command) : UnknownCommand(argv[0]);
}

}  // namespace

int Main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    std::fputs("Try 'zobr --help' for the list of commands.\n", stderr);
    return kExitUsage;
  }
  const char* name = argv[1];
  if (!std::strcmp(name, "-h") || !std::strcmp(name, "--help")) return PrintOverview();
  if (!std::strcmp(name, "--version")) {
    std::printf("%s\n", kVersion);
    return kExitOk;
  }
  if (!std::strcmp(name, "help")) return Help(argc - 2, argv + 2);
  if (name[0] == '-') {
    std::fprintf(stderr, "zobr: unknown option '%s'\n", name);
    PrintUsage(stderr);
    return kExitUsage;
  }
  const Command* command = Find(name);
  if (!command) return UnknownCommand(name);
  // @FILE arguments are read here, for every command alike.
  std::vector<std::string> args;
  std::string error;
  if (!ExpandArgFiles(argc - 2, argv + 2, &args, &error)) return UsageError(*command, error);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  return command->run(static_cast<int>(args.size()), pointers.data());
}

// Every command's output, the help and the version included, must have
// reached standard output: a full disk or a closed descriptor fails the run
// with one message on stderr, whatever the command made of it. A failed
// write leaves the stream's error flag and errno set; a write that fails
// only now, in the last flush, sets errno too.
int FinishOutput(int status) {
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  const int error = errno;
  if (error != 0)
    std::fprintf(stderr, "zobr: write error: %s\n", std::strerror(error));
  else
    std::fputs("zobr: write error\n", stderr);
  return kExitFailed;
}

}  // namespace zobr::cli

int main(int argc, char** argv) {
  // libzip turns every entry's DOS time into a time_t as it opens an
  // archive, and with TZ unset the C library stats /etc/localtime for each
  // such call under its one time-zone lock, which makes threads opening
  // archives queue. No time is shown anywhere, so the zone is fixed first.
  setenv("TZ", "UTC", 0);
  // A block of a mebibyte or more (a nested archive inflated, a large
  // class, a long listing) goes back to the system when it is freed. glibc
  // would otherwise raise its threshold to the size of the first such block
  // freed and serve the next from the arenas, and each thread's arena keeps
  // what it once held: the memory of a run would follow its threads times
  // its largest blocks. The top of a heap is given back past as much: less
  // (glibc's 128 KiB), and the chunks each class's region takes and gives
  // back would move the heap's end class by class.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  int status;
  try {
    status = zobr::cli::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Reading the inputs says which one ran out (RunInputs); what is left is
    // the command line itself.
    std::fflush(stdout);
    zobr::cli::WriteMessageNow("", "out of memory");
    return zobr::cli::kExitFailed;
  }
  return zobr::cli::FinishOutput(status);
}
