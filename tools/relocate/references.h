// SPDX-License-Identifier: Apache-2.0
// Where a class holds the index of each of its Utf8 constants, and what
// the text stands for there: a class name, a descriptor, a signature, a
// string, a package, or something no rule renames (a member name, an
// attribute name).
//
// The holders are the pool's own entries (Class, String, NameAndType,
// MethodType, Module, Package), the members, the model's attributes
// (SourceFile, LocalVariableTable, InnerClasses) and the attributes kept as
// bytes that hold Utf8 indices: Signature, LocalVariableTypeTable, the
// annotation and type-annotation families, AnnotationDefault, Record,
// Module and MethodParameters, at every level they may stand (class, field,
// method, Code, record component). Other pool references (to Class or
// NameAndType entries) need no walk: their targets are edited in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "attributes.h"
#include "classfile.h"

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
    kField,       // the u2 at `field`, of a member or a model attribute
    kBytes,       // the big-endian u2 at offset `offset` of `attribute`'s body
  };
  Role role;
  Holder holder;
  uint16_t utf8;
  CPEntry* entry = nullptr;
  uint16_t* field = nullptr;
  CF::UserDefined* attribute = nullptr;
  uint32_t offset = 0;
  const char* where = "";  // the structure that holds it, for reports
};

// Appends every use the class holds to `uses`. False with the name of the
// first attribute that does not parse (its uses up to there are kept) when
// one lies; the class is then best left unchanged.
bool CollectUses(ClassFile& cf, std::vector<Use>* uses, std::string* error);

}  // namespace zobr::cli
