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
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "classfile.h"
#include "classpath_api.h"
#include "command.h"
#include "ctsym.h"
#include "files.h"
#include "inputs.h"
#include "jdk_home.h"
#include "name_table.h"
#include "region.h"
#include "sha256.h"
#include "text.h"

namespace zobr::cli {

namespace {

const char kHelp[] =
    "usage: zobr classpath [OPTION]... ROOT...\n"
    "       zobr classpath [OPTION]... -cp ROOT[:ROOT]...\n"
    "\n"
    "Checks a class path: the roots in class-path order (directories, jars,\n"
    "wars, zips, jmods, and the archives nested in them), every class read\n"
    "once. It reports\n"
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
    "and WEB-INF/classes/ are roots too, and in a jmod, classes/ is. The API\n"
    "of release N comes from the JDK's lib/ct.sym. Findings come in\n"
    "class-path order whatever the number of threads, then the duplicates,\n"
    "the packages, the versions of each root and a summary.\n"
    "\n"
    "Options:\n"
    "      --release N     judge versions and API references against Java\n"
    "                      release N (8 ... 25, as the JDK's ct.sym holds them)\n"
    "      --jdk DIR       the JDK whose lib/ct.sym is read (default: the one\n"
    "                      $JAVA_HOME names, else the one of the java on PATH)\n"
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

enum class Severity : int { kNote = 0, kWarning = 1, kError = 2 };

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kNote: return "note";
    case Severity::kWarning: return "warning";
    default: return "error";
  }
}

// ---------------------------------------------------------------------------
// What a run finds.

enum class Kind {
  kUnreadable,
  kVersion,
  kMissing,
  kRemoval,
  kWrongName,
  kMultiRelease,
  kModuleInfo,
  kDuplicate,
  kDuplicateResource,
  kSplitPackage,
  kJdkPackage,
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kUnreadable: return "unreadable";
    case Kind::kVersion: return "version";
    case Kind::kMissing: return "missing";
    case Kind::kRemoval: return "removal";
    case Kind::kWrongName: return "wrong-name";
    case Kind::kMultiRelease: return "multi-release";
    case Kind::kModuleInfo: return "module-info";
    case Kind::kDuplicate: return "duplicate";
    case Kind::kDuplicateResource: return "duplicate-resource";
    case Kind::kSplitPackage: return "split-package";
    default: return "jdk-package";
  }
}

struct Location {
  std::string path;
  bool wins = false;
  std::string sha256;  // classes
  uint64_t size = 0;   // resources
  uint32_t crc = 0;
};

struct RootShare {
  std::string root;
  uint64_t classes = 0;
  bool module = false;
};

// One finding; which fields mean something depends on its kind (the JSON
// schema, docs/classpath-json.md, names them per kind).
struct Finding {
  Kind kind = Kind::kUnreadable;
  Severity severity = Severity::kError;
  std::string path;     // the entry or root it is about
  std::string subject;  // the class, package or resource
  std::string text;     // unreadable: the reason; missing, removal: the
                        // reference; wrong-name: the declared name;
                        // jdk-package: the module
  std::string root;     // module-info, jdk-package, multi-release
  const char* use = "reference";
  std::string through;
  int major = 0, minor = 0, needs = 0, since = 0, last = 0, layer = 0;
  bool preview = false;                     // version
  bool identical = false;                   // duplicates
  bool modular = false;                     // split-package
  bool manifest = false, versions = false;  // multi-release
  bool top = false;                         // module-info: one at the root's top
  const char* placement = "";               // module-info: versioned, misplaced
  uint64_t classes = 0;                     // jdk-package
  std::vector<Location> locations;
  std::vector<RootShare> roots;
  std::string unlessDefined;  // missing: void when a root has this class
  // In the writer's list, in place of the API findings of a class that
  // come later.
  std::shared_ptr<struct DeferredCheck> deferred;
};

// The API check of a class read while the API was still being read: made
// later, from what the check reads of it, into `findings`.
struct DeferredCheck {
  ClassRefs refs;  // with texts of its own
  std::string path;
  std::vector<Finding> findings;
};

// ---------------------------------------------------------------------------
// Archives: what the whole archive says about its entries.

// The roots an archive holds: itself, the classes directories of a fat jar
// or a war, the classes of a jmod.
enum SubRoot : uint8_t { kArchiveTop = 0, kBootInfClasses, kWebInfClasses, kJmodClasses };

struct ResourceEntry {
  std::string name;  // relative to its root
  SubRoot root = kArchiveTop;
  uint64_t size = 0;
  uint32_t crc = 0;
};

struct ArchiveFacts {
  std::string path;
  bool jmod = false;
  bool multiRelease = false;  // the manifest's main section says so
  std::string manifestError;
  std::vector<int> layers;  // N of every META-INF/versions/N/ that holds entries
  bool versionEntries = false;
  bool moduleInfoTop = false;
  std::vector<int> moduleInfoLayers;
  std::vector<std::string> misplacedModuleInfos;  // entry names
  std::vector<ResourceEntry> resources;           // with --resources
};

constexpr std::string_view kVersionsDir = "META-INF/versions/";
// The entry prefix of each SubRoot.
const std::string_view kSubRootPrefixes[] = {"", "BOOT-INF/classes/", "WEB-INF/classes/",
                                             "classes/"};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// META-INF/versions/N/rest: N (0 when the name is no such entry) and rest.
int VersionLayer(std::string_view name, std::string_view* rest) {
  if (!StartsWith(name, kVersionsDir)) return 0;
  const size_t slash = name.find('/', kVersionsDir.size());
  if (slash == std::string_view::npos) return 0;
  const std::string_view digits = name.substr(kVersionsDir.size(), slash - kVersionsDir.size());
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return 0;
  *rest = name.substr(slash + 1);
  return std::stoi(std::string(digits));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Whether a manifest's main section (up to its first empty line) says
// Multi-Release: true, the attribute's name and value in any case.
bool SaysMultiRelease(const std::vector<uint8_t>& manifest) {
  const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.empty()) return false;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        EqualsIgnoringCase(line.substr(0, colon), "Multi-Release")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      return EqualsIgnoringCase(value, "true");
    }
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return false;
}

// Resources a class path lookup gives the first of: not the classes, the
// nested archives, the jar's own manifest, index and signature, nor the
// service files, which ServiceLoader reads from every root.
bool IsComparedResource(std::string_view name) {
  if (name.empty() || name.back() == '/' || IsClassName(name) || IsArchiveName(name)) return false;
  if (name == "META-INF/MANIFEST.MF" || name == "META-INF/INDEX.LIST") return false;
  if (StartsWith(name, "META-INF/services/") || StartsWith(name, kVersionsDir)) return false;
  if (StartsWith(name, "META-INF/") && name.find('/', 9) == std::string_view::npos) {
    for (std::string_view suffix : {".SF", ".RSA", ".DSA", ".EC"})
      if (EndsWith(name, suffix)) return false;
  }
  return true;
}

std::shared_ptr<ArchiveFacts> ReadArchiveFacts(Archive& archive, const std::string& path,
                                               bool resources) {
  auto facts = std::make_shared<ArchiveFacts>();
  facts->path = path;
  facts->jmod = archive.Source().offset == 4;
  if (!facts->jmod) {
    if (const ArchiveEntry* manifest = archive.Find("META-INF/MANIFEST.MF")) {
      std::vector<uint8_t> bytes;
      if (archive.Read(*manifest, &bytes, &facts->manifestError))
        facts->multiRelease = SaysMultiRelease(bytes);
    }
  }
  std::set<int> layers;
  const std::string_view top = facts->jmod ? "classes/module-info.class" : "module-info.class";
  for (const ArchiveEntry& entry : archive.Entries()) {
    const std::string_view name = entry.name;
    std::string_view rest;
    const int layer = facts->jmod ? 0 : VersionLayer(name, &rest);
    if (layer > 0 && !entry.isDirectory) layers.insert(layer);
    if (!facts->jmod && StartsWith(name, kVersionsDir) && !entry.isDirectory)
      facts->versionEntries = true;
    if (name == "module-info.class" || EndsWith(name, "/module-info.class")) {
      if (name == top)
        facts->moduleInfoTop = true;
      else if (layer > 0 && rest == "module-info.class")
        facts->moduleInfoLayers.push_back(layer);
      else if (!(!facts->jmod && (name == "BOOT-INF/classes/module-info.class" ||
                                  name == "WEB-INF/classes/module-info.class")))
        facts->misplacedModuleInfos.push_back(entry.name);
    }
    if (resources && !entry.isDirectory) {
      ResourceEntry resource;
      if (facts->jmod) {
        if (!StartsWith(name, kSubRootPrefixes[kJmodClasses])) continue;
        resource.root = kJmodClasses;
      } else if (StartsWith(name, kSubRootPrefixes[kBootInfClasses])) {
        resource.root = kBootInfClasses;
      } else if (StartsWith(name, kSubRootPrefixes[kWebInfClasses])) {
        resource.root = kWebInfClasses;
      }
      const std::string_view relative = name.substr(kSubRootPrefixes[resource.root].size());
      if (!IsComparedResource(relative)) continue;
      resource.name = std::string(relative);
      resource.size = entry.size;
      resource.crc = entry.crc;
      facts->resources.push_back(std::move(resource));
    }
  }
  facts->layers.assign(layers.begin(), layers.end());
  return facts;
}

// The facts of each archive, made once by the first thread that needs them.
class ArchiveFactsCache {
 public:
  explicit ArchiveFactsCache(bool resources) : _resources(resources) {}
  std::shared_ptr<const ArchiveFacts> Get(const std::shared_ptr<Archive>& archive,
                                          std::string_view path) {
    // A thread reads many entries of one archive in a row.
    thread_local std::weak_ptr<Archive> lastArchive;
    thread_local std::shared_ptr<const ArchiveFacts> lastFacts;
    if (lastFacts && lastArchive.lock() == archive && lastFacts->path == path) return lastFacts;
    std::shared_ptr<const ArchiveFacts> facts;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      const std::string key(path);
      auto it = _facts.find(key);
      if (it != _facts.end()) facts = it->second;
      if (!facts) {
        facts = ReadArchiveFacts(*archive, key, _resources);
        _facts.emplace(key, facts);
      }
    }
    lastArchive = archive;
    lastFacts = facts;
    return facts;
  }

 private:
  const bool _resources;
  std::mutex _mutex;
  std::unordered_map<std::string, std::shared_ptr<const ArchiveFacts>> _facts;
};

// ---------------------------------------------------------------------------
// One class, as a worker thread reads it.

struct ClassFacts : Pending {
  std::string error;  // set when the class could not be had
  // Where it sits. For an archive's entry the worker says; for a file the
  // writer does, from the operand it came from.
  std::shared_ptr<const ArchiveFacts> archive;  // null for a file
  SubRoot subRoot = kArchiveTop;
  std::string path;  // a file's (or a failed unit's)
  bool standardInput = false;
  std::string name;  // in its root, without .class
  uint64_t nameHash = 0;
  int layer = 0;
  bool onClassPath = true;  // some JVM loads it from where it is
  bool visible = true;      // the JVM of the release (or the newest) does

  uint8_t digest[kSha256Bytes] = {};
  uint16_t major = 0, minor = 0;
  bool moduleInfo = false;
  std::string declared;  // a file's this_class, for the writer to place it by
  std::vector<Finding> findings;
  std::shared_ptr<DeferredCheck> deferred;  // its API findings, when they come later
};

struct RunOptions {
  int release = 0;  // 0: none given
  bool json = false;
  bool resources = false;
  Severity failOn = Severity::kError;
};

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

std::string Show(const std::string& text) {
  return EscapeText(reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<uint32_t>(text.size()));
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
    _sym = CtSym::Open(_file, &error);
    if (!_sym) {
      _error = _file + ": " + error;
    } else if (!_sym->Holds(_release)) {
      std::vector<int> held;
      for (int release : _sym->Releases())
        if (release >= kOldestRelease && release <= kNewestRelease) held.push_back(release);
      _usage = _file + " does not hold release " + std::to_string(_release);
      if (_sym->DelegatesToImage(_release))
        _usage += " (that JDK's own, whose API is its runtime image, which is not read)";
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
  if (!unit.archive || !unit.error.empty()) f->path = unit.path;
  if (!unit.error.empty()) {
    f->error = unit.error;
    return;
  }
  if (unit.archive) PlaceInArchive(unit, cache, release, f);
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
  Region region(Region::FirstChunkForClass(bytes.size()));
  ClassFile cf(45, 3);
  const int status = cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (status != kParseOk) {
    f->path = unit.path;
    f->error = std::string("not a class file or damaged (") + ParseStatusText(status) + ")";
    return;
  }
  f->major = cf.major_version;
  f->minor = cf.minor_version;
  std::string_view declared;
  if (const CPEntry* c = cf.EntryAt(cf.this_class, kConstantClass))
    if (const CPEntry* text = cf.EntryAt(c->U2At(0), kConstantUtf8))
      declared = std::string_view(text->Text(), text->valueLength);
  // A file is placed by the writer, which needs the name it declares.
  if (!unit.archive) f->declared = std::string(declared);
  f->moduleInfo = (cf.access_flags & kAccModule) != 0 || (unit.archive && f->name == "module-info");
  if (f->onClassPath && f->visible) {
    if (unit.archive && !f->moduleInfo && declared != f->name) {
      Finding finding;
      finding.kind = Kind::kWrongName;
      finding.severity = Severity::kWarning;
      finding.path = unit.path;
      finding.subject = f->name;
      finding.text = std::string(declared);
      f->findings.push_back(std::move(finding));
    }
    if (release) JudgeVersion(*f, declared, unit.path, release, &f->findings);
    if (release && !f->moduleInfo && loader) {
      thread_local ClassRefs refs;
      refs.Read(cf);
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

// ---------------------------------------------------------------------------
// The printers: text for people, JSON Lines for programs, of one finding.

class Printer {
 public:
  Printer(const RunOptions& options) : _options(options) {}
  void Print(const Finding& f, std::string* out) const {
    if (_options.json)
      Json(f, out);
    else
      Text(f, out);
  }

 private:
  std::string ReleaseHistory(const Finding& f) const {
    if (f.since && f.last)
      return " (last in " + std::to_string(f.last) + ", again since " + std::to_string(f.since) +
             ")";
    if (f.since) return " (since " + std::to_string(f.since) + ")";
    if (f.last) return " (last in " + std::to_string(f.last) + ")";
    return "";
  }

  std::string Message(const Finding& f) const {
    const std::string release = std::to_string(_options.release);
    std::string version = std::to_string(f.major) + "." + std::to_string(f.minor);
    switch (f.kind) {
      case Kind::kUnreadable: return Show(f.text);
      case Kind::kVersion:
        if (f.severity == Severity::kNote)
          return "module-info.class (version " + version + ") is ignored by release " + release;
        if (f.preview && f.severity == Severity::kWarning)
          return "class file version " + version + " is a preview of release " + release +
                 ", which loads it only with --enable-preview";
        if (f.preview)
          return "class file version " + version + " is a preview of release " +
                 std::to_string(f.needs) + ", which no other release loads";
        return "class file version " + version + " needs release " + std::to_string(f.needs) +
               "; release " + release + " cannot load it";
      case Kind::kMissing:
        if (!f.through.empty())
          return Show(f.text) + ", looked up through " + Show(f.through) + ", is not in release " +
                 release + ReleaseHistory(f);
        return Show(f.text) + " is not in release " + release + ReleaseHistory(f);
      case Kind::kRemoval:
        if (!std::strcmp(f.use, "overrides"))
          return "overrides " + Show(f.text) + ", deprecated for removal in release " + release;
        return Show(f.text) + " is deprecated for removal in release " + release;
      case Kind::kWrongName:
        return "the class is named " + Show(f.text) + ", not " + Show(f.subject) +
               ": the class path cannot load it from here";
      case Kind::kMultiRelease:
        if (f.manifest)
          return "the manifest says Multi-Release: true, but no entry is below META-INF/versions/";
        return "entries below META-INF/versions/, but the manifest does not say Multi-Release: "
               "true: no release loads them";
      case Kind::kModuleInfo:
        if (!std::strcmp(f.placement, "misplaced"))
          return "module-info.class not at the top of its root: no module descriptor";
        if (f.top)
          return "a module descriptor for release " + std::to_string(f.layer) +
                 " and later, beside the one at the top";
        return "a module descriptor for release " + std::to_string(f.layer) +
               " and later, with none at the top: a module only from release " +
               std::to_string(f.layer) + " on";
      case Kind::kDuplicate:
      case Kind::kDuplicateResource:
        return std::string(f.kind == Kind::kDuplicate ? "class" : "resource") + " in " +
               std::to_string(f.locations.size()) + " places, " +
               (f.identical ? "identical" : "the copies differ");
      case Kind::kSplitPackage: {
        std::string text = "split across " + std::to_string(f.roots.size()) + " roots";
        if (f.modular) text += ", a module among them";
        return text;
      }
      case Kind::kJdkPackage:
        return "also a package of module " + Show(f.text) + " in release " + release + ": " +
               (f.classes == 1 ? std::string("the class of ") + Show(f.root) + " in it never loads"
                               : "the " + std::to_string(f.classes) + " classes of " +
                                     Show(f.root) + " in it never load");
    }
    return "";
  }

  void Text(const Finding& f, std::string* out) const {
    std::string subject;
    switch (f.kind) {
      case Kind::kDuplicate:
      case Kind::kDuplicateResource: subject = Show(f.subject); break;
      case Kind::kSplitPackage:
      case Kind::kJdkPackage: subject = "package " + Show(f.subject); break;
      case Kind::kMultiRelease: subject = Show(f.root); break;
      default: subject = Show(f.path); break;
    }
    *out += subject + ": " + SeverityName(f.severity) + ": " + Message(f) + "\n";
    for (const Location& location : f.locations)
      *out += "  " + Show(location.path) + (location.wins ? "  (wins)" : "") + "\n";
    for (const RootShare& share : f.roots)
      *out += "  " + Show(share.root) + "  (" + std::to_string(share.classes) + " class" +
              (share.classes == 1 ? "" : "es") + (share.module ? ", a module" : "") + ")\n";
  }

  static void Key(const char* key, std::string* out) {
    *out += ",\"";
    *out += key;
    *out += "\":";
  }
  static void String(const char* key, const std::string& value, std::string* out) {
    Key(key, out);
    AppendJsonString(value, out);
  }
  static void Number(const char* key, int64_t value, std::string* out) {
    Key(key, out);
    *out += std::to_string(value);
  }
  static void NumberOrNull(const char* key, int64_t value, std::string* out) {
    Key(key, out);
    *out += value ? std::to_string(value) : "null";
  }
  static void Bool(const char* key, bool value, std::string* out) {
    Key(key, out);
    *out += value ? "true" : "false";
  }

  void Json(const Finding& f, std::string* out) const {
    *out += "{\"kind\":\"";
    *out += KindName(f.kind);
    *out += "\",\"severity\":\"";
    *out += SeverityName(f.severity);
    *out += "\"";
    String("message", Message(f), out);
    switch (f.kind) {
      case Kind::kUnreadable:
        String("path", f.path, out);
        String("error", f.text, out);
        break;
      case Kind::kVersion:
        String("path", f.path, out);
        String("class", f.subject, out);
        Number("major", f.major, out);
        Number("minor", f.minor, out);
        NumberOrNull("needs", f.needs, out);
        Bool("preview", f.preview, out);
        Number("release", _options.release, out);
        break;
      case Kind::kMissing:
      case Kind::kRemoval:
        String("path", f.path, out);
        String("class", f.subject, out);
        String("reference", f.text, out);
        String("use", f.use, out);
        if (f.kind == Kind::kMissing) {
          Key("through", out);
          if (f.through.empty())
            *out += "null";
          else
            AppendJsonString(f.through, out);
          NumberOrNull("since", f.since, out);
          NumberOrNull("last", f.last, out);
        }
        Number("release", _options.release, out);
        break;
      case Kind::kWrongName:
        String("path", f.path, out);
        String("class", f.subject, out);
        String("declared", f.text, out);
        break;
      case Kind::kMultiRelease:
        String("root", f.root, out);
        Bool("manifest", f.manifest, out);
        Bool("versions", f.versions, out);
        break;
      case Kind::kModuleInfo:
        String("path", f.path, out);
        String("root", f.root, out);
        String("placement", f.placement, out);
        NumberOrNull("layer", f.layer, out);
        Bool("top", f.top, out);
        break;
      case Kind::kDuplicate:
      case Kind::kDuplicateResource:
        String(f.kind == Kind::kDuplicate ? "class" : "resource", f.subject, out);
        Bool("identical", f.identical, out);
        Key("locations", out);
        *out += "[";
        for (size_t i = 0; i < f.locations.size(); ++i) {
          const Location& location = f.locations[i];
          *out += i ? ",{\"path\":" : "{\"path\":";
          AppendJsonString(location.path, out);
          Bool("wins", location.wins, out);
          if (f.kind == Kind::kDuplicate) {
            String("sha256", location.sha256, out);
          } else {
            Number("size", static_cast<int64_t>(location.size), out);
            Number("crc32", location.crc, out);
          }
          *out += "}";
        }
        *out += "]";
        break;
      case Kind::kSplitPackage:
        String("package", f.subject, out);
        Bool("modular", f.modular, out);
        Key("roots", out);
        *out += "[";
        for (size_t i = 0; i < f.roots.size(); ++i) {
          *out += i ? ",{\"root\":" : "{\"root\":";
          AppendJsonString(f.roots[i].root, out);
          Number("classes", static_cast<int64_t>(f.roots[i].classes), out);
          Bool("module", f.roots[i].module, out);
          *out += "}";
        }
        *out += "]";
        break;
      case Kind::kJdkPackage:
        String("package", f.subject, out);
        String("root", f.root, out);
        Number("classes", static_cast<int64_t>(f.classes), out);
        String("module", f.text, out);
        Number("release", _options.release, out);
        break;
    }
    *out += "}\n";
  }

  const RunOptions& _options;
};

// ---------------------------------------------------------------------------
// The writer's side: everything seen, in class-path order.

struct LayerVersions {
  int layer = 0;
  uint64_t classes = 0;
  std::map<int, uint64_t> perMajor;
  uint16_t major = 0, minor = 0;
  std::string example;  // the first entry of the highest version
};

struct Root {
  std::string path;    // as messages show it: lib.jar, fat.jar!/BOOT-INF/classes, dir
  std::string prefix;  // what stands before a class's name in its path; empty
                       // for a class given by itself
  bool module = false;
  std::vector<LayerVersions> layers;            // in the order seen
  std::shared_ptr<const ArchiveFacts> archive;  // keeps the key below alive
};

// One copy of a class on the class path (the one the JVM sees of its root).
struct Copy {
  uint32_t root;
  uint32_t layer;
  uint32_t next;  // the next copy of the same name, or kNone
  uint8_t digest[kSha256Bytes];
};

constexpr uint32_t kNone = UINT32_MAX;

struct ClassName {
  std::string_view name;  // in the writer's arena
  uint32_t first = kNone, last = kNone;
  uint32_t count = 0;
};

struct PackageShare {
  uint32_t root;
  uint64_t classes;
};

struct Package {
  std::string_view name;
  std::vector<PackageShare> shares;
};

struct ResourceCopy {
  std::string path;
  uint32_t root;
  uint64_t size;
  uint32_t crc;
};

// Texts kept for the whole run, in large blocks: one name per class.
class Arena {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.size() > _left) {
      const size_t size = std::max<size_t>(text.size(), 1 << 16);
      _blocks.push_back(std::make_unique<char[]>(size));
      _next = _blocks.back().get();
      _left = size;
    }
    if (!text.empty()) std::memcpy(_next, text.data(), text.size());
    const std::string_view kept(_next, text.size());
    _next += text.size();
    _left -= text.size();
    return kept;
  }

 private:
  std::vector<std::unique_ptr<char[]>> _blocks;
  char* _next = nullptr;
  size_t _left = 0;
};

std::string EntryPath(const Root& root, uint32_t layer, std::string_view name) {
  if (root.prefix.empty()) return root.path;
  std::string path = root.prefix;
  if (layer) path += std::string(kVersionsDir) + std::to_string(layer) + "/";
  path += name;
  return path + ".class";
}

class ClassPath {
 public:
  // `jdk`: the API of the release, when one is given.
  ClassPath(const RunOptions& options, const std::vector<std::string>& operands,
            const ApiRelease* jdk)
      : _options(options), _operands(operands), _jdk(jdk) {}

  void Take(Report& report) {
    auto* f = static_cast<ClassFacts*>(report.pending.get());
    if (!f) return;
    if (!f->error.empty()) {
      Unreadable(f->path, f->error);
      return;
    }
    const uint32_t root = f->archive ? ArchiveRoot(f->archive, f->subRoot) : FileRoot(f);
    ++_classes;
    Count(root, *f);
    if (f->onClassPath && f->visible) {
      if (f->moduleInfo) {
        _roots[root].module = true;
      } else {
        if (!f->archive && !f->declared.empty() && f->declared != f->name) {
          Finding finding;
          finding.kind = Kind::kWrongName;
          finding.severity = Severity::kWarning;
          finding.path = f->path;
          finding.subject = f->name;
          finding.text = f->declared;
          _stream.push_back(std::move(finding));
        }
        AddCopy(root, *f);
      }
    }
    for (Finding& finding : f->findings) _stream.push_back(std::move(finding));
    if (f->deferred) _stream.push_back(Placeholder(std::move(f->deferred)));
  }

  // The API of the release, once it is known (for the packages it holds).
  void SetJdk(const ApiRelease* jdk) { _jdk = jdk; }

  // Everything after the last class: prints, and returns the exit status.
  int Finish(const std::string& ctsym, bool damagedCtSym) {
    const Printer printer(_options);
    std::string out;
    auto flush = [&out] {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    };
    auto stream = [&](const Finding& finding) {
      if (!finding.unlessDefined.empty() && _nameIndex.Find(finding.unlessDefined)) return;
      Emit(printer, finding, &out);
      if (out.size() > (1u << 16)) flush();
    };
    for (const Finding& finding : _stream) {
      if (finding.deferred)
        for (const Finding& later : finding.deferred->findings) stream(later);
      else
        stream(finding);
    }
    for (const ClassName& name : _names) {
      if (name.count > 1) Emit(printer, Duplicate(name), &out);
      if (out.size() > (1u << 16)) flush();
    }
    if (_options.resources) Resources(printer, &out);
    Packages(printer, &out);
    Versions(&out);
    Summary(ctsym, &out);
    flush();
    std::fflush(stdout);
    std::fputs(_errors.c_str(), stderr);
    const bool failed = _unreadable > 0 || damagedCtSym || _counts[2] > 0 ||
                        (_options.failOn <= Severity::kWarning && _counts[1] > 0) ||
                        (_options.failOn == Severity::kNote && _counts[0] > 0);
    return failed ? kExitFailed : kExitOk;
  }

 private:
  static Finding Placeholder(std::shared_ptr<DeferredCheck> deferred) {
    Finding finding;
    finding.deferred = std::move(deferred);
    return finding;
  }

  void Unreadable(const std::string& path, const std::string& error) {
    _errors += "zobr: " + path + ": " + error + "\n";
    Finding finding;
    finding.kind = Kind::kUnreadable;
    finding.path = path;
    finding.text = error;
    _stream.push_back(std::move(finding));
    ++_unreadable;
  }

  void Emit(const Printer& printer, const Finding& finding, std::string* out) {
    // What could not be read went to standard error as it came; JSON
    // has a record of it too.
    if (finding.kind == Kind::kUnreadable) {
      if (_options.json) printer.Print(finding, out);
      return;
    }
    ++_counts[static_cast<int>(finding.severity)];
    printer.Print(finding, out);
  }

  uint32_t NewRoot(std::string path, std::string prefix) {
    Root root;
    root.path = std::move(path);
    root.prefix = std::move(prefix);
    _roots.push_back(std::move(root));
    return static_cast<uint32_t>(_roots.size() - 1);
  }

  // The root of an archive's entry; an archive's own findings and
  // resources come at the first class of any of its roots.
  uint32_t ArchiveRoot(const std::shared_ptr<const ArchiveFacts>& facts, SubRoot sub) {
    if (facts.get() == _lastArchive && sub == _lastSub) return _lastRoot;
    const auto key = std::make_pair(facts.get(), sub);
    auto it = _archiveRoots.find(key);
    if (it == _archiveRoots.end()) {
      const bool first = _seenArchives.insert(facts.get()).second;
      std::string path = facts->path;
      std::string prefix = path + "!/";
      if (sub == kBootInfClasses || sub == kWebInfClasses) {
        prefix += kSubRootPrefixes[sub];
        path = prefix.substr(0, prefix.size() - 1);
      } else if (sub == kJmodClasses) {
        prefix += kSubRootPrefixes[sub];
      }
      const uint32_t index = NewRoot(std::move(path), std::move(prefix));
      _roots[index].archive = facts;
      it = _archiveRoots.emplace(key, index).first;
      if (first) TakeArchive(facts);
    }
    _lastArchive = facts.get();
    _lastSub = sub;
    _lastRoot = it->second;
    return it->second;
  }

  uint32_t NamedRoot(const std::string& path, const std::string& prefix) {
    auto it = _namedRoots.find(path);
    if (it != _namedRoots.end()) return it->second;
    const uint32_t index = NewRoot(path, prefix);
    _namedRoots.emplace(path, index);
    return index;
  }

  // A class file's root is the operand it came from: operands are walked
  // one after the other, and within one the files come in strictly rising
  // path order, so a path that does not rise starts the next operand.
  uint32_t FileRoot(ClassFacts* f) {
    const bool fresh = !_lastFile.empty() && f->path <= _lastFile;
    for (size_t i = _operand; !f->standardInput && i < _operands.size(); ++i) {
      if (fresh && i == _operand) continue;
      const std::string& operand = _operands[i];
      if (f->path == operand) {
        _operand = i;
        _lastFile.clear();
        break;
      }
      const std::string prefix =
          !operand.empty() && operand.back() == '/' ? operand : operand + "/";
      if (!StartsWith(f->path, prefix)) continue;
      _operand = i;
      _lastFile = f->path;
      std::string root = operand;
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      std::string_view name = std::string_view(f->path).substr(prefix.size());
      if (EndsWith(name, ".class")) name.remove_suffix(6);
      f->name = std::string(name);
      f->nameHash = HashName(f->name);
      // A directory is no multi-release jar: what sits below its META-INF
      // is no class any release loads.
      if (StartsWith(f->name, "META-INF/")) f->onClassPath = false;
      const bool first = !_namedRoots.count(root);
      const uint32_t index = NamedRoot(root, prefix);
      if (first && _options.resources) WalkResources(index);
      return index;
    }
    // A class given by itself is a root of its own, named by its content.
    f->name = f->declared;
    f->nameHash = HashName(f->name);
    return NamedRoot(f->path, "");
  }

  void TakeArchive(const std::shared_ptr<const ArchiveFacts>& shared) {
    const ArchiveFacts& facts = *shared;
    if (!facts.manifestError.empty())
      Unreadable(facts.path + "!/META-INF/MANIFEST.MF", facts.manifestError);
    if (facts.multiRelease != facts.versionEntries && !facts.jmod) {
      Finding finding;
      finding.kind = Kind::kMultiRelease;
      finding.severity = facts.multiRelease ? Severity::kNote : Severity::kWarning;
      finding.root = facts.path;
      finding.manifest = facts.multiRelease;
      finding.versions = facts.versionEntries;
      _stream.push_back(std::move(finding));
    }
    if (facts.multiRelease)
      for (int layer : facts.moduleInfoLayers) {
        Finding finding;
        finding.kind = Kind::kModuleInfo;
        finding.severity = Severity::kNote;
        finding.path = facts.path + "!/" + std::string(kVersionsDir) + std::to_string(layer) +
                       "/module-info.class";
        finding.root = facts.path;
        finding.placement = "versioned";
        finding.layer = layer;
        finding.top = facts.moduleInfoTop;
        _stream.push_back(std::move(finding));
      }
    for (const std::string& name : facts.misplacedModuleInfos) {
      Finding finding;
      finding.kind = Kind::kModuleInfo;
      finding.severity = Severity::kWarning;
      finding.path = facts.path + "!/" + name;
      finding.root = facts.path;
      finding.placement = "misplaced";
      finding.top = facts.moduleInfoTop;
      _stream.push_back(std::move(finding));
    }
    // The archive counts as taken already: these make no second turn.
    for (const ResourceEntry& resource : facts.resources) {
      const uint32_t root = ArchiveRoot(shared, resource.root);
      AddResource(resource.name, _roots[root].prefix + resource.name, root, resource.size,
                  resource.crc);
    }
  }

  // The resources below a directory root, read to learn their CRC-32.
  void WalkResources(uint32_t root) {
    const std::string prefix = _roots[root].prefix;
    std::vector<std::string> pending = {""};
    std::vector<std::pair<std::string, std::string>> files;  // relative, path
    while (!pending.empty()) {
      const std::string relative = pending.back();
      pending.pop_back();
      DIR* dir = opendir((prefix + relative).c_str());
      if (!dir) continue;
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = prefix + relative + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
          pending.push_back(relative + name + "/");
        else if (S_ISREG(info.st_mode) && IsComparedResource(relative + name))
          files.emplace_back(relative + name, path);
      }
      closedir(dir);
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::vector<uint8_t> bytes;
      std::string error;
      if (!ReadWholeFile(file.second, &bytes, &error)) {
        Unreadable(file.second, error);
        continue;
      }
      const uint32_t crc =
          static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
      AddResource(file.first, file.second, root, bytes.size(), crc);
    }
  }

  void AddResource(const std::string& name, const std::string& path, uint32_t root, uint64_t size,
                   uint32_t crc) {
    auto it = _resources.find(name);
    if (it == _resources.end()) {
      it = _resources.emplace(name, std::vector<ResourceCopy>()).first;
      _resourceOrder.push_back(name);
    }
    it->second.push_back({path, root, size, crc});
  }

  void Count(uint32_t rootIndex, const ClassFacts& f) {
    Root& root = _roots[rootIndex];
    auto layer = std::find_if(root.layers.begin(), root.layers.end(),
                              [&](const LayerVersions& l) { return l.layer == f.layer; });
    if (layer == root.layers.end()) {
      root.layers.emplace_back();
      layer = root.layers.end() - 1;
      layer->layer = f.layer;
    }
    ++layer->classes;
    ++layer->perMajor[f.major];
    if (layer->example.empty() || f.major > layer->major ||
        (f.major == layer->major && f.minor > layer->minor)) {
      layer->major = f.major;
      layer->minor = f.minor;
      layer->example = f.archive ? EntryPath(root, static_cast<uint32_t>(f.layer), f.name) : f.path;
    }
  }

  void AddCopy(uint32_t root, const ClassFacts& f) {
    uint32_t index;
    if (const uint32_t* found = _nameIndex.Find(f.name, f.nameHash)) {
      index = *found;
    } else {
      ClassName name;
      name.name = _arena.Keep(f.name);
      index = static_cast<uint32_t>(_names.size());
      _names.push_back(name);
      _nameIndex.Insert(name.name, f.nameHash, index);
    }
    Copy copy;
    copy.root = root;
    copy.layer = static_cast<uint32_t>(f.layer);
    copy.next = kNone;
    std::memcpy(copy.digest, f.digest, kSha256Bytes);
    _copies.push_back(copy);
    const uint32_t at = static_cast<uint32_t>(_copies.size() - 1);
    ClassName& name = _names[index];
    if (name.last != kNone)
      _copies[name.last].next = at;
    else
      name.first = at;
    name.last = at;
    ++name.count;
    const size_t slash = name.name.rfind('/');
    if (slash == std::string_view::npos) return;  // the unnamed package is no package
    const std::string_view packageName = name.name.substr(0, slash);
    uint32_t package;
    if (const uint32_t* found = _packageIndex.Find(packageName)) {
      package = *found;
    } else {
      package = static_cast<uint32_t>(_packages.size());
      _packages.push_back({packageName, {}});
      _packageIndex.Insert(packageName, package);
    }
    std::vector<PackageShare>& shares = _packages[package].shares;
    if (shares.empty() || shares.back().root != root) shares.push_back({root, 0});
    ++shares.back().classes;
  }

  Finding Duplicate(const ClassName& name) const {
    Finding finding;
    finding.kind = Kind::kDuplicate;
    finding.subject = std::string(name.name);
    finding.identical = true;
    // The first root that has the class wins; within one archive, the last
    // entry of the name, as the JVM reads a zip.
    const Copy& first = _copies[name.first];
    uint32_t winner = name.first;
    for (uint32_t i = name.first; i != kNone; i = _copies[i].next) {
      if (_copies[i].root == first.root) winner = i;
      if (std::memcmp(_copies[i].digest, first.digest, kSha256Bytes) != 0)
        finding.identical = false;
    }
    for (uint32_t i = name.first; i != kNone; i = _copies[i].next) {
      Location location;
      location.path = EntryPath(_roots[_copies[i].root], _copies[i].layer, name.name);
      location.wins = i == winner;
      location.sha256 = Sha256Hex(_copies[i].digest);
      finding.locations.push_back(std::move(location));
    }
    finding.severity = finding.identical ? Severity::kNote : Severity::kWarning;
    return finding;
  }

  void Resources(const Printer& printer, std::string* out) {
    for (const std::string& name : _resourceOrder) {
      const std::vector<ResourceCopy>& copies = _resources[name];
      if (copies.size() < 2) continue;
      Finding finding;
      finding.kind = Kind::kDuplicateResource;
      finding.subject = name;
      finding.identical = true;
      size_t winner = 0;
      for (size_t i = 0; i < copies.size(); ++i) {
        if (copies[i].root == copies[0].root) winner = i;
        if (copies[i].size != copies[0].size || copies[i].crc != copies[0].crc)
          finding.identical = false;
      }
      for (size_t i = 0; i < copies.size(); ++i) {
        Location location;
        location.path = copies[i].path;
        location.wins = i == winner;
        location.size = copies[i].size;
        location.crc = copies[i].crc;
        finding.locations.push_back(std::move(location));
      }
      finding.severity = finding.identical ? Severity::kNote : Severity::kWarning;
      Emit(printer, finding, out);
    }
  }

  void Packages(const Printer& printer, std::string* out) {
    for (const Package& package : _packages) {
      // A root's classes of one package may come in several runs (a nested
      // archive between them): gathered per root here.
      std::vector<PackageShare> shares;
      for (const PackageShare& share : package.shares) {
        auto it = std::find_if(shares.begin(), shares.end(),
                               [&](const PackageShare& s) { return s.root == share.root; });
        if (it == shares.end())
          shares.push_back(share);
        else
          it->classes += share.classes;
      }
      if (shares.size() > 1) {
        Finding finding;
        finding.kind = Kind::kSplitPackage;
        finding.subject = std::string(package.name);
        for (const PackageShare& share : shares) {
          RootShare root;
          root.root = _roots[share.root].path;
          root.classes = share.classes;
          root.module = _roots[share.root].module;
          finding.modular |= root.module;
          finding.roots.push_back(std::move(root));
        }
        finding.severity = finding.modular ? Severity::kWarning : Severity::kNote;
        Emit(printer, finding, out);
      }
      if (!_jdk || _options.release < 9) continue;
      const std::string_view module = _jdk->ModuleOfPackage(package.name);
      if (module.empty()) continue;
      for (const PackageShare& share : shares) {
        Finding finding;
        finding.kind = Kind::kJdkPackage;
        finding.severity = Severity::kWarning;
        finding.subject = std::string(package.name);
        finding.root = _roots[share.root].path;
        finding.classes = share.classes;
        finding.text = std::string(module);
        Emit(printer, finding, out);
      }
    }
  }

  void Versions(std::string* out) const {
    for (const Root& root : _roots) {
      std::vector<const LayerVersions*> layers;
      for (const LayerVersions& layer : root.layers) layers.push_back(&layer);
      std::sort(layers.begin(), layers.end(),
                [](const LayerVersions* a, const LayerVersions* b) { return a->layer < b->layer; });
      for (const LayerVersions* layer : layers) {
        if (_options.json) {
          *out += "{\"kind\":\"versions\",\"root\":";
          AppendJsonString(root.path, out);
          *out +=
              ",\"layer\":" + (layer->layer ? std::to_string(layer->layer) : std::string("null"));
          *out += ",\"classes\":" + std::to_string(layer->classes);
          *out += ",\"highest\":{\"major\":" + std::to_string(layer->major) +
                  ",\"minor\":" + std::to_string(layer->minor) + ",\"path\":";
          AppendJsonString(layer->example, out);
          *out += "},\"counts\":{";
          bool first = true;
          for (const auto& count : layer->perMajor) {
            *out += first ? "\"" : ",\"";
            first = false;
            *out += std::to_string(count.first) + "\":" + std::to_string(count.second);
          }
          *out += "}}\n";
          continue;
        }
        const std::string where = layer->layer ? root.path + "!/" + std::string(kVersionsDir) +
                                                     std::to_string(layer->layer)
                                               : root.path;
        *out += Show(where) + ": " + std::to_string(layer->classes) + " class" +
                (layer->classes == 1 ? "" : "es") + ", version " + std::to_string(layer->major) +
                "." + std::to_string(layer->minor) + " at most (" + Show(layer->example) +
                "); per major version:";
        for (const auto& count : layer->perMajor)
          *out += " " + std::to_string(count.first) + ": " + std::to_string(count.second);
        *out += "\n";
      }
    }
  }

  void Summary(const std::string& ctsym, std::string* out) const {
    if (_options.json) {
      *out += "{\"kind\":\"summary\",\"roots\":" + std::to_string(_roots.size()) +
              ",\"classes\":" + std::to_string(_classes) + ",\"release\":" +
              (_options.release ? std::to_string(_options.release) : std::string("null")) +
              ",\"ctsym\":";
      if (ctsym.empty())
        *out += "null";
      else
        AppendJsonString(ctsym, out);
      *out += ",\"errors\":" + std::to_string(_counts[2]) +
              ",\"warnings\":" + std::to_string(_counts[1]) +
              ",\"notes\":" + std::to_string(_counts[0]) +
              ",\"unreadable\":" + std::to_string(_unreadable) + "}\n";
      return;
    }
    auto plural = [](uint64_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    *out += plural(_roots.size(), "root", "roots") + ", " + plural(_classes, "class", "classes");
    if (_options.release)
      *out += ", against release " + std::to_string(_options.release) + " (" + Show(ctsym) + ")";
    *out += ": " + plural(_counts[2], "error", "errors") + ", " +
            plural(_counts[1], "warning", "warnings") + ", " + plural(_counts[0], "note", "notes");
    if (_unreadable) *out += ", " + plural(_unreadable, "input", "inputs") + " not read";
    *out += "\n";
  }

  const RunOptions& _options;
  const std::vector<std::string>& _operands;
  const ApiRelease* _jdk;
  size_t _operand = 0;
  std::string _lastFile;

  std::vector<Finding> _stream;
  std::string _errors;  // for standard error, after the findings
  uint64_t _counts[3] = {0, 0, 0};
  uint64_t _unreadable = 0;
  uint64_t _classes = 0;

  std::vector<Root> _roots;
  std::map<std::pair<const ArchiveFacts*, SubRoot>, uint32_t> _archiveRoots;
  std::set<const ArchiveFacts*> _seenArchives;
  std::unordered_map<std::string, uint32_t> _namedRoots;
  const ArchiveFacts* _lastArchive = nullptr;
  SubRoot _lastSub = kArchiveTop;
  uint32_t _lastRoot = 0;

  Arena _arena;
  NameTable<uint32_t> _nameIndex;
  std::vector<ClassName> _names;  // in the order first seen
  std::vector<Copy> _copies;
  NameTable<uint32_t> _packageIndex;
  std::vector<Package> _packages;

  std::unordered_map<std::string, std::vector<ResourceCopy>> _resources;
  std::vector<std::string> _resourceOrder;
};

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
    if (jdk.empty() && !FindJdkHome(&jdk, &error)) return UsageError(kClasspathCommand, error);
    ctsymPath = jdk + "/lib/ct.sym";
    std::string why;
    bool exists = true;
    if (!CheckInputFile(ctsymPath, UINT64_MAX, &why, &exists) && !exists)
      return UsageError(kClasspathCommand,
                        jdk + " has no lib/ct.sym (give --jdk the home of a JDK)");
    loader = std::make_unique<ApiLoader>(ctsymPath, options.release);
  }

  ArchiveFactsCache cache(options.resources);
  ClassPath classPath(options, roots, nullptr);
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
      [&](Report& report) { classPath.Take(report); });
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

const Command kClasspathCommand = {
    "classpath", "check a class path: duplicates, bytecode versions, API of release N", kHelp,
    RunClasspath};

}  // namespace zobr::cli
