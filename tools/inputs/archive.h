// SPDX-License-Identifier: Apache-2.0
// Zip archives (jar, war, ear, zip, and the zip inside a jmod) read through
// libzip, from a file or from bytes in memory (an archive inside another).
// Nothing is ever written to disk. Every entry is checked before it is
// inflated: its name, its encryption, its claimed size and its compression
// ratio; a budget caps the bytes one outermost archive may inflate in all,
// and the archives that may be opened inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace zobr::cli {

// An entry claiming more than this is refused unread.
constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 31;  // 2 GiB
// An entry larger than kBombFloorBytes that claims to inflate more than
// kMaxRatio times its compressed size is taken for a zip bomb.
constexpr uint64_t kMaxRatio = 200;
constexpr uint64_t kBombFloorBytes = uint64_t{1} << 20;  // 1 MiB
// What all entries of one outermost archive, nested archives and their
// entries included, may inflate to together.
constexpr uint64_t kMaxInflatedPerArchive = uint64_t{4} << 30;  // 4 GiB
// How deep archives may nest inside one another (an archive named on the
// command line or found in a directory is depth 1).
constexpr int kMaxArchiveDepth = 16;
// How many archives may be opened inside one outermost archive, at every
// depth together. Real fat jars and ears hold a few thousand at most; a
// tree of archives that share their bytes could hold millions in a few
// kilobytes, each costing an open and a listing.
constexpr uint32_t kMaxNestedArchives = 50000;

// What one outermost archive may still inflate, and how many archives
// inside it may still be opened, shared by every reader of it and of the
// archives inside it.
struct InflateBudget {
  std::atomic<uint64_t> left{kMaxInflatedPerArchive};
  std::atomic<uint32_t> nestedLeft{kMaxNestedArchives};
  // Takes one nested archive from the budget; false with the reason when
  // none is left.
  bool TakeNested(std::string* error);
  // Takes `bytes` to inflate from the budget; false with the reason when
  // fewer are left.
  bool Take(uint64_t bytes, std::string* error);
};

struct ArchiveEntry;

// Whether an entry's claims pass the limits every reader holds it to before
// inflating it: its size, and its compression ratio; false with the reason.
bool WithinEntryLimits(const ArchiveEntry& entry, std::string* error);

// Whether two texts are equal but for ASCII case, as a manifest's attribute
// names are compared.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Whether a jar's manifest says Multi-Release: true in its main section (up
// to its first empty line), the attribute's name and value in any case, as
// the JVM reads it.
bool SaysMultiRelease(const std::vector<uint8_t>& manifest);

// The reason an archive's operation fails when its file was cut short
// while it was mapped: its bytes are gone, so the run cannot go on.
extern const char kCutShortReason[];

// Where an archive's bytes are: a file (from `offset` on: 4 for a jmod) or
// a block in memory that the source keeps alive.
struct ArchiveSource {
  std::string file;
  uint64_t offset = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::shared_ptr<InflateBudget> budget;
  int depth = 1;
};

// The first bytes of a jmod file; its zip follows them.
constexpr uint8_t kJmodMagic[4] = {'J', 'M', 1, 0};

struct ArchiveEntry {
  std::string name;  // as stored (raw bytes)
  uint64_t index = 0;
  uint64_t size = 0;  // inflated, as claimed
  uint64_t compressedSize = 0;
  uint32_t crc = 0;  // of the inflated bytes, as the central directory holds it
  uint16_t method = 0;
  uint16_t encryption = 0;
  bool isDirectory = false;
};

// One open archive, shared by every thread that reads its entries. Opening
// costs work in proportion to the entries (libzip reads the whole central
// directory, and converts each entry's DOS time under the C library's one
// time-zone lock), so an archive is opened once, however many threads read
// it: the handle is used under a lock only to copy an entry's stored bytes
// out, and inflating and checking them run outside it, on each reader's
// thread. A file is mapped into memory, so that this copy makes no system
// call; where it cannot be mapped it is read through the handle.
class Archive {
 public:
  // Opens the archive; null with a reason ("damaged archive (...)", the
  // system's reason for an unreadable file) otherwise.
  static std::unique_ptr<Archive> Open(const ArchiveSource& source, std::string* error);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Every entry, sorted by name; entries of one name in the order of the
  // central directory.
  const std::vector<ArchiveEntry>& Entries() const { return _entries; }
  // The entry of that exact name, or null. Of several entries of one name,
  // the last in the central directory: the one the JVM loads.
  const ArchiveEntry* Find(const std::string& name) const;
  // As Read below, taking the size from `budget` (none when null): an
  // archive read for several operands counts each one's reads against its
  // own.
  bool Read(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error,
            InflateBudget* budget);
  // True once the mapped file was found cut short (kCutShortReason).
  bool CutShort() const;
  // Inflates one entry whole into `out` after the checks above, taking
  // its size from the budget; false with the reason otherwise. Safe to call
  // from several threads at once.
  bool Read(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error) {
    return Read(entry, out, error, true);
  }
  // The same for an entry read before, whose size the budget counted then.
  bool ReadAgain(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error) {
    return Read(entry, out, error, false);
  }
  const ArchiveSource& Source() const { return _source; }

  // For writing an entry into another archive as it stands: its bytes as
  // stored, compressed as they are, exactly compressedSize of them and not
  // inflated (so neither checked against the CRC nor counted in the
  // budget); false with the reason otherwise. Safe from several threads.
  bool ReadRaw(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error);
  // What a writer needs beyond ArchiveEntry to write the entry again as it
  // stands: its time as libzip gives it, its external attributes and the
  // system that made them, its extra fields (local and central, less those
  // libzip reads itself: zip64 sizes, UTF-8 names) and its comment.
  struct Details {
    int64_t mtime = 0;
    uint8_t system = 0;
    uint32_t externalAttributes = 0;
    std::string localExtra;
    std::string centralExtra;
    std::string comment;
  };
  bool ReadDetails(const ArchiveEntry& entry, Details* details, std::string* error);
  // The archive's own comment (empty when it has none).
  std::string Comment();

 private:
  Archive() = default;
  bool Read(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error,
            bool fromBudget) {
    return Read(entry, out, error, fromBudget ? _source.budget.get() : nullptr);
  }
  void Map(const std::string& file, size_t size);
  // Copies the entry's bytes as stored into `stored`, under the lock.
  bool ReadStored(const ArchiveEntry& entry, std::vector<uint8_t>* stored, std::string* error);
  static bool InflateStored(const ArchiveEntry& entry, const std::vector<uint8_t>& stored,
                            std::vector<uint8_t>* out, std::string* error);
  // Reads an entry of another method than stored or deflated through
  // libzip's own decompression, under the lock.
  bool ReadThroughLibzip(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error);

  zip* OpenHandle(std::string* error) const;
  // Whether the zip's first bytes are a zip's (or follow a jmod's header).
  bool StartsLikeArchive() const;
  std::mutex _mutex;  // guards _zip: a libzip handle is not for two threads at once
  zip* _zip = nullptr;
  const uint8_t* _bytes = nullptr;  // the zip's bytes when in memory
  ArchiveSource _source;
  uint64_t _size = 0;    // the bytes of the zip
  void* _map = nullptr;  // the file's bytes when mapped
  size_t _mapSize = 0;
  int _mapSlot = -1;  // the mapping's slot in the guard (mapping_guard.h)
  std::vector<ArchiveEntry> _entries;
};

// Inflates the raw deflate stream of `storedSize` bytes at `stored`, of an
// entry that claims to inflate to `size`, into `out`: as far as the stream
// goes, and never more than one byte past the claim (so that a longer
// entry shows). False with the reason for a stream that zlib refuses; an
// output of another size than the claim is the caller's to judge. Safe
// from several threads at once.
bool InflateEntry(uint64_t size, const uint8_t* stored, size_t storedSize,
                  std::vector<uint8_t>* out, std::string* error);

// Why an entry's name cannot be taken as a path inside the archive (an
// absolute path or one with a drive letter, a `..` part, a backslash, or a
// `!/`, which the notation of paths into archives reads as the step into a
// nested archive), or null when it can.
const char* UnsafeEntryName(const std::string& name);

// True when `name` ends in .jar, .war, .ear, .zip or .jmod (any case).
bool IsArchiveName(std::string_view name);
// True when `name` ends in .class.
bool IsClassName(std::string_view name);

}  // namespace zobr::cli
