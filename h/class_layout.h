// SPDX-License-Identifier: Apache-2.0
// The layout of a class file as its bytes lay it out, walked front to back
// from its own counts and lengths, without a model: for naming the
// structure that holds a byte of a damaged file (`zobr check`), or any tool
// that needs the file offsets of the structures.
//
// The walk passes the header, the constant pool entry by entry, the
// interfaces, fields and methods with their attributes, and the class
// attributes. A Code attribute's body is walked (its code, handlers and
// nested attributes) where the model reads one, on a member or the class;
// a Code nested in a Code is passed as bytes, as the model keeps it, so
// the walk nests no deeper than member, attribute, nested attribute. It
// keeps no table of its own: whether an attribute is a Code is asked of the
// visitor, which sees every pool entry pass.
#pragma once

#include <cstdint>

#include "cursor.h"

namespace zobr {

enum class LayoutPart : uint8_t {
  kMagic,
  kMinorVersion,
  kMajorVersion,
  kPoolCount,
  kPoolEntry,
  kAccessFlags,  // the class's or, inside a member, the member's
  kThisClass,
  kSuperClass,
  kInterfacesCount,
  kInterface,
  kFieldsCount,
  kMethodsCount,
  kNameIndex,        // a member's
  kDescriptorIndex,  // a member's
  kAttributesCount,  // the class's, a member's or a Code's
  kAttributeNameIndex,
  kAttributeLength,
  kAttributeBody,  // the body of an attribute that is not walked inside
  kMaxStack,
  kMaxLocals,
  kCodeLength,
  kCode,
  kExceptionTableLength,
  kExceptionTableEntry,
  kBehindNested,  // bytes a Code's length holds behind its nested attributes
};
// The format's name of a part ("magic", "constant_pool_count",
// "constant pool entry", ...; "" for kAttributeBody).
const char* LayoutPartName(LayoutPart part);

struct LayoutStep {
  LayoutPart part;
  int64_t number;   // the entry's pool index, the interface's or handler's number; -1 for none
  uint32_t offset;  // the cursor's offset of the part's first byte
  uint64_t size;    // what the file says the part takes
  bool cut;         // the part runs past the end of the bytes
  uint8_t tag;      // kPoolEntry: the entry's tag
};

enum class LayoutScope : uint8_t { kField, kMethod, kAttribute };

class LayoutVisitor {
 public:
  virtual ~LayoutVisitor() = default;
  // The walk is about to pass `step`; true stops it there. A cut step ends
  // the walk whatever the answer.
  virtual bool Step(const LayoutStep& step) = 0;
  // A field, method or attribute begins (`nameIndex`: the u2 at its
  // name_index, 0 when the bytes end before it) and, after its parts, ends.
  virtual void Enter(LayoutScope scope, uint32_t number, uint16_t nameIndex) {
    (void)scope;
    (void)number;
    (void)nameIndex;
  }
  virtual void Leave() {}
  // True when the Utf8 entry `nameIndex` reads "Code", so that the body of
  // the attribute it names is walked.
  virtual bool IsCode(uint16_t nameIndex) {
    (void)nameIndex;
    return false;
  }
};

enum class LayoutEnd : uint8_t {
  kEnd,         // every part passed; the bytes may go on behind the last attribute
  kStopped,     // the visitor stopped the walk
  kCut,         // a part runs past the end of the bytes
  kUnknownTag,  // a pool entry's tag has no layout; the walk cannot go on
};

// Walks the class file at `file`'s front. On kUnknownTag `*unknown` (when
// given) is the step of the entry whose tag is unknown (its size 0); the
// cursor is left at the part where the walk ended.
LayoutEnd WalkClassLayout(detail::ByteCursor& file, LayoutVisitor& visitor,
                          LayoutStep* unknown = nullptr);

}  // namespace zobr
