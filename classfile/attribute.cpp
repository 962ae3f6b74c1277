// SPDX-License-Identifier: Apache-2.0
#include <cstring>

#include "attribute_names.h"
#include "attributes.h"
#include "bytes.h"
#include "classfile.h"
#include "known_names.h"
#include "lifetime.h"

namespace zobr {

namespace {

// The lists an attribute of a kind may stand in, as the format places it.
// The factory makes every kind for any list (a class file may put any name
// anywhere); Code reads a nested attribute as its own class only when its
// row says kInCode, every other one as UserDefined bytes.
enum Holder : uint8_t { kInClass = 1, kInMember = 2, kInCode = 4 };

template <typename T>
CF::Attribute* Make(ClassFile* owner) {
  return detail::New<T>(*owner, owner);
}

template <typename T>
void AcceptAs(const CF::Attribute& attribute, CF::AttributeVisitor& visitor) {
  visitor.Visit(static_cast<const T&>(attribute));
}

// The one table of attribute kinds, indexed by kind. `known`: the name is
// one the model interprets (AttrKindOf matches it). Adding a kind is one row
// here, its class, and its Visit in CF::AttributeVisitor.
struct KindRow {
  AttrKind kind;
  const char* name;
  bool known;
  uint8_t holders;
  CF::Attribute* (*make)(ClassFile*);
  void (*accept)(const CF::Attribute&, CF::AttributeVisitor&);
};

constexpr KindRow kKinds[] = {
    // Never an object's kind: the factory makes a UserDefined for it.
    {kAttrInvalid, "Invalid", false, 0, nullptr, nullptr},
    {kAttrSourceFile, "SourceFile", true, kInClass, Make<CF::SourceFile>, AcceptAs<CF::SourceFile>},
    {kAttrConstantValue, "ConstantValue", true, kInMember, Make<CF::ConstantValue>,
     AcceptAs<CF::ConstantValue>},
    {kAttrCode, "Code", true, kInMember, Make<CF::Code>, AcceptAs<CF::Code>},
    {kAttrExceptions, "Exceptions", true, kInMember, Make<CF::ExceptionIndexTable>,
     AcceptAs<CF::ExceptionIndexTable>},
    {kAttrLineNumberTable, "LineNumberTable", true, kInCode, Make<CF::LineNumberTable>,
     AcceptAs<CF::LineNumberTable>},
    {kAttrLocalVariableTable, "LocalVariableTable", true, kInCode, Make<CF::LocalVariableTable>,
     AcceptAs<CF::LocalVariableTable>},
    {kAttrInnerClasses, "InnerClasses", true, kInClass, Make<CF::InnerClasses>,
     AcceptAs<CF::InnerClasses>},
    {kAttrSynthetic, "Synthetic", true, kInClass | kInMember, Make<CF::Synthetic>,
     AcceptAs<CF::Synthetic>},
    // Every other name, wherever it stands.
    {kAttrUserDefined, "UserDefined", false, kInClass | kInMember | kInCode, Make<CF::UserDefined>,
     AcceptAs<CF::UserDefined>},
};

static_assert(sizeof kKinds / sizeof kKinds[0] == kAttrKindCount, "a row per kind");

constexpr bool RowsInKindOrder() {
  for (AttrKind k = 0; k < kAttrKindCount; ++k)
    if (kKinds[k].kind != k) return false;
  return true;
}
static_assert(RowsInKindOrder(), "kKinds is indexed by kind");

// The library's table of attribute names (attribute_names.h) leads with the
// model's kinds under the same numbers; both must give them the same names.
constexpr bool NamesAgreeWithTheLibraryTable() {
  for (AttrKind k = kAttrSourceFile; k < kAttrUserDefined; ++k)
    if (!detail::SameText(kKinds[k].name, kAttributeRows[k].name) || !kKinds[k].known) return false;
  return true;
}
static_assert(NamesAgreeWithTheLibraryTable(), "kKinds and kAttributeRows name the kinds alike");

// AttrKindOf compares three bytes before the rest of a name.
constexpr bool KnownNamesHaveThreeBytes() {
  for (const KindRow& row : kKinds)
    if (row.known && (row.name[0] == 0 || row.name[1] == 0 || row.name[2] == 0)) return false;
  return true;
}
static_assert(KnownNamesHaveThreeBytes(), "every known name is at least three bytes long");

constexpr detail::NameStarts KnownNameStarts() {
  detail::NameStarts table{};
  for (const KindRow& row : kKinds)
    if (row.known) table.starts[static_cast<uint8_t>(row.name[0])] = true;
  return table;
}

const KindRow* RowOf(AttrKind kind) {
  return kind >= 0 && kind < kAttrKindCount ? &kKinds[kind] : nullptr;
}

}  // namespace

const detail::NameStarts detail::kKnownNameStarts = KnownNameStarts();

AttrKind AttrKindOf(const char* name) {
  // The first three bytes tell every known name from the others ("Code"
  // and "ConstantValue" share two, "LineNumberTable" and
  // "LocalVariableTable" one), so the whole comparison runs once, for the
  // name that matches. Each byte is read only when the one before matched a
  // byte of a known name, which is never the zero that ends `name`.
  for (const KindRow& row : kKinds)
    if (row.known && row.name[0] == name[0] && row.name[1] == name[1] && row.name[2] == name[2] &&
        std::strcmp(name + 3, row.name + 3) == 0)
      return row.kind;
  return kAttrUserDefined;
}

AttrKind AttrKindOfText(const uint8_t* text, uint32_t length) {
  // As AttrKindOf: three bytes first. A name of n bytes is the text's when
  // the text starts with it and ends, or has its zero byte, right behind.
  if (length < 3) return kAttrUserDefined;
  for (const KindRow& row : kKinds) {
    if (!row.known || row.name[0] != static_cast<char>(text[0]) ||
        row.name[1] != static_cast<char>(text[1]) || row.name[2] != static_cast<char>(text[2]))
      continue;
    const size_t n = std::strlen(row.name);
    if (n <= length && std::memcmp(row.name + 3, text + 3, n - 3) == 0 &&
        (n == length || text[n] == 0))
      return row.kind;
  }
  return kAttrUserDefined;
}

AttrKind AttrKindAt(const detail::ByteCursor& cursor, ClassFile* owner) {
  // Too few bytes for the index look like index 0, which names no entry.
  const CPEntry* name = owner->EntryAt(cursor.LookU2(0), kConstantUtf8);
  return name ? AttrKindOf(name->Text()) : kAttrUserDefined;
}

const char* AttrKindName(AttrKind kind) {
  const KindRow* row = RowOf(kind);
  return (row ? row : &kKinds[kAttrInvalid])->name;
}

bool AttrKindNestsInCode(AttrKind kind) {
  const KindRow* row = RowOf(kind);
  return row && row->known && (row->holders & kInCode);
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

Attribute* Attribute::Create(AttrKind kind, ClassFile* owner) {
  const KindRow* row = RowOf(kind);
  return (row && row->make ? row->make : kKinds[kAttrUserDefined].make)(owner);
}

bool Accept(const Attribute& attribute, AttributeVisitor& visitor) {
  const KindRow* row = RowOf(attribute.kind);
  if (!row || !row->accept) return false;
  row->accept(attribute, visitor);
  return true;
}

void DestroyAttributes(ClassFile* owner, DArray& list) {
  detail::DestroyAll<Attribute>(*owner, list);
}

void ReadAttributeInto(detail::ByteCursor& cursor, ClassFile* owner, DArray& list) {
  const AttrKind kind = AttrKindAt(cursor, owner);
  Attribute* attribute = Attribute::Create(kind, owner);
  if (!attribute) return cursor.Fail(kParseNoMemory);
  if (!list.Append(attribute)) {
    detail::Destroy(*owner, attribute);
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
  return *count <= static_cast<uint32_t>(kMaxU2Count) && *total <= UINT32_MAX;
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
