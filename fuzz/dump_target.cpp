// SPDX-License-Identifier: Apache-2.0
// fuzz_dump: the library's listing of every input, through the text printer
// (with escapes, and with characters as a UTF-8 terminal is given them) and
// the JSON printer, private members and constant values included, and its
// brief view (javap's -c -l -s -public) too.
#include <cstring>

#include "classfile.h"
#include "json_writer.h"
#include "listing_printers.h"
#include "region.h"
#include "strict_json.h"
#include "targets.h"

namespace {

struct Listed {
  std::string text, json, utf8;
  zobr::ListingProblems textProblems, jsonProblems;
};

std::string Counts(const zobr::ListingProblems& p) {
  return std::to_string(p.invalidReferenceCount) + "/" + std::to_string(p.undefinedOpcodes) + "/" +
         std::to_string(p.truncatedInstructions) + "/" + std::to_string(p.malformedAttributes);
}

// Lists the class both ways into sinks held to `limit`; false when the
// bytes do not parse.
bool List(const uint8_t* data, size_t size, size_t limit, Listed* out, bool* abandoned,
          bool brief = false) {
  using namespace zobr;
  Region region(Region::FirstChunkForClass(size));
  ClassFile cf(45, 3);
  if (cf.Parse(data, static_cast<uint32_t>(size)) != kParseOk) return false;
  ListingSelection selection;
  selection.privateMembers = !brief;
  selection.constantValues = true;
  if (brief) {
    selection.codeOnly = selection.lineTables = selection.descriptors = true;
    selection.access = ListingAccess::kPublic;
  }
  TextSink text(limit), json(limit);
  TextPrinter textPrinter(text, "fuzz.class");
  ListClass(cf, size, selection, textPrinter, &out->textProblems);
  JsonPrinter jsonPrinter(json, "fuzz.class");
  ListClass(cf, size, selection, jsonPrinter, &out->jsonProblems);
  *abandoned = text.Abandoned() && json.Abandoned() && text.Text().empty() && json.Text().empty();
  out->text = std::move(text.Text());
  out->json = std::move(json.Text());
  if (limit == SIZE_MAX) {
    TextSink utf8;
    TextPrinter utf8Printer(utf8, "fuzz.class", TextCharacters::kUtf8);
    ListingProblems problems;
    ListClass(cf, size, selection, utf8Printer, &problems);
    out->utf8 = std::move(utf8.Text());
  }
  return true;
}

}  // namespace

std::string CheckDump(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return "";
  Listed whole;
  bool abandoned;
  if (!List(data, size, SIZE_MAX, &whole, &abandoned)) return "";
  if (whole.text.rfind("Classfile fuzz.class\n", 0) != 0) return "the text listing has no heading";
  const size_t escaped = UnsafeForTerminal(whole.text, true),
               utf8 = UnsafeForTerminal(whole.utf8, false);
  if (escaped != std::string::npos)
    return "the text listing holds a control or a byte past ASCII at " + std::to_string(escaped);
  if (utf8 != std::string::npos)
    return "the UTF-8 text listing holds a control or no UTF-8 at " + std::to_string(utf8);
  const StrictJsonResult json = ReadStrictJson(whole.json, zobr::JsonWriter::kMaxDepth);
  if (!json.error.empty()) return "invalid JSON at " + std::to_string(json.at) + ": " + json.error;
  if (json.documents != 1) return "not one JSON document";
  if (whole.textProblems.invalidReferences != whole.jsonProblems.invalidReferences ||
      Counts(whole.textProblems) != Counts(whole.jsonProblems))
    return "the text listing found " + Counts(whole.textProblems) + " problems, the JSON one " +
           Counts(whole.jsonProblems);
  Listed brief;
  if (!List(data, size, SIZE_MAX, &brief, &abandoned, true)) return "the bytes parsed once only";
  const StrictJsonResult briefJson = ReadStrictJson(brief.json, zobr::JsonWriter::kMaxDepth);
  if (!briefJson.error.empty() || briefJson.documents != 1)
    return "invalid JSON of the brief view: " + briefJson.error;
  if (Counts(brief.textProblems) != Counts(brief.jsonProblems))
    return "the brief text listing found " + Counts(brief.textProblems) +
           " problems, the JSON one " + Counts(brief.jsonProblems);
  // Held to half their length, both listings are given up and stop early,
  // as the tool's workers give up a listing too long to hold.
  Listed half;
  if (!List(data, size, std::min(whole.text.size(), whole.json.size()) / 2, &half, &abandoned))
    return "the bytes parsed once only";
  if (!abandoned) return "a listing past its sink's limit was kept";
  return "";
}
