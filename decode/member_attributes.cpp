// SPDX-License-Identifier: Apache-2.0
#include "member_attributes.h"

namespace zobr {

// Reads the fixed head of the body in layout order and leaves the cursor on the first handler row,
// where NextHandler() continues. _attributes is a placeholder until Attributes() assigns the real
// list, because that list starts only after the handler rows.
CodeView::CodeView(detail::ByteCursor& body) : _in(&body), _attributes(body, 0) {
  max_stack = body.ReadU2();
  max_locals = body.ReadU2();
  code_length = body.ReadU4();
  code_offset = body.Offset();
  code = body.ReadBytes(code_length);
  _handlers = body.ReadU2();
}

// The reported offset is the start of the row, so a caller finds catch_type six bytes after it.
bool CodeView::NextHandler(ExceptionTableEntry* entry, uint32_t* offset) {
  if (_handlersRead >= _handlers || !_in->Ok()) return false;
  const uint32_t at = _in->Offset();
  uint16_t f[4];
  if (!_in->ReadU2s(f, 4)) return false;
  *entry = ExceptionTableEntry{f[0], f[1], f[2], f[3]};
  if (offset) *offset = at;
  // Counted only after a full row was read, since Attributes() works out from this how many rows
  // are left to skip.
  ++_handlersRead;
  return true;
}

// Skips handler rows the caller did not take: with 5 rows and 2 read, 8 * 3 = 24 bytes. Later
// calls return the same view, so a list already being read is not restarted.
AttributeListView& CodeView::Attributes() {
  if (!_attributesBegun) {
    _attributesBegun = true;
    if (_in->Ok() && _handlersRead < _handlers) {
      _in->Skip(8u * (_handlers - _handlersRead));
      _handlersRead = _handlers;
    }
    _attributes = AttributeListView(*_in);
  }
  return _attributes;
}

bool LineNumberView::Next(LineNumber* entry) {
  uint16_t f[2];
  uint32_t at;
  if (!NextFields(f, 2, &at)) return false;
  *entry = LineNumber{f[0], f[1], at};
  return true;
}

bool LocalVariableView::Next(LocalVariable* entry) {
  uint16_t f[5];
  uint32_t at;
  if (!NextFields(f, 5, &at)) return false;
  *entry = LocalVariable{f[0], f[1], f[2], f[3], f[4], at};
  return true;
}

bool MethodParametersView::Next(MethodParameter* entry) {
  uint16_t f[2];
  uint32_t at;
  if (!NextFields(f, 2, &at)) return false;
  *entry = MethodParameter{f[0], f[1], at};
  return true;
}

}  // namespace zobr
