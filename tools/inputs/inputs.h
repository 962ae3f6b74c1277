// SPDX-License-Identifier: Apache-2.0
// The classes a command's operands stand for, as one ordered stream of
// units, each a display path and the class's bytes (or why they could not be
// had), worked on by several threads while the operands are still being
// walked, and handed back in a stable order.
//
// An operand is a class file; `-` (a class file on standard input); a
// directory, standing for every class file and archive below it; an archive
// (.jar, .war, .ear, .zip, or a .jmod, whose zip follows a 4-byte header),
// standing for every *.class entry in it and in the archives inside it, to
// any depth up to kMaxArchiveDepth; or a path into an archive in the
// notation every message uses: `app.jar!/com/x/Y.class`,
// `app.jar!/BOOT-INF/lib/dep.jar!/org/y/Z.class`, `app.jar!/com/x/` (every
// class below that entry prefix) or `app.jar!/BOOT-INF/lib/dep.jar`; a
// JDK's runtime image (`lib/modules`, known by its magic), standing for
// every class in it, or a place in one: `modules!/java.base/` (a module),
// `modules!/java.base/java/lang/` (an entry prefix in it),
// `modules!/java.base/java/lang/String.class`; or the same places in the
// image of the JDK the run looks classes up in (ClassPath), as the JDK's
// own URLs name them: `jrt:/`, `jrt:/java.base/`,
// `jrt:/java.base/java/lang/String.class`. Every class of an image is
// shown by its `jrt:/` path. An image found by a directory's walk is no
// class of it: only an image named is read.
//
// The order: operands as given; inside a directory, its entries sorted by
// path (as if every path below it were sorted whole); inside an archive, its
// entries sorted by name, an archive inside it in its place; inside an
// image, its classes sorted by their paths whole (module and path), as the
// directory jimage extracts them to would be.
//
// What a run holds at once follows its input and its threads, not the shape
// of the tree its operands unfold into: the walk goes only as far ahead of
// the output as the threads need, an archive is open from when its turn
// comes to when its last entry is read (a nested one inflated into memory
// only then), each piece of work names its place through the archive or
// directory it was found in, and an archive or image that several operands
// or class-path names refer to is opened once a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "display.h"

namespace zobr::cli {

class Image;
struct ImageEntry;

struct Unit {
  std::string path;  // what every message and output line shows
  std::string file;  // a plain class file's path in the file system, else empty
  // A plain file a directory's walk found: readdir (or, for a link or an
  // entry of no type, a stat) already said it is a regular file, so it may
  // be opened without another look at its path first.
  bool listed = false;
  bool standardInput = false;
  std::vector<uint8_t> bytes;  // an archive entry's bytes, or a file's after Load
  std::string error;           // set when the class could not be had

  bool IsFile() const { return !file.empty(); }
  // Reads a plain file, standard input, an archive's or an image's entry into `bytes`
  // unless that was done or failed before; false with `error` set when it
  // fails.
  bool Load();
  // A unit whose Load gets this unit's bytes again: the file read anew, the
  // entry inflated again (outside the archive's budget, which counted the
  // entry once); standard input's bytes, which cannot be read again, are
  // moved into it.
  std::unique_ptr<Unit> Later();

  // For archive entries: the open archive they are inflated from, shared
  // by the units of that archive and closed after the last.
  std::shared_ptr<Archive> archive;
  ArchiveEntry entry;
  // For an image's classes: the open image, shared as an archive is, and
  // the entry in it (while `image` is set).
  std::shared_ptr<const Image> image;
  const ImageEntry* imageEntry = nullptr;
  bool loaded = false;
  // An entry that a later entry of the same name hides (or one inside an
  // archive so hidden): the JVM loads the last of them.
  bool shadowed = false;
  // The number of the operand the unit came from, from 0.
  size_t operand = 0;
  // Not a class: the operand stood for none at all (an empty directory, an
  // archive of no classes), and `error` says so (kNothingFound).
  bool standsForNothing = false;
};

// The error of a unit that stands for nothing.
extern const char kNothingFound[];

// What a command keeps of a unit's work, beyond its text, until the
// report's turn to be written comes (the dump: a unit to list again then).
struct Pending {
  virtual ~Pending() = default;
  // The memory it holds meanwhile, counted with the reports that wait.
  virtual size_t Bytes() const { return 0; }
};

// What the work on one unit gives, to be written in order.
struct Report {
  std::string out;  // for standard output
  std::string err;  // for standard error, after standard output is flushed
  int outcome = 0;  // what the command makes of it
  // The command's own, for its emit; the runner only keeps it meanwhile.
  std::unique_ptr<Pending> pending;
};

class ClassPath;

// Calls work(unit, report) for every unit on `jobs` threads, each unit's
// bytes at hand (or its error set), and emit(report) on the calling thread
// in the order above. Memory stays bounded: threads wait while many reports
// are done but not yet emitted. An operand that stands for no class at all
// (an empty directory, an archive of no classes) gives one unit in its
// place that says so (standsForNothing). With `classPath`, the archives and
// images it opened to find the operands are the ones read, and a `jrt:/`
// operand is in its JDK's image (without it, in the JDK that
// FindSystemImage finds with no --system).
//
// When memory runs out, or an archive's or image's file is cut short while
// it is mapped, the run cannot go on: what was written is flushed, one line
// on standard error names the input ("zobr: PATH: out of memory"), and the
// process exits with status 1.
void RunInputs(const std::vector<std::string>& operands, unsigned jobs,
               const std::function<void(Unit&, Report&)>& work,
               const std::function<void(Report&)>& emit, ClassPath* classPath = nullptr);

// Writes a report: standard output first, then its error text.
void WriteReport(const Report& report);

// Whether an operand names a class by its binary name rather than a path,
// as javap tells them apart, trying the file first: an operand is a path
// when it is `-`, names anything that exists, is in the notation of a place
// inside an archive or image (holds `!/`) or of the JDK's image (`jrt:/`),
// or ends in `.class`; otherwise it is a binary name when it is one or more
// Java identifiers (letters, digits, `_`, `$` and every non-ASCII
// character, no digit first) joined by `.` or `/` (java.lang.String,
// java/lang/String, java.util.Map.Entry, p.A$B), and a path that does not
// exist when it is not.
bool IsBinaryNameOperand(const std::string& operand);

struct ArchiveCache;

// Where binary class names are looked up: a class path (roots separated by
// ':': directories, archives, jmods, runtime images) as the JVM's class
// path does, then the JDK's own runtime image, as javap does. The first
// root that holds the class wins; in a multi-release jar the entry of the
// highest version not above `release` replaces the base one (0: the base
// one stays, as javap reads such a jar); of several entries of one name, the last; in an image, the
// module its package index gives the package. The JDK is the one `system` names
// (--system DIR), else the one FindSystemImage finds (jdk_home.h). Each
// root and the image are opened once, when a look-up first needs them, and
// stay open for RunInputs.
class ClassPath {
 public:
  ClassPath(const std::string& classPath, int release, const std::string& system = "");
  // No class path: names are looked up in the JDK's image alone.
  explicit ClassPath(const std::string& system);
  ~ClassPath();
  ClassPath(const ClassPath&) = delete;
  ClassPath& operator=(const ClassPath&) = delete;

  // The operand that names the class of binary name `binaryName` (com.x.Y,
  // com/x/Y, or java.util.Map.Entry for java/util/Map$Entry, as javap
  // takes it): a file path, the archive notation, `IMAGE!/module/path` for
  // an image root, `jrt:/module/path` for the JDK's. With `module`, only
  // images are searched, in that module. False with the reason otherwise:
  // "not found on the class path" when one was given, "no such file, nor
  // class in IMAGE" when none was, or, when the JDK's image could not be
  // had (a problem then), "no such file, and no JDK to look the class up
  // in".
  bool Find(const std::string& binaryName, std::string* operand, std::string* error,
            const std::string& module = "");
  // Message lines (as Message gives them) for the roots that do not exist
  // or could not be read, each root once, the JDK that could not be found
  // or its image that could not be read, once, and the damage an image
  // that did not hold a name holds, a line per cause, once a run: those
  // not yet taken.
  std::vector<std::string> TakeProblems();
  // The JDK's runtime image file, found (not opened) when first asked
  // for; false with the reason, the same every time.
  bool SystemImage(std::string* file, std::string* error);

 private:
  friend void RunInputs(const std::vector<std::string>&, unsigned,
                        const std::function<void(Unit&, Report&)>&,
                        const std::function<void(Report&)>&, ClassPath*);
  struct Root;
  // Opens an image root (or the JDK's) through the cache, once.
  void OpenImage(Root* root);
  // Takes the damage the image of a root holds among the problems, unless
  // it was said in this run.
  void TellDamage(const Root& root);
  // Leaves the archives and images to the cache, which keeps those
  // operands read.
  void LetGo();
  std::vector<Root> _roots;
  bool _given;  // a class path was given (perhaps empty)
  int _release;
  std::string _system;
  bool _systemLooked = false;  // SystemImage was asked
  std::string _systemFile, _systemError;
  std::unique_ptr<Root> _systemRoot;
  std::unique_ptr<ArchiveCache> _cache;
  std::vector<std::string> _problems;
};

// One look-up on a class path of its own (see ClassPath).
bool FindOnClassPath(const std::string& classPath, const std::string& binaryName, int release,
                     std::string* operand, std::string* error);

}  // namespace zobr::cli
