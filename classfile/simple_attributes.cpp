// SPDX-License-Identifier: Apache-2.0
// SourceFile, ConstantValue, Synthetic and UserDefined: attributes whose
// body is one constant-pool index, nothing, or bytes kept as they are.
#include <cstdarg>
#include <cstring>

#include "attributes.h"
#include "bytes.h"
#include "classfile.h"

namespace zobr {

namespace CF {

namespace {

// The two single-index attributes read their index inside their own
// attribute_length, as the JVM does (a shorter body gives kParseShort), and
// keep the nameIndex interned at creation.
void ReadIndexAttribute(detail::ByteCursor& cursor, uint16_t* index) {
  uint32_t length;
  uint16_t streamName;
  detail::ByteCursor body = Attribute::TakeAttribute(cursor, &length, &streamName).Window(length);
  // The window ends at attribute_length, so a length of 1 fails this two-byte read even when more
  // input follows.
  const uint16_t read = body.ReadU2();
  // A failed read leaves the caller's index as it was.
  if (body.Ok()) *index = read;
}

// Builds the 8-byte form shared by the two single-index attributes.
void BuildIndexAttribute(uint8_t* body, uint16_t index) {
  // The 8 bytes are a 6-byte header and this index; BeginBuild returns the place just past the
  // header, or null when there is nothing to fill.
  if (body) detail::PutU2(body, index);
}

}  // namespace

SourceFile::SourceFile(ClassFile* ownerFile)
    : Attribute(kAttrSourceFile, ownerFile, 1), sourcefile_index(0) {}

void SourceFile::Read(detail::ByteCursor& cursor) { ReadIndexAttribute(cursor, &sourcefile_index); }

void SourceFile::Build() { BuildIndexAttribute(BeginBuild(8), sourcefile_index); }

// The field changes only once the pool has an entry for the text, so a failed call keeps the
// earlier index.
bool SourceFile::Set(const char* text) {
  const CPEntry* entry = owner->AddUtf8(text);
  if (!entry) return false;
  sourcefile_index = static_cast<uint16_t>(entry->index);
  return true;
}

ConstantValue::ConstantValue(ClassFile* ownerFile)
    : Attribute(kAttrConstantValue, ownerFile, 1), constantvalue_index(0) {}

void ConstantValue::Read(detail::ByteCursor& cursor) {
  ReadIndexAttribute(cursor, &constantvalue_index);
}

void ConstantValue::Build() { BuildIndexAttribute(BeginBuild(8), constantvalue_index); }

// The tag alone decides how the variadic argument is read, so the caller must pass exactly that
// type: a Long needs an int64_t, not a plain int literal.
bool ConstantValue::Set(int tag, ...) {
  va_list args;
  va_start(args, tag);
  const CPEntry* entry = nullptr;
  switch (tag) {
    case kConstantInteger: entry = owner->AddInteger(va_arg(args, int32_t)); break;
    // A float passed through an ellipsis is promoted to double, so it has to be fetched as one and
    // narrowed back.
    case kConstantFloat: entry = owner->AddFloat(static_cast<float>(va_arg(args, double))); break;
    case kConstantLong: entry = owner->AddLong(va_arg(args, int64_t)); break;
    case kConstantDouble: entry = owner->AddDouble(va_arg(args, double)); break;
    default: break;  // no other constant can be a field's value here
  }
  va_end(args);
  if (!entry) return false;
  constantvalue_index = static_cast<uint16_t>(entry->index);
  return true;
}

Synthetic::Synthetic(ClassFile* ownerFile) : Attribute(kAttrSynthetic, ownerFile, 1) {}

Synthetic::~Synthetic() { Synthetic::Clear(); }

// The body is not looked at, so a nonzero attribute_length is accepted; Build then writes the bare
// header.
void Synthetic::Read(detail::ByteCursor& cursor) {
  uint32_t length;
  uint16_t streamName;
  TakeAttribute(cursor, &length, &streamName);
  if (cursor.Ok()) nameIndex = streamName;
}

void Synthetic::Build() { BeginBuild(6); }

void Synthetic::Clear() { nameIndex = 0; }

UserDefined::UserDefined(ClassFile* ownerFile)
    : Attribute(kAttrUserDefined, ownerFile, 0), info(nullptr), infoLength(0) {}

UserDefined::~UserDefined() { UserDefined::Clear(); }

void UserDefined::Read(detail::ByteCursor& cursor) {
  uint32_t length;
  uint16_t streamName;
  detail::ByteCursor body = TakeAttribute(cursor, &length, &streamName);
  const uint8_t* source = body.ReadBytes(length);
  if (!source) return;
  uint8_t* block = static_cast<uint8_t*>(owner->Allocate(length));
  if (!block) return cursor.Fail(kParseNoMemory);
  std::memcpy(block, source, length);
  // The old block goes only after the new one is filled, so a short read or failed allocation
  // leaves the earlier contents intact.
  owner->Release(info);
  info = block;
  infoLength = length;
  nameIndex = streamName;
}

void UserDefined::Build() {
  // The sum is made in 64 bits: an infoLength of 0xFFFFFFFF gives 0x100000005, where 32 bits would
  // wrap to 5.
  uint8_t* body = BeginBuild(uint64_t{6} + infoLength);
  // After Set with length 0, info is null and must not reach memcpy.
  if (body && infoLength) std::memcpy(body, info, infoLength);
}

void UserDefined::Clear() {
  if (!info) return;
  owner->Release(info);
  info = nullptr;
  infoLength = 0;
  nameIndex = 0;
}

bool UserDefined::Set(const char* name, const uint8_t* source, uint32_t length) {
  const CPEntry* entry = owner->AddUtf8(name);
  if (!entry) return false;
  uint8_t* block = nullptr;
  // With length 0 the source is never touched and may be null.
  if (length) {
    block = static_cast<uint8_t*>(owner->Allocate(length));
    if (!block) return false;
    std::memcpy(block, source, length);
  }
  // Releasing after the copy lets source point into the current info.
  owner->Release(info);
  nameIndex = static_cast<uint16_t>(entry->index);
  info = block;
  infoLength = length;
  return true;
}

}  // namespace CF

}  // namespace zobr
