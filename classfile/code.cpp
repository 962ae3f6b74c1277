// SPDX-License-Identifier: Apache-2.0
#include <cstring>

#include "attributes.h"
#include "bytes.h"
#include "classfile.h"
#include "lifetime.h"

namespace zobr {

namespace CF {

Code::Code(ClassFile* ownerFile)
    : Attribute(kAttrCode, ownerFile, 1),
      max_stack(0),
      max_locals(0),
      code_length(0),
      code(nullptr),
      exception_table(8),
      attributes(8) {}

// The blocks and list items go back through owner, so the ClassFile must still be alive when a
// Code is destroyed.
Code::~Code() { Code::Clear(); }

void Code::Read(detail::ByteCursor& cursor) {
  uint32_t length;
  uint16_t streamName;
  detail::ByteCursor outer = TakeAttribute(cursor, &length, &streamName);
  // Everything below must lie inside this attribute's own length.
  detail::ByteCursor in = outer.Window(length);
  // The header values wait in locals until the bytecode has been copied. If the bytes run out or
  // the allocation fails before then, max_stack, max_locals, code_length and code keep their
  // earlier values together.
  const uint16_t stack = in.ReadU2();
  const uint16_t locals = in.ReadU2();
  const uint32_t codeLength = in.ReadU4();
  const uint8_t* bytecode = in.ReadBytes(codeLength);
  if (!bytecode) return;
  uint8_t* block = static_cast<uint8_t*>(owner->Allocate(codeLength));
  if (!block) return cursor.Fail(kParseNoMemory);
  std::memcpy(block, bytecode, codeLength);
  owner->Release(code);
  code = block;
  code_length = codeLength;
  max_stack = stack;
  max_locals = locals;

  const uint16_t handlers = in.ReadU2();
  // A handler takes 8 bytes, so a count of 3 needs 24 bytes left in the window before the first
  // entry is allocated.
  if (!in.Need(uint32_t{handlers} * 8)) return;
  for (uint32_t i = 0; i < handlers; ++i) {
    uint16_t f[4] = {};  // start_pc, end_pc, handler_pc, catch_type
    in.ReadU2s(f, 4);
    if (!AddHandler(f[0], f[1], f[2], f[3])) return cursor.Fail(kParseNoMemory);
  }

  const uint16_t nested = in.ReadU2();
  // Six bytes, a u2 name index and a u4 length, are the least an attribute can take.
  if (!in.Need(uint32_t{nested} * 6)) return;
  for (uint32_t i = 0; i < nested && in.Ok(); ++i) {
    const AttrKind kind = AttrKindAt(in, owner);
    // A kind that may not nest in a Code attribute is read as user-defined, so its bytes stay in
    // the list in their place.
    Attribute* attribute = AttrKindNestsInCode(kind) ? NewAttribute(kind) : NewUserDefined();
    // A nameIndex of 0 counts as a failure for the interpreted kinds, but is allowed for a
    // user-defined attribute at this point.
    if (!attribute || (attribute->kind != kAttrUserDefined && attribute->nameIndex == 0))
      return cursor.Fail(kParseNoMemory);
    attribute->Read(in);
  }
}

void Code::Build() {
  ReleaseBuilt();
  uint64_t nestedSize;
  uint32_t nestedCount;
  // code_length is a public field: a length without its block builds
  // nothing rather than copying from a block that is not there.
  if ((code_length && !code) || exception_table._count > kMaxU2Count ||
      !SizeAttributes(attributes, &nestedSize, &nestedCount))
    return;
  const uint32_t handlers = static_cast<uint32_t>(exception_table._count);
  // The 18 fixed bytes are the 6-byte attribute header, 2 each for max_stack and max_locals, 4 for
  // code_length and 2 for each of the two counts. With 5 bytes of code, one handler and nothing
  // nested, the size is 18 + 5 + 8 = 31. The sum is 64-bit because a large code_length would wrap
  // in 32 bits.
  uint8_t* out = BeginBuild(18 + uint64_t{code_length} + 8 * uint64_t{handlers} + nestedSize);
  if (!out) return;
  out = detail::PutU2(detail::PutU2(out, max_stack), max_locals);
  out = detail::PutU4(out, code_length);
  if (code_length) std::memcpy(out, code, code_length);
  out = detail::PutU2(out + code_length, handlers);
  for (uint32_t i = 0; i < handlers; ++i) {
    const ExceptionTableEntry* e =
        static_cast<const ExceptionTableEntry*>(exception_table._items[i]);
    out = detail::PutU2(detail::PutU2(out, e->start_pc), e->end_pc);
    out = detail::PutU2(detail::PutU2(out, e->handler_pc), e->catch_type);
  }
  out = detail::PutU2(out, nestedCount);
  WriteAttributes(attributes, out);
}

// max_stack and max_locals are left as they are.
void Code::Clear() {
  owner->Release(code);
  code = nullptr;
  code_length = 0;
  detail::DestroyAll<ExceptionTableEntry>(*owner, exception_table);
  DestroyAttributes(owner, attributes);
}

bool Code::AddHandler(uint16_t start_pc, uint16_t end_pc, uint16_t handler_pc,
                      uint16_t catch_type) {
  // Refused before anything is allocated: the u2 count cannot grow.
  if (detail::AtU2Cap(exception_table)) return false;
  ExceptionTableEntry* entry =
      detail::New<ExceptionTableEntry>(*owner, start_pc, end_pc, handler_pc, catch_type);
  return entry && detail::AppendCapped(*owner, exception_table, entry);
}

bool Code::AppendCode(const uint8_t* bytes, uint16_t count) {
  // Comparing with the room left avoids a sum that could wrap: at code_length 4294967290 only 5
  // more bytes fit, so a count of 10 is refused.
  if (count > UINT32_MAX - code_length) return false;
  const uint32_t length = code_length + count;
  // The joined code gets a new block, so a failed allocation leaves the old code and its length in
  // place. Each call copies all the code gathered so far.
  uint8_t* block = static_cast<uint8_t*>(owner->Allocate(length));
  if (!block) return false;
  if (code) {
    std::memcpy(block, code, code_length);
    owner->Release(code);
  }
  if (count) std::memcpy(block + code_length, bytes, count);
  code = block;
  code_length = length;
  return true;
}

bool Code::AppendNested(Attribute* attribute) {
  return detail::AppendCapped(*owner, attributes, attribute) != nullptr;
}

// Nested attributes the model does not interpret are kept as bytes, so that
// building the method loses nothing.
Attribute* Code::NewUserDefined() {
  Attribute* attribute = detail::New<UserDefined>(*owner, owner);
  return attribute && AppendNested(attribute) ? attribute : nullptr;
}

Attribute* Code::NewAttribute(AttrKind kind) {
  // A kind that does not nest here gives null, as a failed Create does, and the caller sees null
  // either way.
  Attribute* attribute = AttrKindNestsInCode(kind) ? Attribute::Create(kind, owner) : nullptr;
  return AppendNested(attribute) ? attribute : nullptr;
}

}  // namespace CF

}  // namespace zobr
