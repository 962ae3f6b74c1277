// SPDX-License-Identifier: Apache-2.0
#include "classpath_report.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "command.h"
#include "files.h"
#include "name_table.h"

namespace zobr::cli::classpath {

namespace {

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
  // A module of a runtime image: the JDK's own.
  bool image = false;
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

std::string EntryPath(const Root& root, uint32_t layer, std::string_view name) {
  if (root.prefix.empty()) return root.path;
  std::string path = root.prefix;
  if (layer) path += std::string(kVersionsDir) + std::to_string(layer) + "/";
  path += name;
  return path + ".class";
}

}  // namespace

class ClassPathReport::Impl {
 public:
  Impl(const RunOptions& options, const std::vector<std::string>& operands)
      : _options(options), _operands(operands) {}

  void Take(Report& report) {
    auto* f = static_cast<ClassFacts*>(report.pending.get());
    if (!f || f->nothing) return;
    if (!f->error.empty()) {
      Unreadable(f->path, f->error);
      return;
    }
    const uint32_t root = f->archive          ? ArchiveRoot(f->archive, f->subRoot)
                          : !f->image.empty() ? ImageRoot(*f)
                                              : FileRoot(f);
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
    std::string out;
    auto flush = [&out] {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    };
    auto stream = [&](const Finding& finding) {
      if (!finding.unlessDefined.empty() && _nameIndex.Find(finding.unlessDefined)) return;
      Emit(finding, &out);
      if (out.size() > (1u << 16)) flush();
    };
    for (const Finding& finding : _stream) {
      if (finding.deferred)
        for (const Finding& later : finding.deferred->findings) stream(later);
      else
        stream(finding);
    }
    for (const ClassName& name : _names) {
      if (name.count > 1) Emit(Duplicate(name), &out);
      if (out.size() > (1u << 16)) flush();
    }
    if (_options.resources) Resources(&out);
    Packages(&out);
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

  void Emit(const Finding& finding, std::string* out) {
    // What could not be read went to standard error as it came; JSON
    // has a record of it too.
    if (finding.kind == Kind::kUnreadable) {
      if (_options.json) PrintFinding(finding, _options, out);
      return;
    }
    ++_counts[static_cast<int>(finding.severity)];
    PrintFinding(finding, _options, out);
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

  // The root of an image's class: its module in that image.
  uint32_t ImageRoot(const ClassFacts& f) {
    auto key = std::make_pair(f.image, f.module);
    auto it = _imageRoots.find(key);
    if (it != _imageRoots.end()) return it->second;
    const std::string path = "jrt:/" + f.module;
    const uint32_t index = NewRoot(path, path + "/");
    _roots[index].module = true;
    _roots[index].image = true;
    _imageRoots.emplace(std::move(key), index);
    return index;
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
      layer->example = f.archive || !f.image.empty()
                           ? EntryPath(root, static_cast<uint32_t>(f.layer), f.name)
                           : f.path;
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

  void Resources(std::string* out) {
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
      Emit(finding, out);
    }
  }

  void Packages(std::string* out) {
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
        Emit(finding, out);
      }
      if (!_jdk || _options.release < 9) continue;
      const std::string_view module = _jdk->ModuleOfPackage(package.name);
      if (module.empty()) continue;
      for (const PackageShare& share : shares) {
        // A JDK's own module is where the package belongs.
        if (_roots[share.root].image) continue;
        Finding finding;
        finding.kind = Kind::kJdkPackage;
        finding.severity = Severity::kWarning;
        finding.subject = std::string(package.name);
        finding.root = _roots[share.root].path;
        finding.classes = share.classes;
        finding.text = std::string(module);
        Emit(finding, out);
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
  const ApiRelease* _jdk = nullptr;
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
  std::map<std::pair<std::string, std::string>, uint32_t> _imageRoots;  // image file, module
  const ArchiveFacts* _lastArchive = nullptr;
  SubRoot _lastSub = kArchiveTop;
  uint32_t _lastRoot = 0;

  TextArena _arena;
  NameTable<uint32_t> _nameIndex;
  std::vector<ClassName> _names;  // in the order first seen
  std::vector<Copy> _copies;
  NameTable<uint32_t> _packageIndex;
  std::vector<Package> _packages;

  std::unordered_map<std::string, std::vector<ResourceCopy>> _resources;
  std::vector<std::string> _resourceOrder;
};

ClassPathReport::ClassPathReport(const RunOptions& options,
                                 const std::vector<std::string>& operands)
    : _impl(std::make_unique<Impl>(options, operands)) {}

ClassPathReport::~ClassPathReport() = default;

void ClassPathReport::Take(Report& report) { _impl->Take(report); }

void ClassPathReport::SetJdk(const ApiRelease* jdk) { _impl->SetJdk(jdk); }

int ClassPathReport::Finish(const std::string& ctsym, bool damagedCtSym) {
  return _impl->Finish(ctsym, damagedCtSym);
}

}  // namespace zobr::cli::classpath
