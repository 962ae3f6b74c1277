// SPDX-License-Identifier: Apache-2.0
// The two printers of a listing (listing.h): text in the spirit of `javap
// -v -p`, and JSON documents of schema zobr-dump/2 (docs/dump-json.md).
// Both write into a TextSink a short piece at a time, so a listing held to
// a limit is given up as soon as it passes it, and one written to a stream
// never gathers more than a piece; neither makes a line or value whole that
// could outgrow the class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json_writer.h"
#include "listing.h"
#include "signatures.h"
#include "text_sink.h"

namespace zobr {

// The text listing. `title` heads it ("Classfile TITLE") as given, and the
// lines of `subtitle` (each ending in a newline) follow it: its caller
// makes both safe to show (a path with its control characters escaped).
// Texts of the class file are shown as EscapeText shows them with
// `characters`: printable ASCII and escapes, or with kUtf8 the characters
// past ASCII as themselves, for a terminal that takes UTF-8 (the controls
// stay escaped). The layout of each part lives in one place of
// text_printer.cpp.
class TextPrinter : public ListingPrinter {
 public:
  TextPrinter(TextSink& out, std::string_view title,
              TextCharacters characters = TextCharacters::kEscaped, std::string_view subtitle = {});
  ~TextPrinter() override;

  void BeginClass() override;
  void EndClass(const ListingProblems& problems) override;
  void BeginObject(ListingKey key) override;
  void EndObject() override;
  void BeginList(ListingKey key, uint32_t count) override;
  void EndList() override;
  void Number(ListingKey key, int64_t value) override;
  void Word(ListingKey key, const char* word) override;
  void Text(ListingKey key, ClassText text) override;
  void BeginText(ListingKey key, bool unicode) override;
  void TextPiece(ClassText piece) override;
  void TextPiece(const char* ascii) override;
  void EndText() override;
  void Reference(ListingKey key, const PoolRef* ref) override;
  void Flags(ListingKey key, uint16_t value, const FlagTable& table) override;
  void Bytes(ListingKey key, const uint8_t* bytes, uint32_t length) override;
  void PoolEntry(const PoolRef& entry) override;
  void BeginAttribute(const AttributeHead& head) override;
  void EndAttribute() override;
  void Instruction(const zobr::Instruction& insn, const PoolRef* ref) override;
  void BadCode(const zobr::Instruction& insn, CodeError error, const uint8_t* rest,
               uint32_t restLength) override;
  void Damaged(const DamageReport& report) override;
  bool Shows(ListingKey key) const override { return key == ListingKey::kSource; }
  bool NeedsUnicodeCheck() const override { return false; }
  bool Stopped() const override { return _out.Abandoned(); }

  struct Scope;

 private:
  struct Layout;
  TextSink& _out;
  std::string _title;
  std::string _subtitle;
  TextCharacters _characters;
  std::vector<Scope> _scopes;
  // The indices of an Exceptions attribute's classes, shown after them.
  std::vector<uint16_t> _indices;
  size_t _column = 0;
  // The header's and the pool's figures, needed by later lines.
  int64_t _minor = 0;
  int64_t _counts[3] = {};
  uint32_t _poolWidth = 5;
  // An annotation type's Java form, kept from one to the next so that a
  // listing allocates for it only while it grows.
  SignatureTree _tree;
  std::string _java;
};

// One JSON document a class, on one line. `path` (its bytes, as the file
// system gives them) is the document's "path".
class JsonPrinter : public ListingPrinter {
 public:
  JsonPrinter(TextSink& out, std::string_view path);

  void BeginClass() override;
  void EndClass(const ListingProblems& problems) override;
  void BeginObject(ListingKey key) override;
  void EndObject() override;
  void BeginList(ListingKey key, uint32_t count) override;
  void EndList() override;
  void Number(ListingKey key, int64_t value) override;
  void Word(ListingKey key, const char* word) override;
  void Text(ListingKey key, ClassText text) override;
  void BeginText(ListingKey key, bool unicode) override;
  void TextPiece(ClassText piece) override;
  void TextPiece(const char* ascii) override;
  void EndText() override;
  void Reference(ListingKey key, const PoolRef* ref) override;
  void Flags(ListingKey key, uint16_t value, const FlagTable& table) override;
  void Bytes(ListingKey key, const uint8_t* bytes, uint32_t length) override;
  void PoolEntry(const PoolRef& entry) override;
  void BeginAttribute(const AttributeHead& head) override;
  void EndAttribute() override;
  void Instruction(const zobr::Instruction& insn, const PoolRef* ref) override;
  void BadCode(const zobr::Instruction& insn, CodeError error, const uint8_t* rest,
               uint32_t restLength) override;
  void Damaged(const DamageReport& report) override;
  bool Shows(ListingKey) const override { return false; }
  bool NeedsUnicodeCheck() const override { return true; }
  bool Stopped() const override { return _json.Abandoned(); }

 private:
  struct Frame {
    bool list;
    bool attribute;
    bool damaged;
    DamageReport damage;
  };
  // The key of a value, when it stands in an object.
  void Key(ListingKey key);
  void Ref(const PoolRef& ref, bool entry);

  TextSink& _out;
  JsonWriter _json;
  std::string _path;
  std::vector<Frame> _frames;
};

}  // namespace zobr
