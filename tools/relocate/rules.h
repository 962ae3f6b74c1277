// SPDX-License-Identifier: Apache-2.0
// Relocation rules in jarjar's rule-file syntax, and the names they map.
//
//   rule PATTERN RESULT   classes matching PATTERN are renamed to RESULT
//   zap PATTERN           classes matching PATTERN are left out
//   keep PATTERN          only the classes these reach are written
//
// A pattern is a binary name (com.x.Y) in which `*` stands for one package
// part or the rest of one, never crossing a dot, and `**` for any run of
// characters, dots included; both match at least one character. A result
// is a binary name in which `@N` stands for what the N-th wildcard of the
// pattern matched (`@0`: the whole name). The first rule whose pattern
// matches a name decides it; an --exclude pattern that matches keeps the
// name as it is, whatever the rules say.
//
// Names are matched and produced in the internal form (com/x/Y); packages
// (com/x) and resource paths (com/x/file.txt) follow the classes that
// would stand in them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zobr::cli {

class Pattern {
 public:
  // Compiles `text` (dotted or slashed); false with the reason otherwise.
  bool Compile(std::string_view text, std::string* error);
  // Matches the whole of `name` (internal form); the wildcards' matches go
  // to `groups` (group 0 the whole name).
  bool Match(std::string_view name, std::vector<std::string_view>* groups) const;
  int Wildcards() const { return _wildcards; }
  // The literal every match starts with; empty when a wildcard comes first.
  std::string_view Leading() const;
  const std::string& Text() const { return _text; }

 private:
  enum class Kind { kLiteral, kStar, kDoubleStar };
  struct Token {
    Kind kind;
    std::string literal;
  };
  bool MatchFrom(size_t token, std::string_view name, size_t at,
                 std::vector<std::string_view>* groups) const;
  std::vector<Token> _tokens;
  int _wildcards = 0;
  std::string _text;
};

struct Rule {
  enum class Kind { kRename, kZap, kKeep };
  Kind kind = Kind::kRename;
  Pattern pattern;
  std::string result;  // kRename: internal form, `@N` kept as written
  std::string origin;  // where it was given, for messages ("--rule", "rules.txt:3")
};

class RuleSet {
 public:
  // `--rule PATTERN=RESULT`.
  bool AddRenameOption(std::string_view text, std::string* error);
  // `--exclude PATTERN`.
  bool AddExclude(std::string_view text, std::string* error);
  // A whole rules file's text; the errors name `origin` and the line.
  bool AddRulesText(std::string_view text, const std::string& origin, std::string* error);

  bool HasKeepRules() const;
  bool Empty() const { return _rules.empty(); }

  // The new internal name of class `name`, when a rename rule changes it.
  bool MapClass(std::string_view name, std::string* out) const;
  // The new name of package `name` ("" for the unnamed package): the
  // package that a class of it would move to, when the rules move every
  // class of it alike; false when they leave it or split it.
  bool MapPackage(std::string_view name, std::string* out) const;
  // A resource's path, its directory taken as a package.
  bool MapResource(std::string_view path, std::string* out) const;
  // False when no class name inside `text` (a descriptor or signature)
  // can be renamed: the text holds none of the rename rules' leading
  // literals (up to a '$'), which every name a rule matches starts with. A
  // quick answer before the text is parsed.
  bool MayRenameIn(std::string_view text) const;
  bool IsZapped(std::string_view name) const;
  bool IsKept(std::string_view name) const;  // matches a keep rule

 private:
  bool Add(Rule::Kind kind, std::string_view pattern, std::string_view result,
           const std::string& origin, std::string* error);
  const Rule* FirstMatch(std::string_view name, std::vector<std::string_view>* groups) const;
  bool Excluded(std::string_view name) const;
  std::vector<Rule> _rules;
  std::vector<Pattern> _excludes;
};

// True when `text` reads as a class or package name in the internal form:
// parts of Java identifier characters (and any byte of a non-ASCII
// character) separated by single slashes.
bool LooksLikeInternalName(std::string_view text);

}  // namespace zobr::cli
