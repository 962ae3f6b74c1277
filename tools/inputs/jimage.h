// SPDX-License-Identifier: Apache-2.0
// The JDK's runtime image, `lib/modules` (the "jimage" format of JDK 9 and
// later), read from a read-only mapping of the file, without a JVM: its
// header, the redirect and offsets tables, the location streams that name
// every entry, the string table and the resources, decompressed where
// jlink's "zip" or "compact-cp" (string sharing) plug-ins compressed them.
//
// Every table, offset, length and string is checked against the mapping
// before it is used. Damage that makes the whole image unreadable (a
// header that is not one, an index longer than the file) refuses the
// image; damage to single entries (a location that runs off its area, a
// name whose string has no end, stored bytes past the end of the file, a
// redirect entry outside its table) leaves those entries out and is
// reported once per cause by Problems(), the rest of the image still
// readable. A resource whose compressed bytes lie is found out when it is
// read, and only that read fails.
//
// Images of either byte order are read: the JDK writes its platform's, and
// `jlink --endian` the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zobr::cli {

class MappedFile;

// One resource of the image (directories are no entries).
struct ImageEntry {
  // The full name as the image stores it (modified UTF-8):
  // "/java.base/java/lang/String.class".
  std::string name;
  uint32_t moduleLength = 0;  // of the module's name inside `name`
  uint64_t offset = 0;        // of the stored bytes, from the start of the file
  uint64_t storedSize = 0;    // bytes stored in the file
  uint64_t size = 0;          // bytes once decompressed (storedSize when plain)
  bool compressed = false;
  uint32_t slot = 0;  // in the image's tables

  // "java.base"
  std::string_view Module() const { return std::string_view(name).substr(1, moduleLength); }
  // "java/lang/String.class", the path inside the module.
  std::string_view Path() const { return std::string_view(name).substr(moduleLength + 2); }
  bool IsClass() const;
};

// The path every message and listing shows for an entry:
// "jrt:/java.base/java/lang/String.class".
std::string ImageDisplayPath(const ImageEntry& entry);

// True when the first bytes are an image's magic, in either byte order.
bool HasImageMagic(const uint8_t* bytes, size_t size);

// One open image, shared by every thread that reads its entries: nothing
// of it changes after Open but the budget, which is atomic, the listing,
// made once, and the entries looked up before it, kept under a lock; so
// every member may be called from several threads at once.
//
// The entries are listed when first asked for (Modules, Entries,
// ModuleRange, Problems), by whichever thread asks first: a command that
// looks up one class needs no listing of some 30,000 entries. A look-up
// by name before then decodes the one slot the hash tables give it, under
// the same checks as the listing.
class Image {
 public:
  // Maps the image and checks its header and where its index lies; null
  // with one line of reason otherwise (the system's reason for an
  // unreadable file, "empty file", "not an image file", "damaged image
  // (...)", "unsupported image version ...").
  static std::unique_ptr<Image> Open(const std::string& file, std::string* error);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const std::string& File() const { return _file; }
  // The image's byte order (the JDK's own platform's, unless jlink was told
  // otherwise).
  bool BigEndian() const { return _big; }

  // Every module that holds a resource, sorted by name.
  const std::vector<std::string>& Modules() const {
    List();
    return _modules;
  }
  // Every resource, sorted by module, then by path inside it (bytes
  // compared).
  const std::vector<ImageEntry>& Entries() const {
    List();
    return _entries;
  }
  // The range [first, last) of Entries() that belongs to `module` (empty
  // when no entry does).
  std::pair<size_t, size_t> ModuleRange(std::string_view module) const;
  // What the listing found damaged, one line per cause: entries left out,
  // or entries listed that no look-up by name finds (a damaged redirect
  // table): "damaged image (CAUSE: FIRST INSTANCE[, and N more])". Empty
  // for a sound image.
  const std::vector<std::string>& Problems() const {
    List();
    return _problems;
  }
  // True once the file was found cut short under the mapping: what was
  // listed or read since may be zeros (kCutShortReason).
  bool CutShort() const;

  // The resource of that module and path ("java.base",
  // "java/lang/String.class") or of that full name
  // ("/java.base/java/lang/String.class"), found through the image's hash
  // tables as the JDK finds it; null when there is none (or it was left
  // out as damaged). Before the listing, an entry of its own, which stays
  // as long as the image.
  const ImageEntry* Find(std::string_view module, std::string_view path) const;
  const ImageEntry* FindName(std::string_view name) const;
  // The class of binary name `binaryName` (java.lang.String or
  // java/lang/String; a nested class also as java.util.Map.Entry, as javap
  // takes it) in `module`, or, when `module` is empty, in the module that
  // the image's package index gives its package, as the boot layer's class
  // loader finds it (every module in turn where the index has no such
  // package); null when there is none.
  const ImageEntry* FindClass(std::string_view binaryName, std::string_view module = {}) const;

  // The entry's bytes, decompressed and checked, into `out`; false with
  // the reason otherwise ("entry too large (claims N bytes)", "damaged
  // entry (...)", "refused: ..."). A compressed entry's size is taken from
  // the budget of what the image may decompress in all.
  bool Read(const ImageEntry& entry, std::vector<uint8_t>* out, std::string* error) const {
    return Read(entry, out, error, true);
  }
  // The same for an entry read before, whose size the budget counted then.
  bool ReadAgain(const ImageEntry& entry, std::vector<uint8_t>* out, std::string* error) const {
    return Read(entry, out, error, false);
  }

 private:
  struct Location;
  class ProblemLog;
  class StringEnds;
  Image() = default;
  // True, with kCutShortReason, once the file was found cut short under
  // the mapping.
  bool CutShort(std::string* error) const;
  bool ReadIndex(std::string* error);
  // Lists the entries once, on the first call from any thread.
  void List() const;
  void ListEntries(ProblemLog* problems);
  void CheckRedirects(ProblemLog* problems);
  // The entry of a slot whose location decoded: false (with no problem)
  // for one that is no resource (a root or directory), false with the
  // problem for one whose bytes lie outside the file.
  bool MakeEntry(const Location& location, uint32_t slot, ImageEntry* entry,
                 const char** problem) const;
  // The entry at `slot` if it is the resource of stored name `name`,
  // decoded alone for a look-up before the listing.
  const ImageEntry* LookUp(uint32_t slot, const std::string& name) const;
  bool Read(const ImageEntry& entry, std::vector<uint8_t>* out, std::string* error,
            bool fromBudget) const;
  // The bytes [at, at + n) of the index or of the whole file; null when
  // they do not all lie inside it.
  const uint8_t* IndexBytes(uint64_t at, uint64_t n) const;
  const uint8_t* FileBytes(uint64_t at, uint64_t n) const;
  // The table word at `at` of the index (0 outside it), in the image's
  // byte order.
  uint32_t IndexU4(uint64_t at) const;
  // A number of `n` bytes in the image's byte order.
  uint64_t Number(const uint8_t* bytes, int n) const;
  // The slot the hash tables give a name (stored form), or false.
  bool SlotOf(std::string_view name, uint32_t* slot) const;
  bool DecodeLocation(uint32_t slot, Location* location, const char** problem) const;
  // A string of the table; `ends`, when given, finds its end from what
  // was scanned before.
  bool StringAt(uint64_t offset, std::string_view* text, const char** problem,
                StringEnds* ends = nullptr) const;
  // `*room`, when given, is what the names and records may still take: the
  // name and an entry's record are charged to it, and refused past it.
  bool NameOf(const Location& location, std::string* name, uint32_t* moduleLength,
              const char** problem, StringEnds* ends = nullptr, uint64_t* room = nullptr) const;
  // Where a location's stored bytes lie in the file; false when they do
  // not lie inside it.
  bool Content(const Location& location, uint64_t* offset, uint64_t* size) const;
  std::string PackageModule(std::string_view dottedPackage) const;
  const ImageEntry* FindInternal(std::string_view internalName, std::string_view module) const;
  bool Decompress(const uint8_t* stored, uint64_t storedSize, uint64_t size,
                  std::vector<uint8_t>* out, std::string* error) const;
  bool ExpandSharedStrings(const uint8_t* body, uint64_t bodySize, uint64_t size,
                           std::vector<uint8_t>* out, std::string* error) const;

  std::string _file;
  std::unique_ptr<MappedFile> _map;
  bool _big = false;
  uint32_t _tableLength = 0;
  uint32_t _locationsSize = 0;
  uint32_t _stringsSize = 0;
  // Where each part of the index starts, from the start of the file.
  uint64_t _redirectAt = 0, _offsetsAt = 0, _locationsAt = 0, _stringsAt = 0;
  uint64_t _indexSize = 0;
  std::vector<std::string> _modules;
  std::vector<ImageEntry> _entries;
  // For every slot of the tables, its entry's index in _entries, or
  // kNoEntry (a directory, or left out).
  std::vector<uint32_t> _entryOfSlot;
  std::vector<std::string> _problems;
  mutable std::once_flag _listOnce;
  std::atomic<bool> _listed{false};
  mutable std::mutex _lookedUpMutex;
  mutable std::deque<ImageEntry> _lookedUp;  // before the listing
  mutable std::atomic<uint64_t> _inflateLeft{0};
};

}  // namespace zobr::cli
