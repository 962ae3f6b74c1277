// SPDX-License-Identifier: Apache-2.0
#include "renamer.h"

#include "type_names.h"

namespace zobr::cli {

namespace {

std::string Replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

}  // namespace

// A false return means the name stays, but out may already hold the mapped text, so callers must
// go by the result. If the rules turn x/A into x/y/A, and that into x/y/y/A, then x/y/A goes into
// _produced; a Renamer given it in _final leaves it alone instead of renaming it twice.
bool Renamer::Class(std::string_view name, std::string* out) const {
  if (!_rules.MapClass(name, out)) return false;
  if (_final && _final->count(std::string(name))) return false;
  // Only a name the rules would rename again needs to be known as final.
  std::string again;
  if (_produced && _rules.MapClass(*out, &again)) _produced->insert(*out);
  return true;
}

// Works as Class does and shares its two sets, so package and class names lie side by side in
// them.
bool Renamer::Package(std::string_view name, std::string* out) const {
  if (!_rules.MapPackage(name, out)) return false;
  if (_final && _final->count(std::string(name))) return false;
  std::string again;
  if (_produced && _rules.MapPackage(*out, &again)) _produced->insert(*out);
  return true;
}

// Answers whether the text would change without building the new type text. Names still pass
// through Class, so those produced are recorded here too.
bool Renamer::Renames(Role role, std::string_view text) const {
  std::string out;
  if (role == Role::kDescriptor || role == Role::kSignature ||
      (role == Role::kClassName && !text.empty() && text[0] == '[')) {
    bool changed = false;
    const auto map = [this](std::string_view name, std::string* renamed) {
      return Class(name, renamed);
    };
    const TypeText kind = role == Role::kSignature ? TypeText::kSignature : TypeText::kDescriptor;
    return _rules.MayRenameIn(text) && RewriteTypeNames(text, kind, map, nullptr, &changed) &&
           changed;
  }
  return ForRole(role, text, &out);
}

bool Renamer::Resource(std::string_view path, std::string* out) const {
  const size_t slash = path.rfind('/');
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  std::string mapped;
  if (!Package(dir, &mapped)) return false;
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  *out = mapped.empty() ? std::string(file) : mapped + "/" + std::string(file);
  return true;
}

bool Renamer::Types(std::string_view text, TypeText kind, std::string* out) const {
  // Spares the parse when no rule can apply to the text.
  if (!_rules.MayRenameIn(text)) return false;
  bool changed = false;
  const auto map = [this](std::string_view name, std::string* renamed) {
    return Class(name, renamed);
  };
  const bool parsed = RewriteTypeNames(text, kind, map, out, &changed);
  // Text that fails to parse counts as unchanged, even if a name in it was mapped before the
  // failure.
  return parsed && changed;
}

bool Renamer::String(std::string_view text, std::string* out) const {
  if (!_strings || text.empty()) return false;
  // A package as a prefix of names ("com.x.", "com/x/") keeps its end.
  const char end = text.back();
  if ((end == '.' || end == '/') && text.size() > 1 && text[text.size() - 2] != end) {
    const std::string_view body = text.substr(0, text.size() - 1);
    const bool dotted = end == '.';
    // The body must use the same separator throughout and at least once: "com.x." goes on, while
    // "com." and "com/x." stay as they are.
    if (body.find(dotted ? '/' : '.') != std::string_view::npos ||
        body.find(end) == std::string_view::npos)
      return false;
    const std::string slashed = dotted ? Replaced(body, '.', '/') : std::string(body);
    if (!LooksLikeInternalName(slashed) || !Package(slashed, out)) return false;
    if (dotted) *out = Replaced(*out, '/', '.');
    *out += end;
    return true;
  }
  const bool dot = text.find('.') != std::string_view::npos;
  const bool slash = text.find('/') != std::string_view::npos;
  // One word is a word: a string "x" stays, though a package x is renamed.
  if (!dot && !slash) return false;
  if (text[0] == '[' || (text[0] == 'L' && text.back() == ';')) {
    // An array class as Class.forName names it ([Lcom.x.Y;), or a
    // descriptor.
    if (!dot) return Types(text, TypeText::kDescriptor, out);
    // The rewriter expects slashes, so [Lcom.x.Y; is read as [Lcom/x/Y; and the result turned back
    // to dots. Text with both separators is refused, as the way back would turn its slashes into
    // dots too.
    if (slash || !Types(Replaced(text, '.', '/'), TypeText::kDescriptor, out)) return false;
    *out = Replaced(*out, '/', '.');
    return true;
  }
  if (dot && !slash) {
    const std::string slashed = Replaced(text, '.', '/');
    if (!LooksLikeInternalName(slashed)) return false;
    // The whole text is tried as a class first; only when no class rule renames it is it taken for
    // a package.
    if (!Class(slashed, out) && !Package(slashed, out)) return false;
    *out = Replaced(*out, '/', '.');
    return true;
  }
  // Once the text reads as an internal name the answer here is final, and it is not tried as a
  // resource path.
  if (LooksLikeInternalName(text)) return Class(text, out) || Package(text, out);
  if (!slash) return false;
  // A resource path: its directory must read as a package.
  const bool absolute = text[0] == '/';
  const std::string_view path = absolute ? text.substr(1) : text;
  const size_t last = path.rfind('/');
  // The path needs a directory and a file name: "/a.txt" and a path ending in a slash stay. For
  // "/com/x/a.txt" the directory checked is com/x, and the leading slash is put back after the
  // mapping.
  if (last == std::string_view::npos || last + 1 == path.size() ||
      !LooksLikeInternalName(path.substr(0, last)) || !Resource(path, out))
    return false;
  if (absolute) out->insert(out->begin(), '/');
  return true;
}

bool Renamer::ForRole(Role role, std::string_view text, std::string* out) const {
  switch (role) {
    case Role::kKept: return false;
    case Role::kClassName:
      // A Class constant for an array holds a descriptor such as [Lcom/x/A; instead of a plain
      // name, and is parsed as one.
      return !text.empty() && text[0] == '[' ? Types(text, TypeText::kDescriptor, out)
                                             : Class(text, out);
    case Role::kDescriptor: return Types(text, TypeText::kDescriptor, out);
    case Role::kSignature: return Types(text, TypeText::kSignature, out);
    case Role::kString: return String(text, out);
    case Role::kPackage: return Package(text, out);
  }
  return false;
}

// With no role to go by, the text is tried as a class name, then as type text judged by its first
// character, then as a string; the first reading that changes it wins. Only the last depends on
// _strings.
bool Renamer::Unreferenced(std::string_view text, std::string* out) const {
  if (text.empty()) return false;
  if (LooksLikeInternalName(text) && Class(text, out)) return true;
  if ((text[0] == 'L' || text[0] == '[' || text[0] == '(' || text[0] == '<') &&
      Types(text, TypeText::kAny, out))
    return true;
  return String(text, out);
}

}  // namespace zobr::cli
