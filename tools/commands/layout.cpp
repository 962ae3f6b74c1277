// SPDX-License-Identifier: Apache-2.0
#include "layout.h"

#include <cstring>

#include "class_layout.h"
#include "cursor.h"
#include "format.h"
#include "java_text.h"

namespace zobr::cli {

namespace {

// Follows the decode layer's walk of the file and stops it at the part that
// holds the target, naming it by the path of members and attributes that
// lead there.
//
// The walk keeps only numbers while it passes parts: the open scopes (at
// most member, attribute, nested attribute) and where each Utf8 entry
// starts. Text is made once, for the part that holds the target, so no step
// costs more than the bytes it passes, whatever the counts and names of the
// file.
class Locator : public LayoutVisitor {
 public:
  Locator(const std::vector<uint8_t>& bytes, uint64_t target) : _bytes(bytes), _target(target) {}

  std::string Run() {
    if (_target >= _bytes.size()) return "past the end of the file";
    int status = kParseOk;
    detail::ByteCursor file(_bytes.data(), static_cast<uint32_t>(_bytes.size()), &status);
    LayoutStep unknown{};
    switch (WalkClassLayout(file, *this, &unknown)) {
      case LayoutEnd::kEnd: return "behind the last class attribute";
      case LayoutEnd::kUnknownTag:
        Name(LayoutPartName(unknown.part), unknown.number, " #",
             " (unknown tag " + std::to_string(unknown.tag) + ")");
        return _found;
      default: return _found;
    }
  }

  bool Step(const LayoutStep& step) override {
    if (step.part == LayoutPart::kPoolEntry && step.tag == kConstantUtf8 && !step.cut &&
        step.number < static_cast<int64_t>(_utf8.size()))
      _utf8[step.number] = step.offset;
    if (step.part == LayoutPart::kPoolCount && !step.cut)
      _utf8.assign(uint32_t{_bytes[step.offset]} << 8 | _bytes[step.offset + 1], 0);
    if (!step.cut && _target >= step.offset + step.size) return false;
    if (step.part == LayoutPart::kCode && !step.cut)
      Name("code at pc", static_cast<int64_t>(_target - step.offset));
    else
      Name(LayoutPartName(step.part), step.number,
           step.part == LayoutPart::kPoolEntry ? " #" : " ");
    return true;
  }

  void Enter(LayoutScope scope, uint32_t number, uint16_t nameIndex) override {
    static const char* const kNouns[] = {"field", "method", "attribute"};
    _frames[_depth++] = Frame{kNouns[static_cast<int>(scope)], number, nameIndex};
  }
  void Leave() override { --_depth; }

  bool IsCode(uint16_t nameIndex) override {
    if (nameIndex >= _utf8.size() || _utf8[nameIndex] == 0) return false;
    const uint8_t* entry = _bytes.data() + _utf8[nameIndex];
    const size_t length = (size_t{entry[1]} << 8) | entry[2];
    return length == 4 && std::memcmp(entry + 3, "Code", 4) == 0;
  }

 private:
  struct Frame {
    const char* noun;
    uint32_t number;
    uint16_t nameIndex;
  };
  // A member, its attribute and an attribute nested in that one.
  static constexpr int kMaxDepth = 3;

  void Name(const char* name, int64_t number = -1, const char* separator = " ",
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

  // The text of Utf8 entry `index` as the walk passed it, or "#index".
  std::string Utf8(uint16_t index) const {
    if (index >= _utf8.size() || _utf8[index] == 0) return "#" + std::to_string(index);
    const uint8_t* entry = _bytes.data() + _utf8[index];
    return EscapeText(entry + 3, (uint32_t{entry[1]} << 8) | entry[2]);
  }

  const std::vector<uint8_t>& _bytes;
  uint64_t _target;
  Frame _frames[kMaxDepth];
  int _depth = 0;
  std::string _found;
  std::vector<uint32_t> _utf8;  // by pool index: the offset of a whole Utf8 entry, 0 for none
};

}  // namespace

std::string Locate(const std::vector<uint8_t>& bytes, uint64_t offset) {
  return Locator(bytes, offset).Run();
}

}  // namespace zobr::cli
