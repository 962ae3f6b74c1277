// SPDX-License-Identifier: Apache-2.0
#include "class_attributes.h"

namespace zobr {

// Reads the bodies of class-level attributes one fixed-size entry at a time from a shared cursor.
// Entries with a variable tail hand it out as a nested view.
bool InnerClassesView::Next(InnerClass* entry) {
  uint16_t f[4];
  uint32_t at;
  if (!NextFields(f, 4, &at)) return false;
  *entry = InnerClass{f[0], f[1], f[2], f[3], at};
  return true;
}

bool ReadEnclosingMethod(detail::ByteCursor& body, EnclosingMethod* out) {
  out->class_index = body.ReadU2();
  out->method_index = body.ReadU2();
  return FinishBody(body);
}

bool BootstrapMethodsView::Next(BootstrapMethod* method) {
  _arguments.SkipRest();
  uint16_t f[2];
  uint32_t at;
  if (!NextFields(f, 2, &at)) return false;
  *method = BootstrapMethod{f[0], f[1], at};
  _arguments = IndexListView(*_in, f[1]);
  return true;
}

bool RecordView::Next(RecordComponent* component) {
  // The previous component's attributes lie before the next one, so whatever the caller left
  // unread must be skipped first.
  _attributes.SkipRest();
  uint16_t f[3];
  uint32_t at;
  if (!NextFields(f, 3, &at)) return false;
  *component = RecordComponent{f[0], f[1], f[2], at};
  _attributes = AttributeListView(*_in, f[2]);
  return true;
}

}  // namespace zobr
