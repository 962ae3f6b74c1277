// SPDX-License-Identifier: Apache-2.0
// A small writer of JSON text for `zobr dump --format json`: objects,
// arrays, strings and numbers, with the commas placed by the writer, into a
// TextSink as they are made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "text_sink.h"

namespace zobr::cli {

class JsonWriter {
 public:
  explicit JsonWriter(TextSink& out) : _out(out) {}

  JsonWriter& Begin(char bracket) {
    Separate();
    _out.Put(bracket);
    _first.push_back(true);
    return *this;
  }
  JsonWriter& End(char bracket) {
    _out.Put(bracket);
    _first.pop_back();
    return *this;
  }
  JsonWriter& Object() { return Begin('{'); }
  JsonWriter& EndObject() { return End('}'); }
  JsonWriter& Array() { return Begin('['); }
  JsonWriter& EndArray() { return End(']'); }

  JsonWriter& Key(const char* key) {
    Separate();
    _out.Put('"');
    _out.Write(key, std::strlen(key));
    _out.Write("\":", 2);
    _afterKey = true;
    return *this;
  }
  // Text as the listing shows it (printable ASCII with \n, \t, \uXXXX and
  // \xNN escapes): the escapes JSON knows are kept, the quote is escaped,
  // and \xNN (a byte that is no modified UTF-8) is kept as those four
  // characters.
  JsonWriter& String(const std::string& value) {
    BeginString();
    Piece(value);
    return EndString();
  }
  // A string written in pieces, each of whole escapes as the listing's
  // texts are: BeginString, any number of Piece, EndString.
  JsonWriter& BeginString() {
    Separate();
    _out.Put('"');
    return *this;
  }
  void Piece(const std::string& value) {
    for (size_t i = 0; i < value.size(); ++i) {
      // A run of characters that need no escape goes in one write.
      size_t plain = i;
      while (plain < value.size() && value[plain] != '"' && value[plain] != '\\' &&
             static_cast<unsigned char>(value[plain]) >= 0x20 &&
             static_cast<unsigned char>(value[plain]) < 0x7F)
        ++plain;
      if (plain > i) {
        _out.Write(value.data() + i, plain - i);
        i = plain - 1;
        continue;
      }
      const char c = value[i];
      if (c == '"') {
        _out.Write("\\\"", 2);
      } else if (c == '\\' && i + 1 < value.size() && value[i + 1] != 'x') {
        _out.Put(c);
        _out.Put(value[++i]);
      } else if (c == '\\') {
        _out.Write("\\\\", 2);
      } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
        _out.Write(escape, 6);
      } else {
        _out.Put(c);
      }
    }
  }
  JsonWriter& EndString() {
    _out.Put('"');
    return *this;
  }
  // Whether the sink gave up the text: what is written from now on is lost.
  bool Abandoned() const { return _out.Abandoned(); }
  JsonWriter& Number(int64_t value) {
    Separate();
    _out.Write(std::to_string(value));
    return *this;
  }
  JsonWriter& Bool(bool value) {
    Separate();
    _out.Write(value ? "true" : "false", value ? 4 : 5);
    return *this;
  }
  JsonWriter& Null() {
    Separate();
    _out.Write("null", 4);
    return *this;
  }

 private:
  void Separate() {
    if (_afterKey) {
      _afterKey = false;
      return;
    }
    if (!_first.empty()) {
      if (!_first.back()) _out.Put(',');
      _first.back() = false;
    }
  }

  TextSink& _out;
  std::vector<bool> _first;
  bool _afterKey = false;
};

}  // namespace zobr::cli
