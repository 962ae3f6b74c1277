// SPDX-License-Identifier: Apache-2.0
#include <cstring>

#include "bytes.h"
#include "classfile.h"
#include "known_names.h"

namespace zobr {

namespace {

uint16_t GetU2(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }

uint32_t GetU4(const uint8_t* in) { return (uint32_t{GetU2(in)} << 16) | GetU2(in + 2); }

// Native values stand unaligned in the block: always copy, never cast.
template <typename T>
void PutNative(uint8_t* out, T v) {
  std::memcpy(out, &v, sizeof v);
}

}  // namespace

void CPEntry::Release() {
  if (!data) return;
  // The index waiting to be built is built first, with this entry in it,
  // as it would have been. Should that fail for want of memory, the entry
  // is released all the same and the index, built later, leaves it out:
  // an empty entry matches nothing.
  owner->EnsureIndex();
  ++owner->_entryEdits;
  owner->Release(data);
  tag = 0;
  data = nullptr;
  value = nullptr;
  dataLength = 0;
  valueLength = 0;
}

inline bool CPEntry::Allocate(uint32_t tagValue, uint32_t storedLength, uint32_t nativeLength,
                              bool text) {
  // A change of a parsed entry builds the index waiting for it first: it
  // files the entry under the value it was read with.
  if (owner->_indexState == ClassFile::kIndexWaiting && !owner->BuildIndex()) return false;
  if (data) Release();
  // The layout is the builder's, never the tag's: a text is its own native
  // value, so its block holds one zero byte behind the stored form instead of
  // a copy; every other form keeps its native value behind the stored one.
  const uint32_t extra = text ? 1 : nativeLength;
  uint8_t* block = static_cast<uint8_t*>(owner->Allocate(storedLength + extra));
  if (!block) return false;
  ++owner->_entryEdits;
  tag = tagValue;
  data = block;
  dataLength = storedLength;
  valueLength = nativeLength;
  value = text ? block + 3 : block + storedLength;
  data[0] = static_cast<uint8_t>(tagValue);
  return true;
}

void CPEntry::Read(detail::ByteCursor& cursor) {
  if (data) Release();
  if (!cursor.Need(1)) return;
  const uint32_t storedTag = cursor.PeekU1();
  // Texts, most of the pool, take a road of their own: their layout has a
  // length in it, and their index hash is made while they are copied.
  if (storedTag == kConstantUtf8) return ReadText(cursor);
  const TagLayout& layout = LayoutOfTag(storedTag);
  // An unknown tag: the entry stays empty and the cursor stays on the byte,
  // so the following slots are read at the same place.
  if (layout.stored == 0) return;

  const uint8_t* stored = cursor.ReadBytes(layout.stored);
  if (!stored) return;
  if (!Allocate(storedTag, layout.stored, layout.native, false)) return cursor.Fail(kParseNoMemory);
  // Every stored form is 3, 4, 5 or 9 bytes: copies of a known size, made
  // in place instead of by a call per entry. The native values are decoded
  // from the bytes read, not from the copy just written: a load that spans
  // two of the copy's stores (bytes 3 and 4 of a 5-byte form, say) cannot
  // take its bytes from them and waits until both reach the cache.
  switch (layout.stored) {
    case 3: std::memcpy(data, stored, 3); break;
    case 4: std::memcpy(data, stored, 4); break;
    case 5: std::memcpy(data, stored, 5); break;
    case 9: std::memcpy(data, stored, 9); break;
    default: break;
  }
  switch (storedTag) {
    case kConstantInteger:
    case kConstantFloat: PutNative(value, GetU4(stored + 1)); break;
    case kConstantLong:
    case kConstantDouble:
      PutNative(value, (uint64_t{GetU4(stored + 1)} << 32) | GetU4(stored + 5));
      break;
    case kConstantMethodHandle:
      PutNative(value, uint16_t{stored[1]});
      PutNative(value + 2, GetU2(stored + 2));
      break;
    default:
      PutNative(value, GetU2(stored + 1));
      if (layout.native == 4) PutNative(value + 2, GetU2(stored + 3));
      break;
  }
  // A failure from here on leaves the entry empty too: an entry with a block
  // that no table holds would be added again by a find-or-add.
  if ((TakesTwoSlots(storedTag) && !owner->NewEntry()) ||
      (owner->_indexState != ClassFile::kIndexDeferred && !owner->FileEntry(this))) {
    Release();
    cursor.Fail(kParseNoMemory);
  }
}

void CPEntry::ReadText(detail::ByteCursor& cursor) {
  // The length stands behind the tag; a look that finds no length gives
  // 3 bytes, which the read below then finds missing too.
  const uint32_t length = cursor.LookU2(1);
  const uint8_t* stored = cursor.ReadBytes(3 + length);
  if (!stored) return;
  if (!Allocate(kConstantUtf8, 3 + length, length, true)) return cursor.Fail(kParseNoMemory);
  if (owner->_indexState == ClassFile::kIndexDeferred) {
    // Filed later, if ever: a plain copy, and only the names of attribute
    // kinds are noted.
    std::memcpy(data, stored, 3 + length);
    data[3 + length] = 0;
    if (detail::MayBeKnownName(data + 3, length)) owner->NoteKnownName(this);
    return;
  }
  // The text is copied and hashed in one pass; the index takes the hash as
  // it is while its table has the hash function that made it.
  std::memcpy(data, stored, 3);
  const uint32_t hash = HashTable::CopyAndHash(data + 3, stored + 3, length);
  data[3 + length] = 0;
  HashTable& texts = owner->_index[0];
  const bool indexed = texts._hash == HashTable::StringHash ? texts.InsertHashed(value, this, hash)
                                                            : owner->FileEntry(this);
  if (!indexed) {
    Release();
    cursor.Fail(kParseNoMemory);
  }
}

bool CPEntry::SetUtf8(const char* text) {
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kMaxU2Count)) return false;
  const uint32_t L = static_cast<uint32_t>(length);
  if (!Allocate(kConstantUtf8, L + 3, L, true)) return false;
  detail::PutU2(data + 1, L);
  std::memcpy(data + 3, text, L + 1);
  return true;
}

bool CPEntry::SetInteger(int32_t v) {
  if (!Allocate(kConstantInteger, 5, 4, false)) return false;
  detail::PutU4(data + 1, static_cast<uint32_t>(v));
  PutNative(value, v);
  return true;
}

bool CPEntry::SetFloat(float v) {
  if (!Allocate(kConstantFloat, 5, 4, false)) return false;
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  detail::PutU4(data + 1, bits);
  PutNative(value, v);
  return true;
}

namespace {

// Builds an 8-byte constant and appends the unusable slot behind it. When
// that slot cannot be had the entry is left empty.
CPEntry* FinishWide(CPEntry* entry, uint64_t bits) {
  detail::PutU4(entry->data + 1, static_cast<uint32_t>(bits >> 32));
  detail::PutU4(entry->data + 5, static_cast<uint32_t>(bits));
  CPEntry* second = entry->owner->NewEntry();
  if (!second) entry->Release();
  return second;
}

}  // namespace

CPEntry* CPEntry::SetLong(int64_t v) {
  if (!Allocate(kConstantLong, 9, 8, false)) return nullptr;
  PutNative(value, v);
  return FinishWide(this, static_cast<uint64_t>(v));
}

CPEntry* CPEntry::SetDouble(double v) {
  if (!Allocate(kConstantDouble, 9, 8, false)) return nullptr;
  PutNative(value, v);
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return FinishWide(this, bits);
}

bool CPEntry::SetIndex(uint32_t tagValue, uint16_t index16) {
  if (!Allocate(tagValue, 3, 2, false)) return false;
  detail::PutU2(data + 1, index16);
  PutNative(value, index16);
  return true;
}

bool CPEntry::SetIndexPair(uint32_t tagValue, uint16_t first, uint16_t second) {
  if (!Allocate(tagValue, 5, 4, false)) return false;
  detail::PutU2(data + 1, first);
  detail::PutU2(data + 3, second);
  PutNative(value, first);
  PutNative(value + 2, second);
  return true;
}

}  // namespace zobr
