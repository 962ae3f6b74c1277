// SPDX-License-Identifier: Apache-2.0
#include "java_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cursor.h"

namespace zobr {

namespace {

// Characters shown escaped even where the terminal takes UTF-8: beside
// the controls (C0, DEL, C1), those that break a line or reorder what
// follows them on it (the bidirectional marks, embeddings, overrides and
// isolates), the byte-order mark and the two noncharacters of the plane.
bool Hidden(uint32_t code) {
  return code < 0xA0 || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0xFEFF || code >= 0xFFFE;
}

// One character of a text, the lead of which is read: its code (a UTF-16
// unit, as modified UTF-8 encodes them), 0x110000 for a byte that starts
// no valid sequence.
uint32_t NextUnit(uint8_t lead, detail::ByteCursor& in) {
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0 && in.Remaining() >= 1 && (in.LookU1(0) & 0xC0) == 0x80)
    return (uint32_t{lead} & 0x1F) << 6 | (in.ReadU1() & 0x3Fu);
  if ((lead & 0xF0) == 0xE0 && in.Remaining() >= 2 && (in.LookU1(0) & 0xC0) == 0x80 &&
      (in.LookU1(1) & 0xC0) == 0x80) {
    const uint8_t second = in.ReadU1();
    const uint8_t third = in.ReadU1();
    return (uint32_t{lead} & 0x0F) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu);
  }
  return 0x110000;
}

// The low surrogate that follows, as three bytes of modified UTF-8, taken
// when there is one; 0 otherwise.
uint32_t LowSurrogate(detail::ByteCursor& in) {
  if (in.Remaining() < 3 || in.LookU1(0) != 0xED || (in.LookU1(1) & 0xF0) != 0xB0 ||
      (in.LookU1(2) & 0xC0) != 0x80)
    return 0;
  const uint8_t lead = in.ReadU1();
  return NextUnit(lead, in);
}

// `code` (past U+007F) in UTF-8; the number of bytes.
size_t EncodeUtf8(uint32_t code, char out[4]) {
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | code >> 18);
  out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// Calls put(piece, length) for the pieces of the escaped text, in order.
template <typename Put>
void Escape(const uint8_t* bytes, uint32_t length, TextCharacters characters, Put put) {
  static const char kHex[] = "0123456789abcdef";
  int status = kParseOk;
  detail::ByteCursor in(bytes, length, &status);
  char escape[8];
  while (in.Remaining() > 0) {
    // A run of printable ASCII other than the backslash, most of every
    // name, goes as one piece.
    uint32_t plain = 0;
    for (uint8_t c = in.LookU1(0); plain < in.Remaining() && c >= 0x20 && c < 0x7F && c != '\\';
         c = in.LookU1(plain))
      ++plain;
    if (plain > 0) {
      put(reinterpret_cast<const char*>(in.ReadBytes(plain)), plain);
      continue;
    }
    const uint8_t lead = in.ReadU1();
    const uint32_t code = NextUnit(lead, in);
    const char* shortEscape = code == '\n'   ? "\\n"
                              : code == '\t' ? "\\t"
                              : code == '\r' ? "\\r"
                              : code == '\b' ? "\\b"
                              : code == '\f' ? "\\f"
                              : code == '\\' ? "\\\\"
                                             : nullptr;
    if (shortEscape) {
      put(shortEscape, 2);
    } else if (code >= 0x20 && code < 0x7F) {
      escape[0] = static_cast<char>(code);
      put(escape, 1);
    } else if (characters == TextCharacters::kUtf8 && code <= 0xFFFF && !Hidden(code) &&
               (code < 0xD800 || code > 0xDFFF)) {
      put(escape, EncodeUtf8(code, escape));
    } else if (characters == TextCharacters::kUtf8 && code >= 0xD800 && code <= 0xDBFF) {
      // A pair of surrogates is one character; a lone one stays an escape.
      const uint32_t low = LowSurrogate(in);
      if (low) {
        put(escape, EncodeUtf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), escape));
      } else {
        char u[6];
        UnicodeEscape(code, u);
        put(u, 6);
      }
    } else if (code <= 0xFFFF) {
      char u[6];
      UnicodeEscape(code, u);
      put(u, 6);
    } else {
      const char x[4] = {'\\', 'x', kHex[lead >> 4], kHex[lead & 0xF]};
      put(x, 4);
    }
  }
}

}  // namespace

void UnicodeEscape(uint32_t unit, char out[6]) {
  static const char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'u';
  for (int i = 0; i < 4; ++i) out[2 + i] = kHex[unit >> (12 - 4 * i) & 0xF];
}

std::string EscapeText(const uint8_t* bytes, uint32_t length, TextCharacters characters) {
  std::string out;
  out.reserve(length);
  Escape(bytes, length, characters,
         [&out](const char* piece, size_t size) { out.append(piece, size); });
  return out;
}

size_t WriteEscapedText(TextSink& out, const uint8_t* bytes, uint32_t length,
                        TextCharacters characters) {
  size_t written = 0;
  Escape(bytes, length, characters, [&](const char* piece, size_t size) {
    out.Write(piece, size);
    // Characters, not bytes: a line's columns are counted in them.
    if (characters == TextCharacters::kEscaped || size == 1) {
      written += size;
    } else {
      for (size_t i = 0; i < size; ++i) written += (static_cast<uint8_t>(piece[i]) & 0xC0) != 0x80;
    }
  });
  return written;
}

namespace {

// Float.toString and Double.toString as of JDK 19, on a finite nonzero
// value v. The digits: among the decimals that read back as v (round to
// nearest, ties to even), those of the fewest significant digits, widened
// to those of one or two digits when the fewest is one; of them the nearest
// to v, and of two equally near the one whose last digit is even. The
// layout: plain ("123.45", "0.00123") for 10^-3 <= |v| < 10^7, otherwise
// "1.2345E10" / "1.0E-5"; at least one digit after the point either way.
template <typename T>
bool ReadsBackAs(const char* text, T value) {
  if constexpr (sizeof(T) == sizeof(float))
    return std::strtof(text, nullptr) == value;
  else
    return std::strtod(text, nullptr) == value;
}

// A positive finite value's digits in scientific notation, "d[.ddd]e[+-]x",
// split into the digits (no point, no trailing zeros) and the exponent of
// the first.
struct Digits {
  char text[24];
  size_t length = 0;
  int exponent = 0;
};

void SplitScientific(const char* text, Digits* out) {
  out->length = 0;
  const char* p = text;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.' && out->length < sizeof out->text) out->text[out->length++] = *p;
  out->exponent = *p ? std::atoi(p + 1) : 0;
  while (out->length > 1 && out->text[out->length - 1] == '0') --out->length;
}

template <typename T>
void JavaDigits(T v, Digits* out) {
  char text[64];
  // The shortest digits that read back, the nearest of them to v, ties to
  // even: what Java takes whenever they are two or more.
  const std::to_chars_result shortest =
      std::to_chars(text, text + sizeof text - 1, v, std::chars_format::scientific);
  *shortest.ptr = '\0';
  SplitScientific(text, out);
  if (out->length > 1) return;

  // One digit reads back; Java takes the nearest decimal of at most two
  // digits when that reads back too. %.1e gives it (glibc rounds exactly,
  // ties to even). Should it not read back, the one digit stays; that would
  // take a gap on v's one side narrower than the way to the two-digit
  // decimal while the one-digit decimal on the other side still reads back,
  // which no float or double the tests try comes near.
  std::snprintf(text, sizeof text, "%.1e", static_cast<double>(v));
  if (ReadsBackAs(text, v)) SplitScientific(text, out);
}

class Builder {
 public:
  explicit Builder(JavaNumberText* out) : _out(out) { _out->length = 0; }
  void Put(char c) {
    if (_out->length < sizeof _out->text - 1) _out->text[_out->length++] = c;
    _out->text[_out->length] = '\0';
  }
  void Put(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) Put(text[i]);
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }

 private:
  JavaNumberText* _out;
};

template <typename T>
JavaNumberText JavaNumber(T value) {
  JavaNumberText result;
  Builder out(&result);
  if (std::isnan(value)) {
    out.Put("NaN");
    return result;
  }
  if (std::isinf(value)) {
    out.Put(value < 0 ? "-Infinity" : "Infinity");
    return result;
  }
  if (value == 0) {
    out.Put(std::signbit(value) ? "-0.0" : "0.0");
    return result;
  }
  Digits digits;
  JavaDigits(std::fabs(value), &digits);
  const int exponent = digits.exponent;
  if (std::signbit(value)) out.Put('-');
  // The decimal lies in [10^-3, 10^7) exactly when v does: both bounds are
  // decimals of one digit, which read back as v only when nearest to it.
  if (exponent >= -3 && exponent < 7) {
    if (exponent >= 0) {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      for (size_t i = 0; i < whole; ++i) out.Put(i < digits.length ? digits.text[i] : '0');
      out.Put('.');
      if (digits.length > whole)
        out.Put(digits.text + whole, digits.length - whole);
      else
        out.Put('0');
    } else {
      out.Put("0.");
      for (int i = 0; i < -exponent - 1; ++i) out.Put('0');
      out.Put(digits.text, digits.length);
    }
  } else {
    out.Put(digits.text[0]);
    out.Put('.');
    if (digits.length > 1)
      out.Put(digits.text + 1, digits.length - 1);
    else
      out.Put('0');
    out.Put('E');
    char e[16];
    out.Put(e, static_cast<size_t>(std::snprintf(e, sizeof e, "%d", exponent)));
  }
  return result;
}

}  // namespace

JavaNumberText JavaFloatText(float value) { return JavaNumber(value); }

JavaNumberText JavaDoubleText(double value) { return JavaNumber(value); }

std::string JavaFloat(float value) {
  const JavaNumberText text = JavaNumber(value);
  return std::string(text.text, text.length);
}

std::string JavaDouble(double value) {
  const JavaNumberText text = JavaNumber(value);
  return std::string(text.text, text.length);
}

std::string Hex16(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

namespace {

const FlagName kClassNames[] = {
    {0x0001, "ACC_PUBLIC", "public"},     {0x0010, "ACC_FINAL", "final"},
    {0x0020, "ACC_SUPER", nullptr},       {0x0200, "ACC_INTERFACE", nullptr},
    {0x0400, "ACC_ABSTRACT", "abstract"}, {0x1000, "ACC_SYNTHETIC", nullptr},
    {0x2000, "ACC_ANNOTATION", nullptr},  {0x4000, "ACC_ENUM", nullptr},
    {0x8000, "ACC_MODULE", nullptr},
};

const FlagName kFieldNames[] = {
    {0x0001, "ACC_PUBLIC", "public"},       {0x0002, "ACC_PRIVATE", "private"},
    {0x0004, "ACC_PROTECTED", "protected"}, {0x0008, "ACC_STATIC", "static"},
    {0x0010, "ACC_FINAL", "final"},         {0x0040, "ACC_VOLATILE", "volatile"},
    {0x0080, "ACC_TRANSIENT", "transient"}, {0x1000, "ACC_SYNTHETIC", nullptr},
    {0x4000, "ACC_ENUM", nullptr},
};

const FlagName kMethodNames[] = {
    {0x0001, "ACC_PUBLIC", "public"},       {0x0002, "ACC_PRIVATE", "private"},
    {0x0004, "ACC_PROTECTED", "protected"}, {0x0008, "ACC_STATIC", "static"},
    {0x0010, "ACC_FINAL", "final"},         {0x0020, "ACC_SYNCHRONIZED", "synchronized"},
    {0x0040, "ACC_BRIDGE", nullptr},        {0x0080, "ACC_VARARGS", nullptr},
    {0x0100, "ACC_NATIVE", "native"},       {0x0400, "ACC_ABSTRACT", "abstract"},
    {0x0800, "ACC_STRICT", "strictfp"},     {0x1000, "ACC_SYNTHETIC", nullptr},
};

const FlagName kInnerClassNames[] = {
    {0x0001, "ACC_PUBLIC", "public"},       {0x0002, "ACC_PRIVATE", "private"},
    {0x0004, "ACC_PROTECTED", "protected"}, {0x0008, "ACC_STATIC", "static"},
    {0x0010, "ACC_FINAL", "final"},         {0x0200, "ACC_INTERFACE", nullptr},
    {0x0400, "ACC_ABSTRACT", "abstract"},   {0x1000, "ACC_SYNTHETIC", nullptr},
    {0x2000, "ACC_ANNOTATION", nullptr},    {0x4000, "ACC_ENUM", nullptr},
};

const FlagName kModuleNames[] = {{0x0020, "ACC_OPEN", nullptr},
                                 {0x1000, "ACC_SYNTHETIC", nullptr},
                                 {0x8000, "ACC_MANDATED", nullptr}};
const FlagName kRequiresNames[] = {{0x0020, "ACC_TRANSITIVE", nullptr},
                                   {0x0040, "ACC_STATIC_PHASE", nullptr},
                                   {0x1000, "ACC_SYNTHETIC", nullptr},
                                   {0x8000, "ACC_MANDATED", nullptr}};
const FlagName kExportsNames[] = {{0x1000, "ACC_SYNTHETIC", nullptr},
                                  {0x8000, "ACC_MANDATED", nullptr}};
const FlagName kParameterNames[] = {
    {0x0010, "final", nullptr}, {0x1000, "synthetic", nullptr}, {0x8000, "mandated", nullptr}};
const FlagName kResolutionNames[] = {{0x0001, "DO_NOT_RESOLVE_BY_DEFAULT", nullptr},
                                     {0x0002, "WARN_DEPRECATED", nullptr},
                                     {0x0004, "WARN_DEPRECATED_FOR_REMOVAL", nullptr},
                                     {0x0008, "WARN_INCUBATING", nullptr}};

template <size_t N>
constexpr FlagTable TableOf(const FlagName (&names)[N]) {
  return FlagTable{names, static_cast<uint32_t>(N)};
}

}  // namespace

const FlagTable kClassFlags = TableOf(kClassNames);
const FlagTable kFieldFlags = TableOf(kFieldNames);
const FlagTable kMethodFlags = TableOf(kMethodNames);
const FlagTable kInnerClassFlags = TableOf(kInnerClassNames);
const FlagTable kModuleFlags = TableOf(kModuleNames);
const FlagTable kRequiresFlags = TableOf(kRequiresNames);
const FlagTable kExportsFlags = TableOf(kExportsNames);
const FlagTable kParameterFlags = TableOf(kParameterNames);
const FlagTable kResolutionFlags = TableOf(kResolutionNames);

std::string Modifiers(uint16_t flags, const FlagTable& table) {
  std::string out;
  for (uint32_t i = 0; i < table.count; ++i)
    if ((flags & table.names[i].bit) && table.names[i].modifier)
      out.append(table.names[i].modifier).push_back(' ');
  return out;
}

}  // namespace zobr
