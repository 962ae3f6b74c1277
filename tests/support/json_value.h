// SPDX-License-Identifier: Apache-2.0
// A small reader of JSON text into values, for tests that check what the
// tool writes as JSON Lines: strict enough to refuse what is no JSON.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Turns JSON text into a tree of values that tests look up by key or index. Parse and ParseLines
// drive a recursive reader over a single position that moves forward through the text, and each
// level fills the value its caller hands it. Results are appended and null leaves the type as it
// was, so the caller passes a fresh value. After a false return the output may hold a partly read
// tree.
struct JsonValue {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // strings, with \uXXXX below 0x80 decoded and others kept escaped
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in order

  bool Has(const std::string& key) const { return Find(key) != nullptr; }
  const JsonValue* Find(const std::string& key) const {
    // A linear search, so with a duplicate key the first member wins.
    for (const auto& member : members)
      if (member.first == key) return &member.second;
    return nullptr;
  }
  // The member's value, or a null value when there is none.
  const JsonValue& operator[](const std::string& key) const {
    // A static, so the reference outlives the call and lookups chain: v["a"]["b"] gives the null
    // value when "a" is missing.
    static const JsonValue none;
    const JsonValue* found = Find(key);
    return found ? *found : none;
  }
  const std::string& Str() const { return text; }
  // Cuts toward zero, so 2.9 gives 2. The number went through a double, which holds integers
  // exactly up to 2^53.
  int64_t Int() const { return static_cast<int64_t>(number); }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : _s(text) {}

  // One value and nothing but white space after it; false when malformed.
  static bool Parse(const std::string& text, JsonValue* out) {
    JsonReader reader(text);
    if (!reader.Value(out, 0)) return false;
    // Trailing white space is skipped first, so "1 " passes and "1 2" fails with the position on
    // the 2.
    reader.Space();
    return reader._pos == text.size();
  }
  // One value per line (JSON Lines); false at the first malformed line.
  static bool ParseLines(const std::string& text, std::vector<JsonValue>* out) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The last line needs no newline. An empty line fails, since it holds no value, but a
      // newline at the very end starts no further line.
      if (end == std::string::npos) end = text.size();
      JsonValue value;
      if (!Parse(text.substr(start, end - start), &value)) return false;
      // Values of the lines before a malformed one stay in the output.
      out->push_back(std::move(value));
      start = end + 1;
    }
    return true;
  }

 private:
  void Space() {
    while (_pos < _s.size() &&
           (_s[_pos] == ' ' || _s[_pos] == '\t' || _s[_pos] == '\r' || _s[_pos] == '\n'))
      ++_pos;
  }
  bool Take(char c) {
    Space();
    if (_pos < _s.size() && _s[_pos] == c) {
      ++_pos;
      return true;
    }
    return false;
  }
  bool Word(const char* word) {
    const std::string w = word;
    // The position moves on a match only, so the next word can be tried from the same place.
    if (_s.compare(_pos, w.size(), w) != 0) return false;
    _pos += w.size();
    return true;
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    for (; _pos < _s.size(); ++_pos) {
      const char c = _s[_pos];
      if (c == '"') {
        ++_pos;
        return true;
      }
      // Raw control characters are refused. The cast matters where char is signed: bytes from 0x80
      // up would otherwise compare as negative and be refused too.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (++_pos >= _s.size()) return false;
      const char e = _s[_pos];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          // The position is on the "u", so the last hex digit is at _pos + 4 and must exist.
          if (_pos + 4 >= _s.size()) return false;
          const std::string hex = _s.substr(_pos + 1, 4);
          for (char h : hex)
            if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
          const long code = std::strtol(hex.c_str(), nullptr, 16);
          if (code < 0x80)
            *out += static_cast<char>(code);
          else
            *out += "\\u" + hex;
          // Stops on the last digit; the loop's own step then passes it.
          _pos += 4;
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Value(JsonValue* out, int depth) {
    // The outermost value has depth 0, so 65 arrays inside each other are read and a 66th fails,
    // which bounds the recursion.
    if (depth > 64) return false;
    Space();
    if (_pos >= _s.size()) return false;
    const char c = _s[_pos];
    if (c == '{') {
      ++_pos;
      out->type = JsonValue::kObject;
      if (Take('}')) return true;
      do {
        std::string key;
        JsonValue value;
        if (!String(&key) || !Take(':') || !Value(&value, depth + 1)) return false;
        out->members.emplace_back(std::move(key), std::move(value));
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++_pos;
      out->type = JsonValue::kArray;
      if (Take(']')) return true;
      do {
        JsonValue value;
        if (!Value(&value, depth + 1)) return false;
        out->items.push_back(std::move(value));
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      out->type = JsonValue::kString;
      return String(&out->text);
    }
    if (Word("true") || Word("false")) {
      out->type = JsonValue::kBool;
      // Both words end at the position: four back is the "t" of "true" but the "a" of "false".
      out->boolean = _s[_pos - 4] == 't';
      return true;
    }
    if (Word("null")) return true;
    const size_t start = _pos;
    if (_pos < _s.size() && _s[_pos] == '-') ++_pos;
    // A digit must follow the optional minus, so "-", "+1" and ".5" are refused, as is any unknown
    // word.
    if (_pos >= _s.size() || !std::isdigit(static_cast<unsigned char>(_s[_pos]))) return false;
    while (_pos < _s.size() &&
           (std::isdigit(static_cast<unsigned char>(_s[_pos])) || _s[_pos] == '.' ||
            _s[_pos] == 'e' || _s[_pos] == 'E' || _s[_pos] == '+' || _s[_pos] == '-'))
      ++_pos;
    out->type = JsonValue::kNumber;
    out->number = std::strtod(_s.substr(start, _pos - start).c_str(), nullptr);
    return true;
  }

  // A reference, so the text must outlive the reader. In ParseLines the substring lives until its
  // Parse call is done.
  const std::string& _s;
  size_t _pos = 0;
};
