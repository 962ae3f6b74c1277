// SPDX-License-Identifier: Apache-2.0
// What the rules make of a text in each role it plays: a class name, a
// descriptor or signature, a package, a string constant, a resource path.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "class_references.h"
#include "rules.h"
#include "type_names.h"

namespace zobr::cli {

class Renamer {
 public:
  Renamer(const RuleSet& rules, bool strings) : _rules(rules), _strings(strings) {}

  // Records in `produced` every class and package name it gives that the
  // rules would rename again (rules that chain: a.** -> b.@1, b.** -> c.@1).
  void RecordInto(std::unordered_set<std::string>* produced) { _produced = produced; }
  // Leaves the names in `final` alone: the check of a written class takes
  // the names its relocation gave as final, so that rules which chain
  // (a.** -> b.@1, b.** -> c.@1) do not count them as left behind.
  void TakeAsFinal(const std::unordered_set<std::string>* final) { _final = final; }

  // Each gives the new text and true, or false when the text stays.
  bool Class(std::string_view name, std::string* out) const;
  bool Package(std::string_view name, std::string* out) const;
  bool Resource(std::string_view path, std::string* out) const;
  // A descriptor or signature; false too when it does not parse.
  bool Types(std::string_view text, TypeText kind, std::string* out) const;
  // A string constant: a class or package name, dotted or slashed (a
  // package also with its separator behind, as a prefix of names: "com.x."),
  // an array class name as Class.forName takes it, a descriptor, or a
  // resource path (with or without a leading slash); a text of one word
  // (no dot, no slash) is taken for a word. Never with --no-strings.
  bool String(std::string_view text, std::string* out) const;
  bool ForRole(Role role, std::string_view text, std::string* out) const;
  // Whether ForRole would rename the text, without making the new one.
  bool Renames(Role role, std::string_view text) const;
  // A Utf8 constant nothing the walk knows refers to: renamed as a class
  // name or descriptor would be, or as a string.
  bool Unreferenced(std::string_view text, std::string* out) const;

  bool Strings() const { return _strings; }
  const RuleSet& Rules() const { return _rules; }

 private:
  const RuleSet& _rules;
  bool _strings;
  std::unordered_set<std::string>* _produced = nullptr;
  const std::unordered_set<std::string>* _final = nullptr;
};

}  // namespace zobr::cli
