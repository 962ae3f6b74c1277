// SPDX-License-Identifier: Apache-2.0
#include "writer.h"

#include <cstring>

#include "attributes.h"
#include "bytes.h"
#include "class_scope.h"
#include "classfile.h"
#include "members.h"
#include "region.h"

namespace zobr {

namespace {

constexpr uint32_t kMaxCount = kMaxU2Count;  // compared with unsigned sums

bool IsWide(const CPEntry* entry) { return TakesTwoSlots(entry->tag); }

bool IsEmpty(const CPEntry* entry) { return !entry || !entry->data; }

CPEntry* Slot(const ClassFile& cf, int32_t i) {
  return static_cast<CPEntry*>(cf.constant_pool._items[i]);
}

// In the file an 8-byte constant takes two indices and its second one has no
// bytes, so the model's empty slot behind it is written as nothing. Slot 0 is
// never written. Any other empty slot, or an 8-byte constant without its
// empty slot behind it, would move every later entry to another index.
int SizePool(const ClassFile& cf, uint64_t* total) {
  const int32_t count = cf.constant_pool._count;
  if (static_cast<uint32_t>(count) > kMaxCount) return kWriteTooMany;
  *total = 0;
  if (count > 0 && !IsEmpty(Slot(cf, 0))) return kWriteBadPool;
  for (int32_t i = 1; i < count; ++i) {
    const CPEntry* entry = Slot(cf, i);
    if (IsEmpty(entry)) {
      const CPEntry* before = Slot(cf, i - 1);
      if (IsEmpty(before) || !IsWide(before)) return kWriteBadPool;
      continue;
    }
    if (IsWide(entry) && (i + 1 >= count || !IsEmpty(Slot(cf, i + 1)))) return kWriteBadPool;
    *total += entry->dataLength;
  }
  return kWriteOk;
}

// Builds every item of a member list and adds up the built sizes.
int SizeMembers(DArray& list, uint64_t* total, uint32_t* count) {
  *total = 0;
  *count = 0;
  for (int32_t i = 0; i < list._count; ++i) {
    MemberInfo* member = static_cast<MemberInfo*>(list._items[i]);
    if (!member) continue;
    member->Build();
    if (!member->built) return kWriteBuildFailed;
    *total += member->builtLength;
    ++*count;
  }
  return *count > kMaxCount ? kWriteTooMany : kWriteOk;
}

int SizeClassAttributes(DArray& list, uint64_t* total, uint32_t* count) {
  *total = 0;
  *count = 0;
  for (int32_t i = 0; i < list._count; ++i) {
    CF::Attribute* attribute = static_cast<CF::Attribute*>(list._items[i]);
    if (!attribute) continue;
    *total += attribute->Size();
    if (!attribute->built) return kWriteBuildFailed;
    ++*count;
  }
  return *count > kMaxCount ? kWriteTooMany : kWriteOk;
}

uint8_t* WriteMembers(const DArray& list, uint32_t count, uint8_t* out) {
  out = detail::PutU2(out, count);
  for (int32_t i = 0; i < list._count; ++i) {
    const MemberInfo* member = static_cast<const MemberInfo*>(list._items[i]);
    if (!member) continue;
    std::memcpy(out, member->built, member->builtLength);
    out += member->builtLength;
  }
  return out;
}

}  // namespace

int WriteClassFile(ClassFile& cf, uint8_t** bytes, uint32_t* size) {
  *bytes = nullptr;
  *size = 0;
  // The pieces' built bytes are the class's own; the whole file's block is
  // the caller's, which may outlive the class.
  detail::ClassScope scope(cf);

  uint64_t poolSize;
  if (const int status = SizePool(cf, &poolSize)) return status;

  uint32_t interfaceCount = 0;
  for (int32_t i = 0; i < cf.interfaces._count; ++i) {
    InterfaceEntry* entry = static_cast<InterfaceEntry*>(cf.interfaces._items[i]);
    if (!entry) continue;
    entry->Build();
    ++interfaceCount;
  }
  if (interfaceCount > kMaxCount) return kWriteTooMany;

  uint64_t fieldSize, methodSize, attributeSize;
  uint32_t fieldCount, methodCount, attributeCount;
  if (const int status = SizeMembers(cf.fields, &fieldSize, &fieldCount)) return status;
  if (const int status = SizeMembers(cf.methods, &methodSize, &methodCount)) return status;
  if (const int status = SizeClassAttributes(cf.attributes, &attributeSize, &attributeCount))
    return status;

  // magic, versions, the pool's count, the three u2 behind it and the four
  // section counts.
  const uint64_t total =
      10 + poolSize + 6 + 8 + 2 * uint64_t{interfaceCount} + fieldSize + methodSize + attributeSize;
  if (total > UINT32_MAX) return kWriteTooLarge;
  uint8_t* block;
  {
    Region::Serving caller(Region::Current(), nullptr);
    block = static_cast<uint8_t*>(cf.Allocate(static_cast<uint32_t>(total)));
  }
  if (!block) return kWriteNoMemory;

  uint8_t* out = detail::PutU4(block, cf.magic);
  out = detail::PutU2(detail::PutU2(out, cf.minor_version), cf.major_version);
  out = detail::PutU2(out, static_cast<uint32_t>(cf.constant_pool._count));
  for (int32_t i = 1; i < cf.constant_pool._count; ++i) {
    const CPEntry* entry = Slot(cf, i);
    if (IsEmpty(entry)) continue;
    std::memcpy(out, entry->data, entry->dataLength);
    out += entry->dataLength;
  }
  out = detail::PutU2(detail::PutU2(out, cf.access_flags), cf.this_class);
  out = detail::PutU2(out, cf.super_class);
  out = detail::PutU2(out, interfaceCount);
  for (int32_t i = 0; i < cf.interfaces._count; ++i) {
    const InterfaceEntry* entry = static_cast<const InterfaceEntry*>(cf.interfaces._items[i]);
    if (!entry) continue;
    std::memcpy(out, entry->built, entry->builtLength);
    out += entry->builtLength;
  }
  out = WriteMembers(cf.fields, fieldCount, out);
  out = WriteMembers(cf.methods, methodCount, out);
  out = detail::PutU2(out, attributeCount);
  CF::WriteAttributes(cf.attributes, out);

  *bytes = block;
  *size = static_cast<uint32_t>(total);
  return kWriteOk;
}

const char* WriteStatusText(int status) {
  switch (status) {
    case kWriteOk: return "written";
    case kWriteNoMemory: return "no memory for the file's bytes";
    case kWriteTooMany: return "a count does not fit its u2";
    case kWriteBuildFailed: return "a field, method or attribute did not build";
    case kWriteTooLarge: return "the file would pass 4 GiB";
    case kWriteBadPool: return "an empty constant-pool slot where an entry belongs";
    default: return "unknown write status";
  }
}

}  // namespace zobr
