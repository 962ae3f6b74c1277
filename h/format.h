// SPDX-License-Identifier: Apache-2.0
// What the class-file format fixes and several parts of zobr share: the u2
// cap on counts and indices, and the constant-pool tags with the layout of
// each tag's cp_info and of the native value the model keeps behind it.
//
// This is the one place the layout per tag lives in production code: the
// entry reader (CPEntry::Read), the writer, `zobr dump` and the offset walk
// of `zobr check` all ask it. Tests and fuzz checks keep their own copy on
// purpose, as an oracle that does not share a mistake made here.
#pragma once

#include <cstdint>

namespace zobr {

// The most items a u2 count can describe, and the highest index a u2 names.
// Every list the format counts with a u2 (interfaces, fields, methods,
// attributes, table entries, handlers, nested attributes) holds at most this
// many items, and the constant pool at most this many slots.
constexpr int32_t kMaxU2Count = 0xFFFF;

// Constant-pool tags. 1 and 3 to 12 are indexed by value; 15 to 20 come from
// later class-file versions and are decoded but filed in no index table.
enum CPTag : uint32_t {
  kConstantUtf8 = 1,
  kConstantInteger = 3,
  kConstantFloat = 4,
  kConstantLong = 5,
  kConstantDouble = 6,
  kConstantClass = 7,
  kConstantString = 8,
  kConstantFieldref = 9,
  kConstantMethodref = 10,
  kConstantInterfaceMethodref = 11,
  kConstantNameAndType = 12,
  kConstantMethodHandle = 15,
  kConstantMethodType = 16,
  kConstantDynamic = 17,
  kConstantInvokeDynamic = 18,
  kConstantModule = 19,
  kConstantPackage = 20,
};

// One tag's layout. `stored` is the cp_info's length, tag byte included, and
// `native` the length of the native value; for CONSTANT_Utf8 both grow by the
// text's length L (3 + L and L). `slots` is 2 for the 8-byte constants, whose
// second pool index has no bytes of its own. A tag the model does not decode
// has stored 0.
struct TagLayout {
  const char* name;
  uint8_t stored;
  uint8_t native;
  uint8_t slots;
};

inline constexpr TagLayout kTagLayouts[] = {
    {"?", 0, 0, 1},                   // 0
    {"Utf8", 3, 0, 1},                // 1: u2 length, then the bytes
    {"?", 0, 0, 1},                   // 2
    {"Integer", 5, 4, 1},             // 3: u4 bytes
    {"Float", 5, 4, 1},               // 4: u4 bytes
    {"Long", 9, 8, 2},                // 5: u4 high_bytes, u4 low_bytes
    {"Double", 9, 8, 2},              // 6: u4 high_bytes, u4 low_bytes
    {"Class", 3, 2, 1},               // 7: u2 name_index
    {"String", 3, 2, 1},              // 8: u2 string_index
    {"Fieldref", 5, 4, 1},            // 9: u2 class_index, u2 name_and_type_index
    {"Methodref", 5, 4, 1},           // 10: as 9
    {"InterfaceMethodref", 5, 4, 1},  // 11: as 9
    {"NameAndType", 5, 4, 1},         // 12: u2 name_index, u2 descriptor_index
    {"?", 0, 0, 1},                   // 13
    {"?", 0, 0, 1},                   // 14
    {"MethodHandle", 4, 4, 1},        // 15: u1 reference_kind, u2 reference_index
    {"MethodType", 3, 2, 1},          // 16: u2 descriptor_index
    {"Dynamic", 5, 4, 1},             // 17: u2 bootstrap_method_attr_index, u2 name_and_type_index
    {"InvokeDynamic", 5, 4, 1},       // 18: as 17
    {"Module", 3, 2, 1},              // 19: u2 name_index
    {"Package", 3, 2, 1},             // 20: u2 name_index
};
constexpr uint32_t kTagLimit = sizeof kTagLayouts / sizeof kTagLayouts[0];

// The layout of `tag`; the unknown tags' row for every tag past the table.
constexpr const TagLayout& LayoutOfTag(uint32_t tag) {
  return kTagLayouts[tag < kTagLimit ? tag : 0];
}

// The cp_info length of an entry of `tag` whose text (for CONSTANT_Utf8) is
// `utf8Length` bytes; 0 for a tag the model does not decode.
constexpr uint32_t StoredLength(uint32_t tag, uint32_t utf8Length) {
  return LayoutOfTag(tag).stored + (tag == kConstantUtf8 ? utf8Length : 0);
}

// True for the 8-byte constants, which take two pool slots.
constexpr bool TakesTwoSlots(uint32_t tag) { return LayoutOfTag(tag).slots == 2; }

}  // namespace zobr
