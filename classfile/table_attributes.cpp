// SPDX-License-Identifier: Apache-2.0
// Exceptions, LineNumberTable, LocalVariableTable and InnerClasses: a u2
// count followed by that many fixed-width entries.
#include "attributes.h"
#include "bytes.h"
#include "classfile.h"
#include "lifetime.h"

namespace zobr {

namespace CF {

namespace {

// Reads the count and hands each entry's cursor to `decode`, which appends
// it. Count and entries must lie inside the attribute's own
// attribute_length, as the JVM requires: a count whose entries do not fit
// there gives kParseShort before the list is sized, so every entry is
// decoded from bytes of its own attribute and no input can make several
// attributes decode the same bytes. The count written in the stream decides
// how many are read, and the cursor still moves by attribute_length. An
// entry's fields are read with one check (ReadU2s): the count's check has
// found them all there already.
template <typename Decode>
void ReadTable(detail::ByteCursor& cursor, DArray& list, uint32_t width, Decode decode) {
  uint32_t length;
  uint16_t streamName;
  detail::ByteCursor body = Attribute::TakeAttribute(cursor, &length, &streamName).Window(length);
  const uint16_t count = body.ReadU2();
  if (!body.Need(uint32_t{count} * width)) return;
  if (list._count + count > list._max) list.Resize(list._count + count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!decode(body)) return cursor.Fail(kParseNoMemory);
  }
}

template <typename Encode>
void BuildTable(Attribute& attribute, DArray& list, uint32_t width, Encode encode) {
  const int32_t count = list._count;
  if (count > kMaxU2Count) return attribute.ReleaseBuilt();
  uint8_t* out = attribute.BeginBuild(8 + uint64_t{width} * static_cast<uint32_t>(count));
  if (!out) return;
  out = detail::PutU2(out, static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) out = encode(list._items[i], out);
}

bool AppendValue(DArray& list, uint32_t value) {
  if (detail::AtU2Cap(list)) return false;
  return list.Append(reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

uint32_t ValueOf(void* slot) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot)); }

template <typename Record>
bool AppendRecord(ClassFile* owner, DArray& list, const Record& fields) {
  // Refused before anything is allocated: the u2 count cannot grow.
  if (detail::AtU2Cap(list)) return false;
  Record* record = detail::New<Record>(*owner, fields);
  return record && detail::AppendCapped(*owner, list, record);
}

template <typename Record>
void ReleaseRecords(ClassFile* owner, DArray& list) {
  detail::DestroyAll<Record>(*owner, list);
}

}  // namespace

ExceptionIndexTable::ExceptionIndexTable(ClassFile* ownerFile)
    : Attribute(kAttrExceptions, ownerFile, 1), exception_index_table(8) {}

ExceptionIndexTable::~ExceptionIndexTable() {}

void ExceptionIndexTable::Read(detail::ByteCursor& cursor) {
  ReadTable(cursor, exception_index_table, 2, [this](detail::ByteCursor& in) {
    return AppendValue(exception_index_table, in.ReadU2());
  });
}

void ExceptionIndexTable::Build() {
  BuildTable(*this, exception_index_table, 2,
             [](void* slot, uint8_t* out) { return detail::PutU2(out, ValueOf(slot) & 0xFFFF); });
}

LineNumberTable::LineNumberTable(ClassFile* ownerFile)
    : Attribute(kAttrLineNumberTable, ownerFile, 1), line_number_table(8) {}

LineNumberTable::~LineNumberTable() {}

void LineNumberTable::Read(detail::ByteCursor& cursor) {
  ReadTable(cursor, line_number_table, 4, [this](detail::ByteCursor& in) {
    uint16_t f[2] = {};  // start_pc, line_number
    in.ReadU2s(f, 2);
    return AddLine(f[0], f[1]);
  });
}

void LineNumberTable::Build() {
  BuildTable(*this, line_number_table, 4, [](void* slot, uint8_t* out) {
    const uint32_t v = ValueOf(slot);
    return detail::PutU2(detail::PutU2(out, v >> 16), v & 0xFFFF);
  });
}

bool LineNumberTable::AddLine(uint16_t start_pc, uint16_t line_number) {
  return AppendValue(line_number_table, uint32_t{start_pc} * 65536u + line_number);
}

LocalVariableTable::LocalVariableTable(ClassFile* ownerFile)
    : Attribute(kAttrLocalVariableTable, ownerFile, 1), local_variable_table(8) {}

LocalVariableTable::~LocalVariableTable() {
  ReleaseRecords<LocalVariableEntry>(owner, local_variable_table);
}

void LocalVariableTable::Read(detail::ByteCursor& cursor) {
  ReadTable(cursor, local_variable_table, 10, [this](detail::ByteCursor& in) {
    // start_pc, length, name_index, descriptor_index, index
    uint16_t f[5] = {};
    in.ReadU2s(f, 5);
    return AddVariable(f[0], f[1], f[2], f[3], f[4]);
  });
}

void LocalVariableTable::Build() {
  BuildTable(*this, local_variable_table, 10, [](void* slot, uint8_t* out) {
    const LocalVariableEntry* e = static_cast<const LocalVariableEntry*>(slot);
    out = detail::PutU2(detail::PutU2(out, e->start_pc), e->length);
    out = detail::PutU2(detail::PutU2(out, e->name_index), e->descriptor_index);
    return detail::PutU2(out, e->index);
  });
}

bool LocalVariableTable::AddVariable(uint16_t start_pc, uint16_t length, uint16_t name_index,
                                     uint16_t descriptor_index, uint16_t index) {
  return AppendRecord(owner, local_variable_table,
                      LocalVariableEntry{start_pc, length, name_index, descriptor_index, index});
}

bool LocalVariableTable::AddVariable(uint16_t start_pc, uint16_t length, const char* name,
                                     const char* descriptor, uint16_t index) {
  const CPEntry* nameEntry = owner->AddUtf8(name);
  if (!nameEntry) return false;
  const CPEntry* descriptorEntry = owner->AddUtf8(descriptor);
  if (!descriptorEntry) return false;
  return AddVariable(start_pc, length, static_cast<uint16_t>(nameEntry->index),
                     static_cast<uint16_t>(descriptorEntry->index), index);
}

InnerClasses::InnerClasses(ClassFile* ownerFile)
    : Attribute(kAttrInnerClasses, ownerFile, 1), classes(8) {}

InnerClasses::~InnerClasses() { ReleaseRecords<InnerClassEntry>(owner, classes); }

void InnerClasses::Read(detail::ByteCursor& cursor) {
  ReadTable(cursor, classes, 8, [this](detail::ByteCursor& in) {
    // inner_class_info_index, outer_class_info_index, inner_name_index,
    // inner_class_access_flags
    uint16_t f[4] = {};
    in.ReadU2s(f, 4);
    return AddInnerClass(f[0], f[1], f[2], f[3]);
  });
}

void InnerClasses::Build() {
  BuildTable(*this, classes, 8, [](void* slot, uint8_t* out) {
    const InnerClassEntry* e = static_cast<const InnerClassEntry*>(slot);
    out = detail::PutU2(detail::PutU2(out, e->inner_class_info_index), e->outer_class_info_index);
    return detail::PutU2(detail::PutU2(out, e->inner_name_index), e->inner_class_access_flags);
  });
}

bool InnerClasses::AddInnerClass(uint16_t inner, uint16_t outer, uint16_t name, uint16_t flags) {
  return AppendRecord(owner, classes, InnerClassEntry{inner, outer, name, flags});
}

}  // namespace CF

}  // namespace zobr
