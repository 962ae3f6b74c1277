/*
 * Writes a parsed ClassFile back out as class file bytes. It first refuses a pool with a gap that
 * indices could not survive and any count too big for its field. Then it walks the class in file
 * order, writing each count before the pieces it counts. Interfaces and members have their bytes
 * built as they are reached, which is why the class is not const. Everything collects in a local
 * buffer joined to `out` only at the end, so a refusal leaves `out` as it was.
 */
#include "assemble.h"

#include <initializer_list>

#include "attributes.h"
#include "classfile.h"
#include "members.h"

namespace {

// Big-endian, keeping only the low 16 bits: 0x12345 would go out as 23 45, so callers check their
// counts first.
void PutU2(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

// With length 0 the pointer is not touched, so an empty piece may carry a null one.
void PutBytes(std::vector<uint8_t>* out, const uint8_t* bytes, uint32_t length) {
  if (length) out->insert(out->end(), bytes, bytes + length);
}

bool IsWide(const CPEntry* entry) {
  return entry && (entry->tag == kConstantLong || entry->tag == kConstantDouble);
}

// Counts what the writing loops will not skip, so the count written and the pieces behind it
// agree.
int32_t Occupied(const DArray& list) {
  int32_t n = 0;
  for (int32_t i = 0; i < list._count; ++i) n += list._items[i] != nullptr;
  return n;
}

}  // namespace

bool AssembleClass(ClassFile& cf, std::vector<uint8_t>* out, std::string* whyNot) {
  const DArray& pool = cf.constant_pool;
  for (int32_t i = 1; i < pool._count; ++i) {
    const CPEntry* entry = static_cast<const CPEntry*>(pool._items[i]);
    if (entry && entry->tag != 0) continue;
    // A Long in slot 5 lets slot 6 be empty; an empty slot 7 is refused, since slot 6 is not wide
    // itself.
    if (!IsWide(static_cast<const CPEntry*>(pool._items[i - 1]))) {
      *whyNot = "pool";
      return false;
    }
  }
  if (pool._count > 0xFFFF || Occupied(cf.interfaces) > 0xFFFF || Occupied(cf.fields) > 0xFFFF ||
      Occupied(cf.methods) > 0xFFFF || Occupied(cf.attributes) > 0xFFFF) {
    *whyNot = "count";
    return false;
  }

  std::vector<uint8_t> bytes;
  PutU2(&bytes, cf.magic >> 16);
  PutU2(&bytes, cf.magic & 0xFFFF);
  PutU2(&bytes, cf.minor_version);
  PutU2(&bytes, cf.major_version);
  // The count includes the unused slot 0: a pool with entries 1 to 9 writes 10.
  PutU2(&bytes, static_cast<uint32_t>(pool._count));
  for (int32_t i = 1; i < pool._count; ++i) {
    const CPEntry* entry = static_cast<const CPEntry*>(pool._items[i]);
    if (entry && entry->tag != 0) PutBytes(&bytes, entry->data, entry->dataLength);
  }
  PutU2(&bytes, cf.access_flags);
  PutU2(&bytes, cf.this_class);
  PutU2(&bytes, cf.super_class);

  PutU2(&bytes, static_cast<uint32_t>(Occupied(cf.interfaces)));
  for (int32_t i = 0; i < cf.interfaces._count; ++i) {
    InterfaceEntry* entry = static_cast<InterfaceEntry*>(cf.interfaces._items[i]);
    if (!entry) continue;
    entry->Build();
    PutBytes(&bytes, entry->built, entry->builtLength);
  }
  for (const DArray* list : {&cf.fields, &cf.methods}) {
    PutU2(&bytes, static_cast<uint32_t>(Occupied(*list)));
    for (int32_t i = 0; i < list->_count; ++i) {
      MemberInfo* member = static_cast<MemberInfo*>(list->_items[i]);
      if (!member) continue;
      member->Build();
      if (!member->built) {
        *whyNot = "build";
        return false;
      }
      PutBytes(&bytes, member->built, member->builtLength);
    }
  }
  PutU2(&bytes, static_cast<uint32_t>(Occupied(cf.attributes)));
  for (int32_t i = 0; i < cf.attributes._count; ++i) {
    CF::Attribute* attribute = static_cast<CF::Attribute*>(cf.attributes._items[i]);
    if (!attribute) continue;
    const uint32_t size = attribute->Size();
    if (!attribute->built) {
      *whyNot = "build";
      return false;
    }
    PutBytes(&bytes, attribute->built, size);
  }
  out->insert(out->end(), bytes.begin(), bytes.end());
  return true;
}
