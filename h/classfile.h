// SPDX-License-Identifier: Apache-2.0
// ClassFile: the in-memory model of one Java class file, and CPEntry, one
// entry of its constant pool.
//
// A ClassFile owns every object its five lists point to. Entries, members,
// interface entries, attribute objects and their blocks come from the class
// file's allocator pair; the lists' slot blocks from the lists' pairs, which
// follow it; the index tables' nodes from the index pair (_indexAlloc,
// _indexFree), which follows the class file's pair until a non-null function
// has reached the tables.
//
// Every CPEntry keeps its constant twice in one block: the stored cp_info
// bytes, big-endian, ready to be written out, and right behind them the
// native value (host-order numbers, or the text followed by a zero byte).
//
// Inside a zobr::Region (h/region.h), for a class file whose pairs are all
// the null one (its own, its lists', its index tables'), Parse does less,
// and a caller can see it in three ways:
//  - The index is built when it is first needed: by the first Find, Add,
//    IndexEntry or NewEntry, the first change of an entry's block (a
//    builder, Read or Release on an entry), the first attribute object made
//    for a kind whose name the pool holds more than once or not at all, a
//    change of allocator, or an explicit BuildIndex. Until then the public
//    tables (_index) are empty when read directly. It is built from the
//    pool with the same insertions in the same slot order as Parse would
//    have made them, so every Find, Add, EntryAt and AddAttributeName
//    answers as it would have, and the tables end up the same, chain by
//    chain. It is built in the region the class was parsed in, when that
//    region is one of the calling thread's.
//  - Running out of memory while building it is reported by the call that
//    built it (a Find or Add gives null, IndexEntry and BuildIndex false, a
//    builder false with the entry unchanged, an attribute object no name),
//    not by Parse; the index then waits to be built again.
//  - The class's end (its destruction, Clear, or the Clear that starts a
//    new Parse) gives its blocks back to the region at once when nothing
//    else took blocks from the region meanwhile that still lives (see
//    Runs in h/region.h). Clear leaves each list's capacity as it was, in
//    a new slot block. Edits of the class's pieces made on another thread
//    than the region's while the class lives are not allowed: their blocks
//    would be left out.
// Everywhere else (no region, or any pair installed) nothing of this
// applies: every allocation a caller's pair sees is the same, in the same
// order, as without regions.
#pragma once

#include <cstdint>
#include <cstring>

#include "attributes.h"
#include "cursor.h"
#include "darray.h"
#include "format.h"
#include "hashtable.h"
#include "memable.h"
#include "region.h"

namespace zobr {

class ClassFile;
class InterfaceEntry;
class FieldInfo;
class MethodInfo;
namespace CF {
class Attribute;
}
namespace detail {
class ClassScope;
}
typedef int32_t AttrKind;

class CPEntry {
 public:
  // Decodes one cp_info at the cursor. A tag the model does not know leaves
  // the entry empty and the cursor where it was. A failure (bytes missing,
  // no memory) is recorded on the cursor and leaves the entry empty.
  void Read(detail::ByteCursor& cursor);
  // Gives up the block; the entry becomes empty. `owner` and `index` stay.
  void Release();

  // Builders: the same block that Read makes from stored bytes. Each returns
  // false, leaving the entry empty, when the block cannot be allocated;
  // SetUtf8 also refuses a text of 65536 bytes or more, which a u2 length
  // cannot describe.
  bool SetUtf8(const char* text);
  bool SetInteger(int32_t value);
  bool SetFloat(float value);
  // These two append the unusable second slot of an 8-byte constant and
  // return it; null when the entry or that slot could not be made.
  CPEntry* SetLong(int64_t value);
  CPEntry* SetDouble(double value);
  bool SetIndex(uint32_t tag, uint16_t index);
  bool SetIndexPair(uint32_t tag, uint16_t first, uint16_t second);

  // Native-value readers, for entries of the matching tag.
  const char* Text() const { return reinterpret_cast<const char*>(value); }
  // True when the entry holds a zero-terminated text: tag 1 in the layout
  // SetUtf8 and Read make. SetIndex and SetIndexPair write any tag they are
  // given, 1 included, in their own layout, which holds no text.
  bool HoldsText() const { return tag == kConstantUtf8 && data && dataLength == valueLength + 3; }
  // Inline: the index reads them for every entry it files or compares.
  // Native values stand unaligned in the block, so they are copied out.
  uint16_t U2At(uint32_t offset) const {
    uint16_t v;
    std::memcpy(&v, value + offset, sizeof v);
    return v;
  }
  uint32_t U4() const {
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  uint64_t U8() const {
    uint64_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }

  ClassFile* owner;
  uint32_t tag;
  uint8_t* data;
  uint8_t* value;
  uint32_t dataLength;
  uint32_t valueLength;
  int32_t index;

 private:
  // Read of a CONSTANT_Utf8 entry, the cursor on its tag byte.
  void ReadText(detail::ByteCursor& cursor);
  // `text`: the CONSTANT_Utf8 layout (value = data + 3, a zero byte behind).
  bool Allocate(uint32_t tagValue, uint32_t storedLength, uint32_t nativeLength, bool text);
};

class ClassFile : public Memable {
 public:
  ClassFile(uint16_t major, uint16_t minor);
  ~ClassFile() override;

  ClassFile(const ClassFile&) = delete;
  ClassFile& operator=(const ClassFile&) = delete;

  void SetAlloc(AllocFn fn) override;
  void SetFree(FreeFn fn) override;
  void SetIndexAlloc(AllocFn fn);
  void SetIndexFree(FreeFn fn);

  // Reads `length` bytes (0: up to the end of the file) from `offset` of an
  // open descriptor and parses them. The first four bytes are read and
  // checked before anything is allocated: fewer than four give 4, another
  // magic 6, at the cost of that read alone. Then status 1 when the bytes
  // cannot be held, 4 when fewer arrive, otherwise Parse's status. The
  // descriptor stays open.
  int Load(int fd, int32_t offset, uint32_t length);
  // Parses a whole class file held in `bytes` (`size` of them). Returns 0,
  // 1 (an allocation failed), 4 (the bytes end before a structure does) or
  // 6 (bad magic). After a failure the object holds what was read so far and
  // can be parsed again, cleared or destroyed.
  int Parse(const uint8_t* bytes, uint32_t size);
  // Releases everything the class file holds and zeroes the header.
  void Clear();

  // Appends an empty entry (creating the reserved slot 0 first when the pool
  // is empty); null when no memory was had, with the pool unchanged.
  CPEntry* NewEntry();
  // Files an entry under its value in the table of its tag. False when the
  // table could not take it (no memory); entries of other tags need nothing.
  bool IndexEntry(CPEntry* entry);
  // Builds the index now when it waits to be built (inside a region, after
  // Parse; see the header comment). False when memory ran out: the tables
  // are then empty and the index still waits. True when it is built.
  bool BuildIndex();

  // Look-ups by value: the entry that holds the constant, or null.
  CPEntry* FindUtf8(const char* text);
  CPEntry* FindInteger(int32_t value);
  CPEntry* FindFloat(float value);
  CPEntry* FindLong(int64_t value);
  CPEntry* FindDouble(double value);
  CPEntry* FindClass(uint32_t nameIndex);
  CPEntry* FindString(uint32_t stringIndex);
  CPEntry* FindFieldref(uint16_t classIndex, uint16_t nameAndTypeIndex);
  CPEntry* FindMethodref(uint16_t classIndex, uint16_t nameAndTypeIndex);
  CPEntry* FindInterfaceMethodref(uint16_t classIndex, uint16_t nameAndTypeIndex);
  CPEntry* FindNameAndType(uint16_t nameIndex, uint16_t descriptorIndex);

  // Find-or-add: the entry that holds the constant, appended, built and
  // indexed when the pool has none. Null when memory ran out (or, for
  // AddUtf8, the text is 65536 bytes or longer); the pool and the index are
  // then exactly as before the call.
  CPEntry* AddUtf8(const char* text);
  CPEntry* AddInteger(int32_t value);
  CPEntry* AddFloat(float value);
  CPEntry* AddLong(int64_t value);
  CPEntry* AddDouble(double value);
  CPEntry* AddClass(uint16_t nameIndex);
  CPEntry* AddString(uint16_t stringIndex);
  CPEntry* AddFieldref(uint16_t classIndex, uint16_t nameAndTypeIndex);
  CPEntry* AddMethodref(uint16_t classIndex, uint16_t nameAndTypeIndex);
  CPEntry* AddInterfaceMethodref(uint16_t classIndex, uint16_t nameAndTypeIndex);
  CPEntry* AddNameAndType(uint16_t nameIndex, uint16_t descriptorIndex);

  // Creation of the class's pieces. Each appends its result to its list and
  // returns it. Null has two causes, which a caller tells apart by the
  // list's _count before the call:
  //  - the list already holds kMaxU2Count (65535) items, all its u2 count
  //    can describe: the item is refused and the list is unchanged;
  //  - otherwise no memory was had: the list grows by one empty slot (or,
  //    when even its slot block could not grow, stays as it was).
  InterfaceEntry* NewInterface();
  FieldInfo* NewField();
  MethodInfo* NewMethod();
  CF::Attribute* NewAttribute(AttrKind kind);

  // The entry in slot `index` when it exists and has `tag` (for tag 1: and
  // holds a text); otherwise null.
  // Inline: every attribute's kind is looked up through it.
  CPEntry* EntryAt(uint32_t index, uint32_t tag) const {
    if (index == 0 || index >= static_cast<uint32_t>(constant_pool._count)) return nullptr;
    CPEntry* entry = static_cast<CPEntry*>(constant_pool._items[index]);
    if (!entry || entry->tag != tag || !entry->data) return nullptr;
    return tag != kConstantUtf8 || entry->HoldsText() ? entry : nullptr;
  }
  // AddUtf8 of an attribute kind's name, as every known attribute's
  // constructor needs it, with exactly AddUtf8's answer. Remembers that
  // answer until the Utf8 table or any entry's block changes, so reading many
  // attributes costs one look-up per kind: a hostile pool can make the chain
  // of a name as long as the pool.
  // The remembered answer is checked inline: every attribute object made
  // while a class is read asks for it.
  CPEntry* AddAttributeName(AttrKind kind, const char* name) {
    if (kind >= 0 && kind < kAttrKindCount) {
      const NameMemo& memo = _attributeNames[kind];
      // Any rebuilt block forgets the memo: an entry standing before the
      // answer on its chain may now hold the same text, and a look-up would
      // meet it first.
      if (memo.entry && memo.edits == _entryEdits && memo.count == _index[0]._count &&
          memo.buckets == _index[0]._nbuckets)
        return memo.entry;
    }
    return LookUpAttributeName(kind, name);
  }

  uint32_t magic;
  uint16_t major_version;
  uint16_t minor_version;
  uint16_t access_flags;
  uint16_t this_class;
  uint16_t super_class;
  DArray constant_pool;
  DArray methods;
  DArray fields;
  DArray interfaces;
  DArray attributes;
  // The index, one table per tag in the order 1, 3, 4, ..., 12.
  enum { kIndexTables = 11 };
  HashTable _index[kIndexTables];
  AllocFn _indexAlloc;
  FreeFn _indexFree;

  // A constant-pool index is a u2 and the count written is the slot count,
  // so a pool holds at most 65535 slots; the find-or-adds refuse to grow it
  // further.
  enum { kMaxPoolSlots = kMaxU2Count };

 private:
  HashTable* TableFor(uint32_t tag);
  // IndexEntry for an entry whose layout is its tag's, as Read and the
  // builders of the find-or-adds make it.
  bool FileEntry(CPEntry* entry);
  CPEntry* AppendEntry();
  void TruncatePool(int32_t count);
  template <typename Key, typename Build>
  CPEntry* FindOrAdd(uint32_t tag, const Key& key, Build build);
  // AddAttributeName without a valid memo: AddUtf8, remembered.
  CPEntry* LookUpAttributeName(AttrKind kind, const char* name);
  void ReadPool(detail::ByteCursor& cursor, uint16_t count);
  void ReadMembers(detail::ByteCursor& cursor);
  // Valid while no entry's block has changed since (a builder may turn any
  // entry on the name's chain into the name's text) and the Utf8 table holds
  // as many items in as many buckets: only then does a look-up of the same
  // text return the same entry.
  struct NameMemo {
    CPEntry* entry;
    uint32_t count;
    uint32_t buckets;
    uint32_t edits;
  };
  NameMemo _attributeNames[kAttrKindCount];
  // Counts every block an entry gains or gives up (CPEntry::Allocate and
  // Release): an entry released after indexing stays on its chain and may be
  // built into the remembered text later.
  uint32_t _entryEdits;

  // Inside a region. Built: the index is filed as entries come (always so
  // outside a region); Deferred: Parse is reading the pool and files
  // nothing; Waiting: the pool is as Parse read it and the index is not
  // built yet.
  enum IndexState : uint8_t { kIndexBuilt, kIndexDeferred, kIndexWaiting };
  bool EnsureIndex() { return _indexState != kIndexWaiting || BuildIndex(); }
  // Parse, while the index waits, keeps the entry of each attribute kind's
  // name (and whether the pool holds that name more than once), so that the
  // attribute objects it makes find their names without the index.
  void NoteKnownName(CPEntry* entry);
  struct KnownName {
    CPEntry* entry;  // the first entry whose text is the kind's name
    uint32_t count;  // how many entries hold it, up to 2
  };
  // The region whose run this class owns, when this thread serves from it;
  // null otherwise (and a note that blocks may now come from elsewhere).
  Region* RunRegionHere();
  // The end of the class's run: its blocks dropped at once, or released one
  // by one when something else may share the run. `dying`: the destructor's
  // end, which leaves the lists without slot blocks.
  void EndRun(bool dying);
  // Clear without a run: everything released one by one.
  void ClearModel();
  KnownName _knownNames[kAttrKindCount];
  Region* _home;  // the region Parse ran in with the null pair everywhere
  uint8_t _indexState;
  bool _ownsRun;  // _home's run is this class's
  bool _spilled;  // blocks may have come from elsewhere since the run began

  friend class CPEntry;
  friend class detail::ClassScope;
};

}  // namespace zobr
