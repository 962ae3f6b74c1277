// SPDX-License-Identifier: Apache-2.0
// The class names inside field and method descriptors and generic
// signatures, visited and replaced.
//
// One grammar covers both: a descriptor is a signature without type
// parameters, type arguments, type variables or inner-class suffixes. A
// class type `Lp/Outer<...>.Inner;` names p/Outer and p/Outer$Inner; the
// inner part is renamed only where the outer class's new name still
// prefixes the inner one's.
#pragma once

#include <string>
#include <string_view>

namespace zobr::cli {

// Gives the new name of a class (internal form) and true, or false to keep
// it. A reference to a callable, not a copy: it is called for every name
// of every descriptor, so no std::function stands between.
class ClassNameMap {
 public:
  template <typename F>
  ClassNameMap(const F& f)  // NOLINT: made from lambdas in place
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

// Rewrites `text`, a field or method descriptor, a class, method or field
// signature, into `*out` (when not null) with every class name that `map`
// renames replaced. Returns false, leaving `*out` unspecified, when the text does
// not parse as one of them; `*changed` says whether anything was renamed.
bool RewriteTypeNames(std::string_view text, const ClassNameMap& map, std::string* out,
                      bool* changed);

}  // namespace zobr::cli
