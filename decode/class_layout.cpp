// SPDX-License-Identifier: Apache-2.0
#include "class_layout.h"

#include "format.h"

namespace zobr {

const char* LayoutPartName(LayoutPart part) {
  switch (part) {
    case LayoutPart::kMagic: return "magic";
    case LayoutPart::kMinorVersion: return "minor_version";
    case LayoutPart::kMajorVersion: return "major_version";
    case LayoutPart::kPoolCount: return "constant_pool_count";
    case LayoutPart::kPoolEntry: return "constant pool entry";
    case LayoutPart::kAccessFlags: return "access_flags";
    case LayoutPart::kThisClass: return "this_class";
    case LayoutPart::kSuperClass: return "super_class";
    case LayoutPart::kInterfacesCount: return "interfaces_count";
    case LayoutPart::kInterface: return "interface";
    case LayoutPart::kFieldsCount: return "fields_count";
    case LayoutPart::kMethodsCount: return "methods_count";
    case LayoutPart::kNameIndex: return "name_index";
    case LayoutPart::kDescriptorIndex: return "descriptor_index";
    case LayoutPart::kAttributesCount: return "attributes_count";
    case LayoutPart::kAttributeNameIndex: return "attribute_name_index";
    case LayoutPart::kAttributeLength: return "attribute_length";
    case LayoutPart::kAttributeBody: return "";
    case LayoutPart::kMaxStack: return "max_stack";
    case LayoutPart::kMaxLocals: return "max_locals";
    case LayoutPart::kCodeLength: return "code_length";
    case LayoutPart::kCode: return "code";
    case LayoutPart::kExceptionTableLength: return "exception_table_length";
    case LayoutPart::kExceptionTableEntry: return "exception table entry";
    case LayoutPart::kBehindNested: return "bytes behind the nested attributes";
  }
  return "";
}

namespace {

// Each step either passes a part or ends the walk on it. Look-ahead never
// fails: a look past the end yields zeros, and the step that follows finds
// the part cut.
class Walk {
 public:
  Walk(detail::ByteCursor& in, LayoutVisitor& visitor) : _in(in), _visitor(visitor) {}

  LayoutEnd Run(LayoutStep* unknown) {
    if (Pass(LayoutPart::kMagic, 4) || Pass(LayoutPart::kMinorVersion, 2) ||
        Pass(LayoutPart::kMajorVersion, 2))
      return _end;
    if (Pool(unknown) || Pass(LayoutPart::kAccessFlags, 2) || Pass(LayoutPart::kThisClass, 2) ||
        Pass(LayoutPart::kSuperClass, 2))
      return _end;
    if (Interfaces() || Members(LayoutPart::kFieldsCount, LayoutScope::kField) ||
        Members(LayoutPart::kMethodsCount, LayoutScope::kMethod))
      return _end;
    if (Attributes(true)) return _end;
    return LayoutEnd::kEnd;
  }

 private:
  // True when the walk ends on this part: the visitor stops it, or the part
  // runs past the bytes. Otherwise the part is passed.
  bool Pass(LayoutPart part, uint64_t size, int64_t number = -1, uint8_t tag = 0) {
    const LayoutStep step{part, number, _in.Offset(), size, size > _in.Remaining(), tag};
    const bool stop = _visitor.Step(step);
    if (step.cut) {
      _end = LayoutEnd::kCut;
      return true;
    }
    if (stop) {
      _end = LayoutEnd::kStopped;
      return true;
    }
    _in.Skip(static_cast<uint32_t>(size));
    return false;
  }

  bool Pool(LayoutStep* unknown) {
    const uint16_t count = _in.LookU2(0);
    if (Pass(LayoutPart::kPoolCount, 2)) return true;
    for (uint32_t i = 1; i < count; ++i) {
      const uint8_t tag = _in.LookU1(0);
      const uint32_t size = StoredLength(tag, _in.LookU2(1));
      if (size == 0) {
        if (unknown) *unknown = LayoutStep{LayoutPart::kPoolEntry, i, _in.Offset(), 0, false, tag};
        _end = LayoutEnd::kUnknownTag;
        return true;
      }
      if (Pass(LayoutPart::kPoolEntry, size, i, tag)) return true;
      if (TakesTwoSlots(tag)) ++i;
    }
    return false;
  }

  bool Interfaces() {
    const uint16_t count = _in.LookU2(0);
    if (Pass(LayoutPart::kInterfacesCount, 2)) return true;
    for (uint32_t i = 0; i < count; ++i)
      if (Pass(LayoutPart::kInterface, 2, i)) return true;
    return false;
  }

  bool Members(LayoutPart countPart, LayoutScope scope) {
    const uint16_t count = _in.LookU2(0);
    if (Pass(countPart, 2)) return true;
    for (uint32_t i = 0; i < count; ++i) {
      _visitor.Enter(scope, i, _in.LookU2(2));
      if (Pass(LayoutPart::kAccessFlags, 2) || Pass(LayoutPart::kNameIndex, 2) ||
          Pass(LayoutPart::kDescriptorIndex, 2) || Attributes(true))
        return true;
      _visitor.Leave();
    }
    return false;
  }

  // A u2 count and that many attributes; a Code among them has its body
  // walked when `codeBodies` (on a member or the class, not inside a Code).
  bool Attributes(bool codeBodies) {
    const uint16_t count = _in.LookU2(0);
    if (Pass(LayoutPart::kAttributesCount, 2)) return true;
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t nameIndex = _in.LookU2(0);
      const uint32_t length = _in.LookU4(2);
      _visitor.Enter(LayoutScope::kAttribute, i, nameIndex);
      if (Pass(LayoutPart::kAttributeNameIndex, 2) || Pass(LayoutPart::kAttributeLength, 4))
        return true;
      if (codeBodies && _visitor.IsCode(nameIndex)) {
        if (CodeBody(length)) return true;
      } else if (Pass(LayoutPart::kAttributeBody, length)) {
        return true;
      }
      _visitor.Leave();
    }
    return false;
  }

  // The body of a Code attribute. Its parts are walked in the file, not in a
  // window of the attribute's length, so that a nested attribute that runs
  // past its Code is named as the file lays it out.
  bool CodeBody(uint32_t length) {
    const uint64_t end = uint64_t{_in.Offset()} + length;
    if (Pass(LayoutPart::kMaxStack, 2) || Pass(LayoutPart::kMaxLocals, 2)) return true;
    const uint32_t codeLength = _in.LookU4(0);
    if (Pass(LayoutPart::kCodeLength, 4) || Pass(LayoutPart::kCode, codeLength)) return true;
    const uint16_t handlers = _in.LookU2(0);
    if (Pass(LayoutPart::kExceptionTableLength, 2)) return true;
    for (uint32_t i = 0; i < handlers; ++i)
      if (Pass(LayoutPart::kExceptionTableEntry, 8, i)) return true;
    if (Attributes(false)) return true;
    if (_in.Offset() < end) return Pass(LayoutPart::kBehindNested, end - _in.Offset());
    return false;
  }

  detail::ByteCursor& _in;
  LayoutVisitor& _visitor;
  LayoutEnd _end = LayoutEnd::kEnd;
};

}  // namespace

LayoutEnd WalkClassLayout(detail::ByteCursor& file, LayoutVisitor& visitor, LayoutStep* unknown) {
  return Walk(file, visitor).Run(unknown);
}

}  // namespace zobr
