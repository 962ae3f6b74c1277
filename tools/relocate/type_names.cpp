// SPDX-License-Identifier: Apache-2.0
#include "type_names.h"

namespace zobr::cli {

namespace {

class Rewriter {
 public:
  Rewriter(std::string_view text, const ClassNameMap& map, std::string* out)
      : _text(text), _map(map), _out(out) {}

  bool Run(bool* changed) {
    if (_out) {
      _out->clear();
      _out->reserve(_text.size() + 16);
    }
    if (Peek() == '<' && !TypeParameters()) return false;
    if (Peek() == '(') {
      Take();
      while (Peek() != ')')
        if (!Type()) return false;
      Take();
      if (Peek() == 'V')
        Take();
      else if (!Type())
        return false;
      while (Peek() == '^') {
        Take();
        if (!Type()) return false;
      }
    } else {
      // A class signature's superclass and interfaces, or one field type.
      if (_at == _text.size()) return false;
      while (_at < _text.size())
        if (!Type()) return false;
    }
    *changed = _changed;
    return _at == _text.size();
  }

 private:
  char Peek() const { return _at < _text.size() ? _text[_at] : '\0'; }
  void Take() {
    if (_out) _out->push_back(_text[_at]);
    ++_at;
  }
  void Put(std::string_view text) {
    if (_out) _out->append(text);
  }

  // Takes an identifier up to one of `stops`; false when it is empty or
  // the text ends first.
  bool Identifier(std::string_view stops, std::string_view* name) {
    const size_t start = _at;
    bool stop[128] = {};
    for (char c : stops) stop[static_cast<unsigned char>(c)] = true;
    while (_at < _text.size() && (static_cast<unsigned char>(_text[_at]) >= 128 ||
                                  !stop[static_cast<unsigned char>(_text[_at])]))
      ++_at;
    if (_at == start || _at == _text.size()) return false;
    *name = _text.substr(start, _at - start);
    return true;
  }

  bool TypeParameters() {
    Take();  // '<'
    while (Peek() != '>') {
      std::string_view name;
      const size_t start = _at;
      if (!Identifier(":>;/.<", &name) || Peek() != ':') return false;
      Put(_text.substr(start, _at - start));
      Take();  // class bound, possibly empty
      if (Peek() != ':' && !Type()) return false;
      while (Peek() == ':') {
        Take();
        if (!Type()) return false;
      }
    }
    Take();
    return true;
  }

  bool Type() {
    switch (Peek()) {
      case 'B':
      case 'C':
      case 'D':
      case 'F':
      case 'I':
      case 'J':
      case 'S':
      case 'Z': Take(); return true;
      case '[': Take(); return Type();
      case 'T': {
        Take();
        std::string_view name;
        const size_t start = _at;
        if (!Identifier(";<>/.:", &name) || Peek() != ';') return false;
        Put(_text.substr(start, _at - start));
        Take();
        return true;
      }
      case 'L': return ClassType();
      default: return false;
    }
  }

  bool ClassType() {
    Take();  // 'L'
    std::string_view name;
    if (!Identifier(";<.", &name)) return false;
    std::string outer;
    const bool renamed = _map(name, &outer);
    if (renamed) _changed = true;
    Put(renamed ? std::string_view(outer) : name);
    std::string original;  // made only for an inner-class suffix
    for (;;) {
      if (Peek() == '<' && !TypeArguments()) return false;
      if (Peek() == ';') {
        Take();
        return true;
      }
      if (Peek() != '.') return false;
      if (original.empty()) {
        original = std::string(name);
        if (!renamed) outer = original;
      }
      Take();
      std::string_view inner;
      if (!Identifier(";<.", &inner)) return false;
      // p/Outer.Inner is the class p/Outer$Inner.
      original += '$';
      original.append(inner);
      std::string whole;
      std::string_view suffix = inner;
      if (_map(original, &whole) && whole.size() > outer.size() + 1 &&
          whole.compare(0, outer.size(), outer) == 0 && whole[outer.size()] == '$') {
        suffix = std::string_view(whole).substr(outer.size() + 1);
        _changed = _changed || suffix != inner;
      }
      Put(suffix);
      outer += '$';
      outer.append(suffix);
    }
  }

  bool TypeArguments() {
    Take();  // '<'
    if (Peek() == '>') return false;
    while (Peek() != '>') {
      if (Peek() == '*') {
        Take();
        continue;
      }
      if (Peek() == '+' || Peek() == '-') Take();
      if (!Type()) return false;
    }
    Take();
    return true;
  }

  std::string_view _text;
  const ClassNameMap& _map;
  std::string* _out;
  size_t _at = 0;
  bool _changed = false;
};

}  // namespace

bool RewriteTypeNames(std::string_view text, const ClassNameMap& map, std::string* out,
                      bool* changed) {
  *changed = false;
  return Rewriter(text, map, out).Run(changed);
}

}  // namespace zobr::cli
