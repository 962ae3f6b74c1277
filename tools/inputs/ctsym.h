// SPDX-License-Identifier: Apache-2.0
// The API of every Java SE release a JDK's lib/ct.sym records, read
// natively: the file behind `javac --release N`.
//
// ct.sym is a zip. Each top-level directory is named by a set of releases,
// one base-36 digit each ('8', '9', 'A' = 10 ... 'P' = 25, in any order),
// and holds <module>/<package>/<Class>.sig files shared by those releases;
// a .sig is a class file that keeps only the public and protected API. A
// release uses every directory whose name holds its digit; a class occurs
// in one of them per release. A `<digit>/system-modules` file instead says
// that the release is the JDK's own, whose API is its runtime image.
//
// A class is read from its .sig when first asked for, or for a whole
// release at once by Load, and kept for the life of the CtSym: a .sig
// shared by several releases is read once for all of them. Everything here
// may be used from several threads at once.
//
// A release the file delegates to the JDK's own image is read, when asked
// for at Open, from the runtime image beside it (lib/modules): the classes
// of the modules its system-modules list names, parsed as the .sig files
// are, keeping their public and protected members.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive.h"
#include "jimage.h"
#include "name_table.h"

namespace zobr::cli {

// The highest release one base-36 digit names.
constexpr int kMaxCtSymRelease = 35;

struct ApiMember {
  uint64_t key = 0;  // MemberKey of the three below
  std::string_view name;
  std::string_view descriptor;
  uint16_t access_flags = 0;
  bool isField = false;
  bool forRemoval = false;  // @Deprecated(forRemoval=true) in this release
};

// What members are sorted and found by.
inline uint64_t MemberKey(bool field, std::string_view name, std::string_view descriptor) {
  return (HashName(name) * 0x9E3779B97F4A7C15ull + HashName(descriptor)) ^ (field ? 1 : 0);
}

// One class of one release (of every release that shares its .sig).
struct ApiClass {
  std::string_view name;       // java/lang/String, java/util/Map$Entry
  std::string_view superName;  // empty for java/lang/Object
  std::vector<std::string_view> interfaces;
  std::vector<ApiMember> members;  // sorted by key
  std::string_view module;         // the module directory it is filed under
  uint16_t access_flags = 0;
  bool forRemoval = false;
  bool membersForRemoval = false;  // some member is deprecated for removal
  // Marked as the JDK's internal API (javac's "proprietary API" warning),
  // such as sun/misc/Unsafe: ct.sym records such classes only from the
  // release their module appeared in, though the JDK had them before.
  bool proprietary = false;

  bool IsInterface() const { return (access_flags & 0x0200) != 0; }
  // The field or method of exactly that name and descriptor it declares,
  // or null; `key` is their MemberKey.
  const ApiMember* Find(bool field, std::string_view name, std::string_view descriptor) const {
    return Find(MemberKey(field, name, descriptor), field, name, descriptor);
  }
  const ApiMember* Find(uint64_t key, bool field, std::string_view name,
                        std::string_view descriptor) const;
  // How many methods of that name it declares, and one of them (null for
  // none).
  std::pair<size_t, const ApiMember*> Methods(std::string_view name) const;
  // Sorts `members` by key, as Find needs them.
  void SortMembers();

  std::unique_ptr<char[]> text;  // holds every string above
};

class CtSym;

// The API of one release: its classes, and the package-to-module map.
class ApiRelease {
 public:
  int Release() const { return _release; }
  // The class of that internal name in this release, read when first asked
  // for; null when the release has none (or its .sig is damaged, which
  // CtSym::Damaged then names).
  const ApiClass* FindClass(std::string_view name) const;
  // The module that holds a package (java/lang) in this release; empty
  // when the release has no such package. Before release 9 this is the
  // module of the release-9 layout the class is filed under.
  std::string_view ModuleOfPackage(std::string_view package) const;
  size_t ClassCount() const { return _classes.Size(); }
  // Visits every class name of the release, in no particular order.
  template <typename Visit>
  void ForEachName(Visit visit) const {
    _classes.ForEach([&](std::string_view name, uint32_t) { visit(name); });
  }

 private:
  friend class CtSym;
  ApiRelease(CtSym* sym, int release) : _sym(sym), _release(release) {}
  CtSym* _sym;
  int _release;
  NameTable<uint32_t> _classes;  // name -> .sig number
  NameTable<std::string_view> _packages;
};

class CtSym {
 public:
  // Opens a ct.sym and lists its .sig files (none is read yet); null with
  // the reason ("damaged archive (...)", the system's) otherwise. When
  // `imageRelease` is a release the file delegates to the JDK's runtime
  // image, that image (lib/modules beside the file) is opened too and
  // holds the release; one that cannot be read is a failure of the whole
  // (its reason prefixed by its path).
  static std::unique_ptr<CtSym> Open(const std::string& file, std::string* error,
                                     int imageRelease = 0);
  ~CtSym();
  CtSym(const CtSym&) = delete;
  CtSym& operator=(const CtSym&) = delete;

  const std::string& File() const { return _file; }
  // The releases it holds .sig files for, ascending.
  std::vector<int> Releases() const;
  // True when release N is the JDK's own, recorded as a system-modules
  // list: its API is the JDK's runtime image, not in ct.sym (held only
  // when Open was asked to read the image).
  bool DelegatesToImage(int release) const;
  bool Holds(int release) const {
    return release >= 0 && release <= kMaxCtSymRelease && ((_dataReleases >> release) & 1);
  }

  // The API of release N with every class read, on up to `jobs` threads;
  // null when the file holds no .sig files for N.
  const ApiRelease* Load(int release, unsigned jobs);
  // The API of release N, each class read when first asked for; null when
  // the file holds no .sig files for N.
  const ApiRelease* View(int release);
  // The releases (bit N for release N) that have a class of that name.
  uint64_t ReleasesOfClass(std::string_view name);
  // True when some release has a package of that name (java/lang).
  bool KnowsPackage(std::string_view package) const { return _packages.Find(package) != nullptr; }

  // The .sig files that could not be read so far: "path: reason", one each.
  std::vector<std::string> Damaged() const;

 private:
  friend class ApiRelease;
  CtSym() = default;
  struct Sig {
    std::string name;  // the class's internal name
    uint64_t releases = 0;
    uint32_t module = 0;                     // into _modules
    const ArchiveEntry* entry = nullptr;     // in the ct.sym
    const ImageEntry* imageEntry = nullptr;  // or in the runtime image
  };
  // A .sig read at most once: `done` says `parsed` is final (null for a
  // damaged one). Readers that find it done take no lock.
  struct Slot {
    std::atomic<bool> done{false};
    std::unique_ptr<ApiClass> parsed;
  };
  static constexpr size_t kSlotLocks = 64;
  const ApiClass* ClassAt(uint32_t sig);
  std::unique_ptr<ApiClass> Read(const Sig& sig);
  // Adds the classes of the runtime image beside the file for `release`.
  bool ReadImage(int release, std::string* error);
  uint32_t ModuleNumber(std::string_view module);

  std::string _file;
  std::unique_ptr<Archive> _archive;
  std::unique_ptr<Image> _image;
  std::vector<Sig> _sigs;
  std::unordered_map<std::string, uint32_t> _moduleNumbers;
  std::unique_ptr<Slot[]> _slots;
  std::mutex _slotLocks[kSlotLocks];  // slot n is read under lock n % kSlotLocks
  std::vector<std::string> _modules;
  uint64_t _dataReleases = 0;
  uint64_t _imageReleases = 0;

  NameTable<bool> _packages;  // of every release
  std::mutex _mutex;          // guards _views
  std::unique_ptr<ApiRelease> _views[kMaxCtSymRelease + 1];
  std::once_flag _classReleasesOnce;
  std::unordered_map<std::string_view, uint64_t> _classReleases;
  // What _views holds, for readers that take no lock.
  std::atomic<ApiRelease*> _published[kMaxCtSymRelease + 1] = {};
  mutable std::mutex _damagedMutex;
  std::vector<std::string> _damaged;
};

}  // namespace zobr::cli
