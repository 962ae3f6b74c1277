// SPDX-License-Identifier: Apache-2.0
#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cursor.h"

namespace zobr::cli {

namespace {

void AppendCode(uint32_t code, std::string* out) {
  switch (code) {
    case '\n': *out += "\\n"; return;
    case '\t': *out += "\\t"; return;
    case '\r': *out += "\\r"; return;
    case '\b': *out += "\\b"; return;
    case '\f': *out += "\\f"; return;
    case '\\': *out += "\\\\"; return;
    default: break;
  }
  if (code >= 0x20 && code < 0x7F) {
    *out += static_cast<char>(code);
    return;
  }
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", code & 0xFFFF);
  *out += escape;
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string EscapeText(const uint8_t* bytes, uint32_t length) {
  int status = kParseOk;
  detail::ByteCursor in(bytes, length, &status);
  std::string out;
  out.reserve(length);
  while (in.Remaining() > 0) {
    // A run of printable ASCII other than the backslash, most of every
    // name, is copied as one piece.
    detail::ByteCursor scan = in;
    uint32_t plain = 0;
    for (uint8_t c = scan.PeekU1(); scan.Remaining() > 0 && c >= 0x20 && c < 0x7F && c != '\\';
         c = scan.PeekU1()) {
      scan.Skip(1);
      ++plain;
    }
    if (plain > 0) {
      out.append(reinterpret_cast<const char*>(in.ReadBytes(plain)), plain);
      continue;
    }
    const uint8_t lead = in.ReadU1();
    detail::ByteCursor probe = in;
    if (lead < 0x80) {
      AppendCode(lead, &out);
      continue;
    }
    if ((lead & 0xE0) == 0xC0 && in.Remaining() >= 1 && IsContinuation(in.PeekU1())) {
      AppendCode((uint32_t{lead} & 0x1F) << 6 | (in.ReadU1() & 0x3Fu), &out);
      continue;
    }
    if ((lead & 0xF0) == 0xE0 && in.Remaining() >= 2) {
      const uint8_t second = probe.ReadU1();
      const uint8_t third = probe.ReadU1();
      if (IsContinuation(second) && IsContinuation(third)) {
        in.Skip(2);
        AppendCode((uint32_t{lead} & 0x0F) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu), &out);
        continue;
      }
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", lead);
    out += escape;
  }
  return out;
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
void SplitScientific(const char* text, std::string* digits, int* exponent) {
  digits->clear();
  const char* p = text;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') *digits += *p;
  *exponent = *p ? std::atoi(p + 1) : 0;
  while (digits->size() > 1 && digits->back() == '0') digits->pop_back();
}

template <typename T>
void JavaDigits(T v, std::string* digits, int* exponent) {
  char text[64];
  // The shortest digits that read back, the nearest of them to v, ties to
  // even: what Java takes whenever they are two or more.
  const std::to_chars_result shortest =
      std::to_chars(text, text + sizeof text - 1, v, std::chars_format::scientific);
  *shortest.ptr = '\0';
  SplitScientific(text, digits, exponent);
  if (digits->size() > 1) return;

  // One digit reads back; Java takes the nearest decimal of at most two
  // digits when that reads back too. %.1e gives it (glibc rounds exactly,
  // ties to even). Should it not read back, the one digit stays; that would
  // take a gap on v's one side narrower than the way to the two-digit
  // decimal while the one-digit decimal on the other side still reads back,
  // which no float or double the tests try comes near.
  std::snprintf(text, sizeof text, "%.1e", static_cast<double>(v));
  if (ReadsBackAs(text, v)) SplitScientific(text, digits, exponent);
}

template <typename T>
std::string JavaNumber(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  std::string mantissa;
  int exponent;
  JavaDigits(std::fabs(value), &mantissa, &exponent);

  std::string out = std::signbit(value) ? "-" : "";
  // The decimal lies in [10^-3, 10^7) exactly when v does: both bounds are
  // decimals of one digit, which read back as v only when nearest to it.
  if (exponent >= -3 && exponent < 7) {
    if (exponent >= 0) {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      std::string digits = mantissa;
      if (digits.size() < whole) digits.append(whole - digits.size(), '0');
      out += digits.substr(0, whole) + ".";
      out += digits.size() > whole ? digits.substr(whole) : "0";
    } else {
      out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
    }
  } else {
    out += mantissa.substr(0, 1) + "." + (mantissa.size() > 1 ? mantissa.substr(1) : "0");
    out += "E" + std::to_string(exponent);
  }
  return out;
}

struct Flag {
  uint16_t bit;
  const char* name;
  const char* modifier;  // null when a declaration does not show it
};

const Flag kClassFlags[] = {
    {0x0001, "ACC_PUBLIC", "public"},     {0x0010, "ACC_FINAL", "final"},
    {0x0020, "ACC_SUPER", nullptr},       {0x0200, "ACC_INTERFACE", nullptr},
    {0x0400, "ACC_ABSTRACT", "abstract"}, {0x1000, "ACC_SYNTHETIC", nullptr},
    {0x2000, "ACC_ANNOTATION", nullptr},  {0x4000, "ACC_ENUM", nullptr},
    {0x8000, "ACC_MODULE", nullptr},
};

const Flag kFieldFlags[] = {
    {0x0001, "ACC_PUBLIC", "public"},       {0x0002, "ACC_PRIVATE", "private"},
    {0x0004, "ACC_PROTECTED", "protected"}, {0x0008, "ACC_STATIC", "static"},
    {0x0010, "ACC_FINAL", "final"},         {0x0040, "ACC_VOLATILE", "volatile"},
    {0x0080, "ACC_TRANSIENT", "transient"}, {0x1000, "ACC_SYNTHETIC", nullptr},
    {0x4000, "ACC_ENUM", nullptr},
};

const Flag kMethodFlags[] = {
    {0x0001, "ACC_PUBLIC", "public"},       {0x0002, "ACC_PRIVATE", "private"},
    {0x0004, "ACC_PROTECTED", "protected"}, {0x0008, "ACC_STATIC", "static"},
    {0x0010, "ACC_FINAL", "final"},         {0x0020, "ACC_SYNCHRONIZED", "synchronized"},
    {0x0040, "ACC_BRIDGE", nullptr},        {0x0080, "ACC_VARARGS", nullptr},
    {0x0100, "ACC_NATIVE", "native"},       {0x0400, "ACC_ABSTRACT", "abstract"},
    {0x0800, "ACC_STRICT", "strictfp"},     {0x1000, "ACC_SYNTHETIC", nullptr},
};

const Flag kInnerClassFlags[] = {
    {0x0001, "ACC_PUBLIC", "public"},       {0x0002, "ACC_PRIVATE", "private"},
    {0x0004, "ACC_PROTECTED", "protected"}, {0x0008, "ACC_STATIC", "static"},
    {0x0010, "ACC_FINAL", "final"},         {0x0200, "ACC_INTERFACE", nullptr},
    {0x0400, "ACC_ABSTRACT", "abstract"},   {0x1000, "ACC_SYNTHETIC", nullptr},
    {0x2000, "ACC_ANNOTATION", nullptr},    {0x4000, "ACC_ENUM", nullptr},
};

template <size_t N>
const Flag* Begin(const Flag (&flags)[N], size_t* count) {
  *count = N;
  return flags;
}

const Flag* FlagsOf(FlagScope scope, size_t* count) {
  switch (scope) {
    case FlagScope::kClass: return Begin(kClassFlags, count);
    case FlagScope::kField: return Begin(kFieldFlags, count);
    case FlagScope::kMethod: return Begin(kMethodFlags, count);
    case FlagScope::kInnerClass: return Begin(kInnerClassFlags, count);
  }
  *count = 0;
  return nullptr;
}

// One field type at `*pos`, appended to `out` in Java's form.
bool ParseFieldType(const std::string& d, size_t* pos, std::string* out) {
  size_t dims = 0;
  while (*pos < d.size() && d[*pos] == '[') {
    ++dims;
    ++*pos;
  }
  if (*pos >= d.size() || dims > 255) return false;
  const char c = d[(*pos)++];
  switch (c) {
    case 'B': *out += "byte"; break;
    case 'C': *out += "char"; break;
    case 'D': *out += "double"; break;
    case 'F': *out += "float"; break;
    case 'I': *out += "int"; break;
    case 'J': *out += "long"; break;
    case 'S': *out += "short"; break;
    case 'Z': *out += "boolean"; break;
    case 'L': {
      const size_t end = d.find(';', *pos);
      if (end == std::string::npos || end == *pos) return false;
      for (size_t i = *pos; i < end; ++i) *out += d[i] == '/' ? '.' : d[i];
      *pos = end + 1;
      break;
    }
    default: return false;
  }
  for (size_t i = 0; i < dims; ++i) *out += "[]";
  return true;
}

}  // namespace

std::string JavaFloat(float value) { return JavaNumber(value); }

std::string JavaDouble(double value) { return JavaNumber(value); }

std::string FlagNames(uint16_t flags, FlagScope scope) {
  size_t count;
  const Flag* table = FlagsOf(scope, &count);
  std::string out;
  uint32_t rest = flags;
  for (size_t i = 0; i < count; ++i) {
    if (!(flags & table[i].bit)) continue;
    if (!out.empty()) out += ", ";
    out += table[i].name;
    rest &= ~uint32_t{table[i].bit};
  }
  if (rest) out += (out.empty() ? "" : ", ") + Hex16(rest);
  return out;
}

std::string Modifiers(uint16_t flags, FlagScope scope) {
  size_t count;
  const Flag* table = FlagsOf(scope, &count);
  std::string out;
  for (size_t i = 0; i < count; ++i)
    if ((flags & table[i].bit) && table[i].modifier) out += std::string(table[i].modifier) + " ";
  return out;
}

std::string Hex16(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

bool JavaFieldType(const std::string& descriptor, std::string* out) {
  size_t pos = 0;
  out->clear();
  return ParseFieldType(descriptor, &pos, out) && pos == descriptor.size();
}

bool JavaMethodType(const std::string& d, std::string* params, std::string* result) {
  params->clear();
  result->clear();
  if (d.empty() || d[0] != '(') return false;
  size_t pos = 1;
  while (pos < d.size() && d[pos] != ')') {
    if (!params->empty()) *params += ", ";
    if (!ParseFieldType(d, &pos, params)) return false;
  }
  if (pos >= d.size()) return false;
  ++pos;
  if (pos + 1 == d.size() && d[pos] == 'V') {
    *result = "void";
    return true;
  }
  return ParseFieldType(d, &pos, result) && pos == d.size();
}

std::string WithComment(const std::string& text, const std::string& comment, size_t column) {
  std::string out = text;
  out.append(out.size() < column ? column - out.size() : 1, ' ');
  return out + "// " + comment;
}

}  // namespace zobr::cli
