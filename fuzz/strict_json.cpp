// SPDX-License-Identifier: Apache-2.0
#include "strict_json.h"

#include <cstdint>

namespace {

// A recursive descent over one text with a single position, `_pos`. Each reading method moves it
// past what it accepts and returns true, or records an error through Fail and returns false, which
// the callers pass up at once. Take alone returns false without an error, so that a caller can try
// another character. The text is held by reference and must outlive the reader.
class Reader {
 public:
  Reader(const std::string& text, int maxDepth, StrictJsonResult* out)
      : _s(text), _maxDepth(maxDepth), _out(out) {}

  // An empty text gives no documents and no error. An empty line is an error, since Value finds
  // nothing to read at the second newline, and so is a space between a document and its newline.
  void Documents(bool collectKeys) {
    _collect = collectKeys;
    while (_pos < _s.size()) {
      if (!Value(1)) return;
      // One document a line, the line ending right behind it.
      if (_pos >= _s.size() || _s[_pos] != '\n') {
        Fail("no newline behind a document");
        return;
      }
      ++_pos;
      ++_out->documents;
    }
  }

 private:
  // Keeps only the first error and its position. Returns false so that callers can end with
  // `return Fail(...)`.
  bool Fail(const char* error) {
    if (_out->error.empty()) {
      _out->error = error;
      _out->at = _pos;
    }
    return false;
  }
  // Gives 0 past the end, so looking ahead needs no bounds check: 0 matches no character the
  // grammar asks for.
  uint8_t At(size_t i) const { return i < _s.size() ? static_cast<uint8_t>(_s[i]) : 0; }
  // The line feed is left out although JSON counts it as white space: here it ends a document, so
  // one spread over several lines fails.
  void Space() {
    while (_pos < _s.size() && (_s[_pos] == ' ' || _s[_pos] == '\t' || _s[_pos] == '\r')) ++_pos;
  }
  // The white space stays skipped even when the character is not there.
  bool Take(char c) {
    Space();
    if (At(_pos) != static_cast<uint8_t>(c)) return false;
    ++_pos;
    return true;
  }
  // Takes four digits, highest first: "00e9" goes 0, 0, 0xE, 0xE9.
  bool Hex4(uint32_t* value) {
    *value = 0;
    for (int k = 0; k < 4; ++k) {
      const uint8_t c = At(_pos++);
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return Fail("a \\u escape without four hex digits");
      *value = *value << 4 | digit;
    }
    return true;
  }
  // One UTF-8 character at _pos (its lead byte 0x80 or above).
  bool Utf8() {
    const uint8_t lead = At(_pos);
    size_t size;
    uint32_t c, least;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms. `least` is the
    // smallest value that needs this many bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2, c = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3, c = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4, c = lead & 0x07u, least = 0x10000;
    } else {
      return Fail("a byte that starts no UTF-8 character");
    }
    // At the end of the text At gives 0, which is no continuation byte, so a character cut off
    // there fails here. For E2 82 AC, `c` goes 0x2, 0x82, 0x20AC.
    for (size_t k = 1; k < size; ++k) {
      const uint8_t next = At(_pos + k);
      if ((next & 0xC0) != 0x80) return Fail("a UTF-8 character cut short");
      c = c << 6 | (next & 0x3Fu);
    }
    // E0 80 80 gives 0, below 0x800, and fails here; F4 90 80 80 gives 0x110000 and fails at the
    // next test.
    if (c < least) return Fail("an overlong UTF-8 form");
    if (c > 0x10FFFF) return Fail("a UTF-8 character past U+10FFFF");
    if (c >= 0xD800 && c <= 0xDFFF) return Fail("a surrogate in UTF-8");
    // Moved only on success, so an error above is reported at the lead byte.
    _pos += size;
    return true;
  }
  // Appends the text to `key` unless that is null. Escapes are checked but not decoded: each, a
  // surrogate pair included, becomes one '?', so keys that differ only in their escapes fall
  // together.
  bool String(std::string* key) {
    if (!Take('"')) return Fail("no string where one must be");
    for (;;) {
      // Tested before At, whose 0 past the end would look like a raw NUL in the string.
      if (_pos >= _s.size()) return Fail("a string that does not end");
      const uint8_t c = At(_pos);
      if (c == '"') {
        ++_pos;
        return true;
      }
      if (c < 0x20) return Fail("a control character in a string");
      if (c >= 0x80) {
        const size_t start = _pos;
        if (!Utf8()) return false;
        if (key) key->append(_s, start, _pos - start);
        continue;
      }
      ++_pos;
      if (c != '\\') {
        if (key) *key += static_cast<char>(c);
        continue;
      }
      const uint8_t e = At(_pos++);
      if (e != 'u') {
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
            e != 't')
          return Fail("an escape JSON does not define");
        if (key) *key += '?';
        continue;
      }
      uint32_t unit;
      if (!Hex4(&unit)) return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail("a low surrogate escape alone");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low;
        if (At(_pos) != '\\' || At(_pos + 1) != 'u') return Fail("a high surrogate escape alone");
        _pos += 2;
        if (!Hex4(&low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate escape alone");
      }
      if (key) *key += '?';
    }
  }
  bool Number() {
    const size_t start = _pos;
    if (At(_pos) == '-') ++_pos;
    // Nothing more is taken behind a leading 0: of "01" the 1 is left over, and the caller fails
    // on it for want of a comma, a closing bracket or a newline.
    if (At(_pos) == '0') {
      ++_pos;
    } else if (At(_pos) >= '1' && At(_pos) <= '9') {
      while (At(_pos) >= '0' && At(_pos) <= '9') ++_pos;
    } else {
      // Value sends everything it does not recognise here, so a position that has not moved means
      // that no value began at all.
      return Fail(_pos == start ? "no value where one must be" : "a number without digits");
    }
    if (At(_pos) == '.') {
      ++_pos;
      if (!(At(_pos) >= '0' && At(_pos) <= '9')) return Fail("a fraction without digits");
      while (At(_pos) >= '0' && At(_pos) <= '9') ++_pos;
    }
    if (At(_pos) == 'e' || At(_pos) == 'E') {
      ++_pos;
      if (At(_pos) == '+' || At(_pos) == '-') ++_pos;
      if (!(At(_pos) >= '0' && At(_pos) <= '9')) return Fail("an exponent without digits");
      while (At(_pos) >= '0' && At(_pos) <= '9') ++_pos;
    }
    return true;
  }
  bool Value(int depth) {
    Space();
    const uint8_t c = At(_pos);
    if (c == '{' || c == '[') {
      // `depth` is the level this object or array would open, counted from 1. With a bound of 1,
      // "[1]" reads and "[[]]" fails. The bound also limits the recursion, and so the stack.
      if (depth > _maxDepth) return Fail("nested deeper than the bound");
      if (depth > _out->deepest) _out->deepest = depth;
      ++_pos;
      const char close = c == '{' ? '}' : ']';
      // The empty case is taken before the loop. Behind a comma the loop demands another key or
      // value, so "[1,]" fails.
      if (Take(close)) return true;
      do {
        if (c == '{') {
          std::string key;
          Space();
          if (!String(_collect ? &key : nullptr)) return false;
          if (_collect) _out->keys.insert(key);
          if (!Take(':')) return Fail("no colon behind a key");
        }
        if (!Value(depth + 1)) return false;
      } while (Take(','));
      if (!Take(close)) return Fail("an object or array that does not close");
      return true;
    }
    if (c == '"') return String(nullptr);
    for (const char* word : {"true", "false", "null"}) {
      size_t n = 0;
      while (word[n] && At(_pos + n) == static_cast<uint8_t>(word[n])) ++n;
      // What follows the word is not looked at: of "truex" the x is left for the caller to refuse.
      if (!word[n]) {
        _pos += n;
        return true;
      }
    }
    return Number();
  }

  const std::string& _s;
  size_t _pos = 0;
  int _maxDepth;
  bool _collect = false;
  StrictJsonResult* _out;
};

}  // namespace

StrictJsonResult ReadStrictJson(const std::string& text, int maxDepth, bool collectKeys) {
  StrictJsonResult result;
  Reader(text, maxDepth, &result).Documents(collectKeys);
  return result;
}

// Steps through whole characters and returns the offset of the first one not allowed. Of the
// controls below 0x20 only the line feed passes; tab and carriage return are reported.
size_t UnsafeForTerminal(const std::string& text, bool ascii) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
      ++i;
      continue;
    }
    // The length the lead byte announces, 0 for a byte that cannot start a character.
    const size_t n = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (ascii || n == 0 || i + n > text.size()) return i;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return i;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    // The second byte alone settles these cases, without decoding: C2 85 is U+0085, a C1 control,
    // while C2 A0 is U+00A0 and passes. There is a second byte, since `n` is at least 2 here.
    if ((c == 0xC2 && second < 0xA0) ||                                 // C1
        (c == 0xE0 && second < 0xA0) ||                                 // overlong
        (c == 0xED && second >= 0xA0) ||                                // a surrogate
        (c == 0xF0 && second < 0x90) || (c == 0xF4 && second >= 0x90))  // overlong, past U+10FFFF
      return i;
    i += n;
  }
  return std::string::npos;
}
