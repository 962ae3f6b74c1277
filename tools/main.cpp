// SPDX-License-Identifier: Apache-2.0
// zobr: the command line for people.
//
//   zobr name PATH...    the class names, through the library's export
//   zobr dump FILE...    a listing of everything a class file holds
//   zobr check PATH...   parse, write back and compare, byte for byte
//   zobr relocate ...    rename packages inside jars, by pool edits
#include <zobr/version.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command.h"

namespace zobr::cli {

namespace {

// The first line is the one scripts read; the licence follows it.
const char kVersion[] = "zobr " ZOBR_VERSION_STRING
                        "\n"
                        "Licence: Apache-2.0 <https://www.apache.org/licenses/LICENSE-2.0>";

const Command* const kCommands[] = {&kNameCommand, &kDumpCommand, &kCheckCommand,
                                    &kRelocateCommand};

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
    std::printf("  %-8s %s\n", command->name, command->summary);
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
  return command ? command->run(argc - 2, argv + 2) : UnknownCommand(name);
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
  const int status = zobr::cli::Main(argc, argv);
  return zobr::cli::FinishOutput(status);
}
