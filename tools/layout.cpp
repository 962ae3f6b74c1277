#include "layout.h"

#include <map>

#include "cursor.h"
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
        _pos(0),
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
    if (_target < _pos + n || n > _cursor.Remaining()) {
      Found(name);
      return true;
    }
    _cursor.Skip(static_cast<uint32_t>(n));
    _pos += n;
    return false;
  }

  void Found(const std::string& name) {
    _found = _path.empty() ? name : (name.empty() ? _path : _path + ", " + name);
  }

  // Looks ahead without touching the walk's own status: a look past the end
  // only yields zeros, and the step that follows names what is missing.
  struct Probe {
    explicit Probe(const detail::ByteCursor& at)
        : status(kParseOk), cursor(at.Position(), at.Remaining(), &status) {}
    int status;
    detail::ByteCursor cursor;
  };

  uint16_t PeekU2(uint32_t skip = 0) {
    Probe probe(_cursor);
    probe.cursor.Skip(skip);
    return probe.cursor.ReadU2();
  }
  uint32_t PeekU4(uint32_t skip) {
    Probe probe(_cursor);
    probe.cursor.Skip(skip);
    return probe.cursor.ReadU4();
  }

  std::string Utf8(uint16_t index) const {
    const auto it = _utf8.find(index);
    return it == _utf8.end() ? "#" + std::to_string(index) : it->second;
  }

  static uint32_t EntrySize(uint8_t tag, uint16_t utf8Length) {
    switch (tag) {
      case 1: return 3u + utf8Length;
      case 3:
      case 4:
      case 9:
      case 10:
      case 11:
      case 12:
      case 17:
      case 18: return 5;
      case 5:
      case 6: return 9;
      case 7:
      case 8:
      case 16:
      case 19:
      case 20: return 3;
      case 15: return 4;
      default: return 0;
    }
  }

  bool Pool() {
    const uint16_t count = PeekU2();
    if (Field(2, "constant_pool_count")) return true;
    for (uint32_t i = 1; i < count; ++i) {
      const uint8_t tag = _cursor.PeekU1();
      const uint16_t length = PeekU2(1);
      const uint32_t size = EntrySize(tag, length);
      const std::string name = "constant pool entry #" + std::to_string(i);
      if (size == 0) {
        Found(name + " (unknown tag " + std::to_string(tag) + ")");
        return true;
      }
      if (tag == 1 && size <= _cursor.Remaining()) {
        Probe text(_cursor);
        text.cursor.Skip(3);
        _utf8[static_cast<uint16_t>(i)] = EscapeText(text.cursor.ReadBytes(length), length);
      }
      if (Field(size, name)) return true;
      if (tag == 5 || tag == 6) ++i;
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
    const uint64_t end = _pos + length;
    if (Field(2, "max_stack") || Field(2, "max_locals")) return true;
    const uint32_t codeLength = PeekU4(0);
    if (Field(4, "code_length")) return true;
    if (_target < _pos + codeLength && codeLength <= _cursor.Remaining()) {
      Found("code at pc " + std::to_string(_target - _pos));
      return true;
    }
    if (Field(codeLength, "code")) return true;
    const uint16_t handlers = PeekU2();
    if (Field(2, "exception_table_length")) return true;
    for (uint32_t i = 0; i < handlers; ++i)
      if (Field(8, "exception table entry " + std::to_string(i))) return true;
    if (Attributes(_path, "attributes_count")) return true;
    if (_pos < end) return Field(end - _pos, "bytes behind the nested attributes");
    return false;
  }

  const std::vector<uint8_t>& _bytes;
  int _status;
  detail::ByteCursor _cursor;
  uint64_t _pos;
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
