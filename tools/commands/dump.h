// SPDX-License-Identifier: Apache-2.0
// The listing of one class file, as `zobr dump` prints it: the bytes parsed,
// walked by the library's listing layer into its text or JSON printer.
// Shared with the fuzz target, which dumps every input it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "listing.h"
#include "text_sink.h"

namespace zobr::cli {

struct DumpOptions {
  ListingSelection selection;  // the view, the members, --method, --field, the pool
  bool json = false;           // --format json
  // Lines under the text listing's title, as javap's: the class's source
  // file ("Compiled from"), and with -sysinfo the file's date, size and
  // SHA-256 before it.
  bool compiledFrom = false;
  bool sysinfo = false;
};

// Parses `bytes` and writes `lead` and then its listing to `out`, headed by
// `path` (the text listing shows it with its control characters escaped,
// the JSON document holds it as it is). False, with the reason in `*error`
// and nothing written, when the bytes do not parse. The sink sees pieces of
// at most a few of the class's constants each, and once it is abandoned the
// listing stops early (what it found wrong, in `problems`, is then only
// what it found so far). `modified`: the date -sysinfo shows ("Dec 25,
// 2026"), empty when it is not known.
bool DumpClass(const std::string& path, const uint8_t* bytes, size_t size,
               const DumpOptions& options, TextSink* out, ListingProblems* problems,
               std::string* error, const std::string& lead = "", const std::string& modified = "");
// The same, with the listing appended to `out` whole.
bool DumpClass(const std::string& path, const uint8_t* bytes, size_t size,
               const DumpOptions& options, std::string* out, ListingProblems* problems,
               std::string* error);

}  // namespace zobr::cli
