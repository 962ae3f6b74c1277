// SPDX-License-Identifier: Apache-2.0
#include "annotations.h"

#include "format.h"

namespace zobr {

// Walks the annotation structures of a class file and hands what it finds to a visitor or to a
// caller that pulls one entry at a time. WalkAnnotation and WalkElementValue call each other,
// since a value may hold an annotation or an array of further values. The visitor can stop them
// between items, and a failure stays in the cursor they share. The views step through counted
// lists on such a cursor, so what a caller leaves unwalked is passed over before the next entry is
// read.
uint32_t ElementConstantTag(uint8_t tag) {
  switch (tag) {
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z': return kConstantInteger;
    case 'D': return kConstantDouble;
    case 'F': return kConstantFloat;
    case 'J': return kConstantLong;
    case 's': return kConstantUtf8;
    default: return 0;
  }
}

// The four tags named here get 0 from ElementConstantTag, yet each begins a value that
// WalkElementValue can read.
bool IsElementTag(uint8_t tag) {
  return ElementConstantTag(tag) != 0 || tag == 'e' || tag == 'c' || tag == '@' || tag == '[';
}

// False means that the cursor failed or the visitor stopped the walk; the cursor's own state tells
// which. Once BeginAnnotation has been called, EndAnnotation follows on each way out, so a visitor
// can keep a stack; a cut header reports neither.
bool WalkAnnotation(detail::ByteCursor& in, ElementVisitor& visitor, int depth) {
  AnnotationHeader header;
  header.offset = in.Offset();
  uint16_t f[2];
  if (!in.ReadU2s(f, 2)) return false;
  header.type_index = f[0];
  header.num_element_value_pairs = f[1];
  visitor.BeginAnnotation(header);
  bool whole = true;
  for (uint32_t i = 0; i < header.num_element_value_pairs; ++i) {
    if (!visitor.Continue()) {
      whole = false;
      break;
    }
    // Taken before the read, so that Pair gets the place of the name index and not of the value
    // behind it.
    const uint32_t at = in.Offset();
    const uint16_t name = in.ReadU2();
    if (!in.Ok()) {
      whole = false;
      break;
    }
    visitor.Pair(name, at);
    if (!WalkElementValue(in, visitor, depth + 1)) {
      whole = false;
      break;
    }
  }
  visitor.EndAnnotation();
  return whole;
}

bool WalkElementValue(detail::ByteCursor& in, ElementVisitor& visitor, int depth) {
  if (!in.Ok()) return false;
  // Values nest through arrays and annotations, and this limit bounds the recursion whatever the
  // input holds.
  if (depth > kMaxElementDepth) {
    in.Fail(kParseTooDeep);
    return false;
  }
  ElementValue value{};
  value.offset = in.Offset();
  if (!in.Need(1)) return false;
  value.tag = in.LookU1(0);
  // Each value is checked whole before any of it is taken, so a cut one
  // leaves the cursor on its tag.
  const uint32_t size = value.tag == 'e' ? 5 : value.tag == '@' ? 1 : 3;
  // An unknown tag is still shown to the visitor, with just its offset and tag filled in, before
  // the cursor fails.
  if (!IsElementTag(value.tag)) {
    visitor.Value(value);
    in.Fail(kParseBadTag);
    return false;
  }
  // The size counts the tag: 5 is a tag and two u2, 3 a tag and one u2. For '@' it is the tag
  // alone, because WalkAnnotation reads its own header.
  if (!in.Need(size)) return false;
  in.Skip(1);
  switch (value.tag) {
    case 'e':
      value.type_name_index = in.ReadU2();
      value.const_name_index = in.ReadU2();
      break;
    case 'c': value.class_info_index = in.ReadU2(); break;
    case '@': break;
    case '[': value.num_values = in.ReadU2(); break;
    default: value.const_value_index = in.ReadU2(); break;
  }
  visitor.Value(value);
  // The depth goes on unchanged, as WalkAnnotation adds one for each value in its pairs.
  if (value.tag == '@') return WalkAnnotation(in, visitor, depth);
  if (value.tag != '[') return true;
  bool whole = true;
  for (uint32_t i = 0; i < value.num_values; ++i) {
    if (!visitor.Continue() || !WalkElementValue(in, visitor, depth + 1)) {
      whole = false;
      break;
    }
  }
  // Called also when an element ended the walk early, so it pairs with the Value call that
  // announced the array.
  visitor.EndArray();
  return whole;
}

bool AnnotationsView::Next(ElementVisitor& visitor) {
  if (!Due()) return false;
  // Counted before the walk, so an annotation that is cut or stopped midway still counts as
  // delivered.
  ++_delivered;
  return WalkAnnotation(*_in, visitor, 0);
}

namespace {
// A visitor that sees nothing, for passing over what a caller did not walk.
class Unseen : public ElementVisitor {};
}  // namespace

bool ParameterAnnotationsView::NextParameter(uint16_t* num_annotations) {
  Unseen unseen;
  // The next parameter's count lies behind this one's annotations. If a parameter had 3 and the
  // caller walked 1, _left is 2 and two are passed over here.
  while (_left > 0 && _in->Ok()) {
    --_left;
    WalkAnnotation(*_in, unseen, 0);
  }
  if (!Due()) return false;
  const uint16_t count = _in->ReadU2();
  if (!_in->Ok()) return false;
  _left = count;
  *num_annotations = count;
  ++_delivered;
  return true;
}

bool ParameterAnnotationsView::NextAnnotation(ElementVisitor& visitor) {
  if (_left == 0 || !_in->Ok()) return false;
  --_left;
  return WalkAnnotation(*_in, visitor, 0);
}

// Grouped by the layout of the bytes that follow, so ReadTargetInfo needs one branch per layout:
// 0x47 to 0x4B all carry a u2 offset and a u1 index.
TargetInfo TargetInfoOf(uint8_t type) {
  switch (type) {
    case 0x00:
    case 0x01: return TargetInfo::kTypeParameter;
    case 0x10: return TargetInfo::kSupertype;
    case 0x11:
    case 0x12: return TargetInfo::kTypeParameterBound;
    case 0x13:
    case 0x14:
    case 0x15: return TargetInfo::kEmpty;
    case 0x16: return TargetInfo::kFormalParameter;
    case 0x17: return TargetInfo::kThrows;
    case 0x40:
    case 0x41: return TargetInfo::kLocalVar;
    case 0x42: return TargetInfo::kCatch;
    case 0x43:
    case 0x44:
    case 0x45:
    case 0x46: return TargetInfo::kOffset;
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B: return TargetInfo::kTypeArgument;
    default: return TargetInfo::kUnknown;
  }
}

// Null for exactly those bytes that TargetInfoOf calls kUnknown; a new target type needs a row in
// both.
const char* TargetTypeName(uint8_t type) {
  switch (type) {
    case 0x00: return "CLASS_TYPE_PARAMETER";
    case 0x01: return "METHOD_TYPE_PARAMETER";
    case 0x10: return "CLASS_EXTENDS";
    case 0x11: return "CLASS_TYPE_PARAMETER_BOUND";
    case 0x12: return "METHOD_TYPE_PARAMETER_BOUND";
    case 0x13: return "FIELD";
    case 0x14: return "METHOD_RETURN";
    case 0x15: return "METHOD_RECEIVER";
    case 0x16: return "METHOD_FORMAL_PARAMETER";
    case 0x17: return "THROWS";
    case 0x40: return "LOCAL_VARIABLE";
    case 0x41: return "RESOURCE_VARIABLE";
    case 0x42: return "EXCEPTION_PARAMETER";
    case 0x43: return "INSTANCEOF";
    case 0x44: return "NEW";
    case 0x45: return "CONSTRUCTOR_REFERENCE";
    case 0x46: return "METHOD_REFERENCE";
    case 0x47: return "CAST";
    case 0x48: return "CONSTRUCTOR_INVOCATION_TYPE_ARGUMENT";
    case 0x49: return "METHOD_INVOCATION_TYPE_ARGUMENT";
    case 0x4A: return "CONSTRUCTOR_REFERENCE_TYPE_ARGUMENT";
    case 0x4B: return "METHOD_REFERENCE_TYPE_ARGUMENT";
    default: return nullptr;
  }
}

LocalVarTarget TypeAnnotation::LocalVar(uint32_t i) const {
  int status = kParseOk;
  // The cursor covers just the stored table, 6 bytes a row, and reports to a local status, so a
  // bad index does not fail the view. Row 2 starts at byte 12.
  detail::ByteCursor in(table_bytes, table_bytes ? 6u * table_length : 0, &status);
  in.Skip(6 * i);
  uint16_t f[3] = {};
  in.ReadU2s(f, 3);
  return LocalVarTarget{f[0], f[1], f[2]};
}

TypePathStep TypeAnnotation::PathStep(uint32_t i) const {
  int status = kParseOk;
  detail::ByteCursor in(path_bytes, path_bytes ? 2u * path_length : 0, &status);
  in.Skip(2 * i);
  const uint8_t kind = in.ReadU1();
  return TypePathStep{kind, in.ReadU1()};
}

namespace {

// The target_info behind `type` at `in`, read into `out`; false when cut.
bool ReadTargetInfo(detail::ByteCursor& in, TypeAnnotation* out) {
  // No read is checked by itself; the Ok at the end answers for all of them.
  switch (out->info) {
    case TargetInfo::kTypeParameter: out->type_parameter_index = in.ReadU1(); break;
    case TargetInfo::kSupertype: out->supertype_index = in.ReadU2(); break;
    case TargetInfo::kTypeParameterBound:
      out->type_parameter_index = in.ReadU1();
      out->bound_index = in.ReadU1();
      break;
    case TargetInfo::kEmpty: break;
    case TargetInfo::kFormalParameter: out->formal_parameter_index = in.ReadU1(); break;
    case TargetInfo::kThrows: out->throws_type_index = in.ReadU2(); break;
    case TargetInfo::kLocalVar:
      out->table_length = in.ReadU2();
      out->table_bytes = in.ReadBytes(6u * out->table_length);
      break;
    case TargetInfo::kCatch: out->exception_table_index = in.ReadU2(); break;
    case TargetInfo::kOffset: out->bytecode_offset = in.ReadU2(); break;
    case TargetInfo::kTypeArgument:
      out->bytecode_offset = in.ReadU2();
      out->type_argument_index = in.ReadU1();
      break;
    case TargetInfo::kUnknown: break;
  }
  out->path_offset = in.Offset();
  out->path_length = in.ReadU1();
  out->path_bytes = in.ReadBytes(2u * out->path_length);
  return in.Ok();
}

}  // namespace

bool TypeAnnotationsView::Next(TypeAnnotation* annotation) {
  // The annotation behind the last target and path was not walked, and the cursor still stands
  // before it.
  if (_pending) {
    _pending = false;
    Unseen unseen;
    WalkAnnotation(*_in, unseen, 0);
  }
  if (!Due()) return false;
  *annotation = TypeAnnotation{};
  annotation->offset = _in->Offset();
  if (!_in->Need(1)) return false;
  annotation->target_type = _in->LookU1(0);
  annotation->info = TargetInfoOf(annotation->target_type);
  if (annotation->info == TargetInfo::kUnknown) {
    _in->Fail(kParseBadTag);
    return false;
  }
  // Target and path are checked whole on a copy, so a cut one leaves the
  // cursor on its target_type.
  detail::ByteCursor probe = *_in;
  probe.Skip(1);
  if (!ReadTargetInfo(probe, annotation)) return false;
  *_in = probe;
  // The cursor now stands on the annotation's type index; either Walk or the next call of Next
  // takes it from there.
  _pending = true;
  ++_delivered;
  return true;
}

// Works once per successful Next; a second call returns false without touching the cursor.
bool TypeAnnotationsView::Walk(ElementVisitor& visitor) {
  if (!_pending) return false;
  _pending = false;
  return WalkAnnotation(*_in, visitor, 0);
}

}  // namespace zobr
