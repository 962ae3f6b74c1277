// A small writer of JSON text for `zobr dump --format json`: objects,
// arrays, strings and numbers, with the commas placed by the writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zobr::cli {

class JsonWriter {
 public:
  JsonWriter& Begin(char bracket) {
    Separate();
    text += bracket;
    _first.push_back(true);
    return *this;
  }
  JsonWriter& End(char bracket) {
    text += bracket;
    _first.pop_back();
    return *this;
  }
  JsonWriter& Object() { return Begin('{'); }
  JsonWriter& EndObject() { return End('}'); }
  JsonWriter& Array() { return Begin('['); }
  JsonWriter& EndArray() { return End(']'); }

  JsonWriter& Key(const char* key) {
    Separate();
    text += '"';
    text += key;
    text += "\":";
    _afterKey = true;
    return *this;
  }
  // Text as the listing shows it (printable ASCII with \n, \t, \uXXXX and
  // \xNN escapes): the escapes JSON knows are kept, the quote is escaped,
  // and \xNN (a byte that is no modified UTF-8) is kept as those four
  // characters.
  JsonWriter& String(const std::string& value) {
    Separate();
    text += '"';
    for (size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"') {
        text += "\\\"";
      } else if (c == '\\' && i + 1 < value.size() && value[i + 1] != 'x') {
        text += c;
        text += value[++i];
      } else if (c == '\\') {
        text += "\\\\";
      } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
        text += escape;
      } else {
        text += c;
      }
    }
    text += '"';
    return *this;
  }
  JsonWriter& Number(int64_t value) {
    Separate();
    text += std::to_string(value);
    return *this;
  }
  JsonWriter& Bool(bool value) {
    Separate();
    text += value ? "true" : "false";
    return *this;
  }
  JsonWriter& Null() {
    Separate();
    text += "null";
    return *this;
  }

  std::string text;

 private:
  void Separate() {
    if (_afterKey) {
      _afterKey = false;
      return;
    }
    if (!_first.empty()) {
      if (!_first.back()) text += ',';
      _first.back() = false;
    }
  }

  std::vector<bool> _first;
  bool _afterKey = false;
};

}  // namespace zobr::cli
