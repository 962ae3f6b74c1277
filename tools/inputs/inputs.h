// SPDX-License-Identifier: Apache-2.0
// The classes a command's operands stand for, as one ordered stream of
// units, each a display path and the class's bytes (or why they could not be
// had), worked on by several threads while the operands are still being
// walked, and handed back in a stable order.
//
// An operand is a class file; `-` (a class file on standard input); a
// directory, standing for every class file and archive below it; an archive
// (.jar, .war, .ear, .zip, or a .jmod, whose zip follows a 4-byte header),
// standing for every *.class entry in it and in the archives inside it, to
// any depth up to kMaxArchiveDepth; or a path into an archive in the
// notation every message uses: `app.jar!/com/x/Y.class`,
// `app.jar!/BOOT-INF/lib/dep.jar!/org/y/Z.class`, `app.jar!/com/x/` (every
// class below that entry prefix) or `app.jar!/BOOT-INF/lib/dep.jar`.
//
// The order: operands as given; inside a directory, its entries sorted by
// path (as if every path below it were sorted whole); inside an archive, its
// entries sorted by name, an archive inside it in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"

namespace zobr::cli {

struct Unit {
  std::string path;  // what every message and output line shows
  std::string file;  // a plain class file's path in the file system, else empty
  bool standardInput = false;
  std::vector<uint8_t> bytes;  // an archive entry's bytes, or a file's after Load
  std::string error;           // set when the class could not be had

  bool IsFile() const { return !file.empty(); }
  // Reads a plain file, standard input or an archive entry into `bytes`
  // unless that was done or failed before; false with `error` set when it
  // fails.
  bool Load();
  // A unit whose Load gets this unit's bytes again: the file read anew, the
  // entry inflated again (outside the archive's budget, which counted the
  // entry once); standard input's bytes, which cannot be read again, are
  // moved into it.
  std::unique_ptr<Unit> Later();

  // For archive entries: the open archive they are inflated from, shared
  // by the units of that archive and closed after the last.
  std::shared_ptr<Archive> archive;
  ArchiveEntry entry;
  bool loaded = false;
};

// What a command keeps of a unit's work, beyond its text, until the
// report's turn to be written comes (the dump: a unit to list again then).
struct Pending {
  virtual ~Pending() = default;
};

// What the work on one unit gives, to be written in order.
struct Report {
  std::string out;  // for standard output
  std::string err;  // for standard error, after standard output is flushed
  int outcome = 0;  // what the command makes of it
  // The command's own, for its emit; the runner only keeps it meanwhile.
  std::unique_ptr<Pending> pending;
};

// Calls work(unit, report) for every unit on `jobs` threads, each unit's
// bytes at hand (or its error set), and emit(report) on the calling thread
// in the order above. Memory stays bounded: threads wait while many reports
// are done but not yet emitted.
void RunInputs(const std::vector<std::string>& operands, unsigned jobs,
               const std::function<void(Unit&, Report&)>& work,
               const std::function<void(Report&)>& emit);

// Writes a report: standard output first, then its error text.
void WriteReport(const Report& report);

// Finds the class of binary name `binaryName` (com.x.Y, or com/x/Y) on
// `classPath` (roots separated by ':': directories, archives, jmods) as the
// JVM's class path does: the first root that holds it wins; in a
// multi-release jar the entry of the highest version not above `release`
// (0: the newest) replaces the base one. Returns the operand that names it
// (a file path or the archive notation); false with the reason otherwise.
bool FindOnClassPath(const std::string& classPath, const std::string& binaryName, int release,
                     std::string* operand, std::string* error);

}  // namespace zobr::cli
