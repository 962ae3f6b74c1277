#include "layout.h"

#include <map>

#include "cursor.h"
#include "format.h"
#include "text.h"

namespace zobr::cli {

namespace {

// Walks the file front to back; each step either passes a structure or, when
// the target offset lies inside it, stops with its name.
class Walker {
 public:
  Walker(const std::vector<uint8_t>& bytes, uint64_t target)
      : _bytes(bytes),
        _status(kParseOk),
        _cursor(bytes.data(), static_cast<uint32_t>(bytes.size()), &_status),
        _target(target) {}

  std::string Run() {
    if (_target >= _bytes.size()) return "past the end of the file";
    if (Field(4, "magic") || Field(2, "minor_version") || Field(2, "major_version")) return _found;
    if (Pool() || Field(2, "access_flags") || Field(2, "this_class") || Field(2, "super_class"))
      return _found;
    if (Interfaces() || Members("fields_count", "field") || Members("methods_count", "method"))
      return _found;
    if (Attributes("", "attributes_count")) return _found;
    return "behind the last class attribute";
  }

 private:
  // True when the target lies in the next `n` bytes (named `name` under
  // `_path`); otherwise passes them. A structure that runs past the end of
  // the file holds the target when the target comes before that end.
  bool Field(uint64_t n, const std::string& name) {
    if (_target < Pos() + n || n > _cursor.Remaining()) {
      Found(name);
      return true;
    }
    _cursor.Skip(static_cast<uint32_t>(n));
    return false;
  }

  uint64_t Pos() const { return _cursor.Offset(); }

  void Found(const std::string& name) {
    _found = _path.empty() ? name : (name.empty() ? _path : _path + ", " + name);
  }

  // Look-ahead never fails: a look past the end only yields zeros, and the
  // step that follows names what is missing.
  uint16_t PeekU2(uint32_t skip = 0) const { return _cursor.LookU2(skip); }
  uint32_t PeekU4(uint32_t skip) const { return _cursor.LookU4(skip); }

  std::string Utf8(uint16_t index) const {
    const auto it = _utf8.find(index);
    return it == _utf8.end() ? "#" + std::to_string(index) : it->second;
  }

  bool Pool() {
    const uint16_t count = PeekU2();
    if (Field(2, "constant_pool_count")) return true;
    for (uint32_t i = 1; i < count; ++i) {
      const uint8_t tag = _cursor.PeekU1();
      const uint16_t length = PeekU2(1);
      const uint32_t size = StoredLength(tag, length);
      const std::string name = "constant pool entry #" + std::to_string(i);
      if (size == 0) {
        Found(name + " (unknown tag " + std::to_string(tag) + ")");
        return true;
      }
      if (tag == kConstantUtf8) {
        if (const uint8_t* text = _cursor.LookBytes(3, length))
          _utf8[static_cast<uint16_t>(i)] = EscapeText(text, length);
      }
      if (Field(size, name)) return true;
      if (TakesTwoSlots(tag)) ++i;
    }
    return false;
  }

  bool Interfaces() {
    const uint16_t count = PeekU2();
    if (Field(2, "interfaces_count")) return true;
    for (uint32_t i = 0; i < count; ++i)
      if (Field(2, "interface " + std::to_string(i))) return true;
    return false;
  }

  bool Members(const char* countName, const char* noun) {
    const uint16_t count = PeekU2();
    if (Field(2, countName)) return true;
    for (uint32_t i = 0; i < count; ++i) {
      const std::string saved = _path;
      _path = std::string(noun) + " " + std::to_string(i) + " (" + Utf8(PeekU2(2)) + ")";
      if (Field(2, "access_flags") || Field(2, "name_index") || Field(2, "descriptor_index") ||
          Attributes(_path, "attributes_count"))
        return true;
      _path = saved;
    }
    return false;
  }

  // A u2 count and that many attributes, under `owner`.
  bool Attributes(const std::string& owner, const char* countName) {
    const uint16_t count = PeekU2();
    if (Field(2, countName)) return true;
    for (uint32_t i = 0; i < count; ++i) {
      const std::string name = Utf8(PeekU2());
      const uint32_t length = PeekU4(2);
      const std::string saved = _path;
      const std::string here = "attribute " + std::to_string(i) + " (" + name + ")";
      _path = owner.empty() ? here : owner + ", " + here;
      if (Field(2, "attribute_name_index") || Field(4, "attribute_length")) return true;
      if (name == "Code") {
        if (CodeBody(length)) return true;
      } else if (Field(length, "")) {
        return true;
      }
      _path = saved;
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
      Found("code at pc " + std::to_string(_target - Pos()));
      return true;
    }
    if (Field(codeLength, "code")) return true;
    const uint16_t handlers = PeekU2();
    if (Field(2, "exception_table_length")) return true;
    for (uint32_t i = 0; i < handlers; ++i)
      if (Field(8, "exception table entry " + std::to_string(i))) return true;
    if (Attributes(_path, "attributes_count")) return true;
    if (Pos() < end) return Field(end - Pos(), "bytes behind the nested attributes");
    return false;
  }

  const std::vector<uint8_t>& _bytes;
  int _status;
  detail::ByteCursor _cursor;
  uint64_t _target;
  std::string _path;
  std::string _found;
  std::map<uint16_t, std::string> _utf8;
};

}  // namespace

std::string Locate(const std::vector<uint8_t>& bytes, uint64_t offset) {
  return Walker(bytes, offset).Run();
}

}  // namespace zobr::cli
