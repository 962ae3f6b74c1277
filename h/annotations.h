// SPDX-License-Identifier: Apache-2.0
// Views of annotations: Runtime(In)VisibleAnnotations,
// Runtime(In)VisibleParameterAnnotations, Runtime(In)VisibleTypeAnnotations
// with every target_info and type_path, AnnotationDefault, and the element
// values inside them.
//
// An annotation and an element value nest (an annotation holds values, a
// value may be an annotation or an array of values), so they are walked
// into an ElementVisitor rather than delivered as records: the walk calls
// the visitor in the order of the bytes and holds nothing. The walk's
// recursion is bounded: a value deeper than kMaxElementDepth fails with
// kParseTooDeep before its tag is read, so no input can exhaust the stack.
//
// The contract of decode.h holds for every view here.
#pragma once

#include <cstdint>

#include "decode.h"

namespace zobr {

// Depth counts from 0 at an attribute's top-level annotation (or
// AnnotationDefault's value); the value of an element pair and each value of
// an array stand one deeper, the annotation of an '@' value at the depth of
// that value.
constexpr int kMaxElementDepth = 64;

// One element_value as its tag lays it out. Only the fields of its tag are
// meaningful.
struct ElementValue {
  uint8_t tag;                 // 'B' 'C' 'D' 'F' 'I' 'J' 'S' 'Z' 's' 'e' 'c' '@' '['
  uint32_t offset;             // of the tag byte
  uint16_t const_value_index;  // B C D F I J S Z s: see ElementConstantTag
  uint16_t type_name_index;    // e: a Utf8 field descriptor
  uint16_t const_name_index;   // e: a Utf8 simple name
  uint16_t class_info_index;   // c: a Utf8 return descriptor
  uint16_t num_values;         // [
};

// The pool tag a value's const_value_index must name: Integer for B C I S
// Z, Double, Float, Long for D F J, Utf8 for s; 0 for the other tags.
uint32_t ElementConstantTag(uint8_t tag);
// True for the thirteen tags the format defines.
bool IsElementTag(uint8_t tag);

struct AnnotationHeader {
  uint16_t type_index;  // a Utf8 field descriptor
  uint16_t num_element_value_pairs;
  uint32_t offset;
};

// What a walk reports. Every Begin is matched by its End, also when reading
// stops inside, so a printer can close what it opened.
class ElementVisitor {
 public:
  virtual ~ElementVisitor() = default;
  virtual void BeginAnnotation(const AnnotationHeader& header) { (void)header; }
  // An element pair's name (a Utf8 simple name); its value follows.
  virtual void Pair(uint16_t element_name_index, uint32_t offset) {
    (void)element_name_index;
    (void)offset;
  }
  virtual void EndAnnotation() {}
  // A value. An '@' value is followed by its annotation's events; a '['
  // value by its num_values values and EndArray. A value whose tag names
  // nothing is reported with only `tag` and `offset` set; the walk then
  // fails with kParseBadTag at that byte.
  virtual void Value(const ElementValue& value) { (void)value; }
  virtual void EndArray() {}
  // Asked before every pair and array value: false ends the walk there, as
  // if the bytes held no more (the cursor is left inside the structure).
  virtual bool Continue() { return true; }
};

// Walks one annotation (type_index, the pairs) or one element_value at the
// cursor. True when it was read whole; false when reading stopped (the
// cursor's status says why) or the visitor ended the walk.
bool WalkAnnotation(detail::ByteCursor& in, ElementVisitor& visitor, int depth = 0);
bool WalkElementValue(detail::ByteCursor& in, ElementVisitor& visitor, int depth = 0);

// Runtime(In)VisibleAnnotations: a u2 count of annotations.
class AnnotationsView : public CountedView {
 public:
  explicit AnnotationsView(detail::ByteCursor& body) : CountedView(body, body.ReadU2()) {}
  // Walks the next annotation into `visitor`; false after the last, when
  // reading stopped or the visitor ended the walk.
  bool Next(ElementVisitor& visitor);
};

// Runtime(In)VisibleParameterAnnotations: a u1 count of parameters, each a
// u2 count of annotations.
class ParameterAnnotationsView : public CountedView {
 public:
  explicit ParameterAnnotationsView(detail::ByteCursor& body)
      : CountedView(body, body.ReadU1()), _left(0) {}
  // The next parameter's annotation count; the annotations of the one
  // before that were not walked are passed over.
  bool NextParameter(uint16_t* num_annotations);
  // Walks the current parameter's next annotation.
  bool NextAnnotation(ElementVisitor& visitor);

 private:
  uint16_t _left;
};

// What a target_type says its target_info holds.
enum class TargetInfo : uint8_t {
  kTypeParameter,       // 0x00 0x01
  kSupertype,           // 0x10
  kTypeParameterBound,  // 0x11 0x12
  kEmpty,               // 0x13 0x14 0x15
  kFormalParameter,     // 0x16
  kThrows,              // 0x17
  kLocalVar,            // 0x40 0x41
  kCatch,               // 0x42
  kOffset,              // 0x43 to 0x46
  kTypeArgument,        // 0x47 to 0x4B
  kUnknown,             // every other byte
};
TargetInfo TargetInfoOf(uint8_t target_type);
// The format's name of a target_type ("CLASS_TYPE_PARAMETER", ...); null
// for one it does not define.
const char* TargetTypeName(uint8_t target_type);

struct LocalVarTarget {
  uint16_t start_pc;
  uint16_t length;
  uint16_t index;
};

enum : uint8_t {
  kPathArray = 0,
  kPathInnerType = 1,
  kPathWildcard = 2,
  kPathTypeArgument = 3,
};
struct TypePathStep {
  uint8_t type_path_kind;  // kPath*; a larger kind is delivered as read
  uint8_t type_argument_index;
};

// The part of a type_annotation in front of its annotation: the target and
// the path, read whole (their bytes are checked before anything is
// delivered). Only the fields of `info` are meaningful.
struct TypeAnnotation {
  uint8_t target_type;
  TargetInfo info;
  uint32_t offset;                 // of target_type
  uint8_t type_parameter_index;    // kTypeParameter, kTypeParameterBound
  uint8_t bound_index;             // kTypeParameterBound
  uint16_t supertype_index;        // kSupertype (65535: the superclass)
  uint8_t formal_parameter_index;  // kFormalParameter
  uint16_t throws_type_index;      // kThrows
  uint16_t exception_table_index;  // kCatch
  uint16_t bytecode_offset;        // kOffset, kTypeArgument
  uint8_t type_argument_index;     // kTypeArgument
  uint16_t table_length;           // kLocalVar: entries of the table
  uint8_t path_length;
  uint32_t path_offset;  // of path_length

  // Entry `i` of the local-variable table (i < table_length).
  LocalVarTarget LocalVar(uint32_t i) const;
  // Step `i` of the type path (i < path_length).
  TypePathStep PathStep(uint32_t i) const;

  const uint8_t* table_bytes;  // table_length * 6 bytes, checked
  const uint8_t* path_bytes;   // path_length * 2 bytes, checked
};

// Runtime(In)VisibleTypeAnnotations: a u2 count of type annotations, each
// a target, a path and an annotation.
class TypeAnnotationsView : public CountedView {
 public:
  explicit TypeAnnotationsView(detail::ByteCursor& body)
      : CountedView(body, body.ReadU2()), _pending(false) {}
  // The next target and path. A target_type that names no target fails with
  // kParseBadTag at its byte (`target_type` and `offset` are filled); a cut
  // target or path fails with kParseShort at target_type. The annotation of
  // the one before that was not walked is passed over.
  bool Next(TypeAnnotation* annotation);
  // Walks the current type annotation's annotation.
  bool Walk(ElementVisitor& visitor);

 private:
  bool _pending;
};

}  // namespace zobr
