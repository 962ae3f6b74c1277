// SPDX-License-Identifier: Apache-2.0
// The class names inside field and method descriptors and generic
// signatures, visited and replaced, through the decode layer's signature
// trees (signatures.h): a text is parsed in the form its role gives and
// written back with the names mapped. An inner part (`Lp/Outer<TT;>.In;`,
// the class p/Outer$In) follows the library's rule: it is written as what
// the new name of its whole binary name holds after the new outer name and
// '$', or after its last '$' when the new name does not begin so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zobr::cli {

// Gives the new name of a class (internal form) and true, or false to keep
// it. A reference to a callable, not a copy: it is called for every name
// of every descriptor, so no std::function stands between.
class RenameFn {
 public:
  template <typename F>
  RenameFn(const F& f)  // NOLINT: made from lambdas in place
      : _object(&f), _call([](const void* o, std::string_view name, std::string* renamed) {
          return (*static_cast<const F*>(o))(name, renamed);
        }) {}
  bool operator()(std::string_view name, std::string* renamed) const {
    return _call(_object, name, renamed);
  }

 private:
  const void* _object;
  bool (*_call)(const void*, std::string_view, std::string*);
};

// What a text is taken for: a descriptor (field or method, as its first
// byte says), a signature (of a class, a method or a field, as its shape
// says), or any of them (a text whose role nothing tells).
enum class TypeText { kDescriptor, kSignature, kAny };

// Rewrites `text` into `*out` (when not null) with every class name that
// `map` renames replaced. False, leaving `*out` unspecified, when the text
// parses as no form `kind` allows; `*changed` says whether a name was
// renamed.
bool RewriteTypeNames(std::string_view text, TypeText kind, const RenameFn& map, std::string* out,
                      bool* changed);

// Appends the binary name of every class the text names (inner parts as
// p/Outer$In); false when it parses as no form `kind` allows.
bool TypeNamesIn(std::string_view text, TypeText kind, std::vector<std::string>* names);

}  // namespace zobr::cli
