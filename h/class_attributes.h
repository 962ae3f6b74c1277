// SPDX-License-Identifier: Apache-2.0
// Views of the attributes of a class: InnerClasses, EnclosingMethod,
// BootstrapMethods and Record with its components' own attributes. The
// one-index, index-list and byte bodies (SourceFile, NestHost, NestMembers,
// PermittedSubclasses, SourceDebugExtension) are read with decode.h's
// ReadIndexAttribute, IndexListView and ReadBytesAttribute.
//
// The contract of decode.h holds for every view here.
#pragma once

#include <cstdint>

#include "decode.h"

namespace zobr {

struct InnerClass {
  uint16_t inner_class_info_index;
  uint16_t outer_class_info_index;  // 0: not a member of a class
  uint16_t inner_name_index;        // 0: anonymous
  uint16_t inner_class_access_flags;
  uint32_t offset;
};

// InnerClasses: a u2 count and as many eight-byte entries, each read with
// one check.
class InnerClassesView : public CountedView {
 public:
  explicit InnerClassesView(detail::ByteCursor& body) : CountedView(body, body.ReadU2()) {}
  bool Next(InnerClass* entry);
};

struct EnclosingMethod {
  uint16_t class_index;
  uint16_t method_index;  // a NameAndType; 0 outside a method
};
// The whole body: the two indices, then FinishBody.
bool ReadEnclosingMethod(detail::ByteCursor& body, EnclosingMethod* out);

struct BootstrapMethod {
  uint16_t bootstrap_method_ref;  // a MethodHandle
  uint16_t num_bootstrap_arguments;
  uint32_t offset;
};

// BootstrapMethods: a u2 count of methods, each a handle and a u2 count of
// arguments (loadable constants), read one at a time.
class BootstrapMethodsView : public CountedView {
 public:
  explicit BootstrapMethodsView(detail::ByteCursor& body)
      : CountedView(body, body.ReadU2()), _arguments(body, 0) {}
  // The next method's handle and argument count; the arguments of the one
  // before that were not asked for are passed over.
  bool Next(BootstrapMethod* method);
  // The current method's next argument.
  bool NextArgument(uint16_t* index, uint32_t* offset = nullptr) {
    return _arguments.Next(index, offset);
  }

 private:
  IndexListView _arguments;
};

struct RecordComponent {
  uint16_t name_index;
  uint16_t descriptor_index;
  uint16_t attributes_count;
  uint32_t offset;
};

// Record: a u2 count of components, each a name, a descriptor and its own
// attributes, which follow through Attributes(). A component's attributes
// are read as a class's are (RawAttribute::Body and the views); the format
// lets none of them be a Record, and a reader that meets one should not
// follow it, so that nesting cannot grow with the input.
class RecordView : public CountedView {
 public:
  explicit RecordView(detail::ByteCursor& body)
      : CountedView(body, body.ReadU2()), _attributes(body, 0) {}
  // The next component; the attributes of the one before that were not read
  // are passed over.
  bool Next(RecordComponent* component);
  // The current component's attributes.
  AttributeListView& Attributes() { return _attributes; }

 private:
  AttributeListView _attributes;
};

}  // namespace zobr
