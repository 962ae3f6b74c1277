// SPDX-License-Identifier: Apache-2.0
// The listing of one class file, as `zobr dump` prints it; shared with the
// fuzz target, which dumps every input it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "text_sink.h"

namespace zobr::cli {

struct DumpOptions {
  bool code = false;                 // -c: declarations and code only
  bool privateToo = false;           // -p: private members too
  bool pool = true;                  // --no-pool turns it off
  bool constantsOnly = false;        // --constants: the pool only
  bool json = false;                 // --format json
  std::vector<std::string> methods;  // --method NAME or NAME(DESCRIPTOR)
  std::vector<std::string> fields;   // --field NAME
};

// What a listing marked as damaged.
struct DumpProblems {
  std::set<uint32_t> invalidReferences;  // distinct pool indices that name no fitting entry
  uint32_t undefinedOpcodes = 0;
  uint32_t truncatedInstructions = 0;
  uint32_t malformedAttributes = 0;
  // For each --method and then each --field of the options, what it named:
  // nothing (0), only members left out for being private, or a member
  // listed; empty when the listing selected no member by name.
  enum : uint8_t { kSelectedPrivate = 1, kSelectedListed = 2 };
  std::vector<uint8_t> selections;
  bool Any() const {
    return !invalidReferences.empty() || undefinedOpcodes || truncatedInstructions ||
           malformedAttributes;
  }
  // "2 invalid references, 1 undefined opcode"
  std::string Summary() const;
};

// Parses `bytes` and writes `lead` and then its listing to `out`, headed by
// `display` (a path, or whatever names the class for the reader). False,
// with the reason in `*error` and nothing written, when the bytes do not
// parse. No line or value of the listing is made whole before it is
// written: the sink sees pieces of at most a few of the class's constants
// each, and once it is abandoned the listing stops early (what it found
// wrong, in `problems`, is then only what it found so far).
bool DumpClass(const std::string& display, const uint8_t* bytes, size_t size,
               const DumpOptions& options, TextSink* out, DumpProblems* problems,
               std::string* error, const std::string& lead = "");
// The same, with the listing appended to `out` whole.
bool DumpClass(const std::string& display, const uint8_t* bytes, size_t size,
               const DumpOptions& options, std::string* out, DumpProblems* problems,
               std::string* error);

}  // namespace zobr::cli
