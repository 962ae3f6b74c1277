// SPDX-License-Identifier: Apache-2.0
#include "signature_oracle.h"

namespace signature_oracle {

namespace {

// Type arguments nest; a signature that nests deeper than any real one is
// refused rather than followed, so the parser's depth is bounded.
constexpr int kMaxDepth = 64;

// Recursive descent over one signature with a single cursor and a failure flag that is never
// cleared. After a failure Peek and Take both answer false, so loops end, callers may go on
// joining strings, and one look at Ok at the end decides whether the text counts.
class SignatureParser {
 public:
  explicit SignatureParser(const std::string& text) : _s(text) {}

  bool AtEnd() const { return _pos == _s.size(); }
  bool Ok() const { return _ok; }

  // An empty result means either that no list is there or that parsing failed; only Ok tells them
  // apart. "<K:Ljava/lang/Number;V::Ljava/lang/Comparable;>" becomes "<K extends java.lang.Number,
  // V extends java.lang.Comparable>".
  std::string TypeParameters() {
    if (!Peek('<')) return "";
    ++_pos;
    std::string out = "<";
    bool first = true;
    while (_ok && !Peek('>')) {
      const std::string name = Identifier(":");
      if (!Take(':')) return Fail();
      std::vector<std::string> bounds;
      // The class bound may be absent ("T::Ljava/lang/Comparable;").
      if (!Peek(':')) bounds.push_back(Reference(0));
      // Each further colon brings one more bound: "T:LA;:LB;" is rendered as "T extends A & B".
      while (_ok && Peek(':')) {
        ++_pos;
        bounds.push_back(Reference(0));
      }
      out += (first ? "" : ", ") + name;
      first = false;
      for (size_t i = 0; i < bounds.size(); ++i) out += (i ? " & " : " extends ") + bounds[i];
      if (AtEnd()) return Fail();
    }
    // A list must name at least one parameter, so "<>" is refused although both brackets are
    // there.
    if (!Take('>') || first) return Fail();
    return out + ">";
  }

  // Any type: a base type, a class, a type variable or an array.
  std::string Type(int depth) {
    if (AtEnd()) return Fail();
    const char c = _s[_pos];
    const char* base = nullptr;
    switch (c) {
      case 'B': base = "byte"; break;
      case 'C': base = "char"; break;
      case 'D': base = "double"; break;
      case 'F': base = "float"; break;
      case 'I': base = "int"; break;
      case 'J': base = "long"; break;
      case 'S': base = "short"; break;
      case 'Z': base = "boolean"; break;
      // Accepted here because a method result may be void. Array elements and parameters may not
      // be, and Reference and ParseMethodSignature refuse it there.
      case 'V': base = "void"; break;
      default: return Reference(depth);
    }
    ++_pos;
    return base;
  }

  // Takes a class, a type variable or an array; a bare base type fails.
  // "Ljava/util/Map<TK;[I>.Entry<*>;" becomes "java.util.Map<K, int[]>.Entry<?>", with one round
  // of the loop below for each part between dots.
  std::string Reference(int depth) {
    // Array elements and type arguments each go one level deeper: 64 is still followed, 65 is
    // refused. A base type returns from Type without coming here.
    if (depth > kMaxDepth || AtEnd()) return Fail();
    const char c = _s[_pos];
    if (c == '[') {
      ++_pos;
      const std::string element = Type(depth + 1);
      return _ok && element != "void" ? element + "[]" : Fail();
    }
    if (c == 'T') {
      ++_pos;
      const std::string name = Identifier(";");
      return Take(';') ? name : Fail();
    }
    if (c != 'L') return Fail();
    ++_pos;
    std::string out;
    for (;;) {
      const std::string part = Identifier("<.;");
      for (char k : part) out += k == '/' ? '.' : k;
      if (Peek('<')) out += Arguments(depth + 1);
      if (Peek('.')) {
        ++_pos;
        out += ".";
        continue;
      }
      return _ok && Take(';') ? out : Fail();
    }
  }

  // The caller must have seen the '<', which is skipped unchecked. "<*+Ljava/lang/Number;>" gives
  // "<?, ? extends java.lang.Number>".
  std::string Arguments(int depth) {
    ++_pos;  // '<'
    std::string out = "<";
    bool first = true;
    while (_ok && !Peek('>')) {
      if (AtEnd()) return Fail();
      out += first ? "" : ", ";
      first = false;
      const char c = _s[_pos];
      if (c == '*') {
        ++_pos;
        out += "?";
      } else if (c == '+' || c == '-') {
        ++_pos;
        out += (c == '+' ? "? extends " : "? super ") + Reference(depth);
      } else {
        out += Reference(depth);
      }
    }
    if (!Take('>') || first) return Fail();
    return out + ">";
  }

  // For characters that must be there: a mismatch fails the whole parse. Optional ones are tested
  // with Peek first, which leaves the flag alone.
  bool Take(char c) {
    if (!Peek(c)) return _ok = false;
    ++_pos;
    return true;
  }
  bool Peek(char c) const { return _ok && _pos < _s.size() && _s[_pos] == c; }

  std::string Fail() {
    _ok = false;
    return "";
  }

 private:
  // Characters up to one of `stops`; an identifier is never empty.
  std::string Identifier(const char* stops) {
    const size_t start = _pos;
    while (_pos < _s.size()) {
      const char c = _s[_pos];
      bool stop = false;
      for (const char* s = stops; *s; ++s) stop = stop || c == *s;
      if (stop) break;
      // A structural character that is not among the caller's stops cannot be part of a name, so
      // "TK<" fails where only ';' may end it.
      if (c == ';' || c == '<' || c == '>' || c == ':' || c == '.' || c == '[') return Fail();
      ++_pos;
    }
    // Reaching the end of the text is also a failure, since a terminator has to follow each name.
    if (_pos == start || _pos == _s.size()) return Fail();
    return _s.substr(start, _pos - start);
  }

  // Held by reference, so the text must outlive the parser.
  const std::string& _s;
  size_t _pos = 0;
  bool _ok = true;
};

}  // namespace

bool ParseClassSignature(const std::string& signature, JavaClassSignature* out) {
  SignatureParser p(signature);
  out->typeParameters = p.TypeParameters();
  out->superclass = p.Reference(0);
  out->interfaces.clear();
  while (p.Ok() && !p.AtEnd()) out->interfaces.push_back(p.Reference(0));
  // No test for leftover text is needed: the loop above ends only at the end of the text or on a
  // failure. After a failure `out` may be partly filled.
  return p.Ok();
}

bool ParseMethodSignature(const std::string& signature, JavaMethodSignature* out) {
  SignatureParser p(signature);
  out->typeParameters = p.TypeParameters();
  out->parameters.clear();
  out->exceptions.clear();
  // Also ends the parse when the type parameters failed, because Take then answers false.
  if (!p.Take('(')) return false;
  while (p.Ok() && !p.Peek(')')) {
    const std::string type = p.Type(0);
    if (type == "void") return false;
    out->parameters.push_back(type);
  }
  if (!p.Take(')')) return false;
  out->result = p.Type(0);
  while (p.Ok() && p.Peek('^')) {
    p.Take('^');
    out->exceptions.push_back(p.Reference(0));
  }
  return p.Ok() && p.AtEnd();
}

// A bare base type such as "I" is refused, while "[I" gives "int[]".
bool ParseFieldSignature(const std::string& signature, std::string* out) {
  SignatureParser p(signature);
  *out = p.Reference(0);
  return p.Ok() && p.AtEnd();
}

namespace {

// One field type at `*pos`, appended to `out` in Java's form.
bool ParseFieldType(const std::string& d, size_t* pos, std::string* out) {
  // The brackets come first in a descriptor but last in Java, so they are counted here and written
  // after the element: "[[I" gives "int[][]".
  size_t dims = 0;
  while (*pos < d.size() && d[*pos] == '[') {
    ++dims;
    ++*pos;
  }
  if (*pos >= d.size() || dims > 255) return false;
  const char c = d[(*pos)++];
  switch (c) {
    case 'B': *out += "byte"; break;
    case 'C': *out += "char"; break;
    case 'D': *out += "double"; break;
    case 'F': *out += "float"; break;
    case 'I': *out += "int"; break;
    case 'J': *out += "long"; break;
    case 'S': *out += "short"; break;
    case 'Z': *out += "boolean"; break;
    case 'L': {
      const size_t end = d.find(';', *pos);
      if (end == std::string::npos || end == *pos) return false;
      for (size_t i = *pos; i < end; ++i) *out += d[i] == '/' ? '.' : d[i];
      *pos = end + 1;
      break;
    }
    // 'V' ends here too; JavaMethodType handles a void result itself.
    default: return false;
  }
  for (size_t i = 0; i < dims; ++i) *out += "[]";
  return true;
}

}  // namespace

bool JavaFieldType(const std::string& descriptor, std::string* out) {
  size_t pos = 0;
  out->clear();
  return ParseFieldType(descriptor, &pos, out) && pos == descriptor.size();
}

bool JavaMethodType(const std::string& d, std::string* params, std::string* result) {
  params->clear();
  result->clear();
  if (d.empty() || d[0] != '(') return false;
  size_t pos = 1;
  while (pos < d.size() && d[pos] != ')') {
    // Every type parsed adds text, so a non-empty list means that a separator is due.
    if (!params->empty()) *params += ", ";
    if (!ParseFieldType(d, &pos, params)) return false;
  }
  if (pos >= d.size()) return false;
  ++pos;
  // Void counts only as the very last character; "()VI" goes on to ParseFieldType and is refused.
  if (pos + 1 == d.size() && d[pos] == 'V') {
    *result = "void";
    return true;
  }
  return ParseFieldType(d, &pos, result) && pos == d.size();
}

}  // namespace signature_oracle
