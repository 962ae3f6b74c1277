// SPDX-License-Identifier: Apache-2.0
// The walk follows ClassFile::Parse and the readers it calls step by step:
// the same reads in the same order, the same checks before each structure
// (a section's count against its items' smallest size, a table's count
// inside its attribute), the same header rule through
// CF::Attribute::TakeAttribute, and the same kind for each attribute. Where
// a reader copies or allocates, the walk only moves on. A change to what
// Parse refuses must be made here too; the fuzz target fuzz_name and the
// corpus, malformed-input and round-trip tests compare the two on every
// input they have.
#include "walk.h"

#include <initializer_list>

#include "cursor.h"
#include "format.h"
#include "memable.h"

namespace zobr {

void WalkVisitor::Entry(uint32_t, uint32_t, uint32_t, uint32_t) {}
void WalkVisitor::Section(WalkSection, uint32_t, uint32_t) {}
void WalkVisitor::Member(WalkSection, uint32_t, uint32_t) {}
void WalkVisitor::Attribute(AttrKind, uint32_t, uint64_t, uint32_t) {}

namespace {

struct NoVisitor {
  void Entry(uint32_t, uint32_t, uint32_t, uint32_t) {}
  void Section(WalkSection, uint32_t, uint32_t) {}
  void Member(WalkSection, uint32_t, uint32_t) {}
  void Attribute(AttrKind, uint32_t, uint64_t, uint32_t) {}
};

struct Forward {
  WalkVisitor* to;
  void Entry(uint32_t slot, uint32_t tag, uint32_t offset, uint32_t length) {
    to->Entry(slot, tag, offset, length);
  }
  void Section(WalkSection section, uint32_t count, uint32_t offset) {
    to->Section(section, count, offset);
  }
  void Member(WalkSection section, uint32_t index, uint32_t offset) {
    to->Member(section, index, offset);
  }
  void Attribute(AttrKind kind, uint32_t offset, uint64_t length, uint32_t depth) {
    to->Attribute(kind, offset, length, depth);
  }
};

}  // namespace

template <typename Visitor>
struct WalkOf {
  ClassWalk& walk;
  Visitor& visitor;
  // The kinds of the last attribute names looked up, by name index: a class
  // names few kinds many times.
  enum { kMemo = 32 };
  uint32_t memoIndex[kMemo] = {};
  AttrKind memoKind[kMemo] = {};

  uint32_t At(const detail::ByteCursor& cursor) const {
    return static_cast<uint32_t>(cursor.Position() - walk._bytes);
  }

  // ClassFile::ReadPool and CPEntry::Read. A slot is appended before its
  // entry is read, so a failed read leaves it there, empty; an unknown tag
  // leaves every later slot empty, all read at the same byte.
  void Pool(detail::ByteCursor& cursor, uint16_t count) {
    if (!cursor.Ok() || count == 0) return;
    const uint32_t need = uint32_t{count} + 1;  // an 8-byte constant in the last slot
    if (need > walk._capacity) {
      void* block = Memable::AllocateWith(nullptr, need * static_cast<uint32_t>(sizeof(uint32_t)));
      if (!block) return cursor.Fail(kParseNoMemory);
      if (walk._slots != walk._small) Memable::ReleaseWith(nullptr, walk._slots);
      walk._slots = static_cast<uint32_t*>(block);
      walk._capacity = need;
    }
    uint32_t* slots = walk._slots;
    uint32_t n = 0;
    slots[n++] = 0;
    while (n < count) {
      if (!cursor.Need(1)) {
        slots[n++] = 0;
        break;
      }
      const uint32_t offset = At(cursor);
      // The tag and a text's length in one look; with fewer than three bytes
      // left a text's length reads as 0, and the whole of it is missing.
      const uint8_t* head = cursor.LookBytes(0, 3);
      const uint32_t tag = head ? head[0] : cursor.LookU1(0);
      const uint32_t length = tag != kConstantUtf8 ? LayoutOfTag(tag).stored
                              : head               ? 3 + (uint32_t{head[1]} << 8 | head[2])
                                                   : 3;
      if (length == 0) {
        while (n < count) slots[n++] = 0;
        break;
      }
      if (!cursor.Skip(length)) {
        slots[n++] = 0;
        break;
      }
      visitor.Entry(n, tag, offset, length);
      slots[n++] = offset;
      if (TakesTwoSlots(tag)) slots[n++] = 0;
    }
    walk.poolSlots = n;
  }

  // AttrKindAt: the kind the name in the pool gives; too few bytes for the
  // index look like index 0, which names no entry.
  AttrKind KindAt(const detail::ByteCursor& cursor) {
    const uint32_t index = cursor.LookU2(0);
    const uint32_t memo = index & (kMemo - 1);
    if (memoIndex[memo] == index && index != 0) return memoKind[memo];
    AttrKind kind = kAttrUserDefined;
    if (const uint8_t* entry = walk.EntryAt(index, kConstantUtf8)) {
      int ignored = kParseOk;
      detail::ByteCursor text(entry, walk._size - static_cast<uint32_t>(entry - walk._bytes),
                              &ignored);
      const uint32_t length = text.LookU2(1);
      kind = AttrKindOfText(text.LookBytes(3, length), length);
    }
    memoIndex[memo] = index;
    memoKind[memo] = kind;
    return kind;
  }

  // CF::ReadAttributeInto and the Read of the kind's class; inside a Code
  // (`depth` 1) only the tables Code reads as their own classes are checked
  // as such, every other attribute as UserDefined bytes.
  void Attribute(detail::ByteCursor& cursor, uint32_t depth) {
    AttrKind kind = KindAt(cursor);
    if (depth > 0 && !AttrKindNestsInCode(kind)) kind = kAttrUserDefined;
    if (cursor.LookBytes(0, 6))
      visitor.Attribute(kind, At(cursor), 6 + uint64_t{cursor.LookU4(2)}, depth);
    uint32_t length;
    uint16_t name;
    switch (kind) {
      case kAttrSourceFile:
      case kAttrConstantValue:
        // One index, inside the attribute's own length.
        CF::Attribute::TakeAttribute(cursor, &length, &name).Window(length).ReadU2();
        return;
      case kAttrCode: return Code(cursor);
      case kAttrExceptions: return Table(cursor, 2);
      case kAttrLineNumberTable: return Table(cursor, 4);
      case kAttrLocalVariableTable: return Table(cursor, 10);
      case kAttrInnerClasses: return Table(cursor, 8);
      default:
        // Synthetic and UserDefined: a header and that many bytes.
        CF::Attribute::TakeAttribute(cursor, &length, &name);
        return;
    }
  }

  // The tables' ReadTable: a count whose entries must fit in the attribute.
  void Table(detail::ByteCursor& cursor, uint32_t width) {
    uint32_t length;
    uint16_t name;
    detail::ByteCursor body = CF::Attribute::TakeAttribute(cursor, &length, &name).Window(length);
    const uint16_t count = body.ReadU2();
    body.Need(uint32_t{count} * width);
  }

  // CF::Code::Read: everything inside the attribute's own length.
  void Code(detail::ByteCursor& cursor) {
    uint32_t length;
    uint16_t name;
    detail::ByteCursor outer = CF::Attribute::TakeAttribute(cursor, &length, &name);
    detail::ByteCursor in = outer.Window(length);
    in.ReadU2();  // max_stack
    in.ReadU2();  // max_locals
    const uint32_t codeLength = in.ReadU4();
    if (!in.Skip(codeLength)) return;
    const uint16_t handlers = in.ReadU2();
    if (!in.Skip(uint32_t{handlers} * 8)) return;
    const uint16_t nested = in.ReadU2();
    if (!in.Need(uint32_t{nested} * 6)) return;
    for (uint32_t i = 0; i < nested && in.Ok(); ++i) Attribute(in, 1);
  }

  // MemberInfo::Read.
  void Member(detail::ByteCursor& cursor) {
    cursor.ReadU2();  // access_flags
    cursor.ReadU2();  // name_index
    cursor.ReadU2();  // descriptor_index
    const uint16_t count = cursor.ReadU2();
    if (!cursor.Need(uint32_t{count} * 6)) return;
    for (uint32_t i = 0; i < count && cursor.Ok(); ++i) Attribute(cursor, 0);
  }

  // The sizing of a section (SizeSection): its count, refused when its
  // items cannot fit in the bytes left, each taking at least `minSize`.
  uint32_t Section(detail::ByteCursor& cursor, WalkSection section, uint32_t minSize) {
    const uint32_t offset = At(cursor);
    const uint16_t count = cursor.ReadU2();
    if (!cursor.Need(uint32_t{count} * minSize)) return 0;
    visitor.Section(section, count, offset);
    return count;
  }

  // ClassFile::ReadMembers.
  void Sections(detail::ByteCursor& cursor) {
    const uint32_t interfaces = Section(cursor, kWalkInterfaces, 2);
    for (uint32_t i = 0; i < interfaces && cursor.Ok(); ++i) cursor.ReadU2();
    for (const WalkSection section : {kWalkFields, kWalkMethods}) {
      const uint32_t members = Section(cursor, section, 8);
      for (uint32_t i = 0; i < members && cursor.Ok(); ++i) {
        visitor.Member(section, i, At(cursor));
        Member(cursor);
      }
    }
    const uint32_t attributes = Section(cursor, kWalkAttributes, 6);
    for (uint32_t i = 0; i < attributes && cursor.Ok(); ++i) Attribute(cursor, 0);
  }

  // ClassFile::Parse.
  int Class(const uint8_t* bytes, uint32_t size) {
    int status = kParseOk;
    detail::ByteCursor cursor(bytes, size, &status);
    const uint32_t magic = cursor.ReadU4();
    if (cursor.Ok() && magic != 0xCAFEBABE) status = kParseBadMagic;
    if (cursor.Ok()) {
      walk.minor_version = cursor.ReadU2();
      walk.major_version = cursor.ReadU2();
      const uint16_t count = cursor.ReadU2();
      Pool(cursor, count);
      walk.access_flags = cursor.ReadU2();
      walk.this_class = cursor.ReadU2();
      walk.super_class = cursor.ReadU2();
      Sections(cursor);
    }
    walk.end = At(cursor);
    return status;
  }
};

ClassWalk::ClassWalk()
    : status(kParseOk),
      minor_version(0),
      major_version(0),
      access_flags(0),
      this_class(0),
      super_class(0),
      poolSlots(0),
      end(0),
      _bytes(nullptr),
      _size(0),
      _slots(_small),
      _capacity(kSmallPool) {}

ClassWalk::~ClassWalk() {
  if (_slots != _small) Memable::ReleaseWith(nullptr, _slots);
}

int ClassWalk::Walk(const uint8_t* bytes, uint32_t size, WalkVisitor* visitor) {
  _bytes = bytes;
  _size = size;
  minor_version = major_version = access_flags = this_class = super_class = 0;
  poolSlots = 0;
  if (visitor) {
    Forward forward{visitor};
    WalkOf<Forward> walk{*this, forward};
    status = walk.Class(bytes, size);
  } else {
    NoVisitor none;
    WalkOf<NoVisitor> walk{*this, none};
    status = walk.Class(bytes, size);
  }
  return status;
}

const uint8_t* ClassWalk::EntryAt(uint32_t index, uint32_t tag) const {
  if (index == 0 || index >= poolSlots) return nullptr;
  const uint32_t offset = _slots[index];
  if (offset == 0) return nullptr;
  int ignored = kParseOk;
  detail::ByteCursor entry(_bytes + offset, _size - offset, &ignored);
  return entry.PeekU1() == tag ? entry.Position() : nullptr;
}

}  // namespace zobr
