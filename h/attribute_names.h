// SPDX-License-Identifier: Apache-2.0
// The one table of attribute names the library knows: the model's own kinds
// and the standard attributes the model keeps as CF::UserDefined bytes, each
// with the AttrKind the model reads it as and the decode reader that reads
// its body. Adding an attribute is one row here (and, for a new layout, its
// reader); the model's kinds 0 to 9 and what the factory makes stay as they
// are: every row past the model's eight reads as kAttrUserDefined.
#pragma once

#include <cstdint>

#include "attributes.h"

namespace zobr {

class ClassFile;

// Every name of the table, in table order; kUnknown for any other name.
enum class AttributeId : uint8_t {
  kUnknown,
  kSourceFile,
  kConstantValue,
  kCode,
  kExceptions,
  kLineNumberTable,
  kLocalVariableTable,
  kInnerClasses,
  kSynthetic,
  kDeprecated,
  kSignature,
  kSourceDebugExtension,
  kEnclosingMethod,
  kNestHost,
  kNestMembers,
  kPermittedSubclasses,
  kBootstrapMethods,
  kMethodParameters,
  kLocalVariableTypeTable,
  kStackMapTable,
  kRuntimeVisibleAnnotations,
  kRuntimeInvisibleAnnotations,
  kRuntimeVisibleParameterAnnotations,
  kRuntimeInvisibleParameterAnnotations,
  kRuntimeVisibleTypeAnnotations,
  kRuntimeInvisibleTypeAnnotations,
  kAnnotationDefault,
  kRecord,
  kModule,
  kModulePackages,
  kModuleMainClass,
  kModuleHashes,
  kModuleResolution,
  kModuleTarget,
  kCount
};

// The reader that decodes a body, named after the header that declares it.
enum class AttributeReader : uint8_t {
  kNone,                  // no reader: the bytes are shown as they are
  kEmpty,                 // no body at all (member_attributes.h: ReadEmpty)
  kIndex,                 // one u2 constant-pool index (ReadIndexAttribute)
  kIndexList,             // a u2 count and as many u2 indices (IndexListView)
  kFlags,                 // one u2 of flags (ReadFlagsAttribute)
  kBytes,                 // uninterpreted text (ReadBytesAttribute)
  kCode,                  // CodeView
  kLineNumbers,           // LineNumberView
  kLocalVariables,        // LocalVariableView (LocalVariableTable and ...TypeTable)
  kInnerClasses,          // InnerClassesView
  kEnclosingMethod,       // ReadEnclosingMethod
  kBootstrapMethods,      // BootstrapMethodsView
  kMethodParameters,      // MethodParametersView
  kStackMapTable,         // stack_map.h: StackMapView
  kAnnotations,           // annotations.h: AnnotationsView
  kParameterAnnotations,  // annotations.h: ParameterAnnotationsView
  kTypeAnnotations,       // annotations.h: TypeAnnotationsView
  kElementValue,          // annotations.h: WalkElementValue (AnnotationDefault)
  kRecord,                // class_attributes.h: RecordView
  kModule,                // module_attributes.h: ModuleView
  kModuleHashes,          // module_attributes.h: ModuleHashesView
};

// Where the format lets an attribute stand.
enum AttributePlace : uint8_t {
  kPlaceClass = 1,
  kPlaceField = 2,
  kPlaceMethod = 4,
  kPlaceCode = 8,
  kPlaceComponent = 16,  // a record component
};

struct AttributeRow {
  AttributeId id;
  const char* name;
  AttrKind modelKind;  // the kind AttrKindOf gives the name
  AttributeReader reader;
  uint8_t places;
};

inline constexpr AttributeRow kAttributeRows[] = {
    {AttributeId::kUnknown, "", kAttrUserDefined, AttributeReader::kNone, 0x1F},
    {AttributeId::kSourceFile, "SourceFile", kAttrSourceFile, AttributeReader::kIndex, kPlaceClass},
    {AttributeId::kConstantValue, "ConstantValue", kAttrConstantValue, AttributeReader::kIndex,
     kPlaceField},
    {AttributeId::kCode, "Code", kAttrCode, AttributeReader::kCode, kPlaceMethod},
    {AttributeId::kExceptions, "Exceptions", kAttrExceptions, AttributeReader::kIndexList,
     kPlaceMethod},
    {AttributeId::kLineNumberTable, "LineNumberTable", kAttrLineNumberTable,
     AttributeReader::kLineNumbers, kPlaceCode},
    {AttributeId::kLocalVariableTable, "LocalVariableTable", kAttrLocalVariableTable,
     AttributeReader::kLocalVariables, kPlaceCode},
    {AttributeId::kInnerClasses, "InnerClasses", kAttrInnerClasses, AttributeReader::kInnerClasses,
     kPlaceClass},
    {AttributeId::kSynthetic, "Synthetic", kAttrSynthetic, AttributeReader::kEmpty,
     kPlaceClass | kPlaceField | kPlaceMethod},
    {AttributeId::kDeprecated, "Deprecated", kAttrUserDefined, AttributeReader::kEmpty,
     kPlaceClass | kPlaceField | kPlaceMethod},
    {AttributeId::kSignature, "Signature", kAttrUserDefined, AttributeReader::kIndex,
     kPlaceClass | kPlaceField | kPlaceMethod | kPlaceComponent},
    {AttributeId::kSourceDebugExtension, "SourceDebugExtension", kAttrUserDefined,
     AttributeReader::kBytes, kPlaceClass},
    {AttributeId::kEnclosingMethod, "EnclosingMethod", kAttrUserDefined,
     AttributeReader::kEnclosingMethod, kPlaceClass},
    {AttributeId::kNestHost, "NestHost", kAttrUserDefined, AttributeReader::kIndex, kPlaceClass},
    {AttributeId::kNestMembers, "NestMembers", kAttrUserDefined, AttributeReader::kIndexList,
     kPlaceClass},
    {AttributeId::kPermittedSubclasses, "PermittedSubclasses", kAttrUserDefined,
     AttributeReader::kIndexList, kPlaceClass},
    {AttributeId::kBootstrapMethods, "BootstrapMethods", kAttrUserDefined,
     AttributeReader::kBootstrapMethods, kPlaceClass},
    {AttributeId::kMethodParameters, "MethodParameters", kAttrUserDefined,
     AttributeReader::kMethodParameters, kPlaceMethod},
    {AttributeId::kLocalVariableTypeTable, "LocalVariableTypeTable", kAttrUserDefined,
     AttributeReader::kLocalVariables, kPlaceCode},
    {AttributeId::kStackMapTable, "StackMapTable", kAttrUserDefined,
     AttributeReader::kStackMapTable, kPlaceCode},
    {AttributeId::kRuntimeVisibleAnnotations, "RuntimeVisibleAnnotations", kAttrUserDefined,
     AttributeReader::kAnnotations, kPlaceClass | kPlaceField | kPlaceMethod | kPlaceComponent},
    {AttributeId::kRuntimeInvisibleAnnotations, "RuntimeInvisibleAnnotations", kAttrUserDefined,
     AttributeReader::kAnnotations, kPlaceClass | kPlaceField | kPlaceMethod | kPlaceComponent},
    {AttributeId::kRuntimeVisibleParameterAnnotations, "RuntimeVisibleParameterAnnotations",
     kAttrUserDefined, AttributeReader::kParameterAnnotations, kPlaceMethod},
    {AttributeId::kRuntimeInvisibleParameterAnnotations, "RuntimeInvisibleParameterAnnotations",
     kAttrUserDefined, AttributeReader::kParameterAnnotations, kPlaceMethod},
    {AttributeId::kRuntimeVisibleTypeAnnotations, "RuntimeVisibleTypeAnnotations", kAttrUserDefined,
     AttributeReader::kTypeAnnotations,
     kPlaceClass | kPlaceField | kPlaceMethod | kPlaceCode | kPlaceComponent},
    {AttributeId::kRuntimeInvisibleTypeAnnotations, "RuntimeInvisibleTypeAnnotations",
     kAttrUserDefined, AttributeReader::kTypeAnnotations,
     kPlaceClass | kPlaceField | kPlaceMethod | kPlaceCode | kPlaceComponent},
    {AttributeId::kAnnotationDefault, "AnnotationDefault", kAttrUserDefined,
     AttributeReader::kElementValue, kPlaceMethod},
    {AttributeId::kRecord, "Record", kAttrUserDefined, AttributeReader::kRecord, kPlaceClass},
    {AttributeId::kModule, "Module", kAttrUserDefined, AttributeReader::kModule, kPlaceClass},
    {AttributeId::kModulePackages, "ModulePackages", kAttrUserDefined, AttributeReader::kIndexList,
     kPlaceClass},
    {AttributeId::kModuleMainClass, "ModuleMainClass", kAttrUserDefined, AttributeReader::kIndex,
     kPlaceClass},
    {AttributeId::kModuleHashes, "ModuleHashes", kAttrUserDefined, AttributeReader::kModuleHashes,
     kPlaceClass},
    {AttributeId::kModuleResolution, "ModuleResolution", kAttrUserDefined, AttributeReader::kFlags,
     kPlaceClass},
    {AttributeId::kModuleTarget, "ModuleTarget", kAttrUserDefined, AttributeReader::kIndex,
     kPlaceClass},
};
inline constexpr uint32_t kAttributeRowCount = sizeof kAttributeRows / sizeof kAttributeRows[0];

namespace detail {
constexpr bool AttributeRowsInOrder() {
  for (uint32_t i = 0; i < kAttributeRowCount; ++i)
    if (static_cast<uint32_t>(kAttributeRows[i].id) != i) return false;
  return kAttributeRowCount == static_cast<uint32_t>(AttributeId::kCount);
}
constexpr bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
}  // namespace detail
static_assert(detail::AttributeRowsInOrder(), "kAttributeRows is indexed by AttributeId");

namespace detail {
// The model's eight kinds are the first rows, numbered as the kinds are, and
// every other row reads as UserDefined: decode-only rows change nothing the
// model does.
constexpr bool ModelKindsLeadTheRows() {
  for (uint32_t i = 1; i < kAttributeRowCount; ++i) {
    const bool model = i < static_cast<uint32_t>(kAttrUserDefined);
    if (kAttributeRows[i].modelKind != (model ? static_cast<AttrKind>(i) : kAttrUserDefined))
      return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::ModelKindsLeadTheRows(), "rows 1 to 8 are the model's kinds");

// The row of `id`; kUnknown's row for a number past the table.
inline const AttributeRow& AttributeRowOf(AttributeId id) {
  const uint32_t i = static_cast<uint32_t>(id);
  return kAttributeRows[i < kAttributeRowCount ? i : 0];
}
inline const char* AttributeIdName(AttributeId id) { return AttributeRowOf(id).name; }

// The id of the name `name[0 .. length)`, compared byte for byte (an exact,
// case-sensitive match); kUnknown for every other name.
AttributeId AttributeIdOf(const char* name, uint32_t length);
AttributeId AttributeIdOf(const char* name);
// The id of the name that `nameIndex` designates in `cf`'s pool; kUnknown
// when the index names no Utf8 entry.
AttributeId AttributeIdAt(const ClassFile& cf, uint16_t nameIndex);
// The id of a model object: the model's kinds by their kind, a UserDefined
// by the name its nameIndex designates.
AttributeId AttributeIdOf(const CF::Attribute& attribute);

}  // namespace zobr
