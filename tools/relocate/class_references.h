// SPDX-License-Identifier: Apache-2.0
// Where a class holds the index of each of its Utf8 constants, and what
// the text stands for there: a class name, a descriptor, a signature, a
// string, a package, or something no rule renames (a member name, an
// attribute name, a source file).
//
// The holders are the pool's own entries (Class, String, NameAndType,
// MethodType, Module, Package), walked here, and every index held outside
// the pool, which the library's references view (references.h of the
// model) finds with its place: members, the model's attributes, and every
// attribute kept as bytes, at every level it may stand (class, field,
// method, Code, record component). Pool references to entries other than
// Utf8 (Class, NameAndType, ...) need nothing: their targets are edited in
// place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classfile.h"
#include "references.h"

namespace zobr::cli {

enum class Role : uint8_t {
  kKept,        // a member, attribute, module or parameter name; a version
  kClassName,   // a Class constant's name: internal form or array descriptor
  kDescriptor,  // a field or method descriptor
  kSignature,   // a generic signature
  kString,      // a String constant or an annotation's string value
  kPackage,     // a Package constant's name
};

struct Use {
  enum class Holder : uint8_t {
    kPoolFirst,   // the first index of `entry`
    kPoolSecond,  // the second index of `entry` (NameAndType's descriptor)
    kOutside,     // an index outside the pool, where `reference` says
  };
  Role role;
  Holder holder;
  uint16_t utf8;
  CPEntry* entry = nullptr;
  Reference reference{};
  const char* where = "";  // the structure that holds it, for reports
};

// Appends every use the class holds to `uses`. False with the name of the
// first attribute that does not parse (its uses up to there are kept) when
// one lies; the class is then best left unchanged.
bool CollectUses(ClassFile& cf, std::vector<Use>* uses, std::string* error);

}  // namespace zobr::cli
