// SPDX-License-Identifier: Apache-2.0
// The decode layer: typed, bounded views of the bodies of attributes, read
// from their bytes. This header holds what every view shares; one header per
// area holds the views (member_attributes.h, class_attributes.h,
// annotations.h, stack_map.h, module_attributes.h), attribute_names.h the
// table that says which view reads which name.
//
// The contract every view keeps:
//  - A view reads from a detail::ByteCursor the caller owns, covering the
//    body it decodes (an attribute's info, a CF::UserDefined's bytes, any
//    range); it never reads past the cursor's bytes, whatever the counts and
//    lengths inside say, and reads nothing but through the cursor.
//  - Views are read front to back: a reader delivers one entry at a time
//    (Next, NextX) in the order the format lays them out, and passes over
//    what its caller did not ask for (the parts of an entry left unread are
//    passed over by the next call, the one that answers false at the end
//    included). Nothing is allocated and nothing is copied: a record holds
//    numbers and the offset its bytes start at, and a nested value (an
//    element value, an annotation) is walked into a visitor, not built into
//    a tree. A view holds a pointer to the caller's cursor and must not
//    outlive it; the bytes stay the caller's.
//  - Success: each Next returns true with its record filled; false once the
//    entries are all read (the cursor still Ok) or when reading stopped.
//  - Failure is recorded on the cursor's status, as the model's readers do:
//    kParseShort when the bytes end inside a structure, kParseBadTag for a
//    tag or type byte that names nothing, kParseTooDeep past the nesting
//    bound, kParseLeftOver (FinishBody) for bytes behind the structure. The
//    cursor then stands on the first byte that could not be taken (a
//    structure read with one check stops at its first byte), so its Offset()
//    is where reading stopped. What was delivered before stays valid.
//    A record whose reading failed is left as far as it was filled: the tag
//    or type byte of a cut or unknown structure (a frame, a verification
//    type, a type annotation's target, an element value of unknown tag) is
//    there, the rest zero. To see more of the bytes where reading stopped
//    (the tag of a cut element value, say), read them again through a Fork
//    made before.
//  - Offsets are the cursor's: absolute in the file when the cursor was made
//    over the file (windows keep their parent's offsets), from the body's
//    first byte when made over a body alone (BodyOf).
#pragma once

#include <cstdint>

#include "attribute_names.h"
#include "attributes.h"
#include "cursor.h"

namespace zobr {

// A cursor over a UserDefined attribute's body (its info), offsets from 0.
inline detail::ByteCursor BodyOf(const CF::UserDefined& attribute, int* status) {
  return detail::ByteCursor(attribute.info, attribute.infoLength, status);
}

// A cursor over the same bytes from the same place with the same offsets, and
// a status of its own: for walking a structure twice (a listing that shows
// an annotation in two forms), or reading again where a walk stopped. Made
// from a cursor that has failed it is empty.
inline detail::ByteCursor Fork(const detail::ByteCursor& in, int* status) {
  return detail::ByteCursor(in.Position(), in.Remaining(), status, in.Offset());
}

// Records kParseLeftOver when bytes remain behind what was read; true when
// the cursor is Ok with nothing left.
inline bool FinishBody(detail::ByteCursor& body) {
  if (body.Ok() && body.Remaining() != 0) body.Fail(kParseLeftOver);
  return body.Ok();
}

// The bodies of one fixed shape (AttributeReader kEmpty, kIndex, kFlags,
// kBytes). Each reads its whole body and calls FinishBody: true when the
// body is exactly that shape.
inline bool ReadEmpty(detail::ByteCursor& body) { return FinishBody(body); }
// SourceFile, ConstantValue, Signature, NestHost, ModuleMainClass,
// ModuleTarget: one u2 index (0 when it could not be read).
inline bool ReadIndexAttribute(detail::ByteCursor& body, uint16_t* index) {
  *index = body.ReadU2();
  return FinishBody(body);
}
// ModuleResolution: one u2 of flags.
inline bool ReadFlagsAttribute(detail::ByteCursor& body, uint16_t* flags) {
  *flags = body.ReadU2();
  return FinishBody(body);
}
// SourceDebugExtension: the whole body as bytes, which stay the caller's.
inline bool ReadBytesAttribute(detail::ByteCursor& body, const uint8_t** bytes, uint32_t* length) {
  *length = body.Remaining();
  *bytes = body.ReadBytes(*length);
  return body.Ok();
}

// The base of the views over a counted list: the count, and how many
// entries were delivered.
class CountedView {
 public:
  uint32_t Count() const { return _count; }
  uint32_t Delivered() const { return _delivered; }
  bool AllDelivered() const { return _delivered >= _count; }

 protected:
  CountedView(detail::ByteCursor& in, uint32_t count) : _in(&in), _count(count), _delivered(0) {}
  // True when another entry is due and the cursor can still read.
  bool Due() const { return _delivered < _count && _in->Ok(); }
  // The next entry of `n` u2 fields, read with one check, and where it
  // starts; false when none is due or it is cut (failing at its first byte).
  bool NextFields(uint16_t* fields, uint32_t n, uint32_t* offset) {
    if (!Due()) return false;
    *offset = _in->Offset();
    if (!_in->ReadU2s(fields, n)) return false;
    ++_delivered;
    return true;
  }

  detail::ByteCursor* _in;
  uint32_t _count;
  uint32_t _delivered;
};

// A u2 count (or a count given) and as many u2 constant-pool indices:
// Exceptions, NestMembers, PermittedSubclasses, ModulePackages, and the
// index lists inside other attributes.
class IndexListView : public CountedView {
 public:
  // Reads the u2 count.
  explicit IndexListView(detail::ByteCursor& in) : CountedView(in, in.ReadU2()) {}
  IndexListView(detail::ByteCursor& in, uint32_t count) : CountedView(in, count) {}
  // The next index and the offset of its two bytes.
  bool Next(uint16_t* index, uint32_t* offset = nullptr) {
    if (!Due()) return false;
    const uint32_t at = _in->Offset();
    *index = _in->ReadU2();
    if (!_in->Ok()) return false;
    if (offset) *offset = at;
    ++_delivered;
    return true;
  }
  // Passes over the indices not delivered.
  void SkipRest() {
    if (!Due()) return;
    _in->Skip(2 * (_count - _delivered));
    _delivered = _count;
  }
};

// One attribute_info inside a body (a Code's nested attributes, a record
// component's) or a file.
struct RawAttribute {
  uint16_t name_index;
  uint32_t length;       // attribute_length
  uint32_t offset;       // of attribute_name_index
  const uint8_t* bytes;  // the body, `length` bytes inside the cursor's bytes

  // A cursor over exactly the body, with its own status and the body's
  // offsets (offset + 6 on).
  detail::ByteCursor Body(int* status) const {
    return detail::ByteCursor(bytes, length, status, offset + 6);
  }
};

// A u2 attributes_count (or a count given) and as many attribute_info.
class AttributeListView : public CountedView {
 public:
  explicit AttributeListView(detail::ByteCursor& in) : CountedView(in, in.ReadU2()) {}
  AttributeListView(detail::ByteCursor& in, uint32_t count) : CountedView(in, count) {}
  // The next attribute, header read and body passed over. An attribute whose
  // body runs past the cursor's bytes fails with kParseShort at its first
  // byte.
  bool Next(RawAttribute* out) {
    if (!Due()) return false;
    const uint32_t at = _in->Offset();
    const uint16_t name = _in->LookU2(0);
    const uint32_t length = _in->LookU4(2);
    if (!_in->Need(6) || length > _in->Remaining() - 6) {
      _in->Fail(kParseShort);
      return false;
    }
    _in->Skip(6);
    out->name_index = name;
    out->length = length;
    out->offset = at;
    out->bytes = _in->ReadBytes(length);
    ++_delivered;
    return true;
  }
  void SkipRest() {
    RawAttribute skipped;
    while (Next(&skipped)) {
    }
  }
};

}  // namespace zobr
