// SPDX-License-Identifier: Apache-2.0
#include "cpindex.h"

#include <cstring>

#include "attributes.h"
#include "class_scope.h"
#include "classfile.h"
#include "lifetime.h"

namespace zobr {

namespace {

uint32_t KeyWord(const void* key) {
  uint32_t v;
  std::memcpy(&v, key, sizeof v);
  return v;
}

uint64_t KeyLong(const void* key) {
  uint64_t v;
  std::memcpy(&v, key, sizeof v);
  return v;
}

const CPEntry* AsEntry(const void* item) { return static_cast<const CPEntry*>(item); }

bool IsPairTag(uint32_t tag) { return tag >= kConstantFieldref && tag <= kConstantNameAndType; }

// The entry's native value as the 32-bit word its table keys it by.
uint32_t EntryWord(const CPEntry* entry) {
  if (IsPairTag(entry->tag)) return entry->U2At(0) + 65536u * entry->U2At(2);
  return entry->U4();
}

uint32_t PairKey(uint16_t first, uint16_t second) { return first + 65536u * second; }

// An entry stays on the chain of the value it was indexed under, though a
// builder may since have given it another tag's block or, failing, none.
// Only a native number of the table's width is read as one.
bool HoldsNumber(const CPEntry* entry, uint32_t width) {
  return !entry->HoldsText() && entry->valueLength == width;
}

template <typename T>
uint64_t Bits64(T v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

}  // namespace

uint32_t HashWord(const void* key) { return KeyWord(key); }

uint32_t Hash64(const void* key) {
  const uint64_t v = KeyLong(key);
  return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32);
}

uint32_t HashIndexPair(const void* key) {
  const uint32_t w = KeyWord(key);
  return w ^ (w >> 16);
}

int32_t EqualUtf8(const void* entry, const void* key) {
  if (!AsEntry(entry)->HoldsText()) return 1;
  return std::strcmp(AsEntry(entry)->Text(), static_cast<const char*>(key));
}

int32_t EqualWord(const void* entry, const void* key) {
  if (!HoldsNumber(AsEntry(entry), 4)) return 1;
  return static_cast<int32_t>(EntryWord(AsEntry(entry)) - KeyWord(key));
}

int32_t EqualIndex(const void* entry, const void* key) {
  if (!HoldsNumber(AsEntry(entry), 2)) return 1;
  return static_cast<int32_t>(uint32_t{AsEntry(entry)->U2At(0)} - KeyWord(key));
}

int32_t Compare64(const void* entry, const void* key) {
  if (!HoldsNumber(AsEntry(entry), 8)) return 1;
  const int64_t a = static_cast<int64_t>(AsEntry(entry)->U8());
  const int64_t b = static_cast<int64_t>(KeyLong(key));
  return a < b ? -1 : (a > b ? 1 : 0);
}

HashTable* ClassFile::TableFor(uint32_t tag) {
  if (tag == kConstantUtf8) return &_index[0];
  if (tag >= kConstantInteger && tag <= kConstantNameAndType) return &_index[tag - 2];
  return nullptr;
}

bool ClassFile::IndexEntry(CPEntry* entry) {
  if (!EnsureIndex()) return false;
  // SetIndex and SetIndexPair write any tag in their own layout: an entry
  // whose native value is not of its tag's form holds no key, and is filed
  // nowhere rather than read past its block.
  const bool keyed = entry->tag == kConstantUtf8
                         ? entry->HoldsText()
                         : entry->data && entry->valueLength == LayoutOfTag(entry->tag).native;
  return !keyed || FileEntry(entry);
}

bool ClassFile::FileEntry(CPEntry* entry) {
  if (_indexState == kIndexDeferred) return true;  // Parse, in a region: filed later
  HashTable* table = TableFor(entry->tag);
  if (!table) return true;
  // Keys are built in the table's own form: the entry's 16-bit indices are
  // widened, never read as wider words out of the block.
  // The hash is computed here, without the call through the table's
  // function, whenever the table still has the function of its tag.
  uint32_t word;
  uint64_t wide;
  const void* key = &word;
  uint32_t hash;
  HashFn expected;
  switch (entry->tag) {
    case kConstantUtf8: key = entry->Text(); return table->Insert(key, entry);
    case kConstantLong:
    case kConstantDouble:
      wide = entry->U8();
      key = &wide;
      hash = static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
      expected = Hash64;
      break;
    case kConstantClass:
    case kConstantString:
      word = entry->U2At(0);
      hash = word;
      expected = HashWord;
      break;
    case kConstantInteger:
    case kConstantFloat:
      word = EntryWord(entry);
      hash = word;
      expected = HashWord;
      break;
    default:
      word = EntryWord(entry);
      hash = word ^ (word >> 16);
      expected = HashIndexPair;
      break;
  }
  if (table->_hash != expected) return table->Insert(key, entry);
  return table->InsertHashed(key, entry, hash);
}

void ClassFile::TruncatePool(int32_t count) {
  while (constant_pool._count > count) {
    const int32_t last = constant_pool._count - 1;
    CPEntry* entry = static_cast<CPEntry*>(constant_pool._items[last]);
    if (entry) {
      entry->Release();
      detail::Destroy(*this, entry);
    }
    constant_pool._items[last] = nullptr;
    --constant_pool._count;
  }
}

// Every find-or-add goes Find, NewEntry, builder, IndexEntry. A failure at
// any step takes back what the earlier steps appended, so the pool and the
// index never disagree.
template <typename Key, typename Build>
CPEntry* ClassFile::FindOrAdd(uint32_t tag, const Key& key, Build build) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);
  HashTable* table = TableFor(tag);
  if (CPEntry* found = static_cast<CPEntry*>(table->Find(&key))) return found;
  const int32_t before = constant_pool._count;
  const int32_t slots = LayoutOfTag(tag).slots;
  if (before + slots + (before == 0 ? 1 : 0) > kMaxPoolSlots) return nullptr;
  CPEntry* entry = NewEntry();
  if (entry && build(entry) && FileEntry(entry)) return entry;
  TruncatePool(before);
  return nullptr;
}

CPEntry* ClassFile::FindUtf8(const char* text) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  return static_cast<CPEntry*>(_index[0].Find(text));
}

CPEntry* ClassFile::FindInteger(int32_t v) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  const uint32_t key = static_cast<uint32_t>(v);
  return static_cast<CPEntry*>(TableFor(kConstantInteger)->Find(&key));
}

CPEntry* ClassFile::FindFloat(float v) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  uint32_t key;
  std::memcpy(&key, &v, sizeof key);
  return static_cast<CPEntry*>(TableFor(kConstantFloat)->Find(&key));
}

CPEntry* ClassFile::FindLong(int64_t v) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  const uint64_t key = static_cast<uint64_t>(v);
  return static_cast<CPEntry*>(TableFor(kConstantLong)->Find(&key));
}

CPEntry* ClassFile::FindDouble(double v) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  const uint64_t key = Bits64(v);
  return static_cast<CPEntry*>(TableFor(kConstantDouble)->Find(&key));
}

CPEntry* ClassFile::FindClass(uint32_t nameIndex) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  return static_cast<CPEntry*>(TableFor(kConstantClass)->Find(&nameIndex));
}

CPEntry* ClassFile::FindString(uint32_t stringIndex) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  return static_cast<CPEntry*>(TableFor(kConstantString)->Find(&stringIndex));
}

CPEntry* ClassFile::FindFieldref(uint16_t a, uint16_t b) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  const uint32_t key = PairKey(a, b);
  return static_cast<CPEntry*>(TableFor(kConstantFieldref)->Find(&key));
}

CPEntry* ClassFile::FindMethodref(uint16_t a, uint16_t b) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  const uint32_t key = PairKey(a, b);
  return static_cast<CPEntry*>(TableFor(kConstantMethodref)->Find(&key));
}

CPEntry* ClassFile::FindInterfaceMethodref(uint16_t a, uint16_t b) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  const uint32_t key = PairKey(a, b);
  return static_cast<CPEntry*>(TableFor(kConstantInterfaceMethodref)->Find(&key));
}

CPEntry* ClassFile::FindNameAndType(uint16_t a, uint16_t b) {
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);  // a first look-up makes the bucket array
  const uint32_t key = PairKey(a, b);
  return static_cast<CPEntry*>(TableFor(kConstantNameAndType)->Find(&key));
}

CPEntry* ClassFile::AddUtf8(const char* text) {
  // Refused before anything is appended: a u2 length cannot describe it.
  if (std::strlen(text) > static_cast<size_t>(kMaxU2Count)) return nullptr;
  if (!EnsureIndex()) return nullptr;
  detail::ClassScope scope(*this);
  if (CPEntry* found = FindUtf8(text)) return found;
  const int32_t before = constant_pool._count;
  if (before + (before == 0 ? 2 : 1) > kMaxPoolSlots) return nullptr;
  CPEntry* entry = NewEntry();
  if (entry && entry->SetUtf8(text) && FileEntry(entry)) return entry;
  TruncatePool(before);
  return nullptr;
}

CPEntry* ClassFile::AddInteger(int32_t v) {
  return FindOrAdd(kConstantInteger, static_cast<uint32_t>(v),
                   [v](CPEntry* e) { return e->SetInteger(v); });
}

CPEntry* ClassFile::AddFloat(float v) {
  uint32_t key;
  std::memcpy(&key, &v, sizeof key);
  return FindOrAdd(kConstantFloat, key, [v](CPEntry* e) { return e->SetFloat(v); });
}

CPEntry* ClassFile::AddLong(int64_t v) {
  return FindOrAdd(kConstantLong, static_cast<uint64_t>(v),
                   [v](CPEntry* e) { return e->SetLong(v) != nullptr; });
}

CPEntry* ClassFile::AddDouble(double v) {
  return FindOrAdd(kConstantDouble, Bits64(v),
                   [v](CPEntry* e) { return e->SetDouble(v) != nullptr; });
}

CPEntry* ClassFile::AddClass(uint16_t nameIndex) {
  return FindOrAdd(kConstantClass, uint32_t{nameIndex},
                   [nameIndex](CPEntry* e) { return e->SetIndex(kConstantClass, nameIndex); });
}

CPEntry* ClassFile::AddString(uint16_t stringIndex) {
  return FindOrAdd(kConstantString, uint32_t{stringIndex},
                   [stringIndex](CPEntry* e) { return e->SetIndex(kConstantString, stringIndex); });
}

#define ZOBR_ADD_PAIR(Name, Tag)                                                 \
  CPEntry* ClassFile::Add##Name(uint16_t a, uint16_t b) {                        \
    return FindOrAdd(Tag, PairKey(a, b),                                         \
                     [a, b](CPEntry* e) { return e->SetIndexPair(Tag, a, b); }); \
  }
ZOBR_ADD_PAIR(Fieldref, kConstantFieldref)
ZOBR_ADD_PAIR(Methodref, kConstantMethodref)
ZOBR_ADD_PAIR(InterfaceMethodref, kConstantInterfaceMethodref)
ZOBR_ADD_PAIR(NameAndType, kConstantNameAndType)
#undef ZOBR_ADD_PAIR

CPEntry* ClassFile::LookUpAttributeName(AttrKind kind, const char* name) {
  if (kind < 0 || kind >= static_cast<AttrKind>(sizeof _attributeNames / sizeof *_attributeNames))
    return AddUtf8(name);
  // While the index waits, the pool is as Parse read it: a name it holds
  // once is the entry any look-up finds. Otherwise the index is built.
  if (_indexState != kIndexBuilt) {
    const KnownName& known = _knownNames[kind];
    if (known.count == 1 &&
        (name == AttrKindName(kind) || std::strcmp(known.entry->Text(), name) == 0))
      return known.entry;
  }
  CPEntry* entry = AddUtf8(name);
  const HashTable& utf8 = _index[0];
  _attributeNames[kind] = NameMemo{entry, utf8._count, utf8._nbuckets, _entryEdits};
  return entry;
}

void ClassFile::NoteKnownName(CPEntry* entry) {
  const AttrKind kind = AttrKindOf(entry->Text());
  if (kind == kAttrUserDefined || kind < 0 || kind >= kAttrKindCount) return;
  KnownName& known = _knownNames[kind];
  if (known.count == 0) known.entry = entry;
  if (known.count < 2) ++known.count;
}

bool ClassFile::BuildIndex() {
  if (_indexState != kIndexWaiting) return true;
  _indexState = kIndexBuilt;
  // In the region Parse ran in, as the class's own blocks there; and in
  // slot order, each entry into the table of its tag, exactly as Parse
  // files them.
  Region::MakeCurrent home(_home);
  detail::ClassScope scope(*this);
  HashTable& texts = _index[0];
  for (int32_t i = 1; i < constant_pool._count; ++i) {
    CPEntry* entry = static_cast<CPEntry*>(constant_pool._items[i]);
    if (!entry || !entry->data) continue;
    // A text with the hash Parse would have made while copying it.
    const bool filed =
        entry->tag == kConstantUtf8 && texts._hash == HashTable::StringHash
            ? texts.InsertHashed(entry->value, entry,
                                 HashTable::TextHash(entry->value, entry->valueLength))
            : FileEntry(entry);
    if (filed) continue;
    for (HashTable& table : _index) table.Clear(nullptr);
    _indexState = kIndexWaiting;
    return false;
  }
  return true;
}

}  // namespace zobr
