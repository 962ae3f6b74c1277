// SPDX-License-Identifier: Apache-2.0
#include "dump_target.h"

#include <cctype>
#include <cstring>

#include "dump.h"

namespace {

// Skips one JSON value at `*pos`; false when it is not well formed.
bool SkipValue(const std::string& s, size_t* pos, int depth) {
  auto space = [&] {
    while (*pos < s.size() && std::isspace(static_cast<unsigned char>(s[*pos]))) ++*pos;
  };
  auto take = [&](char c) {
    space();
    if (*pos < s.size() && s[*pos] == c) {
      ++*pos;
      return true;
    }
    return false;
  };
  auto string = [&] {
    if (!take('"')) return false;
    while (*pos < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[(*pos)++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (*pos >= s.size()) return false;
        const char e = s[(*pos)++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k)
            if (*pos >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[(*pos)++])))
              return false;
        } else if (!std::strchr("\"\\/bfnrt", e)) {
          return false;
        }
      }
    }
    return false;
  };
  if (depth > 256) return false;
  space();
  if (*pos >= s.size()) return false;
  const char c = s[*pos];
  if (c == '{' || c == '[') {
    ++*pos;
    const char close = c == '{' ? '}' : ']';
    if (take(close)) return true;
    do {
      if (c == '{' && (!string() || !take(':'))) return false;
      if (!SkipValue(s, pos, depth + 1)) return false;
    } while (take(','));
    return take(close);
  }
  if (c == '"') return string();
  for (const char* word : {"true", "false", "null"})
    if (s.compare(*pos, std::strlen(word), word) == 0) {
      *pos += std::strlen(word);
      return true;
    }
  const size_t start = *pos;
  if (s[*pos] == '-') ++*pos;
  while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) ++*pos;
  return *pos > start && std::isdigit(static_cast<unsigned char>(s[*pos - 1]));
}

std::string Counts(const zobr::cli::DumpProblems& p) {
  return std::to_string(p.invalidReferences.size()) + "/" + std::to_string(p.undefinedOpcodes) +
         "/" + std::to_string(p.truncatedInstructions) + "/" +
         std::to_string(p.malformedAttributes);
}

}  // namespace

std::string CheckDump(const uint8_t* data, size_t size) {
  using namespace zobr::cli;
  DumpOptions options;
  options.privateToo = true;
  std::string text, json, textError, jsonError;
  DumpProblems textProblems, jsonProblems;
  const bool parsed =
      DumpClass("fuzz.class", data, size, options, &text, &textProblems, &textError);
  options.json = true;
  const bool jsonParsed =
      DumpClass("fuzz.class", data, size, options, &json, &jsonProblems, &jsonError);
  if (parsed != jsonParsed) return "the text and JSON dumps disagree on whether the bytes parse";
  if (!parsed) {
    if (!text.empty() || !json.empty()) return "a listing of bytes that do not parse";
    if (textError.empty()) return "no reason given for bytes that do not parse";
    return "";
  }
  if (text.rfind("Classfile fuzz.class\n", 0) != 0) return "the text listing has no heading";
  size_t pos = 0;
  if (!SkipValue(json, &pos, 0)) return "malformed JSON at " + std::to_string(pos);
  while (pos < json.size() && std::isspace(static_cast<unsigned char>(json[pos]))) ++pos;
  if (pos != json.size()) return "more than one JSON document";
  if (textProblems.invalidReferences != jsonProblems.invalidReferences ||
      Counts(textProblems) != Counts(jsonProblems))
    return "the text dump found " + Counts(textProblems) + " problems, the JSON dump " +
           Counts(jsonProblems);
  // Held to half its length, a listing is given up and stops early, as the
  // tool's workers give up a listing too long to hold.
  for (const bool asJson : {false, true}) {
    options.json = asJson;
    const std::string& whole = asJson ? json : text;
    TextSink half(whole.size() / 2);
    DumpProblems problems;
    std::string error;
    if (!DumpClass("fuzz.class", data, size, options, &half, &problems, &error))
      return "a listing held to a limit failed: " + error;
    if (!half.Abandoned() || !half.Text().empty())
      return "a listing past its sink's limit was kept";
  }
  return "";
}
