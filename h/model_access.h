// SPDX-License-Identifier: Apache-2.0
// Typed access to the model for C++ callers, beside the model's own members
// (which keep their layout and names): ranges over the model's lists that
// yield the right pointer types, the texts behind the indices a class file
// names itself with, look-ups of attributes by name, and a checked cast of an
// attribute to its class.
//
// Everything here reads the model as it is: nothing is allocated, nothing is
// changed, and a caller of the members themselves sees no difference.
// Ranges skip empty slots, as the writer does; a list must not change while
// a range over it is walked. A text is the entry's own zero-terminated
// native value (modified UTF-8, as the class file holds it), valid while the
// entry is; null when the index names no entry of the kind it must.
#pragma once

#include <cstdint>

#include "attribute_names.h"
#include "attributes.h"
#include "classfile.h"
#include "members.h"

namespace zobr {

// The non-empty slots of a DArray whose items are T objects.
template <typename T>
class ItemRange {
 public:
  class iterator {
   public:
    iterator(void* const* at, void* const* end) : _at(at), _end(end) { Settle(); }
    T* operator*() const { return static_cast<T*>(*_at); }
    iterator& operator++() {
      ++_at;
      Settle();
      return *this;
    }
    bool operator==(const iterator& other) const { return _at == other._at; }
    bool operator!=(const iterator& other) const { return _at != other._at; }

   private:
    void Settle() {
      while (_at != _end && *_at == nullptr) ++_at;
    }
    void* const* _at;
    void* const* _end;
  };

  explicit ItemRange(const DArray& list)
      : _begin(list._items), _end(list._items ? list._items + list._count : list._items) {}
  iterator begin() const { return iterator(_begin, _end); }
  iterator end() const { return iterator(_end, _end); }
  bool empty() const { return begin() == end(); }

 private:
  void* const* _begin;
  void* const* _end;
};

inline ItemRange<MethodInfo> Methods(const ClassFile& cf) {
  return ItemRange<MethodInfo>(cf.methods);
}
inline ItemRange<FieldInfo> Fields(const ClassFile& cf) { return ItemRange<FieldInfo>(cf.fields); }
inline ItemRange<InterfaceEntry> Interfaces(const ClassFile& cf) {
  return ItemRange<InterfaceEntry>(cf.interfaces);
}
// The pool's entries, slot 0 and the second slots of 8-byte constants left
// out (they are empty).
inline ItemRange<CPEntry> PoolEntries(const ClassFile& cf) {
  return ItemRange<CPEntry>(cf.constant_pool);
}
inline ItemRange<CF::Attribute> Attributes(const ClassFile& cf) {
  return ItemRange<CF::Attribute>(cf.attributes);
}
inline ItemRange<CF::Attribute> Attributes(const MemberInfo& member) {
  return ItemRange<CF::Attribute>(member.attributes);
}
inline ItemRange<CF::Attribute> Attributes(const CF::Code& code) {
  return ItemRange<CF::Attribute>(code.attributes);
}
inline ItemRange<ExceptionTableEntry> Handlers(const CF::Code& code) {
  return ItemRange<ExceptionTableEntry>(code.exception_table);
}
inline ItemRange<LocalVariableEntry> Variables(const CF::LocalVariableTable& table) {
  return ItemRange<LocalVariableEntry>(table.local_variable_table);
}
inline ItemRange<InnerClassEntry> Entries(const CF::InnerClasses& table) {
  return ItemRange<InnerClassEntry>(table.classes);
}

// The text of Utf8 entry `index`.
inline const char* Utf8At(const ClassFile& cf, uint32_t index) {
  const CPEntry* entry = cf.EntryAt(index, kConstantUtf8);
  return entry ? entry->Text() : nullptr;
}
// The name behind Class entry `index` (internal form, "java/lang/String",
// or an array descriptor).
const char* ClassNameAt(const ClassFile& cf, uint32_t index);
// The class's own name, its superclass's (null for java/lang/Object, whose
// super_class is 0) and an interface's.
inline const char* ThisClassName(const ClassFile& cf) { return ClassNameAt(cf, cf.this_class); }
inline const char* SuperClassName(const ClassFile& cf) { return ClassNameAt(cf, cf.super_class); }
inline const char* InterfaceName(const ClassFile& cf, const InterfaceEntry& entry) {
  return ClassNameAt(cf, entry.interfaceIndex);
}
inline const char* MemberName(const MemberInfo& member) {
  return Utf8At(*member.owner, member.name_index);
}
inline const char* MemberDescriptor(const MemberInfo& member) {
  return Utf8At(*member.owner, member.descriptor_index);
}

// An attribute's name: the model's kinds by their kind (an attribute made
// by the factory may not have interned it), any other by its nameIndex;
// null when that names no Utf8 entry.
const char* AttributeName(const CF::Attribute& attribute);

// The first attribute of a list whose name is `name`; null when none is.
CF::Attribute* FindAttribute(const ClassFile& cf, const char* name);
CF::Attribute* FindAttribute(const MemberInfo& member, const char* name);
CF::Attribute* FindAttribute(const CF::Code& code, const char* name);
// The first attribute of a list with the library's id `id` (AttributeIdOf).
CF::Attribute* FindAttribute(const DArray& list, AttributeId id);

// The attribute as its class, when its kind is that class's; null otherwise
// (for null too). CF::UserDefined is the class of every kind past the
// model's eight.
// The kind of each attribute class, for AttributeAs.
constexpr AttrKind KindOfClass(const CF::SourceFile*) { return kAttrSourceFile; }
constexpr AttrKind KindOfClass(const CF::ConstantValue*) { return kAttrConstantValue; }
constexpr AttrKind KindOfClass(const CF::Code*) { return kAttrCode; }
constexpr AttrKind KindOfClass(const CF::ExceptionIndexTable*) { return kAttrExceptions; }
constexpr AttrKind KindOfClass(const CF::LineNumberTable*) { return kAttrLineNumberTable; }
constexpr AttrKind KindOfClass(const CF::LocalVariableTable*) { return kAttrLocalVariableTable; }
constexpr AttrKind KindOfClass(const CF::InnerClasses*) { return kAttrInnerClasses; }
constexpr AttrKind KindOfClass(const CF::Synthetic*) { return kAttrSynthetic; }
constexpr AttrKind KindOfClass(const CF::UserDefined*) { return kAttrUserDefined; }

template <typename T>
T* AttributeAs(CF::Attribute* attribute) {
  constexpr AttrKind kind = KindOfClass(static_cast<const T*>(nullptr));
  return attribute && attribute->kind == kind ? static_cast<T*>(attribute) : nullptr;
}
template <typename T>
const T* AttributeAs(const CF::Attribute* attribute) {
  constexpr AttrKind kind = KindOfClass(static_cast<const T*>(nullptr));
  return attribute && attribute->kind == kind ? static_cast<const T*>(attribute) : nullptr;
}

}  // namespace zobr
