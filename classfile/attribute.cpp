#include <cstring>
#include <new>

#include "attributes.h"
#include "bytes.h"
#include "classfile.h"

namespace zobr {

namespace {

const char* const kKindNames[] = {
    "Invalid",         "SourceFile",         "ConstantValue", "Code",      "Exceptions",
    "LineNumberTable", "LocalVariableTable", "InnerClasses",  "Synthetic", "UserDefined"};

bool Is(const char* name, const char* known) { return std::strcmp(name, known) == 0; }

template <typename T>
CF::Attribute* Make(ClassFile* owner) {
  void* storage = owner->Allocate(sizeof(T));
  return storage ? new (storage) T(owner) : nullptr;
}

}  // namespace

AttrKind AttrKindOf(const char* name) {
  // The first byte picks at most two candidates.
  switch (static_cast<unsigned char>(name[0])) {
    case 'C':
      if (Is(name, "ConstantValue")) return kAttrConstantValue;
      if (Is(name, "Code")) return kAttrCode;
      break;
    case 'E':
      if (Is(name, "Exceptions")) return kAttrExceptions;
      break;
    case 'I':
      if (Is(name, "InnerClasses")) return kAttrInnerClasses;
      break;
    case 'L':
      if (Is(name, "LineNumberTable")) return kAttrLineNumberTable;
      if (Is(name, "LocalVariableTable")) return kAttrLocalVariableTable;
      break;
    case 'S':
      if (Is(name, "SourceFile")) return kAttrSourceFile;
      if (Is(name, "Synthetic")) return kAttrSynthetic;
      break;
    default: break;
  }
  return kAttrUserDefined;
}

AttrKind AttrKindAt(const detail::ByteCursor& cursor, ClassFile* owner) {
  // Too few bytes for the index look like index 0, which names no entry.
  const CPEntry* name = owner->EntryAt(cursor.LookU2(0), kConstantUtf8);
  return name ? AttrKindOf(name->Text()) : kAttrUserDefined;
}

const char* AttrKindName(AttrKind kind) {
  return kind >= 0 && kind <= kAttrUserDefined ? kKindNames[kind] : kKindNames[kAttrInvalid];
}

namespace CF {

Attribute::Attribute(AttrKind kindValue, ClassFile* ownerFile, int internName)
    : owner(ownerFile), kind(kindValue), nameIndex(0), built(nullptr), builtLength(0) {
  if (!internName) return;
  if (const CPEntry* name = owner->AddAttributeName(kind, AttrKindName(kind)))
    nameIndex = static_cast<uint16_t>(name->index);
}

Attribute::~Attribute() { Attribute::Clear(); }

// Gives back the built block and nothing else: builtLength keeps its number
// until the next Build, which is harmless because Size, Bytes and every
// writer build first whenever no block is held.
void Attribute::Clear() {
  owner->Release(built);
  built = nullptr;
}

void Attribute::ReleaseBuilt() {
  owner->Release(built);
  built = nullptr;
  builtLength = 0;
}

uint32_t Attribute::Size() {
  if (!built) Build();
  return builtLength;
}

const uint8_t* Attribute::Bytes() {
  if (!built) Build();
  return built;
}

uint8_t* Attribute::BeginBuild(uint64_t size) {
  ReleaseBuilt();
  if (size > UINT32_MAX) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(owner->Allocate(static_cast<uint32_t>(size)));
  if (!block) return nullptr;
  built = block;
  builtLength = static_cast<uint32_t>(size);
  return detail::PutU4(detail::PutU2(block, nameIndex), builtLength - 6);
}

detail::ByteCursor Attribute::TakeAttribute(detail::ByteCursor& cursor, uint32_t* bodyLength,
                                            uint16_t* streamName) {
  detail::ByteCursor body = cursor;
  *streamName = body.ReadU2();
  *bodyLength = body.ReadU4();
  // The whole attribute must lie inside the bytes before any of it is used.
  cursor.Skip(6);
  cursor.Skip(*bodyLength);
  return body;
}

Attribute* Attribute::Create(AttrKind kind, ClassFile* owner) {
  switch (kind) {
    case kAttrSourceFile: return Make<SourceFile>(owner);
    case kAttrConstantValue: return Make<ConstantValue>(owner);
    case kAttrCode: return Make<Code>(owner);
    case kAttrExceptions: return Make<ExceptionIndexTable>(owner);
    case kAttrLineNumberTable: return Make<LineNumberTable>(owner);
    case kAttrLocalVariableTable: return Make<LocalVariableTable>(owner);
    case kAttrInnerClasses: return Make<InnerClasses>(owner);
    case kAttrSynthetic: return Make<Synthetic>(owner);
    default: return Make<UserDefined>(owner);
  }
}

void DestroyAttributes(ClassFile* owner, DArray& list) {
  for (int32_t i = 0; i < list._count; ++i) {
    Attribute* attribute = static_cast<Attribute*>(list._items[i]);
    list._items[i] = nullptr;
    if (!attribute) continue;
    attribute->~Attribute();
    owner->Release(attribute);
  }
  list._count = 0;
}

void ReadAttributeInto(detail::ByteCursor& cursor, ClassFile* owner, DArray& list) {
  const AttrKind kind = AttrKindAt(cursor, owner);
  Attribute* attribute = Attribute::Create(kind, owner);
  if (!attribute) return cursor.Fail(kParseNoMemory);
  if (!list.Append(attribute)) {
    attribute->~Attribute();
    owner->Release(attribute);
    return cursor.Fail(kParseNoMemory);
  }
  // A known kind whose name could not be interned would build wrong bytes.
  if (attribute->kind != kAttrUserDefined && attribute->nameIndex == 0)
    return cursor.Fail(kParseNoMemory);
  attribute->Read(cursor);
}

bool SizeAttributes(DArray& list, uint64_t* total, uint32_t* count) {
  *total = 0;
  *count = 0;
  for (int32_t i = 0; i < list._count; ++i) {
    Attribute* attribute = static_cast<Attribute*>(list._items[i]);
    if (!attribute) continue;
    const uint32_t size = attribute->Size();
    if (!attribute->built) return false;
    *total += size;
    ++*count;
  }
  return *count <= 0xFFFF && *total <= UINT32_MAX;
}

uint8_t* WriteAttributes(DArray& list, uint8_t* out) {
  for (int32_t i = 0; i < list._count; ++i) {
    Attribute* attribute = static_cast<Attribute*>(list._items[i]);
    if (!attribute) continue;
    std::memcpy(out, attribute->built, attribute->builtLength);
    out += attribute->builtLength;
  }
  return out;
}

}  // namespace CF

}  // namespace zobr
