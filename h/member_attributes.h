// SPDX-License-Identifier: Apache-2.0
// Views of the attributes of methods and of their Code: the Code body itself
// (for a Code held as bytes, and for walking a file), LineNumberTable,
// LocalVariableTable and LocalVariableTypeTable, MethodParameters. The
// one-index and index-list bodies (ConstantValue, Signature, Exceptions)
// are read with decode.h's ReadIndexAttribute and IndexListView.
//
// The contract of decode.h holds for every view here: the caller's cursor
// covers the body; entries are delivered in order; failures go to the
// cursor's status and leave it where reading stopped.
#pragma once

#include <cstdint>

#include "decode.h"

namespace zobr {

// A Code body: max_stack, max_locals, the code, the exception table and the
// nested attributes, read in that order.
class CodeView {
 public:
  // Reads max_stack, max_locals and code_length, passes over the code and
  // reads exception_table_length. A code that runs past the bytes fails with
  // kParseShort at its first byte; `code` is then null and HandlerCount 0.
  explicit CodeView(detail::ByteCursor& body);

  uint16_t max_stack = 0;
  uint16_t max_locals = 0;
  uint32_t code_length = 0;
  uint32_t code_offset = 0;  // the offset of the first instruction (pc 0)
  const uint8_t* code = nullptr;

  // A cursor over exactly the code, its offsets the file's (or the body's):
  // a pc is Offset() - code_offset. Empty when the code could not be read.
  detail::ByteCursor Code(int* status) const {
    return detail::ByteCursor(code, code ? code_length : 0, status, code_offset);
  }

  uint16_t HandlerCount() const { return _handlers; }
  // The next exception_table entry and the offset of its eight bytes.
  bool NextHandler(ExceptionTableEntry* entry, uint32_t* offset = nullptr);
  // Passes over the handlers not read and reads attributes_count: the nested
  // attributes follow through the list. Call once.
  AttributeListView& Attributes();

 private:
  detail::ByteCursor* _in;
  uint16_t _handlers = 0;
  uint16_t _handlersRead = 0;
  AttributeListView _attributes;
  bool _attributesBegun = false;
};

struct LineNumber {
  uint16_t start_pc;
  uint16_t line_number;
  uint32_t offset;
};

// LineNumberTable: a u2 count and as many (start_pc, line_number).
class LineNumberView : public CountedView {
 public:
  explicit LineNumberView(detail::ByteCursor& body) : CountedView(body, body.ReadU2()) {}
  bool Next(LineNumber* entry);
};

// One entry of LocalVariableTable (descriptor_index names a field
// descriptor) or of LocalVariableTypeTable (the same index names a field
// signature).
struct LocalVariable {
  uint16_t start_pc;
  uint16_t length;
  uint16_t name_index;
  uint16_t descriptor_index;  // signature_index in LocalVariableTypeTable
  uint16_t index;             // the local's slot
  uint32_t offset;
};

class LocalVariableView : public CountedView {
 public:
  explicit LocalVariableView(detail::ByteCursor& body) : CountedView(body, body.ReadU2()) {}
  // Each entry is read with one check: a cut entry fails at its first byte.
  bool Next(LocalVariable* entry);
};

struct MethodParameter {
  uint16_t name_index;  // 0: the parameter has no name
  uint16_t access_flags;
  uint32_t offset;
};

// MethodParameters: a u1 count and as many (name_index, access_flags).
class MethodParametersView : public CountedView {
 public:
  explicit MethodParametersView(detail::ByteCursor& body) : CountedView(body, body.ReadU1()) {}
  bool Next(MethodParameter* entry);
};

// Flag bits of method parameters, with the names javap gives them.
enum : uint16_t {
  kParameterFinal = 0x0010,
  kParameterSynthetic = 0x1000,
  kParameterMandated = 0x8000,
};

}  // namespace zobr
