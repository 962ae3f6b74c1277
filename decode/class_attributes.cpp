// SPDX-License-Identifier: Apache-2.0
#include "class_attributes.h"

namespace zobr {

bool InnerClassesView::Next(InnerClass* entry) {
  if (!Due()) return false;
  const uint32_t at = _in->Offset();
  uint16_t f[4];
  if (!_in->ReadU2s(f, 4)) return false;
  *entry = InnerClass{f[0], f[1], f[2], f[3], at};
  ++_delivered;
  return true;
}

bool ReadEnclosingMethod(detail::ByteCursor& body, EnclosingMethod* out) {
  out->class_index = body.ReadU2();
  out->method_index = body.ReadU2();
  return FinishBody(body);
}

bool BootstrapMethodsView::Next(BootstrapMethod* method) {
  _arguments.SkipRest();
  if (!Due()) return false;
  const uint32_t at = _in->Offset();
  uint16_t f[2];
  if (!_in->ReadU2s(f, 2)) return false;
  *method = BootstrapMethod{f[0], f[1], at};
  _arguments = IndexListView(*_in, f[1]);
  ++_delivered;
  return true;
}

bool RecordView::Next(RecordComponent* component) {
  _attributes.SkipRest();
  if (!Due()) return false;
  const uint32_t at = _in->Offset();
  uint16_t f[3];
  if (!_in->ReadU2s(f, 3)) return false;
  *component = RecordComponent{f[0], f[1], f[2], at};
  _attributes = AttributeListView(*_in, f[2]);
  ++_delivered;
  return true;
}

}  // namespace zobr
