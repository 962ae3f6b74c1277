// SPDX-License-Identifier: Apache-2.0
#include "rules.h"

#include <cctype>

namespace zobr::cli {

namespace {

// A character of a name part: what Java identifiers hold, and every byte
// of a multi-byte character.
bool IsNameByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

// Stands for a class of a package when the package itself is mapped: no
// pattern's literal holds it, and every wildcard matches it.
constexpr char kProbe = '\x01';

std::string Slashed(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '.') c = '/';
  return out;
}

// "  a  b " -> {"a", "b"}.
std::vector<std::string_view> Words(std::string_view line) {
  // The views point into `line` and hold only as long as its text does. A '\r' left from a CRLF
  // line end counts as space and never becomes part of a word.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool LooksLikeInternalName(std::string_view text) {
  if (text.empty()) return false;
  // True while the current part has no character yet. It catches a leading slash, a double slash
  // and, at the return, a trailing one: "/a", "a//b" and "a/" all fail.
  bool partStart = true;
  for (unsigned char c : text) {
    if (c == '/') {
      if (partStart) return false;
      partStart = true;
    } else if (IsNameByte(c)) {
      partStart = false;
    } else {
      return false;
    }
  }
  return !partStart;
}

bool Pattern::Compile(std::string_view text, std::string* error) {
  _text = std::string(text);
  _tokens.clear();
  _wildcards = 0;
  const std::string name = Slashed(text);
  if (name.empty()) {
    *error = "empty pattern";
    return false;
  }
  if (name == "**") {
    *error = "'**' alone would match every class, the JDK's own included";
    return false;
  }
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '*') {
      // The whole run of stars is taken at once, so its length alone tells `*` from `**`.
      size_t stars = 1;
      while (i + stars < name.size() && name[i + stars] == '*') ++stars;
      if (stars > 2) {
        *error = "'***' in pattern '" + _text + "'";
        return false;
      }
      if (!_tokens.empty() && _tokens.back().kind != Kind::kLiteral) {
        *error = "two wildcards side by side in pattern '" + _text + "'";
        return false;
      }
      _tokens.push_back({stars == 2 ? Kind::kDoubleStar : Kind::kStar, {}});
      ++_wildcards;
      i += stars;
      continue;
    }
    if (c != '/' && !IsNameByte(c)) {
      *error = "'" + std::string(1, static_cast<char>(c)) + "' in pattern '" + _text + "'";
      return false;
    }
    // Characters gather in one literal until a wildcard ends it. Match relies on this when it
    // compares the whole first literal in one go.
    if (_tokens.empty() || _tokens.back().kind != Kind::kLiteral)
      _tokens.push_back({Kind::kLiteral, {}});
    _tokens.back().literal += static_cast<char>(c);
    ++i;
  }
  return true;
}

bool Pattern::Match(std::string_view name, std::vector<std::string_view>* groups) const {
  // Most names miss every rule at their first bytes.
  if (!_tokens.empty() && _tokens[0].kind == Kind::kLiteral &&
      name.compare(0, _tokens[0].literal.size(), _tokens[0].literal) != 0)
    return false;
  // Group 0 is the whole name, and each wildcard adds its match behind it, so group N belongs to
  // the N-th wildcard. The groups are views into `name` and must not outlive its text.
  groups->assign(1, name);
  return MatchFrom(0, name, 0, groups);
}

// Backtracking, shortest match first for each wildcard; patterns hold few
// wildcards, so the search stays small.
bool Pattern::MatchFrom(size_t token, std::string_view name, size_t at,
                        std::vector<std::string_view>* groups) const {
  // A match must use up the name: com.x.Y does not match com/x/YZ.
  if (token == _tokens.size()) return at == name.size();
  const Token& t = _tokens[token];
  if (t.kind == Kind::kLiteral) {
    // `at` never passes the end of the name, as compare requires. A remainder shorter than the
    // literal compares unequal.
    if (name.compare(at, t.literal.size(), t.literal) != 0) return false;
    return MatchFrom(token + 1, name, at + t.literal.size(), groups);
  }
  if (token + 1 == _tokens.size()) {  // the last wildcard takes the rest
    // No search is needed here, as nothing follows that could want a part of the rest. com.x.*
    // fails on com/x/y/Z because the rest "y/Z" holds a slash, while com.x.** takes it; neither
    // matches an empty rest.
    const std::string_view rest = name.substr(at);
    if (rest.empty() || (t.kind == Kind::kStar && rest.find('/') != std::string_view::npos))
      return false;
    groups->push_back(rest);
    return true;
  }
  // Starting at one character keeps a wildcard from matching nothing. The shortest match that
  // works decides the groups: **.x.** on a/x/b/x/c gives "a" and "b/x/c".
  for (size_t end = at + 1; end <= name.size(); ++end) {
    // Every longer piece would hold this slash too, so a single star can stop trying.
    if (t.kind == Kind::kStar && name[end - 1] == '/') break;
    groups->push_back(name.substr(at, end - at));
    if (MatchFrom(token + 1, name, end, groups)) return true;
    // Undoes this try, so that a failed one leaves no group behind to shift the numbers of later
    // ones.
    groups->pop_back();
  }
  return false;
}

bool RuleSet::Add(Rule::Kind kind, std::string_view pattern, std::string_view result,
                  const std::string& origin, std::string* error) {
  Rule rule;
  rule.kind = kind;
  rule.origin = origin;
  if (!rule.pattern.Compile(pattern, error)) {
    *error = origin + ": " + *error;
    return false;
  }
  // Only a rename has a result to check; for the other kinds the argument is ignored.
  if (kind == Rule::Kind::kRename) {
    rule.result = Slashed(result);
    if (rule.result.empty()) {
      *error = origin + ": empty result";
      return false;
    }
    for (size_t i = 0; i < rule.result.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(rule.result[i]);
      if (c == '@') {
        // Reads the number behind '@' with all its digits: @12 means wildcard 12, not wildcard 1
        // and a "2". The bound on n stops the loop long before an int could overflow.
        size_t j = i + 1;
        int n = 0;
        while (j < rule.result.size() && std::isdigit(static_cast<unsigned char>(rule.result[j])) &&
               n <= 1000)
          n = n * 10 + (rule.result[j++] - '0');
        // MapClass indexes the groups with this number unchecked, so a reference beyond the
        // pattern's wildcards must be refused here. @0 passes with any pattern, as group 0 is
        // always there.
        if (j == i + 1 || n > rule.pattern.Wildcards()) {
          *error = origin + ": '" + std::string(result) + "' refers to no wildcard of '" +
                   std::string(pattern) + "'";
          return false;
        }
        i = j - 1;
      } else if (c != '/' && !IsNameByte(c)) {
        *error = origin + ": '" + std::string(1, static_cast<char>(c)) + "' in result '" +
                 std::string(result) + "'";
        return false;
      }
    }
  }
  _rules.push_back(std::move(rule));
  return true;
}

bool RuleSet::AddRenameOption(std::string_view text, std::string* error) {
  // The first '=' splits the text. A pattern cannot hold one, and one in the result is refused by
  // Add.
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    *error = "rule '" + std::string(text) + "' is not PATTERN=RESULT";
    return false;
  }
  return Add(Rule::Kind::kRename, text.substr(0, equals), text.substr(equals + 1), "--rule", error);
}

bool RuleSet::AddExclude(std::string_view text, std::string* error) {
  Pattern pattern;
  if (!pattern.Compile(text, error)) {
    *error = "--exclude: " + *error;
    return false;
  }
  _excludes.push_back(std::move(pattern));
  return true;
}

bool RuleSet::AddRulesText(std::string_view text, const std::string& origin, std::string* error) {
  size_t lineNumber = 0;
  // Empty text still makes one pass, and so does the empty line behind a final newline; both yield
  // no words and add nothing.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // A '#' starts a comment anywhere in the line, not just at its beginning.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const std::string where = origin + ":" + std::to_string(lineNumber);
    const bool rename = words[0] == "rule";
    if (rename ? words.size() != 3
               : (words[0] != "zap" && words[0] != "keep") || words.size() != 2) {
      *error = where + ": expected 'rule PATTERN RESULT', 'zap PATTERN' or 'keep PATTERN'";
      return false;
    }
    const Rule::Kind kind = rename              ? Rule::Kind::kRename
                            : words[0] == "zap" ? Rule::Kind::kZap
                                                : Rule::Kind::kKeep;
    // Rules from earlier lines stay in the set when a later line fails.
    if (!Add(kind, words[1], rename ? words[2] : std::string_view(), where, error)) return false;
    if (end == text.size()) break;
  }
  return true;
}

bool RuleSet::HasKeepRules() const {
  for (const Rule& rule : _rules)
    if (rule.kind == Rule::Kind::kKeep) return true;
  return false;
}

bool RuleSet::Excluded(std::string_view name) const {
  if (_excludes.empty()) return false;
  std::vector<std::string_view> groups;
  for (const Pattern& pattern : _excludes)
    if (pattern.Match(name, &groups)) return true;
  return false;
}

const Rule* RuleSet::FirstMatch(std::string_view name,
                                std::vector<std::string_view>* groups) const {
  // The order in which rules were added decides between several that match. Zap and keep rules are
  // passed over, so they never hide a rename behind them. The pointer returned is good until
  // another rule is added.
  for (const Rule& rule : _rules)
    if (rule.kind == Rule::Kind::kRename && rule.pattern.Match(name, groups)) return &rule;
  return nullptr;
}

bool RuleSet::MapClass(std::string_view name, std::string* out) const {
  if (name.empty() || Excluded(name)) return false;
  // Asked for every name of every class: the groups' block is kept.
  thread_local std::vector<std::string_view> groups;
  const Rule* rule = FirstMatch(name, &groups);
  if (!rule) return false;
  std::string result;
  const std::string& r = rule->result;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != '@') {
      result += r[i];
      continue;
    }
    size_t n = 0;
    while (i + 1 < r.size() && std::isdigit(static_cast<unsigned char>(r[i + 1])))
      n = n * 10 + static_cast<size_t>(r[++i] - '0');
    // The index is in range: Add checked it against the wildcards, and a match leaves one group
    // for each of them behind group 0.
    result.append(groups[n]);
  }
  // A rule that gives the same name back has still decided it, and later rules are not asked. So
  // com.x.Api -> @0 placed before com.x.** -> org.y.@1 keeps com/x/Api where it is.
  if (result == name) return false;
  *out = std::move(result);
  return true;
}

bool RuleSet::MapPackage(std::string_view name, std::string* out) const {
  // For com/x the probe is "com/x/" and the probe byte. Under com.x.** -> org.y.@1 it comes out
  // behind "org/y/", so the package becomes org/y. Excludes apply as well, since MapClass does the
  // work.
  std::string probe(name);
  if (!probe.empty()) probe += '/';
  probe += kProbe;
  std::string mapped;
  if (!MapClass(probe, &mapped)) return false;
  // The probe must come out as the last part, alone, and only once.
  const size_t at = mapped.find(kProbe);
  // When the result dropped the probe, `at` is npos and `at + 1` wraps to 0, which cannot equal
  // the size of a non-empty result. A result like org.y.Z@1 fails because the probe does not
  // follow a slash.
  if (at + 1 != mapped.size() || (at > 0 && mapped[at - 1] != '/')) return false;
  // Cuts the probe and the slash before it. A probe that stands alone means the classes move to
  // the unnamed package, whose name is empty.
  mapped.resize(at == 0 ? 0 : at - 1);
  if (mapped == name) return false;
  *out = std::move(mapped);
  return true;
}

bool RuleSet::MapResource(std::string_view path, std::string* out) const {
  // com/x/a.txt splits into com/x and a.txt, and only the directory is mapped. A path without a
  // slash belongs to the unnamed package, and one that ends in a slash names no file.
  const size_t slash = path.rfind('/');
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file.empty()) return false;
  std::string mapped;
  if (!MapPackage(dir, &mapped)) return false;
  *out = mapped.empty() ? std::string(file) : mapped + "/" + std::string(file);
  return true;
}

std::string_view Pattern::Leading() const {
  // The view points into the pattern's own token and must not outlive the pattern.
  return !_tokens.empty() && _tokens[0].kind == Kind::kLiteral
             ? std::string_view(_tokens[0].literal)
             : std::string_view();
}

bool RuleSet::MayRenameIn(std::string_view text) const {
  for (const Rule& rule : _rules) {
    if (rule.kind != Rule::Kind::kRename) continue;
    // An inner class stands in a signature as its outer class's name and
    // a suffix (Lp/Outer<TT;>.In;): only the literal up to its first '$'
    // is sure to stand in the text.
    std::string_view leading = rule.pattern.Leading();
    leading = leading.substr(0, leading.find('$'));
    // An empty literal can rule nothing out, so the answer must be true. True is only a maybe: the
    // literal may stand in the middle of another name, and excludes are not looked at.
    if (leading.empty() || text.find(leading) != std::string_view::npos) return true;
  }
  return false;
}

bool RuleSet::IsZapped(std::string_view name) const {
  std::vector<std::string_view> groups;
  // Asks every zap rule, whatever its place among the others; neither renames nor excludes have a
  // say.
  for (const Rule& rule : _rules)
    if (rule.kind == Rule::Kind::kZap && rule.pattern.Match(name, &groups)) return true;
  return false;
}

bool RuleSet::IsKept(std::string_view name) const {
  // Match needs somewhere to put its groups, though only its answer counts here.
  std::vector<std::string_view> groups;
  for (const Rule& rule : _rules)
    if (rule.kind == Rule::Kind::kKeep && rule.pattern.Match(name, &groups)) return true;
  return false;
}

}  // namespace zobr::cli
