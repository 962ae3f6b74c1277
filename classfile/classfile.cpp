// SPDX-License-Identifier: Apache-2.0
#include "classfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>  // SEEK_SET: Windows has it only here, not with lseek
#include <initializer_list>
#include <new>

#include "attributes.h"
#include "class_scope.h"
#include "cpindex.h"
#include "lifetime.h"
#include "members.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zobr {

ClassFile::ClassFile(uint16_t major, uint16_t minor)
    : magic(0xCAFEBABE),
      major_version(major),
      minor_version(minor),
      access_flags(0),
      this_class(0),
      super_class(0),
      constant_pool(32),
      methods(32),
      fields(32),
      interfaces(32),
      attributes(32),
      _index{{32, EqualUtf8, HashTable::StringHash},
             {32, EqualWord, HashWord},
             {32, EqualWord, HashWord},
             {32, Compare64, Hash64},
             {32, Compare64, Hash64},
             {32, EqualIndex, HashWord},
             {32, EqualIndex, HashWord},
             {32, EqualWord, HashIndexPair},
             {32, EqualWord, HashIndexPair},
             {32, EqualWord, HashIndexPair},
             {32, EqualWord, HashIndexPair}},
      _indexAlloc(nullptr),
      _indexFree(nullptr),
      _attributeNames(),
      _entryEdits(0),
      _knownNames(),
      _home(nullptr),
      _indexState(kIndexBuilt),
      _ownsRun(false),
      _spilled(false) {}

ClassFile::~ClassFile() {
  if (_ownsRun)
    EndRun(true);
  else
    Clear();
}

// A pair installed after a Parse in a region: the index is built first,
// through the pair it would have been built through, and the class's blocks
// go back one by one, through whichever pair is in force then.
void ClassFile::SetAlloc(AllocFn fn) {
  EnsureIndex();
  if (_ownsRun) _spilled = true;
  _alloc = fn;
  for (DArray* list : {&constant_pool, &methods, &fields, &interfaces, &attributes})
    list->SetAlloc(fn);
  if (!_indexAlloc) SetIndexAlloc(fn);
}

void ClassFile::SetFree(FreeFn fn) {
  EnsureIndex();
  if (_ownsRun) _spilled = true;
  _free = fn;
  for (DArray* list : {&constant_pool, &methods, &fields, &interfaces, &attributes})
    list->SetFree(fn);
  if (!_indexFree) SetIndexFree(fn);
}

void ClassFile::SetIndexAlloc(AllocFn fn) {
  EnsureIndex();
  if (_ownsRun) _spilled = true;
  _indexAlloc = fn;
  for (HashTable& table : _index) table.SetAlloc(fn);
}

void ClassFile::SetIndexFree(FreeFn fn) {
  EnsureIndex();
  if (_ownsRun) _spilled = true;
  _indexFree = fn;
  for (HashTable& table : _index) table.SetFree(fn);
}

namespace {

// Reads up to `length` bytes; read() may hand over less than asked for
// without being at the end. Returns how many it got.
uint32_t ReadUpTo(int fd, uint8_t* block, uint32_t length) {
  uint32_t got = 0;
  while (got < length) {
    const uint32_t want = length - got < 0x40000000u ? length - got : 0x40000000u;
    const auto n = read(fd, block + got, want);
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  return got;
}

}  // namespace

int ClassFile::Load(int fd, int32_t offset, uint32_t length) {
  if (length == 0) {
    struct stat info;
    if (fstat(fd, &info) != 0) return kParseShort;
    const int64_t rest = static_cast<int64_t>(info.st_size) - offset;
    if (rest < 0) return kParseShort;
    if (rest > static_cast<int64_t>(UINT32_MAX)) return kParseNoMemory;
    length = static_cast<uint32_t>(rest);
  }
  if (lseek(fd, offset, SEEK_SET) < 0) return kParseShort;
  // The magic first: bytes that are no class cost no more than this read,
  // whatever size they claim. Parse gives their status (4 for fewer than
  // four bytes, 6 for another magic) and leaves the model as it would.
  uint8_t head[4];
  const uint32_t headLength = length < 4 ? length : 4;
  if (ReadUpTo(fd, head, headLength) < headLength) return kParseShort;
  if (length < 4 || head[0] != 0xCA || head[1] != 0xFE || head[2] != 0xBA || head[3] != 0xBE)
    return Parse(head, headLength);
  uint8_t* block = static_cast<uint8_t*>(Allocate(length));
  if (!block) return kParseNoMemory;
  for (uint32_t i = 0; i < 4; ++i) block[i] = head[i];
  const uint32_t got = 4 + ReadUpTo(fd, block + 4, length - 4);
  const int status = got < length ? kParseShort : Parse(block, length);
  Release(block);
  return status;
}

int ClassFile::Parse(const uint8_t* bytes, uint32_t size) {
  Clear();
  // Inside a region, with the null pair everywhere, the index waits to be
  // built and the class's blocks form a run of the region when it can have
  // one (the header says what a caller sees of both).
  Region* region = Region::Current();
  const bool inRegion = region && !HasPair() && !_indexAlloc && !_indexFree &&
                        !constant_pool.HasPair() && !methods.HasPair() && !fields.HasPair() &&
                        !interfaces.HasPair() && !attributes.HasPair() && [this] {
                          for (const HashTable& table : _index)
                            if (table.HasPair()) return false;
                          return true;
                        }();
  if (inRegion) {
    _home = region;
    _ownsRun = region->OpenRun(this);
    _spilled = false;
    for (KnownName& known : _knownNames) known = KnownName{nullptr, 0};
  }
  detail::ClassScope scope(*this);
  int status = kParseOk;
  detail::ByteCursor cursor(bytes, size, &status);
  magic = cursor.ReadU4();
  if (!cursor.Ok()) return status;
  if (magic != 0xCAFEBABE) return kParseBadMagic;
  minor_version = cursor.ReadU2();
  major_version = cursor.ReadU2();
  const uint16_t poolCount = cursor.ReadU2();
  if (inRegion) _indexState = kIndexDeferred;
  ReadPool(cursor, poolCount);
  if (inRegion) _indexState = kIndexWaiting;
  access_flags = cursor.ReadU2();
  this_class = cursor.ReadU2();
  super_class = cursor.ReadU2();
  ReadMembers(cursor);
  return status;
}

// Slot 0 is reserved and only made when the pool has any slot at all. Unlike
// a plain "append until count" loop, a count of 1 reads no entry: slot 0 is
// the whole pool then. An 8-byte constant in the last slot brings its empty
// second slot along, so such a pool ends one slot longer than its count;
// reading stops there and the longer pool is kept.
void ClassFile::ReadPool(detail::ByteCursor& cursor, uint16_t count) {
  if (!cursor.Ok()) return;
  if (constant_pool.Resize(count) < count) return cursor.Fail(kParseNoMemory);
  if (count == 0) return;
  if (!AppendEntry()) return cursor.Fail(kParseNoMemory);
  // Slot 0 is there now, so each entry is what NewEntry would make, without
  // its checks for an empty pool; a failed append leaves the pool as it was.
  while (cursor.Ok() && constant_pool._count < count) {
    CPEntry* entry = AppendEntry();
    if (!entry) return cursor.Fail(kParseNoMemory);
    entry->Read(cursor);
  }
}

namespace {

// Reads a section's u2 count and sizes its list to it. The count is compared
// with the bytes left first: each item takes at least `minSize` bytes.
bool SizeSection(detail::ByteCursor& cursor, DArray& list, uint32_t minSize) {
  const uint16_t count = cursor.ReadU2();
  if (!cursor.Need(uint32_t{count} * minSize) || count == 0) return false;
  // A failed Resize keeps the old block, which an earlier parse may have made
  // bigger than this count; the readers fill the list up to its capacity.
  if (list.Resize(count) != count) {
    cursor.Fail(kParseNoMemory);
    return false;
  }
  return true;
}

template <typename Member, typename Make>
void ReadMemberSection(detail::ByteCursor& cursor, DArray& list, Make make) {
  if (!SizeSection(cursor, list, 8)) return;
  while (cursor.Ok() && list._count < list._max) {
    Member* member = make();
    if (!member) return cursor.Fail(kParseNoMemory);
    member->Read(cursor);
  }
}

}  // namespace

void ClassFile::ReadMembers(detail::ByteCursor& cursor) {
  if (SizeSection(cursor, interfaces, 2)) {
    while (cursor.Ok() && interfaces._count < interfaces._max) {
      InterfaceEntry* entry = NewInterface();
      if (!entry) return cursor.Fail(kParseNoMemory);
      entry->Read(cursor);
    }
  }
  ReadMemberSection<FieldInfo>(cursor, fields, [this] { return NewField(); });
  ReadMemberSection<MethodInfo>(cursor, methods, [this] { return NewMethod(); });
  if (SizeSection(cursor, attributes, 6)) {
    while (cursor.Ok() && attributes._count < attributes._max)
      CF::ReadAttributeInto(cursor, this, attributes);
  }
}

void ClassFile::Clear() {
  if (_ownsRun) return EndRun(false);
  ClearModel();
  _indexState = kIndexBuilt;
  _home = nullptr;
}

namespace {

void ZeroHeader(ClassFile& cf) {
  cf.magic = 0;
  cf.minor_version = 0;
  cf.major_version = 0;
  cf.access_flags = 0;
  cf.this_class = 0;
  cf.super_class = 0;
}

}  // namespace

void ClassFile::ClearModel() {
  ZeroHeader(*this);
  // The pool goes in slot order, each entry's block before the entry.
  for (int32_t i = 0; i < constant_pool._count; ++i) {
    CPEntry* entry = static_cast<CPEntry*>(constant_pool._items[i]);
    constant_pool._items[i] = nullptr;
    if (!entry) continue;
    // The entry goes right after its block: nothing to reset in it first.
    Release(entry->data);
    detail::Destroy(*this, entry);
  }
  ++_entryEdits;  // once for every block that went, as CPEntry::Release counts
  constant_pool._count = 0;
  detail::DestroyAll<FieldInfo>(*this, fields);
  detail::DestroyAll<InterfaceEntry>(*this, interfaces);
  CF::DestroyAttributes(this, attributes);
  detail::DestroyAll<MethodInfo>(*this, methods);
  for (HashTable& table : _index) table.Clear(nullptr);
  for (NameMemo& memo : _attributeNames) memo = NameMemo{nullptr, 0, 0, 0};
}

Region* ClassFile::RunRegionHere() {
  if (!_ownsRun) return nullptr;
  if (Region::Current() == _home) return _home;
  _spilled = true;
  return nullptr;
}

void ClassFile::EndRun(bool dying) {
  Region* region = _home;
  _ownsRun = false;
  DArray* lists[] = {&constant_pool, &methods, &fields, &interfaces, &attributes};
  // The capacities Clear keeps, of the slot blocks that go with the run.
  int32_t keep[5] = {};
  if (!_spilled && region->CanDropRun()) {
    // Every block this class took since its Parse began lies in the run and
    // goes with it; so does every block of the index. Only a list's slot
    // block from before the run is kept (or, dying, left to the list).
    ZeroHeader(*this);
    for (int i = 0; i < 5; ++i) {
      DArray& list = *lists[i];
      if (list._items && region->InRun(list._items)) {
        keep[i] = list._max;
        list._items = nullptr;
        list._max = 0;
      } else {
        for (int32_t k = 0; k < list._count; ++k) list._items[k] = nullptr;
      }
      list._count = 0;
    }
    for (HashTable& table : _index) table.Abandon();
    for (NameMemo& memo : _attributeNames) memo = NameMemo{nullptr, 0, 0, 0};
    ++_entryEdits;
    region->DropRun();
  } else {
    ClearModel();
    for (int i = 0; i < 5; ++i) {
      DArray& list = *lists[i];
      if (!list._items || !region->InRun(list._items)) continue;
      keep[i] = list._max;
      list.Release(list._items);
      list._items = nullptr;
      list._max = 0;
    }
    region->EndRun();
  }
  _indexState = kIndexBuilt;
  _home = nullptr;
  if (dying) return;
  // A new block for each list whose block went, from the region the old one
  // came from: Clear keeps capacities. Its failure for want of memory leaves
  // the list to grow again on demand.
  Region::MakeCurrent home(region);
  for (int i = 0; i < 5; ++i)
    if (keep[i]) lists[i]->Resize(keep[i]);
}

CPEntry* ClassFile::AppendEntry() {
  CPEntry* entry = detail::New<CPEntry>(*this);  // empty: tag 0, no block
  if (!entry) return nullptr;
  entry->owner = this;
  entry->index = constant_pool._count;
  if (!constant_pool.Append(entry)) {
    detail::Destroy(*this, entry);
    return nullptr;
  }
  return entry;
}

CPEntry* ClassFile::NewEntry() {
  // An entry made from here on must not be filed by the index built later.
  if (!EnsureIndex()) return nullptr;
  const int32_t before = constant_pool._count;
  if (before == 0 && !AppendEntry()) return nullptr;
  CPEntry* entry = AppendEntry();
  if (!entry) TruncatePool(before);
  return entry;
}

// The u2 counts cap every list: the 65536th item is made, refused and given
// back again (the header says how a caller tells that from no memory).
InterfaceEntry* ClassFile::NewInterface() {
  return detail::AppendCapped(*this, interfaces, detail::New<InterfaceEntry>(*this));
}

FieldInfo* ClassFile::NewField() {
  return detail::AppendCapped(*this, fields, detail::New<FieldInfo>(*this, this));
}

MethodInfo* ClassFile::NewMethod() {
  return detail::AppendCapped(*this, methods, detail::New<MethodInfo>(*this, this));
}

CF::Attribute* ClassFile::NewAttribute(AttrKind kind) {
  return detail::AppendCapped(*this, attributes, CF::Attribute::Create(kind, this));
}

}  // namespace zobr
