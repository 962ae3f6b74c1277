// SPDX-License-Identifier: Apache-2.0
// A writer of JSON text into a TextSink as it is made: objects, arrays,
// numbers and strings, with the commas placed by the writer. Its strings are
// the one JSON string escaper of zobr's output: the listing's JSON printer
// and the tool's commands write every text through it.
//
// Texts arrive as bytes: modified UTF-8 as the class file holds it, or UTF-8
// (a path, a name from the file system). A text whose bytes decode to
// Unicode scalar values is written as a JSON string holding those
// characters (valid UTF-8, with \" \\ \b \f \n \r \t and \u00XX for the
// other C0 controls, \u007f, \u0080 to \u009f and \u2028, \u2029, so that no
// control character reaches a terminal); any other text as the object
// {"bytes": "HEX"}, its bytes as lowercase hexadecimal, two digits a byte.
// Keys and words are the writer's own printable ASCII and are written as
// given.
//
// The writer never opens more than `maxDepth` levels of objects and arrays:
// a value that would open one more is written as null, and everything inside
// it is dropped (Elided() counts such values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text_sink.h"

namespace zobr {

enum class TextForm : uint8_t {
  kUtf8,          // the standard form: no overlong form, no surrogate, nothing past U+10FFFF
  kModifiedUtf8,  // the class file's: U+0000 as C0 80, other characters past U+FFFF as surrogate
                  // pairs
};

// True when `bytes` decode to Unicode scalar values in `form`. In modified
// UTF-8 a single 0x00 byte reads as U+0000 (as Java's own decoder reads it)
// and a surrogate counts only as half of a pair.
bool DecodesToUnicode(const uint8_t* bytes, size_t length, TextForm form);

class JsonWriter {
 public:
  static constexpr int kMaxDepth = 64;

  explicit JsonWriter(TextSink& out, int maxDepth = kMaxDepth) : _out(out), _maxDepth(maxDepth) {}

  JsonWriter& Object() { return Begin('{'); }
  JsonWriter& EndObject() { return End('}'); }
  JsonWriter& Array() { return Begin('['); }
  JsonWriter& EndArray() { return End(']'); }
  JsonWriter& Key(const char* key);
  // A string of printable ASCII other than '"' and '\\': a name from zobr's
  // own tables.
  JsonWriter& Word(const char* word);
  JsonWriter& Text(const uint8_t* bytes, size_t length, TextForm form);
  JsonWriter& Text(const char* bytes, size_t length, TextForm form) {
    return Text(reinterpret_cast<const uint8_t*>(bytes), length, form);
  }
  // A text written in pieces: BeginText, any number of TextPiece, EndText.
  // `unicode` says whether all the pieces together decode to Unicode
  // (DecodesToUnicode of each, as no character spans two pieces).
  JsonWriter& BeginText(bool unicode);
  void TextPiece(const uint8_t* bytes, size_t length, TextForm form);
  void TextPiece(const char* ascii);
  JsonWriter& EndText();
  JsonWriter& Number(int64_t value);
  JsonWriter& Unsigned(uint64_t value);
  // Bytes as a string of lowercase hexadecimal, two digits a byte.
  JsonWriter& Hex(const uint8_t* bytes, size_t length);
  // A number already in JSON's notation ("1.5E10").
  JsonWriter& RawNumber(const char* text);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The sink gave up the text: what is written from now on is lost.
  bool Abandoned() const { return _out.Abandoned(); }
  uint64_t Elided() const { return _elided; }
  // Levels open now.
  int Depth() const { return static_cast<int>(_first.size()); }

 private:
  JsonWriter& Begin(char bracket);
  JsonWriter& End(char bracket);
  // Before a value: the comma, unless it follows its key or opens a level.
  void Separate();
  bool Dropping() const { return _dropped > 0; }

  TextSink& _out;
  int _maxDepth;
  std::vector<bool> _first;  // per open level: no value written in it yet
  bool _afterKey = false;
  bool _pieceText = false;  // the text being written in pieces is a string
  int _dropped = 0;         // levels open inside an elided value
  uint64_t _elided = 0;
};

}  // namespace zobr
