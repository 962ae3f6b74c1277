// SPDX-License-Identifier: Apache-2.0
// zobr dump: glue from the inputs to the library's listing walk and its
// printers, into a sink held while the listings before it wait, or written
// straight out.
#include "dump.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive.h"
#include "classfile.h"
#include "command.h"
#include "display.h"
#include "inputs.h"
#include "jimage.h"
#include "listing_printers.h"
#include "model_access.h"
#include "region.h"
#include "sha256.h"
#include "text_locale.h"

namespace zobr::cli {

namespace {

const char kHelp[] =
    "usage: zobr dump [OPTION]... FILE|CLASS...\n"
    "       zobr dump [OPTION]... -cp CLASSPATH [--release N] CLASS...\n"
    "\n"
    "Prints everything a class file holds, in the spirit of 'javap -v -p': the\n"
    "class declared as Java declares it (with its generic signature); the\n"
    "header and versions; every constant-pool entry with what it refers to\n"
    "(#7 = Class #8 // java/lang/Object); the interfaces; each field and\n"
    "method as a Java declaration (generic signature, varargs, throws) with\n"
    "its flags, descriptor and attributes; each method's code as instructions\n"
    "with its limits, exception table, line numbers and local variables; and\n"
    "the class attributes. Every standard attribute is decoded with its\n"
    "references resolved: annotations of every kind, AnnotationDefault,\n"
    "StackMapTable, BootstrapMethods, MethodParameters, LocalVariableTypeTable,\n"
    "Signature, Record, Module, ModulePackages, ModuleMainClass, NestHost,\n"
    "NestMembers, PermittedSubclasses, EnclosingMethod, Deprecated,\n"
    "SourceDebugExtension, and the JDK's ModuleHashes, ModuleResolution and\n"
    "ModuleTarget. Other attributes are shown by name and length. Fields,\n"
    "methods and attributes are numbered from 0, as 'zobr check' reports them.\n"
    "\n"
    "That full listing is the default (javap's -v). javap's own default, the\n"
    "declarations alone, is --declarations; -c adds the code to them. In\n"
    "these two views declarations leave out bounds and superclasses of plain\n"
    "java.lang.Object and a 'Compiled from' line follows the title, as javap\n"
    "shows them; -s, -l and -constants add what they add in javap.\n"
    "\n"
    "Text is shown as its characters where the locale takes UTF-8 (LC_ALL,\n"
    "LC_CTYPE, LANG), else as printable ASCII and \\uXXXX escapes; controls are\n"
    "escaped in both, a path's as \\t, \\n, \\u001b and the like. A directory\n"
    "stands for every *.class file below it, sorted by path; the listings keep\n"
    "the order of the arguments.\n"
    "\n"
    "A FILE is a class file, '-' for standard input, a directory, an archive\n"
    "(.jar, .war, .ear, .zip, .jmod) or a class inside one\n"
    "('app.jar!/com/x/Y.class'), a JDK's runtime image (lib/modules) or a\n"
    "place in one ('jrt:/java.base/java/lang/String.class'), as 'zobr help\n"
    "name' describes. A CLASS is a binary name that names no file\n"
    "(java.lang.String, java/lang/String), found as javap finds it: on the\n"
    "class path when -cp gives one, then in the JDK's runtime image. An\n"
    "argument @FILE stands for the arguments FILE holds, as javac reads them.\n"
    "\n"
    "Options:\n"
    "  -v, -verbose     the full listing (the default)\n"
    "  --declarations   the class and member declarations only, what javap\n"
    "                   prints with no option\n"
    "  -c               declarations and code (javap -c); -cp is the class path,\n"
    "                   so give -c -p as two words\n"
    "  -s               with --declarations or -c: each member's descriptor\n"
    "  -l               with -c: each method's line numbers and local variables\n"
    "  -constants       (one dash) a field's constant value after its\n"
    "                   declaration: 'static final int ANSWER = 42;'\n"
    "  -sysinfo         under the title, as javap: the class's last modification\n"
    "                   (a file's date in the zone TZ names, UTC when TZ is\n"
    "                   unset; an archive entry's own date), size, SHA-256 and\n"
    "                   source file; text only\n"
    "  --pool-only      the constant pool only (--constants, with two dashes,\n"
    "                   is its former name and still means this)\n"
    "  --no-pool        everything but the constant pool\n"
    "  -public          public members only\n"
    "  -protected       public and protected members\n"
    "  -package         public, protected and package members (the default)\n"
    "  -p, -private, --private\n"
    "                   every member, private ones too (of these four the last\n"
    "                   given wins)\n"
    "  --method NAME    only the methods called NAME, or NAME(DESCRIPTOR) for one\n"
    "                   overload; may be given more than once; one that lists\n"
    "                   nothing of a FILE is reported\n"
    "  --field NAME     only the fields called NAME; may be given more than once\n"
    "  -cp, -classpath, --class-path CLASSPATH\n"
    "                   look each CLASS (com.x.Y) up in the roots of CLASSPATH\n"
    "                   (directories, archives and images, separated by ':')\n"
    "                   before the JDK's image; the first that holds it wins\n"
    "  --release, --multi-release N\n"
    "                   in a multi-release jar, the entry for Java release N\n"
    "                   (default: the base entry, as javap takes it)\n"
    "  -m, --module MODULE\n"
    "                   look each CLASS up in that module of the JDK's image\n"
    "  --system DIR     the JDK (its home) whose image CLASS and jrt:/ paths are\n"
    "                   in (default: $JAVA_HOME, else the java on PATH)\n"
    "  --format text|json\n"
    "                   text (the default) or json: one JSON document per class,\n"
    "                   schema zobr-dump/2 (docs/dump-json.md), listing what\n"
    "                   the text lists\n"
    "  --lenient        exit 0 even when a class is damaged\n"
    "  -j, --jobs N     read N files at a time (default: one per processor)\n"
    "  --max-size N     refuse files larger than N bytes (K, M, G: times 1024;\n"
    "                   default 64M)\n"
    "  -h, --help       show this help\n"
    "\n"
    "A damaged class is listed as far as it can be: references that name no\n"
    "fitting entry are shown as <invalid #N>, undefined opcodes and truncated\n"
    "instructions as hex, attributes that are not laid out as their names say\n"
    "with a <malformed ...> line; a summary goes to standard error\n"
    "('zobr dump: X.class: 2 invalid references, 1 undefined opcode').\n"
    "\n"
    "Exit status: 0 when every file was dumped and none was damaged, 1 when any\n"
    "could not be read or parsed or was damaged (0 with --lenient), a FILE\n"
    "held no class, a CLASS was not found, or a --method or --field listed\n"
    "nothing; 2 for a usage error.\n";

enum : int {
  kOptionJobs = 1,
  kOptionClassPath,
  kOptionRelease,
  kOptionModule,
  kOptionCode,
  kOptionDeclarations,
  kOptionVerbose,
  kOptionDescriptors,
  kOptionLines,
  kOptionConstantValues,
  kOptionSysinfo,
  kOptionPublic,
  kOptionProtected,
  kOptionPackage,
  kOptionPrivate,
  kOptionMethod,
  kOptionField,
  kOptionNoPool,
  kOptionPoolOnly,
  kOptionLenient,
  kOptionFormat,
};

const std::vector<OptionDef> kDumpOptions = {
    {'j', "jobs", true, kOptionJobs},
    {'c', nullptr, false, kOptionCode},
    {0, "declarations", false, kOptionDeclarations},
    {'v', "verbose", false, kOptionVerbose},
    {'s', nullptr, false, kOptionDescriptors},
    {'l', nullptr, false, kOptionLines},
    // javap's -constants has one dash; with two it is the pool alone, as
    // it was before javap's meaning came.
    {0, "constants", false, kOptionConstantValues, OptionDef::kOneDash},
    {0, "constants", false, kOptionPoolOnly, OptionDef::kTwoDashes},
    {0, "pool-only", false, kOptionPoolOnly},
    {0, "sysinfo", false, kOptionSysinfo},
    {0, "public", false, kOptionPublic},
    {0, "protected", false, kOptionProtected},
    {0, "package", false, kOptionPackage},
    {'p', "private", false, kOptionPrivate},
    {0, "method", true, kOptionMethod},
    {0, "field", true, kOptionField},
    {0, "no-pool", false, kOptionNoPool},
    {0, "lenient", false, kOptionLenient},
    {0, "format", true, kOptionFormat},
    {0, "cp", true, kOptionClassPath},
    {0, "classpath", true, kOptionClassPath},
    {0, "class-path", true, kOptionClassPath},
    {0, "release", true, kOptionRelease},
    {0, "multi-release", true, kOptionRelease},
    {'m', "module", true, kOptionModule},
    kSystemOptionDef,
    kMaxSizeOptionDef,
};

// How much of one class's listing a worker holds while the listings before
// it wait to be written. A longer listing is given up there and made again
// on the writer's thread when its turn comes, written as it is made; so a
// class whose listing is thousands of times its size (one long name that
// 65,535 interfaces name) costs no more than this, whatever -j. It is no
// more than 40 bytes a byte of the class (its path counted too) and 1 KiB,
// so that listings that wait cost memory in proportion to the input however
// many classes wait, and 4 MiB at most. Real classes stay inside it, for
// a listing made again costs the writer's thread its time: of the 61,000
// classes of the JDKs 17 and 25 and Debian's jars none lists more than 22
// bytes a byte as text, 31 as JSON (1 KiB aside), or more than 4 MiB (3
// list more than 2 MiB as text, 4 as JSON).
size_t HeldListingBytes(const Unit& unit) {
  constexpr size_t kMost = size_t{4} << 20;
  const size_t input = unit.bytes.size() + unit.path.size();
  return input >= kMost / 40 ? kMost : std::min(kMost, 40 * input + 1024);
}

// A class whose listing was too long to hold while the listings before it
// waited: made again from the same bytes when its turn to be written comes.
struct ListLater : Pending {
  explicit ListLater(std::unique_ptr<Unit> later) : unit(std::move(later)) {}
  size_t Bytes() const override { return unit->bytes.capacity() + unit->path.capacity(); }
  std::unique_ptr<Unit> unit;
};

// What --method and --field found in the classes of each operand, from the
// threads that list them.
class Selections {
 public:
  Selections(const ListingSelection& selection, size_t operands)
      : _count(selection.methods.size() + selection.fields.size()), _marks(operands) {}
  bool Any() const { return _count > 0; }
  void Add(size_t operand, const std::vector<uint8_t>& marks) {
    if (_count == 0) return;
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<uint8_t>& mine = _marks[operand];
    mine.resize(_count);
    for (size_t k = 0; k < marks.size() && k < _count; ++k) mine[k] = std::max(mine[k], marks[k]);
  }
  // A line for each selection that listed nothing of an operand whose
  // classes were listed; false when there was one.
  bool Report(const std::vector<std::string>& operands, const ListingSelection& selection,
              const std::string& accessOption) const {
    bool all = true;
    for (size_t i = 0; i < _marks.size(); ++i) {
      if (_marks[i].empty()) continue;  // no class of it was listed
      for (size_t k = 0; k < _count; ++k) {
        if (_marks[i][k] == ListingProblems::kSelectedListed) continue;
        const bool method = k < selection.methods.size();
        const std::string& wanted =
            method ? selection.methods[k] : selection.fields[k - selection.methods.size()];
        const std::string what = std::string(method ? "method" : "field");
        const bool hidden = _marks[i][k] == ListingProblems::kSelectedPrivate;
        const std::string because = accessOption.empty()
                                        ? "' is private: give -p"
                                        : "' is left out by " + accessOption + ": give -p";
        std::fputs(Message(operands[i], hidden ? what + " '" + wanted + because
                                               : "no " + what + " '" + wanted + "'")
                       .c_str(),
                   stderr);
        all = false;
      }
    }
    return all;
  }

 private:
  size_t _count;
  std::mutex _mutex;
  std::vector<std::vector<uint8_t>> _marks;
};

// "Dec 25, 2026": the date of `time` in the local zone, as javap's
// -sysinfo shows a file's last modification (in English, whatever the
// locale).
std::string DateText(time_t time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm parts;
  if (!localtime_r(&time, &parts) || parts.tm_mon < 0 || parts.tm_mon > 11) return "";
  return std::string(kMonths[parts.tm_mon]) + " " + std::to_string(parts.tm_mday) + ", " +
         std::to_string(parts.tm_year + 1900);
}

// When the class of a unit was last modified: a file's time, an archive
// entry's own, an image's file's; empty when there is none to be had
// (standard input).
std::string LastModified(const Unit& unit) {
  struct stat info;
  if (unit.IsFile()) return stat(unit.file.c_str(), &info) == 0 ? DateText(info.st_mtime) : "";
  if (unit.image)
    return stat(unit.image->File().c_str(), &info) == 0 ? DateText(info.st_mtime) : "";
  if (unit.archive) {
    Archive::Details details;
    std::string error;
    if (unit.archive->ReadDetails(unit.entry, &details, &error) && details.mtime > 0)
      return DateText(static_cast<time_t>(details.mtime));
  }
  return "";
}

// Dumps one unit into `sink` (`lead` first when it parses), and sets the
// report's outcome and error text.
void DumpUnit(Unit& unit, const DumpOptions& options, TextSink* sink, const std::string& lead,
              Report* report, Selections* selections) {
  const std::string& path = unit.path;
  if (!unit.Load()) {
    report->err = Message(path, unit.error);
    return;
  }
  std::string error;
  ListingProblems problems;
  const std::string modified = options.sysinfo ? LastModified(unit) : "";
  if (!DumpClass(path, unit.bytes.data(), unit.bytes.size(), options, sink, &problems, &error, lead,
                 modified)) {
    report->err = Message(path, error);
    return;
  }
  report->outcome = problems.Any() ? 2 : 1;
  if (problems.Any())
    report->err = "zobr dump: " + DisplayPath(path) + ": " + problems.Summary() + "\n";
  if (selections->Any()) {
    problems.selections.resize(options.selection.methods.size() + options.selection.fields.size());
    selections->Add(unit.operand, problems.selections);
  }
}

int RunDump(int argc, char** argv) {
  ParsedArgs args;
  if (!ParseArgs(kDumpCommand, argc, argv, kDumpOptions, &args)) return kExitUsage;
  if (args.Has(kOptionHelp)) return PrintHelp(kDumpCommand);
  int exit;
  if (!MaxSizeOption(args, kDumpCommand, &exit)) return exit;
  DumpOptions options;
  ListingSelection& selection = options.selection;
  unsigned jobs = DefaultJobs();
  bool lenient = false, verbose = false;
  std::string accessOption;  // the access filter asked for, unless the default
  const auto access = [&](ListingAccess level, const char* written) {
    selection.access = level;
    selection.privateMembers = level == ListingAccess::kPrivate;
    accessOption = level == ListingAccess::kPackage ? "" : written;
  };
  for (const auto& option : args.options) {
    switch (option.first) {
      case kOptionJobs:
        if (!ParseJobs(option.second, &jobs))
          return UsageError(kDumpCommand, "invalid number of jobs '" + option.second + "'");
        break;
      case kOptionCode: selection.codeOnly = true; break;
      case kOptionDeclarations: selection.declarationsOnly = true; break;
      case kOptionVerbose: verbose = true; break;
      case kOptionDescriptors: selection.descriptors = true; break;
      case kOptionLines: selection.lineTables = true; break;
      case kOptionConstantValues: selection.constantValues = true; break;
      case kOptionSysinfo: options.sysinfo = true; break;
      case kOptionPublic: access(ListingAccess::kPublic, "-public"); break;
      case kOptionProtected: access(ListingAccess::kProtected, "-protected"); break;
      case kOptionPackage: access(ListingAccess::kPackage, "-package"); break;
      case kOptionPrivate: access(ListingAccess::kPrivate, "-private"); break;
      case kOptionMethod: selection.methods.push_back(option.second); break;
      case kOptionField: selection.fields.push_back(option.second); break;
      case kOptionNoPool: selection.pool = false; break;
      case kOptionPoolOnly: selection.poolOnly = true; break;
      case kOptionLenient: lenient = true; break;
      case kOptionFormat:
        if (option.second == "json")
          options.json = true;
        else if (option.second != "text")
          return UsageError(kDumpCommand, "unknown format '" + option.second + "'");
        break;
      default: break;
    }
  }
  // -v is the whole listing, whatever brief view was asked for besides.
  if (verbose) selection.codeOnly = selection.declarationsOnly = false;
  const bool brief = selection.codeOnly || selection.declarationsOnly;
  options.compiledFrom = options.sysinfo || (brief && !selection.poolOnly);
  if (options.sysinfo && options.json)
    return UsageError(kDumpCommand, "-sysinfo is shown in the text listing only");
  if (args.operands.empty()) return UsageError(kDumpCommand, "no FILE given");
  if (selection.lineTables && selection.declarationsOnly && !selection.codeOnly)
    std::fputs(
        "zobr dump: -l without -c: the line number and local variable tables are shown with "
        "the code\n",
        stderr);
  std::vector<std::string> operands;
  std::unique_ptr<ClassPath> classPath;
  bool ok;
  if (!ClassPathOperands(kDumpCommand, args, kOptionClassPath, kOptionRelease, &operands,
                         &classPath, &ok, kOptionModule))
    return kExitUsage;

  bool first = true;
  Selections selections(options.selection, operands.size());
  RunInputs(
      operands, jobs,
      [&](Unit& unit, Report& report) {
        TextSink sink(unit.Load() ? HeldListingBytes(unit) : 0);
        DumpUnit(unit, options, &sink, "", &report, &selections);
        if (!sink.Abandoned()) {
          // What waits is counted by its size: it keeps no more room.
          report.out = std::move(sink.Text());
          report.out.shrink_to_fit();
          return;
        }
        // Too long to hold while the listings before it wait: made again
        // when its turn comes, from the same bytes.
        report.err.clear();
        report.pending = std::make_unique<ListLater>(unit.Later());
      },
      [&](Report& report) {
        const bool separate = !first && !options.json;
        if (report.pending) {
          TextSink sink(stdout);
          report.outcome = 0;
          DumpUnit(*static_cast<ListLater&>(*report.pending).unit, options, &sink,
                   separate ? "\n" : "", &report, &selections);
          sink.Flush();
          report.pending.reset();
        } else if (report.outcome != 0 && separate) {
          std::fputc('\n', stdout);
        }
        if (report.outcome == 0) {
          ok = false;
        } else {
          if (report.outcome == 2 && !lenient) ok = false;
          first = false;
        }
        WriteReport(report);
      },
      classPath.get());
  std::fflush(stdout);
  if (!selections.Report(operands, options.selection, accessOption)) ok = false;
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

// The lines under the title, as javap's: the date, size and SHA-256 of
// the file, and the source file the class was compiled from.
std::string Subtitle(const ClassFile& cf, const uint8_t* bytes, size_t size,
                     const DumpOptions& options, const std::string& modified,
                     TextCharacters characters) {
  std::string lines;
  if (options.sysinfo) {
    lines += "  Last modified " + (modified.empty() ? std::string("unknown") : modified) +
             "; size " + std::to_string(size) + " bytes\n";
    uint8_t digest[kSha256Bytes];
    if (Sha256(bytes, size, digest)) lines += "  SHA-256 checksum " + Sha256Hex(digest) + "\n";
  }
  if (options.compiledFrom) {
    const auto* source =
        AttributeAs<CF::SourceFile>(FindAttribute(cf.attributes, AttributeId::kSourceFile));
    const CPEntry* name = source ? cf.EntryAt(source->sourcefile_index, kConstantUtf8) : nullptr;
    if (name)
      lines +=
          "  Compiled from \"" + EscapeText(name->value, name->valueLength, characters) + "\"\n";
  }
  return lines;
}

bool DumpClass(const std::string& path, const uint8_t* bytes, size_t size,
               const DumpOptions& options, TextSink* out, ListingProblems* problems,
               std::string* error, const std::string& lead, const std::string& modified) {
  if (size > UINT32_MAX) {
    *error = "too large for a class file";
    return false;
  }
  // One region per class: the model's blocks come from a few chunks and
  // go back at once when the class is done.
  Region region(Region::FirstChunkForClass(size));
  ClassFile cf(45, 3);
  const int parsed = cf.Parse(bytes, static_cast<uint32_t>(size));
  if (parsed != kParseOk) {
    *error = ParseStatusText(parsed);
    return false;
  }
  out->Write(lead);
  if (options.json) {
    JsonPrinter printer(*out, path);
    ListClass(cf, size, options.selection, printer, problems);
  } else {
    const TextCharacters characters =
        LocaleTakesUtf8() ? TextCharacters::kUtf8 : TextCharacters::kEscaped;
    const std::string subtitle = options.sysinfo || options.compiledFrom
                                     ? Subtitle(cf, bytes, size, options, modified, characters)
                                     : "";
    TextPrinter printer(*out, DisplayPath(path), characters, subtitle);
    ListClass(cf, size, options.selection, printer, problems);
  }
  return true;
}

bool DumpClass(const std::string& path, const uint8_t* bytes, size_t size,
               const DumpOptions& options, std::string* out, ListingProblems* problems,
               std::string* error) {
  TextSink sink;
  if (!DumpClass(path, bytes, size, options, &sink, problems, error)) return false;
  *out += sink.Text();
  return true;
}

const Command kDumpCommand = {"dump", "list everything a class file holds, like javap -v", kHelp,
                              RunDump};

}  // namespace zobr::cli
