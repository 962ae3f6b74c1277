// SPDX-License-Identifier: Apache-2.0
#include "layout.h"

#include <cstring>

#include "cursor.h"
#include "format.h"
#include "text.h"

namespace zobr::cli {

namespace {

// Walks the file front to back; each step either passes a structure or, when
// the target offset lies inside it, stops with its name.
//
// The walk keeps only numbers while it passes structures: where it is (a
// short stack of frames) and where each Utf8 entry starts. Text is made once,
// for the structure that holds the target, so no step costs more than the
// bytes it passes, whatever the counts and names of the file. A Code
// attribute's body is walked where the model reads one (on a member or the
// class); a Code nested in a Code is kept by the model as plain bytes and
// walked as such, so the walk never goes deeper than the input's own nesting
// of three levels (member, attribute, nested attribute).
class Walker {
 public:
  Walker(const std::vector<uint8_t>& bytes, uint64_t target)
      : _bytes(bytes),
        _status(kParseOk),
        _cursor(bytes.data(), static_cast<uint32_t>(bytes.size()), &_status),
        _target(target),
        _depth(0) {}

  std::string Run() {
    if (_target >= _bytes.size()) return "past the end of the file";
    if (Field(4, "magic") || Field(2, "minor_version") || Field(2, "major_version")) return _found;
    if (Pool() || Field(2, "access_flags") || Field(2, "this_class") || Field(2, "super_class"))
      return _found;
    if (Interfaces() || Members("fields_count", "field") || Members("methods_count", "method"))
      return _found;
    if (Attributes("attributes_count", true)) return _found;
    return "behind the last class attribute";
  }

 private:
  // One level of the path to the target: "method 3 (run)" or
  // "attribute 0 (Code)", the name given by its Utf8 index.
  struct Frame {
    const char* noun;
    uint32_t number;
    uint16_t nameIndex;
  };
  // A member, its attribute and an attribute nested in that one.
  static constexpr int kMaxDepth = 3;

  // True when the target lies in the next `n` bytes (named `name`, with
  // `number` behind `separator` when one is given); otherwise passes them.
  // A structure that runs past the end of the file holds the target when the
  // target comes before that end.
  bool Field(uint64_t n, const char* name, int64_t number = -1, const char* separator = " ") {
    if (_target < Pos() + n || n > _cursor.Remaining()) {
      Found(name, number, separator);
      return true;
    }
    _cursor.Skip(static_cast<uint32_t>(n));
    return false;
  }

  uint64_t Pos() const { return _cursor.Offset(); }

  void Found(const char* name, int64_t number = -1, const char* separator = " ",
             const std::string& suffix = "") {
    _found.clear();
    for (int i = 0; i < _depth; ++i) {
      if (i) _found += ", ";
      _found += std::string(_frames[i].noun) + " " + std::to_string(_frames[i].number) + " (" +
                Utf8(_frames[i].nameIndex) + ")";
    }
    std::string here = name;
    if (number >= 0) here += separator + std::to_string(number);
    here += suffix;
    if (!here.empty()) _found += _found.empty() ? here : ", " + here;
  }

  void Push(const char* noun, uint32_t number, uint16_t nameIndex) {
    _frames[_depth++] = Frame{noun, number, nameIndex};
  }
  void Pop() { --_depth; }

  // Look-ahead never fails: a look past the end only yields zeros, and the
  // step that follows names what is missing.
  uint16_t PeekU2(uint32_t skip = 0) const { return _cursor.LookU2(skip); }
  uint32_t PeekU4(uint32_t skip) const { return _cursor.LookU4(skip); }

  // The text of Utf8 entry `index` as the walk passed it, or "#index".
  std::string Utf8(uint16_t index) const {
    if (index >= _utf8.size() || _utf8[index] == 0) return "#" + std::to_string(index);
    const uint8_t* entry = _bytes.data() + _utf8[index];
    return EscapeText(entry + 3, (uint32_t{entry[1]} << 8) | entry[2]);
  }

  bool IsUtf8(uint16_t index, const char* text) const {
    if (index >= _utf8.size() || _utf8[index] == 0) return false;
    const uint8_t* entry = _bytes.data() + _utf8[index];
    const size_t length = (size_t{entry[1]} << 8) | entry[2];
    return length == std::strlen(text) && std::memcmp(entry + 3, text, length) == 0;
  }

  bool Pool() {
    const uint16_t count = PeekU2();
    if (Field(2, "constant_pool_count")) return true;
    _utf8.assign(count, 0);
    for (uint32_t i = 1; i < count; ++i) {
      const uint8_t tag = _cursor.PeekU1();
      const uint16_t length = PeekU2(1);
      const uint32_t size = StoredLength(tag, length);
      if (size == 0) {
        Found("constant pool entry", i, " #", " (unknown tag " + std::to_string(tag) + ")");
        return true;
      }
      if (tag == kConstantUtf8 && _cursor.LookBytes(3, length))
        _utf8[i] = static_cast<uint32_t>(Pos());
      if (Field(size, "constant pool entry", i, " #")) return true;
      if (TakesTwoSlots(tag)) ++i;
    }
    return false;
  }

  bool Interfaces() {
    const uint16_t count = PeekU2();
    if (Field(2, "interfaces_count")) return true;
    for (uint32_t i = 0; i < count; ++i)
      if (Field(2, "interface", i)) return true;
    return false;
  }

  bool Members(const char* countName, const char* noun) {
    const uint16_t count = PeekU2();
    if (Field(2, countName)) return true;
    for (uint32_t i = 0; i < count; ++i) {
      Push(noun, i, PeekU2(2));
      if (Field(2, "access_flags") || Field(2, "name_index") || Field(2, "descriptor_index") ||
          Attributes("attributes_count", true))
        return true;
      Pop();
    }
    return false;
  }

  // A u2 count and that many attributes, under the current frames; a Code
  // among them has its body walked when `codeBodies` (on a member or the
  // class, not inside another Code).
  bool Attributes(const char* countName, bool codeBodies) {
    const uint16_t count = PeekU2();
    if (Field(2, countName)) return true;
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t nameIndex = PeekU2();
      const uint32_t length = PeekU4(2);
      Push("attribute", i, nameIndex);
      if (Field(2, "attribute_name_index") || Field(4, "attribute_length")) return true;
      if (codeBodies && IsUtf8(nameIndex, "Code")) {
        if (CodeBody(length)) return true;
      } else if (Field(length, "")) {
        return true;
      }
      Pop();
    }
    return false;
  }

  // The body of a Code attribute, which must hold exactly what it declares.
  bool CodeBody(uint32_t length) {
    const uint64_t end = Pos() + length;
    if (Field(2, "max_stack") || Field(2, "max_locals")) return true;
    const uint32_t codeLength = PeekU4(0);
    if (Field(4, "code_length")) return true;
    if (_target < Pos() + codeLength && codeLength <= _cursor.Remaining()) {
      Found("code at pc", static_cast<int64_t>(_target - Pos()));
      return true;
    }
    if (Field(codeLength, "code")) return true;
    const uint16_t handlers = PeekU2();
    if (Field(2, "exception_table_length")) return true;
    for (uint32_t i = 0; i < handlers; ++i)
      if (Field(8, "exception table entry", i)) return true;
    if (Attributes("attributes_count", false)) return true;
    if (Pos() < end) return Field(end - Pos(), "bytes behind the nested attributes");
    return false;
  }

  const std::vector<uint8_t>& _bytes;
  int _status;
  detail::ByteCursor _cursor;
  uint64_t _target;
  Frame _frames[kMaxDepth];
  int _depth;
  std::string _found;
  std::vector<uint32_t> _utf8;  // by pool index: the offset of a Utf8 entry, 0 for none
};

}  // namespace

std::string Locate(const std::vector<uint8_t>& bytes, uint64_t offset) {
  return Walker(bytes, offset).Run();
}

}  // namespace zobr::cli
