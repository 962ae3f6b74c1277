// SPDX-License-Identifier: Apache-2.0
// fuzz_archive: a whole archive (or whatever the input is) through the
// tool's input layer, as `zobr name` reads an operand: the input is a file
// in memory (memfd, nothing on disk), named on the command line; its
// entries, nested archives included, are listed, checked and inflated on
// two threads, and every class goes through the model's parse and the name
// writer. Every unit must come back as exactly one report, with its bytes
// as long as its entry claims or with a reason of the kinds the layer gives.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classname.h"
#include "inputs.h"
#include "jimage.h"
#include "walk.h"

namespace {

// The reasons the input layer and the file reader give (an input with an
// image's magic is read as an image).
bool KnownReason(const std::string& reason) {
  static const char* const kPrefixes[] = {"damaged entry (",
                                          "damaged archive (",
                                          "encrypted entry",
                                          "entry too large (claims ",
                                          "refused: ",
                                          "entry name with",
                                          "absolute entry name",
                                          "empty entry name",
                                          "archive nested more than ",
                                          "no such entry in the archive",
                                          "not an archive",
                                          "empty entry",
                                          "empty file",
                                          "damaged image (",
                                          "not an image file",
                                          "unsupported image version",
                                          zobr::cli::kNothingFound};
  for (const char* prefix : kPrefixes)
    if (reason.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

std::string Check(const std::string& path) {
  std::string problem;
  std::atomic<size_t> worked{0};
  size_t emitted = 0;
  zobr::cli::RunInputs(
      {path}, 2,
      [&](zobr::cli::Unit& unit, zobr::cli::Report& report) {
        ++worked;
        report.out = unit.path;
        if (unit.path.compare(0, path.size(), path) != 0 && !unit.image)
          report.err = "a path outside the operand";
        if (!unit.error.empty()) {
          if (!KnownReason(unit.error)) report.err = "unknown reason: " + unit.error;
          return;
        }
        if (unit.archive && unit.bytes.size() != unit.entry.size)
          report.err = "entry bytes of another length than claimed";
        if (unit.image && unit.bytes.size() != unit.imageEntry->size)
          report.err = "image entry bytes of another length than claimed";
        if (!unit.Load()) return;
        zobr::ClassWalk walk;
        if (walk.Walk(unit.bytes.data(), static_cast<uint32_t>(unit.bytes.size())) != 0) return;
        char name[256];
        zobr::detail::WriteClassName(walk, name, sizeof name);
      },
      [&](zobr::cli::Report& report) {
        ++emitted;
        if (!report.err.empty() && problem.empty()) problem = report.out + ": " + report.err;
      });
  if (problem.empty() && emitted != worked)
    problem = std::to_string(worked) + " units worked on, " + std::to_string(emitted) + " emitted";
  return problem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("zobr-fuzz-archive", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::perror("zobr fuzz: memfd");
    std::abort();
  }
  const std::string problem = Check("/proc/self/fd/" + std::to_string(fd));
  if (!problem.empty()) {
    std::fprintf(stderr, "zobr fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
