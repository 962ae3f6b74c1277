// SPDX-License-Identifier: Apache-2.0
// ClassWalk: a class file's structure walked exactly as ClassFile::Parse
// reads it, without building anything.
//
// A walk reads the header, every constant-pool entry, the interfaces, the
// fields and methods with their attributes, and the class attributes, and
// checks each structure as strictly as Parse does: an attribute of a kind
// the model reads as its own class (the kind its name in the pool gives, as
// for Parse) is checked as that class reads it, Code's contents and nested
// tables inside its own length, every other one as a header and a length.
// So a walk gives every input the status Parse gives it (4 for bytes that
// end before a structure does, 6 for another magic, 0 otherwise), and never
// allocates per element: one block of slot offsets for a pool of more than
// kSmallPool slots is all it ever asks for (status 1 when it cannot be had,
// as Parse gives 1 when memory runs out).
//
// Offsets are absolute, counted from the first byte of the class file, in
// the walk's figures and in what a WalkVisitor is told.
#pragma once

#include <cstdint>

#include "attributes.h"

namespace zobr {

// The four sections behind super_class, in file order.
enum WalkSection : uint32_t {
  kWalkInterfaces = 0,
  kWalkFields = 1,
  kWalkMethods = 2,
  kWalkAttributes = 3,
};

// What a walk can tell a caller as it goes, every structure once it has
// been read whole (an attribute: once its header has). The default of each
// call does nothing.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // A constant-pool entry: its slot, its tag, where its cp_info starts and
  // its length, tag byte included.
  virtual void Entry(uint32_t slot, uint32_t tag, uint32_t offset, uint32_t length);
  // A section's u2 count, read at `offset`.
  virtual void Section(WalkSection section, uint32_t count, uint32_t offset);
  // A field or method, the `index`-th of its section, starting at `offset`.
  virtual void Member(WalkSection section, uint32_t index, uint32_t offset);
  // An attribute: the kind Parse makes of it, where it starts, its whole
  // length (6 + attribute_length, which may claim more bytes than there
  // are), and its depth (0 in the class or a member, 1 inside a Code).
  virtual void Attribute(AttrKind kind, uint32_t offset, uint64_t length, uint32_t depth);
};

class ClassWalk {
 public:
  // Pools up to this many slots keep their offsets inside the walk.
  enum { kSmallPool = 1024 };

  ClassWalk();
  ~ClassWalk();
  ClassWalk(const ClassWalk&) = delete;
  ClassWalk& operator=(const ClassWalk&) = delete;

  // Walks the `size` bytes of a class file, telling `visitor` (when not
  // null) what it reads. Returns the status, also kept in `status`. The
  // bytes must stay where they are while EntryAt is used.
  int Walk(const uint8_t* bytes, uint32_t size, WalkVisitor* visitor = nullptr);

  // The cp_info in slot `index` when it exists and has `tag`, as
  // ClassFile::EntryAt answers after a Parse of the same bytes; otherwise
  // null. It points into the walked bytes; a CONSTANT_Utf8's text is not
  // followed by a zero byte there.
  const uint8_t* EntryAt(uint32_t index, uint32_t tag) const;

  int status;
  uint16_t minor_version;
  uint16_t major_version;
  uint16_t access_flags;
  uint16_t this_class;
  uint16_t super_class;
  // The pool's slots as Parse leaves them (one more than the count when the
  // last entry is 8 bytes long).
  uint32_t poolSlots;
  // Where the walk ended: behind the class attributes after a whole walk.
  uint32_t end;

 private:
  template <typename Visitor>
  friend struct WalkOf;

  const uint8_t* _bytes;
  uint32_t _size;
  // The offset of each slot's cp_info, 0 for an empty slot.
  uint32_t* _slots;
  uint32_t _capacity;
  uint32_t _small[kSmallPool];
};

}  // namespace zobr
