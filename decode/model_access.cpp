// SPDX-License-Identifier: Apache-2.0
#include "model_access.h"

#include <cstring>

namespace zobr {

// A Class entry holds only the index of its name, so this takes two lookups. The result is null
// when the index has no Class entry.
const char* ClassNameAt(const ClassFile& cf, uint32_t index) {
  const CPEntry* entry = cf.EntryAt(index, kConstantClass);
  return entry ? Utf8At(cf, entry->U2At(0)) : nullptr;
}

// Kinds strictly between the two bounds take their name from the kind alone, without consulting
// nameIndex. The others read it from the owner's pool, which may give null.
const char* AttributeName(const CF::Attribute& attribute) {
  if (attribute.kind > kAttrInvalid && attribute.kind < kAttrUserDefined)
    return AttrKindName(attribute.kind);
  return Utf8At(*attribute.owner, attribute.nameIndex);
}

namespace {

// Returns the first match in list order, or null. An attribute without a readable name is passed
// over, because strcmp must not be given a null pointer.
CF::Attribute* FindByName(const DArray& list, const char* name) {
  for (CF::Attribute* attribute : ItemRange<CF::Attribute>(list)) {
    const char* text = AttributeName(*attribute);
    if (text && std::strcmp(text, name) == 0) return attribute;
  }
  return nullptr;
}

}  // namespace

CF::Attribute* FindAttribute(const ClassFile& cf, const char* name) {
  return FindByName(cf.attributes, name);
}
CF::Attribute* FindAttribute(const MemberInfo& member, const char* name) {
  return FindByName(member.attributes, name);
}
CF::Attribute* FindAttribute(const CF::Code& code, const char* name) {
  return FindByName(code.attributes, name);
}

// Compares ids instead of text. With duplicates the first one wins, as in the searches by name.
CF::Attribute* FindAttribute(const DArray& list, AttributeId id) {
  for (CF::Attribute* attribute : ItemRange<CF::Attribute>(list))
    if (AttributeIdOf(*attribute) == id) return attribute;
  return nullptr;
}

}  // namespace zobr
