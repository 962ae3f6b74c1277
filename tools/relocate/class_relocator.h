// SPDX-License-Identifier: Apache-2.0
// Relocating one class file as an edit of its constant pool.
//
// Every Utf8 constant is judged by the uses the class makes of it
// (class_references.h). When every use renames it alike, the constant is
// rewritten where it stands and its index stays. When one use keeps the
// text and another renames it (a class name also used as a string under
// --no-strings), or two uses rename it differently, each renamed use gets
// a constant of its new text through find-or-add, appended at the pool's
// end, and the structure that holds the use (a pool entry, a member, an
// attribute's u2) is pointed at it. No existing index moves, so Code and
// StackMapTable bytes are written exactly as they came; only the pool and
// the attributes holding a re-pointed index differ.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "renamer.h"

namespace zobr::cli {

// What a relocation did to one class, for --report.
struct ClassChange {
  std::string oldName;  // this_class, before and after
  std::string newName;
  struct Constant {
    uint16_t index;
    std::string from;  // empty for an appended constant
    std::string to;
  };
  std::vector<Constant> rewritten;     // Utf8 constants changed where they stand
  std::vector<Constant> appended;      // Utf8 constants added at the pool's end
  std::vector<std::string> repointed;  // the structures pointed at an appended constant
  // The class and package names the relocation gave that the rules would
  // rename again, which the check takes as final.
  std::unordered_set<std::string> produced;
};

enum class RelocateResult {
  kUnchanged,  // nothing to rename: the input's bytes stand as they are
  kChanged,    // *out holds the relocated class
  kDamaged,    // the class does not parse, or an attribute lies
  kFailed,     // it cannot be written (the pool is full, no memory)
};

RelocateResult RelocateClass(const uint8_t* bytes, size_t size, const Renamer& renamer,
                             std::vector<uint8_t>* out, ClassChange* change, std::string* error);

// The checks on a class written by RelocateClass: it parses, writes back
// byte for byte, and holds no name the rules rename other than those its
// relocation gave (`change.produced`). False with what failed.
bool CheckRelocated(const std::vector<uint8_t>& bytes, const Renamer& renamer,
                    const ClassChange& change, std::string* error);

// The names of the classes the class refers to (its own included), for
// keep rules.
bool ReferencedClasses(const uint8_t* bytes, size_t size, std::string* self,
                       std::vector<std::string>* names);

}  // namespace zobr::cli
