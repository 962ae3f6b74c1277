// SPDX-License-Identifier: Apache-2.0
#include "attribute_names.h"

#include <cstring>

#include "classfile.h"

namespace zobr {

namespace {

// The rows' names, measured once: a look-up compares lengths before bytes,
// and names of one length are few.
struct Measured {
  // Indexed like kAttributeRows and without the closing NUL.
  uint32_t lengths[kAttributeRowCount];
  constexpr Measured() : lengths() {
    for (uint32_t i = 0; i < kAttributeRowCount; ++i) {
      uint32_t n = 0;
      while (kAttributeRows[i].name[n]) ++n;
      lengths[i] = n;
    }
  }
};
constexpr Measured kMeasured;

}  // namespace

AttributeId AttributeIdOf(const char* name, uint32_t length) {
  // Returns before name[0] is looked at, so an empty name may have no bytes behind it.
  if (length == 0) return AttributeId::kUnknown;
  // Row 0 is left out of the search, so its name can never match.
  for (uint32_t i = 1; i < kAttributeRowCount; ++i)
    if (kMeasured.lengths[i] == length && kAttributeRows[i].name[0] == name[0] &&
        std::memcmp(kAttributeRows[i].name, name, length) == 0)
      return kAttributeRows[i].id;
  return AttributeId::kUnknown;
}

AttributeId AttributeIdOf(const char* name) {
  return AttributeIdOf(name, static_cast<uint32_t>(std::strlen(name)));
}

// An index that does not lead to a Utf8 entry gives kUnknown, the same answer as an unlisted name.
AttributeId AttributeIdAt(const ClassFile& cf, uint16_t nameIndex) {
  const CPEntry* entry = cf.EntryAt(nameIndex, kConstantUtf8);
  return entry ? AttributeIdOf(entry->Text(), entry->valueLength) : AttributeId::kUnknown;
}

AttributeId AttributeIdOf(const CF::Attribute& attribute) {
  // Kinds strictly between the two bounds are cast directly, so their numbers must agree with
  // AttributeId; others are looked up by name in the owner's pool.
  if (attribute.kind > kAttrInvalid && attribute.kind < kAttrUserDefined)
    return static_cast<AttributeId>(attribute.kind);
  return AttributeIdAt(*attribute.owner, attribute.nameIndex);
}

}  // namespace zobr
