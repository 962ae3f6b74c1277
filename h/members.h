// SPDX-License-Identifier: Apache-2.0
// The class's interfaces, fields and methods.
//
// FieldInfo and MethodInfo are twins: the same fields and the same behaviour,
// held in the `fields` and `methods` lists of their ClassFile. They share
// their code through MemberInfo, which adds no state of its own to the
// layout. A member's memory, its built bytes and its attribute objects come
// from its owner's allocator pair; its attribute list's slot block always
// comes from the global allocator.
#pragma once

#include <cstdint>

#include "attributes.h"
#include "classfile.h"
#include "cursor.h"
#include "darray.h"

namespace zobr {

class InterfaceEntry {
 public:
  // interfaceIndex = the u2 at the cursor.
  void Read(detail::ByteCursor& cursor);
  // stored = interfaceIndex big-endian; built points at it; builtLength 2.
  void Build();

  uint16_t interfaceIndex;
  uint8_t stored[2];
  uint8_t* built;
  uint32_t builtLength;
};

class MemberInfo {
 public:
  explicit MemberInfo(ClassFile* owner);
  ~MemberInfo();

  MemberInfo(const MemberInfo&) = delete;
  MemberInfo& operator=(const MemberInfo&) = delete;

  // Reads one field_info / method_info with its attributes. A failure (bytes
  // missing, no memory) is recorded on the cursor; what was read stays held.
  void Read(detail::ByteCursor& cursor);
  // Interns the descriptor, then the name, and stores the flags. False, with
  // nothing changed, when a text could not be interned.
  bool Set(uint16_t flags, const char* name, const char* descriptor);
  // Creates an attribute of `kind` and appends it. Null, as for
  // ClassFile::NewAttribute, either when `attributes` already holds
  // kMaxU2Count items (refused, the list unchanged) or, below that, when no
  // memory was had (an empty slot appended where the slot block could grow).
  CF::Attribute* NewAttribute(AttrKind kind);
  // Replaces `built` with the whole field_info / method_info. Empty
  // attribute slots contribute nothing and are not counted. On failure (no
  // memory, more than 65535 attributes, or a size past the u4) built is
  // null and builtLength 0.
  void Build();

  ClassFile* owner;
  uint16_t access_flags;
  uint16_t name_index;
  uint16_t descriptor_index;
  DArray attributes;
  uint8_t* built;
  uint32_t builtLength;
};

class FieldInfo : public MemberInfo {
 public:
  using MemberInfo::MemberInfo;
};

class MethodInfo : public MemberInfo {
 public:
  using MemberInfo::MemberInfo;
};

}  // namespace zobr
