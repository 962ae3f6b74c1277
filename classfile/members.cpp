// SPDX-License-Identifier: Apache-2.0
#include "members.h"

#include <cstring>

#include "bytes.h"
#include "lifetime.h"

namespace zobr {

void InterfaceEntry::Read(detail::ByteCursor& cursor) { interfaceIndex = cursor.ReadU2(); }

void InterfaceEntry::Build() {
  detail::PutU2(stored, interfaceIndex);
  built = stored;
  builtLength = 2;
}

MemberInfo::MemberInfo(ClassFile* ownerFile)
    : owner(ownerFile),
      access_flags(0),
      name_index(0),
      descriptor_index(0),
      attributes(8),
      built(nullptr),
      builtLength(0) {}

MemberInfo::~MemberInfo() {
  owner->Release(built);
  built = nullptr;
  CF::DestroyAttributes(owner, attributes);
}

void MemberInfo::Read(detail::ByteCursor& cursor) {
  access_flags = cursor.ReadU2();
  name_index = cursor.ReadU2();
  descriptor_index = cursor.ReadU2();
  const uint16_t count = cursor.ReadU2();
  // Each attribute takes at least its 6-byte header. Unlike the class-level
  // lists, this one is not reserved from the count: 8 slots, then doubling.
  if (!cursor.Need(uint32_t{count} * 6)) return;
  for (uint32_t i = 0; i < count && cursor.Ok(); ++i)
    CF::ReadAttributeInto(cursor, owner, attributes);
}

bool MemberInfo::Set(uint16_t flags, const char* name, const char* descriptor) {
  // The descriptor is interned first, so a new descriptor gets the lower
  // index when both texts are new.
  const CPEntry* descriptorEntry = owner->AddUtf8(descriptor);
  if (!descriptorEntry) return false;
  const CPEntry* nameEntry = owner->AddUtf8(name);
  if (!nameEntry) return false;
  descriptor_index = static_cast<uint16_t>(descriptorEntry->index);
  name_index = static_cast<uint16_t>(nameEntry->index);
  access_flags = flags;
  return true;
}

CF::Attribute* MemberInfo::NewAttribute(AttrKind kind) {
  return detail::AppendCapped(*owner, attributes, CF::Attribute::Create(kind, owner));
}

void MemberInfo::Build() {
  owner->Release(built);
  built = nullptr;
  builtLength = 0;
  uint64_t size;
  uint32_t count;
  if (!CF::SizeAttributes(attributes, &size, &count) || size + 8 > UINT32_MAX) return;
  uint8_t* block = static_cast<uint8_t*>(owner->Allocate(static_cast<uint32_t>(size + 8)));
  if (!block) return;
  built = block;
  builtLength = static_cast<uint32_t>(size + 8);
  uint8_t* out = detail::PutU2(detail::PutU2(block, access_flags), name_index);
  out = detail::PutU2(detail::PutU2(out, descriptor_index), count);
  CF::WriteAttributes(attributes, out);
}

}  // namespace zobr
