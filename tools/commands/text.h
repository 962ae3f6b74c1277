// SPDX-License-Identifier: Apache-2.0
// Rendering class-file values as text for people: modified UTF-8, numbers
// in Java's notation, access flags, and descriptors as Java declarations.
#pragma once

#include <cstdint>
#include <string>

namespace zobr::cli {

// Modified UTF-8 as printable ASCII: other characters become \uXXXX (\n,
// \t, \r, \b, \f and \\ their short escapes); bytes that are no valid
// sequence become \xNN.
std::string EscapeText(const uint8_t* bytes, uint32_t length);

// Float.toString / Double.toString notation: the shortest digits that read
// back as the same value, "1.5", "1.0E10", "NaN", "-Infinity".
std::string JavaFloat(float value);
std::string JavaDouble(double value);

enum class FlagScope { kClass, kField, kMethod, kInnerClass };
// "ACC_PUBLIC, ACC_SUPER"; bits no flag of the scope names are shown as
// one hex number at the end.
std::string FlagNames(uint16_t flags, FlagScope scope);
// The modifiers a Java declaration shows ("public static final ").
std::string Modifiers(uint16_t flags, FlagScope scope);

// "0x0021"
std::string Hex16(uint32_t value);

// The Java form of a field descriptor ("java.lang.String[]"); false when it
// is no single well-formed field type.
bool JavaFieldType(const std::string& descriptor, std::string* out);
// The parameter list and return type of a method descriptor: params gets
// "int, java.lang.String[]", result "void". False when malformed.
bool JavaMethodType(const std::string& descriptor, std::string* params, std::string* result);

// `text` padded with spaces to `column` characters (at least one space),
// then "// comment".
std::string WithComment(const std::string& text, const std::string& comment, size_t column = 40);

}  // namespace zobr::cli
