// SPDX-License-Identifier: Apache-2.0
#include "json_writer.h"

#include <cstdio>
#include <cstring>

#include "java_text.h"

namespace zobr {

namespace {

const char kHex[] = "0123456789abcdef";

// True for the form 10xxxxxx, a byte that continues a character and cannot start one.
bool Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The character at bytes[*at], in `form`: true with *at moved past it, or
// false when no valid character starts there.
bool NextCode(const uint8_t* bytes, size_t length, size_t* at, TextForm form, uint32_t* code) {
  // Needs *at < length, since the lead byte is read at once. On false, *at and *code are left as
  // they were.
  const size_t i = *at;
  const size_t left = length - i;
  const uint8_t lead = bytes[i];
  if (lead < 0x80) {
    *code = lead;
    *at = i + 1;
    return true;
  }
  if (form == TextForm::kModifiedUtf8) {
    // The length is tested before the next byte is read, here and in the longer forms. C3 A9 gives
    // 3 << 6 | 0x29, U+00E9; C0 80 gives U+0000.
    if ((lead & 0xE0) == 0xC0 && left >= 2 && Continuation(bytes[i + 1])) {
      const uint32_t c = (uint32_t{lead} & 0x1F) << 6 | (bytes[i + 1] & 0x3Fu);
      // Two bytes stand for U+0080 to U+07FF, and for U+0000 alone below.
      if (c != 0 && c < 0x80) return false;
      *code = c;
      *at = i + 2;
      return true;
    }
    // A four-byte lead such as F0 fails here too: modified UTF-8 has no four-byte form.
    if ((lead & 0xF0) != 0xE0 || left < 3 || !Continuation(bytes[i + 1]) ||
        !Continuation(bytes[i + 2]))
      return false;
    const uint32_t c =
        (uint32_t{lead} & 0x0F) << 12 | (bytes[i + 1] & 0x3Fu) << 6 | (bytes[i + 2] & 0x3Fu);
    // Below 0x800 a shorter form exists, and a low surrogate here has no high one before it.
    if (c < 0x800 || (c >= 0xDC00 && c <= 0xDFFF)) return false;
    if (c < 0xD800 || c > 0xDBFF) {
      *code = c;
      *at = i + 3;
      return true;
    }
    // A high surrogate counts only with the low one behind it.
    if (left < 6 || bytes[i + 3] != 0xED || (bytes[i + 4] & 0xF0) != 0xB0 ||
        !Continuation(bytes[i + 5]))
      return false;
    // The lead ED and a second byte B0 to BF put this in DC00 to DFFF. ED A0 BD ED B8 80 gives
    // D83D and DE00, which make U+1F600.
    const uint32_t low = 0xD000u | (bytes[i + 4] & 0x3Fu) << 6 | (bytes[i + 5] & 0x3Fu);
    *code = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    *at = i + 6;
    return true;
  }
  size_t size;
  uint32_t c, least;
  // C0 and C1 are left out because they could only start an overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, c = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, c = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, c = lead & 0x07u, least = 0x10000;
  } else {
    return false;
  }
  if (left < size) return false;
  for (size_t k = 1; k < size; ++k) {
    if (!Continuation(bytes[i + k])) return false;
    c = c << 6 | (bytes[i + k] & 0x3Fu);
  }
  // `least` rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800. The upper bound is
  // needed for F4, whose range runs past U+10FFFF.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *code = c;
  *at = i + size;
  return true;
}

// Writes the characters of a text known to decode, as a JSON string's
// contents.
void WriteCharacters(TextSink& out, const uint8_t* bytes, size_t length, TextForm form) {
  size_t at = 0;
  while (at < length) {
    // A run of printable ASCII other than the quote and the backslash goes
    // as one piece.
    size_t plain = at;
    while (plain < length && bytes[plain] >= 0x20 && bytes[plain] < 0x7F && bytes[plain] != '"' &&
           bytes[plain] != '\\')
      ++plain;
    if (plain > at) {
      out.Write(reinterpret_cast<const char*>(bytes + at), plain - at);
      at = plain;
      continue;
    }
    // Kept because NextCode moves `at`: start to at are then the character's own bytes, copied as
    // they are further down.
    const size_t start = at;
    uint32_t code;
    if (!NextCode(bytes, length, &at, form, &code)) {
      // Not reached for a text that decodes; one byte is passed over so
      // that a caller's mistake cannot loop.
      at = start + 1;
      continue;
    }
    // Each of these escapes is two characters long, which the fixed length of the write relies on.
    const char* shortEscape = code == '"'    ? "\\\""
                              : code == '\\' ? "\\\\"
                              : code == '\b' ? "\\b"
                              : code == '\f' ? "\\f"
                              : code == '\n' ? "\\n"
                              : code == '\r' ? "\\r"
                              : code == '\t' ? "\\t"
                                             : nullptr;
    if (shortEscape) {
      out.Write(shortEscape, 2);
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
      char u[6];
      UnicodeEscape(code, u);
      out.Write(u, 6);
    } else if (form == TextForm::kUtf8 || code < 0x10000) {
      // The bytes are that character's UTF-8 already.
      out.Write(reinterpret_cast<const char*>(bytes + start), at - start);
    } else {
      // A surrogate pair's six bytes become the four of standard UTF-8: U+1F600 is written F0 9F
      // 98 80.
      const char utf8[4] = {
          static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
          static_cast<char>(0x80 | (code >> 6 & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
      out.Write(utf8, 4);
    }
  }
}

void WriteHex(TextSink& out, const uint8_t* bytes, size_t length) {
  char pair[2];
  for (size_t i = 0; i < length; ++i) {
    pair[0] = kHex[bytes[i] >> 4];
    pair[1] = kHex[bytes[i] & 0xF];
    out.Write(pair, 2);
  }
}

}  // namespace

// Run over a whole text before anything of it is written, to choose between string and hex. An
// empty text decodes.
bool DecodesToUnicode(const uint8_t* bytes, size_t length, TextForm form) {
  size_t at = 0;
  uint32_t code;
  while (at < length) {
    // ASCII, most of every text, needs no decoding.
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    if (!NextCode(bytes, length, &at, form, &code)) return false;
  }
  return true;
}

JsonWriter& JsonWriter::Begin(char bracket) {
  // Inside a container that was replaced by null, nested ones are just counted, so that their End
  // calls can be matched.
  if (Dropping()) {
    ++_dropped;
    return *this;
  }
  // Comes before the depth test, because the null that stands for a container too deep needs its
  // comma like any value.
  Separate();
  if (Depth() >= _maxDepth) {
    _out.Write("null", 4);
    // Counts the container just replaced. Nested ones raise the number, each End lowers it, and
    // writing resumes once it is back to zero.
    _dropped = 1;
    // Counted once per replaced container; what lies inside it adds nothing.
    ++_elided;
    return *this;
  }
  _out.Put(bracket);
  // One flag for each open container: nothing has been written in it yet.
  _first.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::End(char bracket) {
  if (Dropping()) {
    --_dropped;
    return *this;
  }
  _out.Put(bracket);
  if (!_first.empty()) _first.pop_back();
  return *this;
}

void JsonWriter::Separate() {
  // The value after a key takes no comma; Key has already written one if it was due. In
  // {"a":1,"b":2} the comma comes from the second Key.
  if (_afterKey) {
    _afterKey = false;
    return;
  }
  if (!_first.empty()) {
    if (!_first.back()) _out.Put(',');
    _first.back() = false;
  }
}

JsonWriter& JsonWriter::Key(const char* key) {
  if (Dropping()) return *this;
  Separate();
  _out.Put('"');
  // Written without escaping, as in Word below: both are for plain text with no quote, backslash
  // or control character.
  _out.Write(key, std::strlen(key));
  _out.Write("\":", 2);
  _afterKey = true;
  return *this;
}

JsonWriter& JsonWriter::Word(const char* word) {
  if (Dropping()) return *this;
  Separate();
  _out.Put('"');
  _out.Write(word, std::strlen(word));
  _out.Put('"');
  return *this;
}

JsonWriter& JsonWriter::Text(const uint8_t* bytes, size_t length, TextForm form) {
  // One undecodable byte turns the whole text to hex: 41 FF in either form gives {"bytes":"41ff"}.
  BeginText(DecodesToUnicode(bytes, length, form));
  TextPiece(bytes, length, form);
  return EndText();
}

JsonWriter& JsonWriter::BeginText(bool unicode) {
  if (Dropping()) return *this;
  Separate();
  // Remembered for the pieces and for EndText, which must close what was opened here; so one text
  // is open at a time.
  _pieceText = unicode;
  if (unicode)
    _out.Put('"');
  else
    _out.Write("{\"bytes\":\"", 10);
  return *this;
}

void JsonWriter::TextPiece(const uint8_t* bytes, size_t length, TextForm form) {
  if (Dropping()) return;
  if (_pieceText)
    WriteCharacters(_out, bytes, length, form);
  else
    WriteHex(_out, bytes, length);
}

void JsonWriter::TextPiece(const char* ascii) {
  // ASCII is valid UTF-8, so it fits a string; in a text opened as bytes it goes out as hex like
  // the other pieces.
  TextPiece(reinterpret_cast<const uint8_t*>(ascii), std::strlen(ascii), TextForm::kUtf8);
}

JsonWriter& JsonWriter::EndText() {
  if (Dropping()) return *this;
  if (_pieceText)
    _out.Put('"');
  else
    _out.Write("\"}", 2);
  return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
  if (Dropping()) return *this;
  Separate();
  // The longest value, -9223372036854775808, takes 20 characters and the terminator.
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  _out.Write(text, static_cast<size_t>(n));
  return *this;
}

JsonWriter& JsonWriter::Unsigned(uint64_t value) {
  // For counts that may pass the signed range; 18446744073709551615 is 20 digits and fits as well.
  if (Dropping()) return *this;
  Separate();
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  _out.Write(text, static_cast<size_t>(n));
  return *this;
}

JsonWriter& JsonWriter::Hex(const uint8_t* bytes, size_t length) {
  if (Dropping()) return *this;
  Separate();
  _out.Put('"');
  WriteHex(_out, bytes, length);
  _out.Put('"');
  return *this;
}

JsonWriter& JsonWriter::RawNumber(const char* text) {
  if (Dropping()) return *this;
  // The text goes out unquoted and unchecked, so the caller must pass a valid JSON number, not NaN
  // or an infinity.
  Separate();
  _out.Write(text, std::strlen(text));
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  if (Dropping()) return *this;
  Separate();
  _out.Write(value ? "true" : "false", value ? 4 : 5);
  return *this;
}

JsonWriter& JsonWriter::Null() {
  if (Dropping()) return *this;
  Separate();
  _out.Write("null", 4);
  return *this;
}

}  // namespace zobr
