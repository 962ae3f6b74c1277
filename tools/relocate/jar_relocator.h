// SPDX-License-Identifier: Apache-2.0
// Relocating whole jars: the inputs' entries planned in order (names
// mapped, collisions refused, zap and keep applied, services files of one
// name merged), then worked on by several threads and written in order
// into one output archive, the untouched entries as they were stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "renamer.h"

namespace zobr::cli {

struct RelocateSettings {
  const Renamer* renamer = nullptr;
  bool flatten = false;    // nested archives' entries join the output's
  bool check = true;       // check every relocated class after writing it
  bool keepGoing = false;  // copy a damaged entry as it is instead of failing
  bool report = false;     // a line per changed entry on standard output
  bool json = false;       // the report as JSON Lines
  bool verbose = false;    // name every duplicate left out
  unsigned jobs = 1;
};

struct RelocateTotals {
  uint64_t classes = 0;    // class entries written
  uint64_t relocated = 0;  // of which relocated
  uint64_t renamed = 0;    // other entries written under a new name or with new text
  uint64_t copied = 0;     // entries written as they were stored
  uint64_t left = 0;       // zapped, not kept, or duplicates left out
  uint64_t damaged = 0;    // damaged entries (copied as they were with keepGoing)
  bool written = false;    // the output was renamed into place
};

// A JSON string of bytes: UTF-8 as it is, any other byte as the character
// of its value.
std::string JsonString(std::string_view text);

// Relocates `inputs` (archives and directories, in that order) into the
// archive `output`, written to a temporary file beside it and renamed
// into place only when complete. Returns the exit status: 0, or 1 after
// every reason was written to standard error (nothing is written then,
// unless keepGoing copied damaged entries).
int RelocateJars(const std::vector<std::string>& inputs, const std::string& output,
                 const RelocateSettings& settings, RelocateTotals* totals);

}  // namespace zobr::cli
