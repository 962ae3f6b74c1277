// SPDX-License-Identifier: Apache-2.0
// zobr relocate: renames packages inside jars (shading) as an edit of each
// class's constant pool, copying every entry it has nothing to change as
// it was stored.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "command.h"
#include "files.h"
#include "jar_relocator.h"
#include "renamer.h"
#include "rules.h"

namespace zobr::cli {

namespace {

// Turns a command line into a RuleSet and a RelocateSettings, hands both with the input paths to
// RelocateJars, and prints the totals that come back. RunRelocate takes the options in one pass,
// which stops at the first bad value, and checks for an output and inputs after it. The Renamer is
// built from the finished rules, so it has to come after that pass, and the time zone is set
// before the jars are touched. The status of RelocateJars becomes the exit status, whether or not
// a summary is printed.
const char kHelp[] =
    "usage: zobr relocate [OPTION]... -o OUT.jar IN...\n"
    "\n"
    "Renames classes and packages inside jars and directories of classes,\n"
    "as shading does, and writes the result as one jar. Each class is\n"
    "edited in its constant pool: names are rewritten where they stand, so\n"
    "no index moves and Code and StackMapTable bytes stay as they were; a\n"
    "class with nothing to rename, and every other entry with nothing to\n"
    "change, is copied as it was stored, without being inflated. Entries\n"
    "keep their order, times and compression method.\n"
    "\n"
    "Renamed: Class constants, descriptors and signatures wherever they\n"
    "stand, annotations, the names of the class's nest, inner and\n"
    "enclosing classes, Module and Package constants, bootstrap\n"
    "arguments, string constants that are a renamed class or package name\n"
    "(dotted or slashed) or a resource path under one, the entries'\n"
    "names, META-INF/services files (name and lines), the manifest's\n"
    "Main-Class (and agent classes), in multi-release layers alike.\n"
    "\n"
    "Rules (jarjar's syntax; the first that matches a name decides it):\n"
    "  rule PATTERN RESULT   rename the classes PATTERN matches\n"
    "  zap PATTERN           leave the classes PATTERN matches out\n"
    "  keep PATTERN          write only these classes and those they reach\n"
    "A PATTERN is a binary name where '*' matches within one package part\n"
    "and '**' across parts; in RESULT, '@N' is what the N-th wildcard\n"
    "matched. Example: --rule 'com.google.common.**=shaded.guava.@1'.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE     the jar to write (required); it is written to a\n"
    "                        temporary file beside it and renamed into place\n"
    "                        when complete, and is never one of the inputs\n"
    "      --rule PATTERN=RESULT\n"
    "                        a rename rule (repeatable)\n"
    "      --rules FILE      rules from a file, one a line, '#' comments\n"
    "      --exclude PATTERN never rename the names PATTERN matches\n"
    "      --no-strings      leave string constants as they are\n"
    "      --nested keep|flatten\n"
    "                        archives inside the inputs: 'keep' (default)\n"
    "                        relocates each and writes it in its place;\n"
    "                        'flatten' writes their entries in its place\n"
    "      --report          list what changed in each entry on standard\n"
    "                        output, and a summary\n"
    "      --format text|json\n"
    "                        the report as text (default) or JSON Lines (a\n"
    "                        record per entry, a summary last)\n"
    "      --keep-going      copy a damaged entry as it is and go on (the\n"
    "                        exit status is still 1)\n"
    "      --no-check        skip the checks of every relocated class: it\n"
    "                        parses, writes back byte for byte, and holds no\n"
    "                        name the rules rename\n"
    "  -j, --jobs N          work on N entries at a time (default: one per\n"
    "                        processor)\n"
    "  -v, --verbose         name every duplicate entry left out\n"
    "  -h, --help            show this help\n"
    "\n"
    "Several inputs make one jar: an entry already written under a name\n"
    "keeps it (services files of one name are merged); rules that would\n"
    "write two different entries under one name are refused before\n"
    "anything is written, naming both.\n"
    "\n"
    "Exit status: 0 when the jar was written, 1 when anything failed or was\n"
    "damaged (nothing is written then, unless --keep-going), 2 for a usage\n"
    "error.\n";

// These ids tie the option table in RunRelocate to its switch and its Has calls. A new option
// needs an id here, a row in the table and a place that reads it.
enum : int {
  kOptionOutput = 1,
  kOptionRule,
  kOptionRules,
  kOptionExclude,
  kOptionNoStrings,
  kOptionNested,
  kOptionReport,
  kOptionFormat,
  kOptionKeepGoing,
  kOptionNoCheck,
  kOptionJobs,
  kOptionVerbose,
};

// Returns the command's exit status. Bad options, a missing output and missing inputs all return
// before RelocateJars is called, so such a run leaves the output alone.
int RunRelocate(int argc, char** argv) {
  ParsedArgs args;
  // Each row holds the short letter (0 for none), the long name, whether a value follows, and the
  // id. Rows with true are handled in the switch below; rows with false are read later through
  // Has.
  const std::vector<OptionDef> known = {
      {'o', "output", true, kOptionOutput},       {0, "rule", true, kOptionRule},
      {0, "rules", true, kOptionRules},           {0, "exclude", true, kOptionExclude},
      {0, "no-strings", false, kOptionNoStrings}, {0, "nested", true, kOptionNested},
      {0, "report", false, kOptionReport},        {0, "format", true, kOptionFormat},
      {0, "keep-going", false, kOptionKeepGoing}, {0, "no-check", false, kOptionNoCheck},
      {'j', "jobs", true, kOptionJobs},           {'v', "verbose", false, kOptionVerbose}};
  if (!ParseArgs(kRelocateCommand, argc, argv, known, &args)) return kExitUsage;
  if (args.Has(kOptionHelp)) return PrintHelp(kRelocateCommand);
  RuleSet rules;
  RelocateSettings settings;
  // Set before the options are read, so that -j replaces the default and its absence leaves it in
  // place.
  settings.jobs = DefaultJobs();
  std::string output;
  std::string error;
  // Single settings are overwritten by a later option, so '--nested flatten --nested keep' ends
  // with flatten false. The rule options add to the same RuleSet instead, and they must be added
  // in this order because the first rule that matches a name decides it.
  for (const auto& [id, value] : args.options) {
    switch (id) {
      case kOptionOutput: output = value; break;
      case kOptionRule:
        if (!rules.AddRenameOption(value, &error)) return UsageError(kRelocateCommand, error);
        break;
      // The rules of the file join the set at the point where the option stands, between those of
      // the options before and after it. A file that cannot be read ends the run as a usage error.
      case kOptionRules: {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(value, &bytes, &error))
          return UsageError(kRelocateCommand, value + ": " + error);
        // The view points into `bytes`, which is freed when this case ends, so it must not be kept
        // beyond the call. An empty file gives a view of length zero. The path goes along as the
        // name of the text.
        if (!rules.AddRulesText(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), value,
                &error))
          return UsageError(kRelocateCommand, error);
        break;
      }
      case kOptionExclude:
        if (!rules.AddExclude(value, &error)) return UsageError(kRelocateCommand, error);
        break;
      case kOptionNested:
        if (value != "keep" && value != "flatten")
          return UsageError(kRelocateCommand,
                            "--nested takes 'keep' or 'flatten', not '" + value + "'");
        settings.flatten = value == "flatten";
        break;
      case kOptionFormat:
        if (value != "text" && value != "json")
          return UsageError(kRelocateCommand, "unknown format '" + value + "'");
        settings.json = value == "json";
        break;
      case kOptionJobs:
        if (!ParseJobs(value, &settings.jobs))
          return UsageError(kRelocateCommand, "invalid number of jobs '" + value + "'");
        break;
      // The options without a value land here; Has reads them after the loop, where their order
      // and repetition make no difference.
      default: break;
    }
  }
  // An empty value, as in -o "", counts as no output too.
  if (output.empty()) return UsageError(kRelocateCommand, "no output given (-o OUT.jar)");
  if (args.operands.empty()) return UsageError(kRelocateCommand, "no input given");
  // Declared in this function, so that it outlives the RelocateJars call that reaches it through
  // the pointer in `settings`.
  const Renamer renamer(rules, !args.Has(kOptionNoStrings));
  settings.renamer = &renamer;
  // The --no- options are stored inverted: checking, like the renaming of string constants above,
  // is on unless its option is given.
  settings.check = !args.Has(kOptionNoCheck);
  settings.keepGoing = args.Has(kOptionKeepGoing);
  settings.report = args.Has(kOptionReport);
  settings.verbose = args.Has(kOptionVerbose);
  // libzip gives an entry's DOS time as a time in the local zone; in UTC it
  // turns back into the same fields.
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the new TZ now; localtime_r, for one, need not look at the
  // variable again. Both calls change state of the whole process, so they belong before any work
  // on several threads.
  tzset();
  RelocateTotals totals;
  const int status = RelocateJars(args.operands, output, settings, &totals);
  // A failed run gets its summary as well, with `written` telling whether there is a jar; a usage
  // error gets none.
  if (settings.report && status != kExitUsage) {
    // JsonString supplies the quotes around the path, which is why the format has a bare %s there.
    // The casts make each count match %llu whatever its own type.
    if (settings.json)
      std::printf(
          "{\"summary\":{\"output\":%s,\"written\":%s,\"classes\":%llu,\"relocated\":%llu,"
          "\"renamed\":%llu,\"copied\":%llu,\"left\":%llu,\"damaged\":%llu}}\n",
          JsonString(output).c_str(), totals.written ? "true" : "false",
          static_cast<unsigned long long>(totals.classes),
          static_cast<unsigned long long>(totals.relocated),
          static_cast<unsigned long long>(totals.renamed),
          static_cast<unsigned long long>(totals.copied),
          static_cast<unsigned long long>(totals.left),
          static_cast<unsigned long long>(totals.damaged));
    else
      std::printf(
          "%s: %llu classes, %llu relocated; %llu other entries renamed or rewritten; %llu copied "
          "as stored; %llu left out; %llu damaged\n",
          output.c_str(), static_cast<unsigned long long>(totals.classes),
          static_cast<unsigned long long>(totals.relocated),
          static_cast<unsigned long long>(totals.renamed),
          static_cast<unsigned long long>(totals.copied),
          static_cast<unsigned long long>(totals.left),
          static_cast<unsigned long long>(totals.damaged));
  }
  return status;
}

}  // namespace

// RunRelocate names this object above its definition, so it relies on the declaration in a header.
// The same object gives the help text and the command name for usage errors.
const Command kRelocateCommand = {
    "relocate", "rename packages inside jars (shading), pool edits only", kHelp, RunRelocate};

}  // namespace zobr::cli
