// SPDX-License-Identifier: Apache-2.0
// zobr classpath: will this class path run on Java N? Its duplicate
// classes, the bytecode versions of each root, its references into the
// JDK's API against release N, and its packages, from one read of every
// class.
//
// Every class is read once, on the input layer's threads: its bytes hashed
// (SHA-256), its header read, and with --release the class parsed and its
// references judged against that release's API (classpath_api.h). What
// stays for the end, when all roots are known, is one name, one digest and
// a root number per class, the packages per root, and the findings.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classfile.h"
#include "classpath_api.h"
#include "classpath_archives.h"
#include "classpath_findings.h"
#include "classpath_report.h"
#include "command.h"
#include "ctsym.h"
#include "files.h"
#include "inputs.h"
#include "jdk_home.h"
#include "jimage.h"
#include "name_table.h"
#include "region.h"
#include "sha256.h"

namespace zobr::cli::classpath {

namespace {

const char kHelp[] =
    "usage: zobr classpath [OPTION]... ROOT...\n"
    "       zobr classpath [OPTION]... -cp ROOT[:ROOT]...\n"
    "\n"
    "Checks a class path: the roots in class-path order (directories, jars,\n"
    "wars, zips, jmods, JDK runtime images, and the archives nested in them),\n"
    "every class read once. It reports\n"
    "  - duplicate classes: a name in more than one root (or twice in one),\n"
    "    each copy, the one the class path's order makes win, and whether the\n"
    "    copies are identical (SHA-256 of the bytes): a note when they are, a\n"
    "    warning when they differ. module-info is no class of the class path;\n"
    "    in a multi-release jar each name counts once, as the entry the JVM\n"
    "    of the release loads;\n"
    "  - bytecode versions per root and per multi-release layer: the counts\n"
    "    per major version and the highest one, with an entry that has it;\n"
    "    with --release N every class release N would load but cannot is an\n"
    "    error (module-info.class below release 9: a note, as 8 ignores it);\n"
    "  - with --release N, every reference into the JDK's API (classes,\n"
    "    fields, methods, method handles and types, the types of signatures,\n"
    "    the supertypes) that release N does not have, as an error, and every\n"
    "    one it deprecates for removal, as a warning; members are looked up\n"
    "    through release N's class hierarchy, as the JVM does;\n"
    "  - packages: split across roots (a warning when a root holding it is a\n"
    "    module, a note otherwise), with --release 9 or later a package that\n"
    "    a JDK module holds too (its classes on the class path never load),\n"
    "    module-info.class in a versioned layer or out of place, and\n"
    "    Multi-Release manifests that do not match the jar's entries;\n"
    "  - a class whose own name is not the one its path gives.\n"
    "\n"
    "A directory root holds the class files below it; the archives in it are\n"
    "roots of their own, in their sorted place. In a jar, BOOT-INF/classes/\n"
    "and WEB-INF/classes/ are roots too, and in a jmod, classes/ is. A JDK's\n"
    "runtime image (lib/modules, or a place in one: 'zobr help name') is a\n"
    "root per module (jrt:/java.base), a module's for the packages; its\n"
    "classes, the JDK's own, are judged by their versions only. The API\n"
    "of release N comes from the JDK's lib/ct.sym. Findings come in\n"
    "class-path order whatever the number of threads, then the duplicates,\n"
    "the packages, the versions of each root and a summary.\n"
    "\n"
    "Options:\n"
    "      --release N     judge versions and API references against Java\n"
    "                      release N (8 ... 25, as the JDK's ct.sym holds them)\n"
    "      --jdk DIR       the JDK whose lib/ct.sym is read, and whose image a\n"
    "                      jrt:/ ROOT is in (default: the one $JAVA_HOME\n"
    "                      names, else the one of the java on PATH)\n"
    "  -cp, --class-path CLASSPATH\n"
    "                      more roots, separated by ':', after the ROOTs given\n"
    "      --format FMT    text (the default), or json: one JSON object per\n"
    "                      finding (JSON Lines), a summary last\n"
    "                      (docs/classpath-json.md)\n"
    "      --fail-on LEVEL\n"
    "                      exit 1 when a finding is at LEVEL or above: error\n"
    "                      (the default), warning or note\n"
    "      --resources     also list resources (not classes) found under one\n"
    "                      name in several roots, compared by size and CRC-32\n"
    "  -j, --jobs N        read N classes at a time (default: one per processor)\n"
    "      --max-size N    refuse files larger than N bytes (K, M, G: times\n"
    "                      1024; default 64M)\n"
    "  -h, --help          show this help\n"
    "\n"
    "A root, entry or ct.sym that cannot be read is reported on standard\n"
    "error, one line each, and the rest is checked. Exit status: 0 when no\n"
    "finding reaches --fail-on, 1 when one does or anything could not be\n"
    "read, 2 for a usage error (a release the ct.sym does not hold).\n";

enum : int {
  kOptionJobs = 1,
  kOptionFormat,
  kOptionFailOn,
  kOptionRelease,
  kOptionJdk,
  kOptionResources,
  kOptionClassPath,
};

// The newest release whose class-file version the tool knows (major 69).
constexpr int kNewestRelease = 25;
constexpr int kOldestRelease = 8;
// A class without --release is judged as the newest JVM sees it.
constexpr int kAnyRelease = INT_MAX;
constexpr uint16_t kAccModule = 0x8000;

// Places an archive's entry: its root, its name there, its layer, and
// whether the JVM of the release loads it.
void PlaceInArchive(const Unit& unit, ArchiveFactsCache* cache, int release, ClassFacts* f) {
  const std::string& entry = unit.entry.name;
  const std::string_view archivePath =
      std::string_view(unit.path).substr(0, unit.path.size() - entry.size() - 2);
  f->archive = cache->Get(unit.archive, archivePath);
  const ArchiveFacts& facts = *f->archive;
  std::string_view name = entry;
  std::string_view rest;
  if (facts.jmod) {
    if (StartsWith(name, kSubRootPrefixes[kJmodClasses])) {
      f->subRoot = kJmodClasses;
      name.remove_prefix(kSubRootPrefixes[kJmodClasses].size());
    } else {
      f->onClassPath = false;
    }
  } else if (const int layer = VersionLayer(name, &rest)) {
    f->layer = layer;
    name = rest;
    f->onClassPath = facts.multiRelease && layer >= 9;
  } else if (StartsWith(name, "META-INF/")) {
    f->onClassPath = false;
  } else if (StartsWith(name, kSubRootPrefixes[kBootInfClasses])) {
    f->subRoot = kBootInfClasses;
    name.remove_prefix(kSubRootPrefixes[kBootInfClasses].size());
  } else if (StartsWith(name, kSubRootPrefixes[kWebInfClasses])) {
    f->subRoot = kWebInfClasses;
    name.remove_prefix(kSubRootPrefixes[kWebInfClasses].size());
  }
  if (EndsWith(name, ".class")) name.remove_suffix(6);
  f->name = std::string(name);
  f->nameHash = HashName(f->name);
  f->visible = f->onClassPath;
  // In a multi-release jar the JVM of release R loads, for each name, the
  // entry of the highest layer up to R, else the base one.
  if (!f->onClassPath || !facts.multiRelease || f->subRoot != kArchiveTop) return;
  const int upTo = release ? release : kAnyRelease;
  if (f->layer > upTo) {
    f->visible = false;
    return;
  }
  for (int layer : facts.layers) {
    if (layer < 9 || layer <= f->layer || layer > upTo) continue;
    if (unit.archive->Find(std::string(kVersionsDir) + std::to_string(layer) + "/" + f->name +
                           ".class")) {
      f->visible = false;
      return;
    }
  }
}

// Places a runtime image's class: each module of the image is a root of
// its own, a module's, as a jmod is.
void PlaceInImage(const Unit& unit, ClassFacts* f) {
  const ImageEntry& entry = *unit.imageEntry;
  std::string_view name = entry.Path();
  if (EndsWith(name, ".class")) name.remove_suffix(6);
  f->name = std::string(name);
  f->nameHash = HashName(f->name);
  f->module = std::string(entry.Module());
  f->image = unit.image->File();
}

// The version findings of a class the JVM of `release` loads.
void JudgeVersion(const ClassFacts& f, std::string_view declared, const std::string& path,
                  int release, std::vector<Finding>* out) {
  const int loads = 44 + release;
  if (!(f.moduleInfo && release < 9) && f.major <= loads && f.minor != 0xFFFF) return;
  Finding finding;
  finding.kind = Kind::kVersion;
  finding.path = path;
  finding.subject = std::string(declared);
  finding.major = f.major;
  finding.minor = f.minor;
  finding.needs = f.major >= 49 ? f.major - 44 : 0;
  if (f.moduleInfo && release < 9) {
    finding.severity = Severity::kNote;
    out->push_back(std::move(finding));
    return;
  }
  if (f.major > loads) {
    finding.severity = Severity::kError;
    out->push_back(std::move(finding));
  } else if (f.minor == 0xFFFF && f.major >= 56) {
    // A preview class file runs only on the release it was made for, and
    // only with --enable-preview.
    finding.preview = true;
    finding.severity = f.major == loads ? Severity::kWarning : Severity::kError;
    out->push_back(std::move(finding));
  }
}

// The API findings of one class.
void CheckApi(const ClassRefs& refs, const std::string& path, const ApiChecker& checker,
              std::vector<Finding>* out) {
  std::vector<ApiFinding> api;
  checker.Check(refs, &api);
  for (ApiFinding& a : api) {
    Finding finding;
    finding.kind = a.kind == ApiFinding::kMissing ? Kind::kMissing : Kind::kRemoval;
    finding.severity = a.kind == ApiFinding::kMissing ? Severity::kError : Severity::kWarning;
    finding.path = path;
    finding.subject = std::string(refs.thisName);
    finding.text = std::move(a.reference);
    finding.use = a.use;
    finding.through = std::move(a.through);
    finding.since = a.since;
    finding.last = a.last;
    finding.unlessDefined = std::move(a.unlessDefined);
    out->push_back(std::move(finding));
  }
}

// "8 ... 16", "8, 9, 11"
std::string ReleaseList(const std::vector<int>& releases) {
  std::string text;
  for (size_t i = 0; i < releases.size();) {
    size_t j = i;
    while (j + 1 < releases.size() && releases[j + 1] == releases[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(releases[i]);
    if (j > i) text += (j == i + 1 ? ", " : " ... ") + std::to_string(releases[j]);
    i = j + 1;
  }
  return text.empty() ? "none" : text;
}

// The API of the release, read on a thread of its own while the classes
// are read: opening a ct.sym lists some 20 000 entries, which would
// otherwise hold every class up. A class read before the API is ready
// leaves what the check reads of it in a queue, and its check is made as
// soon as the API is, by whichever thread comes first.
class ApiLoader {
 public:
  ApiLoader(std::string file, int release) : _file(std::move(file)), _release(release) {
    _thread = std::thread([this] { Load(); });
  }
  ~ApiLoader() { Join(); }

  void Join() {
    if (_thread.joinable()) _thread.join();
  }

  // The checker once the API is ready, else null.
  const ApiChecker* Ready() const {
    return _state.load(std::memory_order_acquire) == kReady ? _checker.get() : nullptr;
  }
  bool Failed() const { return _state.load(std::memory_order_acquire) == kFailed; }

  // Queues the check of a class read while the API is still being read;
  // false when it is ready (or failed) by now, and the caller goes on.
  // Past a bound on the texts queued, waits for the API instead.
  bool Defer(const std::shared_ptr<DeferredCheck>& check) {
    const size_t bytes = check->refs.TextBytes();
    std::unique_lock<std::mutex> lock(_mutex);
    if (_queuedBytes + bytes > kMaxQueuedBytes)
      _changed.wait(lock, [&] { return _state.load() != kLoading; });
    if (_state.load() != kLoading) return false;
    _queuedBytes += bytes;
    _queue.push_back(check);
    _queued.store(_queue.size(), std::memory_order_release);
    return true;
  }

  // Makes the queued checks, if the API is ready. Every class's worker
  // asks: once the queue is empty, the answer costs no lock.
  void Drain() {
    if (!Ready()) return;
    while (_queued.load(std::memory_order_acquire) > 0) {
      std::shared_ptr<DeferredCheck> check;
      {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_queue.empty()) return;
        check = std::move(_queue.back());
        _queue.pop_back();
        _queued.store(_queue.size(), std::memory_order_release);
      }
      CheckApi(check->refs, check->path, *_checker, &check->findings);
      check->refs = ClassRefs();
    }
  }

  CtSym* Sym() const { return _sym.get(); }
  const ApiRelease* Api() const { return _api; }
  // Set when the API could not be had: the ct.sym's damage, or a release
  // it does not hold (a usage error).
  const std::string& Error() const { return _error; }
  const std::string& UsageProblem() const { return _usage; }

 private:
  enum State { kLoading, kReady, kFailed };
  static constexpr size_t kMaxQueuedBytes = size_t{64} << 20;

  void Load() {
    std::string error;
    // A release the ct.sym leaves to the JDK's own image is read from it.
    _sym = CtSym::Open(_file, &error, _release);
    if (!_sym) {
      _error = error.compare(0, _file.size(), _file) == 0 ? error : _file + ": " + error;
    } else if (!_sym->Holds(_release)) {
      std::vector<int> held;
      for (int release : _sym->Releases())
        if (release >= kOldestRelease && release <= kNewestRelease) held.push_back(release);
      _usage = _file + " does not hold release " + std::to_string(_release);
      _usage += "; it holds " + ReleaseList(held);
    } else {
      _api = _sym->View(_release);
      _checker = std::make_unique<ApiChecker>(_sym.get(), _release);
    }
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _state.store(_checker ? kReady : kFailed, std::memory_order_release);
      if (!_checker) {
        _queue.clear();
        _queued.store(0, std::memory_order_release);
      }
    }
    _changed.notify_all();
    Drain();
  }

  const std::string _file;
  const int _release;
  std::unique_ptr<CtSym> _sym;
  const ApiRelease* _api = nullptr;
  std::unique_ptr<ApiChecker> _checker;
  std::string _error, _usage;
  std::atomic<int> _state{kLoading};
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<std::shared_ptr<DeferredCheck>> _queue;
  std::atomic<size_t> _queued{0};  // _queue.size(), for Drain to read without the lock
  size_t _queuedBytes = 0;
  std::thread _thread;  // last: it starts once the rest is made
};

void ReadClass(Unit& unit, ArchiveFactsCache* cache, ApiLoader* loader, int release,
               ClassFacts* f) {
  f->standardInput = unit.standardInput;
  if (unit.standsForNothing) {
    f->nothing = true;
    return;
  }
  const bool entry = unit.archive || unit.image;
  if (!entry || !unit.error.empty()) f->path = unit.path;
  if (!unit.error.empty()) {
    f->error = unit.error;
    return;
  }
  if (unit.archive) PlaceInArchive(unit, cache, release, f);
  if (unit.image) PlaceInImage(unit, f);
  if (!unit.Load()) {
    f->path = unit.path;
    f->error = unit.error;
    return;
  }
  const std::vector<uint8_t>& bytes = unit.bytes;
  Sha256(bytes.data(), bytes.size(), f->digest);
  if (bytes.size() > UINT32_MAX) {
    f->path = unit.path;
    f->error = "not a class file (larger than 4 GiB)";
    return;
  }
  // The class is walked, as Parse would read it, not parsed: the checks
  // read its header and, with a release, its pool and members, and a walk
  // gives every input the status Parse gives it without building a model.
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  thread_local ClassWalk walk;
  thread_local ClassRefs refs;
  const bool checked = release && loader && f->onClassPath && f->visible && !unit.image;
  const int status = refs.Walk(&walk, bytes.data(), size, checked);
  if (status != kParseOk) {
    f->path = unit.path;
    f->error = std::string("not a class file or damaged (") + ParseStatusText(status) + ")";
    return;
  }
  f->major = walk.major_version;
  f->minor = walk.minor_version;
  const std::string_view declared = refs.thisName;
  // A file is placed by the writer, which needs the name it declares.
  if (!entry) f->declared = std::string(declared);
  f->moduleInfo = (walk.access_flags & kAccModule) != 0 || (entry && f->name == "module-info");
  if (f->onClassPath && f->visible) {
    if (entry && !f->moduleInfo && declared != f->name) {
      Finding finding;
      finding.kind = Kind::kWrongName;
      finding.severity = Severity::kWarning;
      finding.path = unit.path;
      finding.subject = f->name;
      finding.text = std::string(declared);
      f->findings.push_back(std::move(finding));
    }
    if (release) JudgeVersion(*f, declared, unit.path, release, &f->findings);
    // A runtime image's classes are a JDK's own, which use its internals:
    // judged by their versions, not against the API it exports.
    if (release && !f->moduleInfo && loader && !unit.image) {
      if (const ApiChecker* checker = loader->Ready()) {
        CheckApi(refs, unit.path, *checker, &f->findings);
      } else if (!loader->Failed()) {
        auto deferred = std::make_shared<DeferredCheck>();
        deferred->refs = refs.Kept();
        deferred->path = unit.path;
        if (loader->Defer(deferred))
          f->deferred = std::move(deferred);
        else if (const ApiChecker* now = loader->Ready())
          CheckApi(refs, unit.path, *now, &f->findings);
      }
    }
  }
}

std::vector<std::string> SplitClassPath(const std::string& classPath) {
  std::vector<std::string> roots;
  size_t start = 0;
  for (;;) {
    const size_t colon = classPath.find(':', start);
    const std::string root =
        classPath.substr(start, colon == std::string::npos ? colon : colon - start);
    if (!root.empty()) roots.push_back(root);
    if (colon == std::string::npos) return roots;
    start = colon + 1;
  }
}

int RunClasspath(int argc, char** argv) {
  ParsedArgs args;
  const std::vector<OptionDef> known = {{'j', "jobs", true, kOptionJobs},
                                        {0, "format", true, kOptionFormat},
                                        {0, "fail-on", true, kOptionFailOn},
                                        {0, "release", true, kOptionRelease},
                                        {0, "jdk", true, kOptionJdk},
                                        {0, "resources", false, kOptionResources},
                                        {0, "cp", true, kOptionClassPath},
                                        {0, "class-path", true, kOptionClassPath},
                                        kMaxSizeOptionDef};
  if (!ParseArgs(kClasspathCommand, argc, argv, known, &args)) return kExitUsage;
  if (args.Has(kOptionHelp)) return PrintHelp(kClasspathCommand);
  int exit;
  if (!MaxSizeOption(args, kClasspathCommand, &exit)) return exit;
  RunOptions options;
  unsigned jobs = DefaultJobs();
  std::string jdk;
  std::vector<std::string> roots = args.operands;
  for (const auto& option : args.options) {
    switch (option.first) {
      case kOptionJobs:
        if (!ParseJobs(option.second, &jobs))
          return UsageError(kClasspathCommand, "invalid number of jobs '" + option.second + "'");
        break;
      case kOptionFormat:
        if (option.second != "text" && option.second != "json")
          return UsageError(kClasspathCommand, "unknown format '" + option.second + "'");
        options.json = option.second == "json";
        break;
      case kOptionFailOn:
        if (option.second == "error")
          options.failOn = Severity::kError;
        else if (option.second == "warning")
          options.failOn = Severity::kWarning;
        else if (option.second == "note")
          options.failOn = Severity::kNote;
        else
          return UsageError(kClasspathCommand,
                            "unknown level '" + option.second + "' (error, warning or note)");
        break;
      case kOptionRelease: {
        unsigned value = 0;
        if (!ParseJobs(option.second, &value) || value < kOldestRelease || value > kNewestRelease)
          return UsageError(kClasspathCommand, "invalid release '" + option.second + "' (" +
                                                   std::to_string(kOldestRelease) + " ... " +
                                                   std::to_string(kNewestRelease) + ")");
        options.release = static_cast<int>(value);
        break;
      }
      case kOptionJdk: jdk = option.second; break;
      case kOptionResources: options.resources = true; break;
      case kOptionClassPath:
        for (const std::string& root : SplitClassPath(option.second)) roots.push_back(root);
        break;
      default: break;
    }
  }
  if (roots.empty()) return UsageError(kClasspathCommand, "no ROOT given");

  // The API of the release, read while the classes are.
  std::string ctsymPath;
  std::unique_ptr<ApiLoader> loader;
  if (options.release) {
    std::string error;
    if (jdk.empty()) {
      JdkHome home;
      if (!FindJdkHome("", &home, &error))
        return UsageError(kClasspathCommand, error + " (give --jdk DIR)");
      jdk = home.dir;
    }
    ctsymPath = jdk + "/lib/ct.sym";
    std::string why;
    bool exists = true;
    if (!CheckInputFile(ctsymPath, UINT64_MAX, &why, &exists) && !exists)
      return UsageError(kClasspathCommand,
                        jdk + " has no lib/ct.sym (give --jdk the home of a JDK)");
    loader = std::make_unique<ApiLoader>(ctsymPath, options.release);
  }

  ArchiveFactsCache cache(options.resources);
  ClassPathReport classPath(options, roots);
  // A jrt:/ root is in the image of the JDK that --jdk names.
  ClassPath places(jdk);
  RunInputs(
      roots, jobs,
      [&](Unit& unit, Report& report) {
        // A release the ct.sym does not hold ends the run as a usage
        // error: what is left is skipped.
        if (loader && loader->Failed() && !loader->UsageProblem().empty()) return;
        if (loader) loader->Drain();
        auto facts = std::make_unique<ClassFacts>();
        ReadClass(unit, &cache, loader.get(), options.release, facts.get());
        report.pending = std::move(facts);
      },
      [&](Report& report) { classPath.Take(report); }, &places);
  bool damagedCtSym = false;
  if (loader) {
    loader->Join();
    loader->Drain();
    if (!loader->UsageProblem().empty())
      return UsageError(kClasspathCommand, loader->UsageProblem());
    if (!loader->Error().empty()) {
      std::fprintf(stderr, "zobr: %s\n", loader->Error().c_str());
      damagedCtSym = true;
    }
    if (loader->Sym())
      for (const std::string& line : loader->Sym()->Damaged()) {
        std::fprintf(stderr, "zobr: %s\n", line.c_str());
        damagedCtSym = true;
      }
    classPath.SetJdk(loader->Api());
  }
  return classPath.Finish(ctsymPath, damagedCtSym);
}

}  // namespace

}  // namespace zobr::cli::classpath

namespace zobr::cli {

const Command kClasspathCommand = {
    "classpath", "check a class path: duplicates, bytecode versions, API of release N",
    classpath::kHelp, classpath::RunClasspath};

}  // namespace zobr::cli
