// SPDX-License-Identifier: Apache-2.0
#include "resources.h"

#include <cctype>
#include <vector>

#include "archive.h"

namespace zobr::cli {

namespace {

// Tells what a jar entry is from its name, and carries renamed classes over into the places
// outside class files that name them: entry names, services files and the manifest. Class names
// there are mostly dotted while the rules work on slashes, so service, provider and manifest names
// go through MapBinaryName, which converts both ways. The mapping functions give false when
// nothing changes, and what `out` holds counts only on true. MergeServices renames nothing: it
// compares provider names as they stand.
constexpr std::string_view kMetaInf = "META-INF/";
constexpr std::string_view kVersions = "META-INF/versions/";
constexpr std::string_view kServices = "META-INF/services/";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The length of a `META-INF/versions/N/` prefix of `name`, or 0.
size_t VersionPrefix(std::string_view name) {
  if (!StartsWith(name, kVersions)) return 0;
  size_t at = kVersions.size();
  const size_t digits = at;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  // In META-INF/versions/11/a/B.class the digits run from 18 to 20, where the slash stands, so the
  // prefix is 21 bytes long. Without a digit, or without a slash right behind the digits, the name
  // has no layer.
  return at > digits && at < name.size() && name[at] == '/' ? at + 1 : 0;
}

std::string Dotted(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '/') c = '.';
  return out;
}

std::string Slashed(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '.') c = '/';
  return out;
}

// A binary name as a services file or a manifest gives it (com.x.Y).
bool MapBinaryName(const Renamer& renamer, std::string_view name, std::string* out) {
  // A name with a space, a hyphen or an empty part is turned down before any rule sees it.
  const std::string slashed = Slashed(name);
  if (!LooksLikeInternalName(slashed) || !renamer.Class(slashed, out)) return false;
  *out = Dotted(*out);
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The provider a services line names: the text before any '#', trimmed.
std::string_view Provider(std::string_view line, size_t* start) {
  // `start` lets the caller replace just this piece of the line: for "  a.B # x" it is 2 and the
  // result is "a.B". A blank or comment-only line gives an empty view.
  size_t end = line.find('#');
  if (end == std::string_view::npos) end = line.size();
  size_t begin = 0;
  while (begin < end && IsSpace(line[begin])) ++begin;
  while (end > begin && IsSpace(line[end - 1])) --end;
  *start = begin;
  return line.substr(begin, end - begin);
}

}  // namespace

EntryKind KindOfEntry(std::string_view name, bool nested) {
  if (!name.empty() && name.back() == '/') return EntryKind::kDirectory;
  if (EqualsIgnoringCase(name, "META-INF/MANIFEST.MF")) return EntryKind::kManifest;
  // Tested before the class and archive endings, since the name of a service may end like either.
  // A further slash behind services/ makes the entry something else.
  if (StartsWith(name, kServices) && name.find('/', kServices.size()) == std::string_view::npos &&
      name.size() > kServices.size())
    return EntryKind::kServices;
  if (IsClassName(name)) return EntryKind::kClass;
  if (nested && IsArchiveName(name)) return EntryKind::kArchive;
  return EntryKind::kResource;
}

bool MapEntryName(const Renamer& renamer, std::string_view name, std::string* out) {
  const size_t layer = VersionPrefix(name);
  const std::string_view rest = name.substr(layer);
  std::string mapped;
  // Only a services file outside a version layer is renamed by its service; inside a layer it
  // meets the META-INF test below and keeps its name.
  if (StartsWith(rest, kServices) && layer == 0) {
    const std::string_view service = rest.substr(kServices.size());
    if (service.empty() || service.find('/') != std::string_view::npos ||
        !MapBinaryName(renamer, service, &mapped))
      return false;
    *out = std::string(kServices) + mapped;
    return true;
  }
  // Nothing is left of the name for a layer's own directory entry, such as META-INF/versions/9/.
  if (StartsWith(rest, kMetaInf) || rest.empty()) return false;
  if (rest.back() == '/') {
    if (!renamer.Package(rest.substr(0, rest.size() - 1), &mapped)) return false;
    mapped += '/';
  } else if (IsClassName(rest)) {
    // The rules know classes without their file ending, so the 6 bytes of ".class" come off here
    // and go back on below.
    if (!renamer.Class(rest.substr(0, rest.size() - 6), &mapped)) return false;
    mapped += ".class";
  } else if (!renamer.Resource(rest, &mapped)) {
    return false;
  }
  *out = std::string(name.substr(0, layer)) + mapped;
  return true;
}

bool MapServices(const Renamer& renamer, std::string_view text, std::string* out) {
  out->clear();
  bool changed = false;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // The newline belongs to the line, so a line copied whole keeps its ending; the last one may
    // have none.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    start = end;
    size_t at;
    const std::string_view provider = Provider(line, &at);
    std::string mapped;
    if (provider.empty() || !MapBinaryName(renamer, provider, &mapped)) {
      out->append(line);
      continue;
    }
    changed = true;
    out->append(line.substr(0, at));
    out->append(mapped);
    out->append(line.substr(at + provider.size()));
  }
  return changed;
}

void MergeServices(std::string* merged, std::string_view more) {
  // Lines count as the same when their providers are equal, whatever spacing or comments surround
  // them.
  std::vector<std::string> have;
  for (size_t start = 0; start < merged->size();) {
    size_t end = merged->find('\n', start);
    if (end == std::string::npos) end = merged->size();
    size_t at;
    const std::string_view provider =
        Provider(std::string_view(*merged).substr(start, end - start), &at);
    if (!provider.empty()) have.emplace_back(provider);
    start = end + 1;
  }
  for (size_t start = 0; start < more.size();) {
    size_t end = more.find('\n', start);
    end = end == std::string_view::npos ? more.size() : end + 1;
    const std::string_view line = more.substr(start, end - start);
    start = end;
    size_t at;
    const std::string_view provider = Provider(line, &at);
    if (provider.empty()) continue;
    bool known = false;
    for (const std::string& p : have) known = known || p == provider;
    if (known) continue;
    // Recorded at once, so a provider that `more` names twice is added once.
    have.emplace_back(provider);
    // Without this a last line that lacks its newline would run together with the new provider.
    if (!merged->empty() && merged->back() != '\n') merged->push_back('\n');
    merged->append(provider);
    merged->push_back('\n');
  }
}

bool MapManifest(const Renamer& renamer, std::string_view text, std::string* out) {
  static const char* const kClassAttributes[] = {"Main-Class", "Launcher-Agent-Class",
                                                 "Premain-Class", "Agent-Class"};
  out->clear();
  bool changed = false;
  // Everything before `copied` is dealt with. Unchanged text is copied in one stretch, when a
  // renamed attribute follows it or at the end, and so stays byte for byte.
  size_t copied = 0;
  size_t at = 0;
  while (at < text.size()) {
    // One logical line: a physical line and the continuation lines (those
    // starting with a space) behind it.
    const size_t start = at;
    std::string value;
    std::string newline;
    bool first = true;
    while (at < text.size() && (first || text[at] == ' ')) {
      size_t end = at;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      // A continuation line loses its leading space: "Main-Class: com.x.Lo" and " ng" join to
      // "Main-Class: com.x.Long". A name cut in two by wrapping could not be matched otherwise.
      value.append(text.substr(first ? at : at + 1, end - (first ? at : at + 1)));
      size_t next = end;
      if (next < text.size() && text[next] == '\r') ++next;
      if (next < text.size() && text[next] == '\n') ++next;
      newline = std::string(text.substr(end, next - end));
      at = next;
      first = false;
    }
    if (value.empty()) break;  // the main section ends at its first blank line
    const size_t colon = value.find(": ");
    if (colon == std::string::npos) continue;
    const std::string_view key = std::string_view(value).substr(0, colon);
    bool classAttribute = false;
    for (const char* name : kClassAttributes)
      classAttribute = classAttribute || EqualsIgnoringCase(key, name);
    if (!classAttribute) continue;
    std::string_view name = std::string_view(value).substr(colon + 2);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::string mapped;
    if (!MapBinaryName(renamer, name, &mapped)) continue;
    const std::string line = std::string(key) + ": " + mapped;
    // The text ended without a newline, but the pieces of a wrapped line still need one between
    // them.
    if (newline.empty()) newline = "\r\n";
    out->append(text.substr(copied, start - copied));
    // 72 bytes to a line, newline not counted; a continuation line starts
    // with the space that takes one of them.
    for (size_t i = 0; i < line.size();) {
      // A line of 150 bytes goes out in pieces of 72, 71 and 7, the last two behind a space.
      const size_t take = i == 0 ? 72 : 71;
      if (i > 0) out->push_back(' ');
      out->append(line.substr(i, take));
      out->append(newline);
      i += take;
    }
    // `at` stands behind the old continuation lines, so they are dropped along with the line they
    // belong to.
    copied = at;
    changed = true;
  }
  if (!changed) return false;
  out->append(text.substr(copied));
  return true;
}

}  // namespace zobr::cli
