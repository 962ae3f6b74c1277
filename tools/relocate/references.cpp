// SPDX-License-Identifier: Apache-2.0
#include "references.h"

#include <cstring>

#include "members.h"

namespace zobr::cli {

namespace {

// Annotations nest through element values; deeper than this is taken for
// a lie rather than walked on the stack.
constexpr int kMaxNesting = 256;

// Reads one attribute kept as bytes, noting the Utf8 indices it holds.
class BytesWalk {
 public:
  BytesWalk(CF::UserDefined* attribute, std::vector<Use>* uses)
      : _attribute(attribute),
        _uses(uses),
        _cursor(attribute->info, attribute->infoLength, &_status) {}

  // Walks the body of an attribute named `name` lying at the cursor (the
  // whole info, or a window of a Record component's attribute).
  bool Body(const char* name, detail::ByteCursor& c) {
    // Each branch steps over the fields that hold no Utf8 index and passes the others to Note in
    // the order they are stored, so every skip must match the format exactly: one wrong width and
    // all later indices are read from the wrong place.
    if (!std::strcmp(name, "Signature")) {
      Note(c, Role::kSignature, "Signature");
    } else if (!std::strcmp(name, "LocalVariableTypeTable")) {
      // An entry is ten bytes: four for the code range, the name and signature indices, and two
      // for the variable's slot. The test of c.Ok() ends the loop early when a count promises more
      // entries than the body holds.
      for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) {
        c.Skip(4);
        Note(c, Role::kKept, "LocalVariableTypeTable");
        Note(c, Role::kSignature, "LocalVariableTypeTable");
        c.Skip(2);
      }
    } else if (!std::strcmp(name, "RuntimeVisibleAnnotations") ||
               !std::strcmp(name, "RuntimeInvisibleAnnotations")) {
      Annotations(c, name, false);
    } else if (!std::strcmp(name, "RuntimeVisibleParameterAnnotations") ||
               !std::strcmp(name, "RuntimeInvisibleParameterAnnotations")) {
      // The count of parameters is one byte, unlike the two-byte count of annotations that
      // Annotations reads for each of them.
      for (uint8_t n = c.ReadU1(); n > 0 && c.Ok(); --n) Annotations(c, name, false);
    } else if (!std::strcmp(name, "RuntimeVisibleTypeAnnotations") ||
               !std::strcmp(name, "RuntimeInvisibleTypeAnnotations")) {
      Annotations(c, name, true);
    } else if (!std::strcmp(name, "AnnotationDefault")) {
      // The body is a single element value with no count before it, so the walk starts below
      // Annotations, at depth 0.
      ElementValue(c, name, 0);
    } else if (!std::strcmp(name, "Record")) {
      for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) {
        Note(c, Role::kKept, "Record");
        Note(c, Role::kDescriptor, "Record");
        for (uint16_t a = c.ReadU2(); a > 0 && c.Ok(); --a) {
          const uint16_t nameIndex = Note(c, Role::kKept, "Record");
          const uint32_t length = c.ReadU4();
          // The component's attribute gets a cursor of its own, bounded by its stated length, so
          // that its walk is kept apart from the attributes that follow it.
          detail::ByteCursor inner = c.Window(length);
          const CPEntry* entry = _attribute->owner->EntryAt(nameIndex, kConstantUtf8);
          // A Record inside a Record component is not entered, which keeps Body from recursing
          // more than one level whatever the input says.
          if (entry && std::strcmp(entry->Text(), "Record")) Body(entry->Text(), inner);
        }
      }
    } else if (!std::strcmp(name, "Module")) {
      c.Skip(4);  // module_name_index (a Module constant), module_flags
      // The module's version. An index of 0 stands for no version and is recorded like any other,
      // so a reader of the uses must expect utf8 to be 0; the same goes for a nameless entry in
      // MethodParameters.
      Note(c, Role::kKept, "Module");
      for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) {
        c.Skip(4);
        Note(c, Role::kKept, "Module");
      }
      for (int table = 0; table < 2; ++table) {  // exports, opens
        for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) {
          c.Skip(4);
          // The targets are Module constants, noted from the pool by CollectUses, so only their
          // bytes are stepped over. A count of 3 skips 6 bytes.
          c.Skip(2 * uint32_t{c.ReadU2()});
        }
      }
      c.Skip(2 * uint32_t{c.ReadU2()});  // uses
      for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) {
        c.Skip(2);
        c.Skip(2 * uint32_t{c.ReadU2()});
      }
    } else if (!std::strcmp(name, "MethodParameters")) {
      for (uint8_t n = c.ReadU1(); n > 0 && c.Ok(); --n) {
        Note(c, Role::kKept, "MethodParameters");
        c.Skip(2);
      }
    }
    // A name matched by no branch reads nothing and so succeeds without adding a use.
    return c.Ok();
  }

  bool Run(const char* name) { return Body(name, _cursor) && _status == kParseOk; }

 private:
  // Reads one index at the cursor and records where it lies. The offset is taken before the read
  // moves the cursor, and is counted from the start of the whole attribute even inside a Record
  // component's window, so it can be used directly on the attribute's info. When the bytes run out
  // nothing is recorded and 0 is returned.
  uint16_t Note(detail::ByteCursor& c, Role role, const char* where) {
    const uint32_t offset = static_cast<uint32_t>(c.Position() - _attribute->info);
    const uint16_t index = c.ReadU2();
    if (!c.Ok()) return 0;
    Use use;
    use.role = role;
    use.holder = Use::Holder::kBytes;
    use.utf8 = index;
    use.attribute = _attribute;
    use.offset = offset;
    use.where = where;
    _uses->push_back(use);
    return index;
  }

  void Annotations(detail::ByteCursor& c, const char* where, bool typed) {
    for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) {
      if (typed) TypeTarget(c);
      Annotation(c, where, 0);
    }
  }

  // A type annotation's target_info and type_path.
  void TypeTarget(detail::ByteCursor& c) {
    // The first byte decides how long the target is. Nothing in it is a Utf8 index, so only its
    // length matters here, to reach the annotation behind it.
    const uint8_t target = c.ReadU1();
    switch (target) {
      case 0x00:
      case 0x01:
      case 0x16: c.Skip(1); break;
      case 0x10:
      case 0x17:
      case 0x42:
      case 0x43:
      case 0x44:
      case 0x45:
      case 0x46: c.Skip(2); break;
      case 0x11:
      case 0x12: c.Skip(2); break;
      case 0x13:
      case 0x14:
      case 0x15: break;
      case 0x40:
      // A table of six-byte entries behind a two-byte count: two entries make 12 bytes to skip.
      case 0x41: c.Skip(6 * uint32_t{c.ReadU2()}); break;
      case 0x47:
      case 0x48:
      case 0x49:
      case 0x4A:
      case 0x4B: c.Skip(3); break;
      // The length of an unknown target cannot be told, so the annotation behind it cannot be
      // found and the walk has to fail.
      default: c.Fail(kParseShort); return;
    }
    // The type path: a one-byte count, then two bytes for each step.
    c.Skip(2 * uint32_t{c.ReadU1()});
  }

  void Annotation(detail::ByteCursor& c, const char* where, int depth) {
    Note(c, Role::kDescriptor, where);
    for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) {
      Note(c, Role::kKept, where);
      ElementValue(c, where, depth + 1);
    }
  }

  void ElementValue(detail::ByteCursor& c, const char* where, int depth) {
    // An annotation within an annotation adds two to the depth, an array one. Annotations nested
    // directly in each other have their values at depths 1, 3, 5 and so on: 255 is still read, 257
    // fails.
    if (depth > kMaxNesting) return c.Fail(kParseShort);
    switch (c.ReadU1()) {
      case 'B':
      case 'C':
      case 'D':
      case 'F':
      case 'I':
      case 'J':
      case 'S':
      case 'Z':
        c.Skip(2);  // a numeric constant
        break;
      // The index leads straight to the Utf8 text, not to a String constant, so the pool walk in
      // CollectUses would not find this use.
      case 's': Note(c, Role::kString, where); break;
      // An enum constant: the descriptor of its type may be renamed, the constant's own name is a
      // member name and stays.
      case 'e':
        Note(c, Role::kDescriptor, where);
        Note(c, Role::kKept, where);
        break;
      case 'c': Note(c, Role::kDescriptor, where); break;
      case '@': Annotation(c, where, depth + 1); break;
      case '[':
        for (uint16_t n = c.ReadU2(); n > 0 && c.Ok(); --n) ElementValue(c, where, depth + 1);
        break;
      default: c.Fail(kParseShort); break;
    }
  }

  CF::UserDefined* _attribute;
  std::vector<Use>* _uses;
  // Declared before _cursor, which is given its address: members are initialized in the order they
  // are declared.
  int _status = kParseOk;
  detail::ByteCursor _cursor;
};

// Keeps a pointer into the class model beside the index it holds now, so the uses are valid only
// as long as the model's members and attributes stay where they are.
void NoteField(std::vector<Use>* uses, uint16_t* field, Role role, const char* where) {
  Use use;
  use.role = role;
  use.holder = Use::Holder::kField;
  use.utf8 = *field;
  use.field = field;
  use.where = where;
  uses->push_back(use);
}

// NameAndType has two indices of two bytes each, the name at offset 0 and the descriptor at offset
// 2; the other entries noted use only the first.
void NotePool(std::vector<Use>* uses, CPEntry* entry, bool second, Role role, const char* where) {
  Use use;
  use.role = role;
  use.holder = second ? Use::Holder::kPoolSecond : Use::Holder::kPoolFirst;
  use.utf8 = entry->U2At(second ? 2 : 0);
  use.entry = entry;
  use.where = where;
  uses->push_back(use);
}

// Declared ahead because the two functions call each other: a Code attribute has a list of
// attributes of its own.
bool Attributes(ClassFile& cf, DArray& list, std::vector<Use>* uses, std::string* error);

bool Attribute(ClassFile& cf, CF::Attribute* attribute, std::vector<Use>* uses,
               std::string* error) {
  NoteField(uses, &attribute->nameIndex, Role::kKept, "attribute name");
  switch (attribute->kind) {
    case kAttrSourceFile:
      NoteField(uses, &static_cast<CF::SourceFile*>(attribute)->sourcefile_index, Role::kKept,
                "SourceFile");
      return true;
    case kAttrLocalVariableTable: {
      DArray& table = static_cast<CF::LocalVariableTable*>(attribute)->local_variable_table;
      for (int32_t i = 0; i < table._count; ++i) {
        auto* entry = static_cast<LocalVariableEntry*>(table._items[i]);
        if (!entry) continue;
        NoteField(uses, &entry->name_index, Role::kKept, "LocalVariableTable");
        NoteField(uses, &entry->descriptor_index, Role::kDescriptor, "LocalVariableTable");
      }
      return true;
    }
    case kAttrInnerClasses: {
      DArray& table = static_cast<CF::InnerClasses*>(attribute)->classes;
      for (int32_t i = 0; i < table._count; ++i) {
        auto* entry = static_cast<InnerClassEntry*>(table._items[i]);
        // Only the simple name is a Utf8 index. The inner and outer classes are Class constants,
        // which the pool walk notes.
        if (entry) NoteField(uses, &entry->inner_name_index, Role::kKept, "InnerClasses");
      }
      return true;
    }
    case kAttrCode:
      return Attributes(cf, static_cast<CF::Code*>(attribute)->attributes, uses, error);
    case kAttrUserDefined: {
      auto* bytes = static_cast<CF::UserDefined*>(attribute);
      // Without a Utf8 name the layout of the body is unknown, so it is left unread and only the
      // name index noted above remains as a use.
      const CPEntry* name = cf.EntryAt(bytes->nameIndex, kConstantUtf8);
      if (!name) return true;
      if (!BytesWalk(bytes, uses).Run(name->Text())) {
        *error = name->Text();
        return false;
      }
      return true;
    }
    default: return true;
  }
}

bool Attributes(ClassFile& cf, DArray& list, std::vector<Use>* uses, std::string* error) {
  bool ok = true;
  for (int32_t i = 0; i < list._count; ++i) {
    auto* attribute = static_cast<CF::Attribute*>(list._items[i]);
    // A failure is remembered but does not end the loop, so the uses in the attributes that follow
    // are still gathered.
    if (attribute && !Attribute(cf, attribute, uses, error)) ok = false;
  }
  return ok;
}

}  // namespace

bool CollectUses(ClassFile& cf, std::vector<Use>* uses, std::string* error) {
  // Index 0 of a constant pool names no entry, and slots may be empty, so both are passed over.
  for (int32_t i = 1; i < cf.constant_pool._count; ++i) {
    auto* entry = static_cast<CPEntry*>(cf.constant_pool._items[i]);
    if (!entry || !entry->data) continue;
    // One Utf8 constant may be shared: if a Class and a String both point to the text com/x/A, it
    // gets two uses with the same utf8 but different roles, which may call for different new
    // texts.
    switch (entry->tag) {
      case kConstantClass: NotePool(uses, entry, false, Role::kClassName, "Class"); break;
      case kConstantString: NotePool(uses, entry, false, Role::kString, "String"); break;
      case kConstantMethodType:
        NotePool(uses, entry, false, Role::kDescriptor, "MethodType");
        break;
      case kConstantModule: NotePool(uses, entry, false, Role::kKept, "Module"); break;
      case kConstantPackage: NotePool(uses, entry, false, Role::kPackage, "Package"); break;
      case kConstantNameAndType:
        NotePool(uses, entry, false, Role::kKept, "NameAndType");
        NotePool(uses, entry, true, Role::kDescriptor, "NameAndType");
        break;
      default: break;
    }
  }
  bool ok = true;
  for (DArray* members : {&cf.fields, &cf.methods}) {
    const char* where = members == &cf.fields ? "field" : "method";
    for (int32_t i = 0; i < members->_count; ++i) {
      // The slot is cast to its concrete type first and only then to the base MemberInfo, so that
      // the compiler can adjust the pointer if the base does not lie at the start.
      MemberInfo* member =
          members == &cf.fields
              ? static_cast<MemberInfo*>(static_cast<FieldInfo*>(members->_items[i]))
              : static_cast<MemberInfo*>(static_cast<MethodInfo*>(members->_items[i]));
      if (!member) continue;
      NoteField(uses, &member->name_index, Role::kKept, where);
      NoteField(uses, &member->descriptor_index, Role::kDescriptor, where);
      if (!Attributes(cf, member->attributes, uses, error)) ok = false;
    }
  }
  if (!Attributes(cf, cf.attributes, uses, error)) ok = false;
  return ok;
}

}  // namespace zobr::cli
