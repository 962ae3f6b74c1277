// SPDX-License-Identifier: Apache-2.0
// Class-file values as a listing shows them to people: modified UTF-8 as
// printable ASCII, numbers in Java's notation, and the tables of the names
// of access-flag bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text_sink.h"

namespace zobr {

// How a listing shows the characters of a text past printable ASCII: as
// escapes, or as themselves in UTF-8 for a terminal that takes it.
enum class TextCharacters : uint8_t { kEscaped, kUtf8 };

// Modified UTF-8 as printable ASCII: other characters become \uXXXX (\n,
// \t, \r, \b, \f and \\ their short escapes); bytes that are no valid
// sequence become \xNN. With kUtf8 a character past U+009F is written as
// itself, a surrogate pair as the one character it encodes; the controls,
// the characters that break a line or turn its direction, a lone surrogate
// and an invalid byte stay escaped, so the text holds no control byte
// either way. Every piece of a text can be escaped on its own: a sequence
// never spans two pieces that end at an ASCII character.
std::string EscapeText(const uint8_t* bytes, uint32_t length,
                       TextCharacters characters = TextCharacters::kEscaped);
// The same, written to `out`; the number of characters written.
size_t WriteEscapedText(TextSink& out, const uint8_t* bytes, uint32_t length,
                        TextCharacters characters = TextCharacters::kEscaped);

// The six characters of the escape \uXXXX of the UTF-16 unit `unit`, in
// lowercase hexadecimal, as the listing and JSON write it.
void UnicodeEscape(uint32_t unit, char out[6]);

// Float.toString / Double.toString notation: the shortest digits that read
// back as the same value, "1.5", "1.0E10", "NaN", "-Infinity". The Text
// forms make it in a buffer of their own, allocating nothing.
struct JavaNumberText {
  char text[40];
  size_t length;
};
JavaNumberText JavaFloatText(float value);
JavaNumberText JavaDoubleText(double value);
std::string JavaFloat(float value);
std::string JavaDouble(double value);

// "0x0021"
std::string Hex16(uint32_t value);

// One named bit of a flag word, and the modifier a Java declaration shows
// for it (null when it shows none).
struct FlagName {
  uint16_t bit;
  const char* name;
  const char* modifier;
};

// The names that apply to one kind of flag word. Bits no name covers are
// the word's own: a listing shows them as a number.
struct FlagTable {
  const FlagName* names;
  uint32_t count;
  uint16_t Known() const {
    uint16_t known = 0;
    for (uint32_t i = 0; i < count; ++i) known |= names[i].bit;
    return known;
  }
};

// access_flags of a class, a field, a method, an inner class.
extern const FlagTable kClassFlags;
extern const FlagTable kFieldFlags;
extern const FlagTable kMethodFlags;
extern const FlagTable kInnerClassFlags;
// module_flags, requires_flags, exports_flags and opens_flags.
extern const FlagTable kModuleFlags;
extern const FlagTable kRequiresFlags;
extern const FlagTable kExportsFlags;
// A method parameter's access_flags, named as javap names them (final,
// synthetic, mandated).
extern const FlagTable kParameterFlags;
// ModuleResolution's resolution_flags.
extern const FlagTable kResolutionFlags;

// The modifiers a Java declaration shows for `flags` ("public static final ").
std::string Modifiers(uint16_t flags, const FlagTable& table);

}  // namespace zobr
