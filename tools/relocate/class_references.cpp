// SPDX-License-Identifier: Apache-2.0
#include "class_references.h"

#include "attribute_names.h"

namespace zobr::cli {

namespace {

// Lists the places in a class that hold a Utf8 index, each with the role its text plays there.
// CollectUses walks the constant pool first, where NotePool records an entry's first or second
// index. It then hands an Outside visitor to VisitReferences, and Visit turns each Utf8 reference
// into a Use with the role RoleOf picks. Both append to the caller's vector, and the uses point at
// live pool entries, so the list must not outlive the ClassFile.
void NotePool(std::vector<Use>* uses, CPEntry* entry, bool second, Role role, const char* where) {
  Use use;
  use.role = role;
  use.holder = second ? Use::Holder::kPoolSecond : Use::Holder::kPoolFirst;
  use.utf8 = entry->U2At(second ? 2 : 0);
  use.entry = entry;
  use.where = where;
  uses->push_back(use);
}

// RoleOf asks this to tell an annotation's string value from other text. A Record attribute counts
// as a whole, so each kText reference reported under its id becomes a string.
bool IsAnnotationAttribute(AttributeId id) {
  switch (id) {
    case AttributeId::kRuntimeVisibleAnnotations:
    case AttributeId::kRuntimeInvisibleAnnotations:
    case AttributeId::kRuntimeVisibleParameterAnnotations:
    case AttributeId::kRuntimeInvisibleParameterAnnotations:
    case AttributeId::kRuntimeVisibleTypeAnnotations:
    case AttributeId::kRuntimeInvisibleTypeAnnotations:
    case AttributeId::kAnnotationDefault:
    case AttributeId::kRecord:  // its components' annotations
      return true;
    default: return false;
  }
}

// What a Utf8 index outside the pool stands for, to the rules.
Role RoleOf(const Reference& reference) {
  switch (reference.role) {
    case RefRole::kFieldDescriptor:
    case RefRole::kMethodDescriptor:
    case RefRole::kReturnDescriptor: return Role::kDescriptor;
    case RefRole::kClassSignature:
    case RefRole::kMethodSignature:
    case RefRole::kFieldSignature: return Role::kSignature;
    // An annotation's string value is a string; a source file, a version
    // or a platform is not.
    case RefRole::kText:
      return IsAnnotationAttribute(reference.site.id) ? Role::kString : Role::kKept;
    // A role without a case of its own is kept, so its text is not renamed.
    default: return Role::kKept;
  }
}

class Outside : public ReferenceVisitor {
 public:
  explicit Outside(std::vector<Use>* uses) : _uses(uses) {}
  void Visit(const Reference& reference) override {
    if (reference.tag != kConstantUtf8) return;
    // The entry stays null here; Repoint goes through the reference instead.
    Use use;
    use.role = RoleOf(reference);
    use.holder = Use::Holder::kOutside;
    use.utf8 = reference.index;
    use.reference = reference;
    use.where = reference.site.attribute                      ? AttributeIdName(reference.site.id)
                : reference.site.holder == RefHolder::kField  ? "field"
                : reference.site.holder == RefHolder::kMethod ? "method"
                                                              : "class";
    _uses->push_back(use);
  }
  void Malformed(const RefSite& site, int, uint32_t) override {
    // Only the first malformed attribute is named; later calls change nothing.
    if (_malformed.empty()) _malformed = site.attribute ? AttributeIdName(site.id) : "attribute";
  }
  const std::string& MalformedName() const { return _malformed; }

 private:
  std::vector<Use>* _uses;
  std::string _malformed;
};

}  // namespace

bool CollectUses(ClassFile& cf, std::vector<Use>* uses, std::string* error) {
  // Index 0 names no constant, and the count is one more than the highest index.
  for (int32_t i = 1; i < cf.constant_pool._count; ++i) {
    auto* entry = static_cast<CPEntry*>(cf.constant_pool._items[i]);
    // Slots can be empty: a long or double takes two, and the second holds no entry.
    if (!entry || !entry->data) continue;
    switch (entry->tag) {
      case kConstantClass: NotePool(uses, entry, false, Role::kClassName, "Class"); break;
      case kConstantString: NotePool(uses, entry, false, Role::kString, "String"); break;
      case kConstantMethodType:
        NotePool(uses, entry, false, Role::kDescriptor, "MethodType");
        break;
      case kConstantModule: NotePool(uses, entry, false, Role::kKept, "Module"); break;
      case kConstantPackage: NotePool(uses, entry, false, Role::kPackage, "Package"); break;
      // One entry gives two uses. The name is recorded although nothing renames it: if a String
      // shares its Utf8, RelocateClass must see that the old text is still needed.
      case kConstantNameAndType:
        NotePool(uses, entry, false, Role::kKept, "NameAndType");
        NotePool(uses, entry, true, Role::kDescriptor, "NameAndType");
        break;
      default: break;
    }
  }
  Outside outside(uses);
  // On failure the error is the bare attribute name, which SortedUses puts into a sentence.
  if (VisitReferences(cf, outside) == 0) return true;
  *error = outside.MalformedName();
  return false;
}

}  // namespace zobr::cli
