// SPDX-License-Identifier: Apache-2.0
// fuzz_archive: a whole archive (or whatever the input is) through the
// tool's input layer, as `zobr name` reads an operand: the input is a file
// in memory (memfd, nothing on disk), named on the command line; its
// entries, nested archives included, are listed, checked and inflated on
// two threads, and every class goes through the model's parse and the name
// writer. Every unit must come back as exactly one report, with its bytes
// as long as its entry claims or with a reason of the kinds the layer gives.
// Where the native listing of plain zips (ct.sym's) takes the input, its
// entries must be libzip's, field for field, and every entry it reads must
// read to the same bytes through libzip.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "central_directory.h"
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

std::string CheckNativeListing(const std::string& path) {
  std::unique_ptr<zobr::cli::CentralDirectory> native = zobr::cli::CentralDirectory::Open(path);
  if (!native) return "";
  zobr::cli::ArchiveSource source;
  source.file = path;
  std::string error;
  std::unique_ptr<zobr::cli::Archive> archive = zobr::cli::Archive::Open(source, &error);
  if (!archive) return "natively listed, refused by libzip: " + error;
  const std::vector<zobr::cli::ArchiveEntry>& ours = native->Entries();
  const std::vector<zobr::cli::ArchiveEntry>& theirs = archive->Entries();
  if (ours.size() != theirs.size()) return "natively listed with another count of entries";
  zobr::cli::InflateBudget budget;
  for (size_t i = 0; i < ours.size(); ++i) {
    const zobr::cli::ArchiveEntry& a = ours[i];
    const zobr::cli::ArchiveEntry& b = theirs[i];
    if (a.name != b.name || a.index != b.index || a.size != b.size ||
        a.compressedSize != b.compressedSize || a.crc != b.crc || a.method != b.method ||
        a.encryption != b.encryption || a.isDirectory != b.isDirectory)
      return "entry " + std::to_string(i) + " natively listed otherwise than by libzip";
    std::vector<uint8_t> mine, libzip;
    bool taken = false;
    if (!native->Read(a, &budget, &mine, &taken)) continue;
    if (!archive->Read(b, &libzip, &error))
      return "entry " + std::to_string(i) + " read natively, refused by libzip: " + error;
    if (mine != libzip) return "entry " + std::to_string(i) + " read to other bytes natively";
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("zobr-fuzz-archive", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::perror("zobr fuzz: memfd");
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string problem = Check(path);
  if (problem.empty()) problem = CheckNativeListing(path);
  if (!problem.empty()) {
    std::fprintf(stderr, "zobr fuzz: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
