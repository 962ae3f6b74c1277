// SPDX-License-Identifier: Apache-2.0
#include "jimage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "archive.h"
#include "cursor.h"
#include "format.h"
#include "mapped_file.h"

namespace zobr::cli {

namespace {

constexpr uint32_t kImageMagic = 0xCAFEDADA;
constexpr uint32_t kVersion = 0x00010000;  // 1.0, the only one
constexpr uint32_t kHeaderSize = 28;
// A compressed resource's bytes, and every layer of them, start with a
// header of this magic, in the image's byte order.
constexpr uint32_t kCompressedMagic = 0xCAFEFAFA;
constexpr uint32_t kCompressedHeaderSize = 29;
// Compressors stack, each layer wrapping the one before; no JDK stacks
// more than two.
constexpr int kMaxLayers = 8;
// The names' hash: 32-bit FNV-1, multiply then XOR, seeded.
constexpr uint32_t kHashPrime = 0x01000193;
constexpr uint32_t kNoEntry = UINT32_MAX;

// The attributes of a location stream: a header byte (kind in the top five
// bits, value width - 1 in the low three) and 1 to 8 value bytes, most
// significant first; kind 0 ends the stream.
enum LocationKind {
  kEnd,
  kModule,        // string: the module's name
  kParent,        // string: the directories inside the module, no leading or trailing '/'
  kBase,          // string: the last segment, without its extension
  kExtension,     // string: the extension, without its dot
  kOffset,        // the stored bytes' start, counted from the end of the index
  kCompressed,    // bytes stored when compressed; 0 when stored plain
  kUncompressed,  // bytes once decompressed
  kKinds
};

uint32_t Hash(std::string_view bytes, uint32_t seed) {
  uint32_t h = seed;
  for (char c : bytes) h = (h * kHashPrime) ^ static_cast<uint8_t>(c);
  return h & 0x7FFFFFFF;
}

// Strict modified UTF-8, as class files hold it: no zero byte, no four-byte
// form, no overlong form but the two-byte zero.
bool IsModifiedUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = p[i];
    if (b >= 0x01 && b < 0x80) {
      ++i;
    } else if ((b & 0xE0) == 0xC0) {
      if (n - i < 2 || (p[i + 1] & 0xC0) != 0x80) return false;
      if (b < 0xC2 && !(b == 0xC0 && p[i + 1] == 0x80)) return false;
      i += 2;
    } else if ((b & 0xF0) == 0xE0) {
      if (n - i < 3 || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      if (b == 0xE0 && p[i + 1] < 0xA0) return false;
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// A name given in standard UTF-8 (a command line's) in the stored form:
// U+0000 as C0 80, a character beyond U+FFFF as two three-byte surrogates.
// Bytes already in the stored form stay as they are.
std::string StoredForm(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* p = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t i = 0; i < name.size(); ++i) {
    if (p[i] == 0) {
      out += "\xC0\x80";
    } else if ((p[i] & 0xF8) == 0xF0 && name.size() - i >= 4) {
      const uint32_t c = (uint32_t{p[i] & 0x07u} << 18) | (uint32_t{p[i + 1] & 0x3Fu} << 12) |
                         (uint32_t{p[i + 2] & 0x3Fu} << 6) | (p[i + 3] & 0x3Fu);
      for (const uint32_t unit : {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + (c & 0x3FF)}) {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
      }
      i += 3;
    } else {
      out += static_cast<char>(p[i]);
    }
  }
  return out;
}

bool IsDirectoryModule(std::string_view module) {
  return module.empty() || module == "modules" || module == "packages";
}

// The bytes a decompression writes, never more than its limit, grown with
// what is written rather than with what the header claims.
class Output {
 public:
  Output(std::vector<uint8_t>* out, uint64_t limit) : _out(out), _limit(limit) { _out->clear(); }
  bool Put(const void* bytes, size_t n) {
    if (n > _limit - _out->size()) return false;
    const auto* b = static_cast<const uint8_t*>(bytes);
    _out->insert(_out->end(), b, b + n);
    return true;
  }
  bool PutU1(uint8_t b) { return Put(&b, 1); }
  bool PutU2(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return Put(b, 2);
  }

 private:
  std::vector<uint8_t>* _out;
  uint64_t _limit;
};

// zlib's counts are 32-bit: hand it at most 1 GiB at a time.
constexpr size_t kZlibStep = size_t{1} << 30;

// The "zip" plug-in's body: a zlib stream (with its header and Adler-32)
// that must inflate to exactly `size` bytes.
bool Inflate(const uint8_t* body, uint64_t bodySize, uint64_t size, std::vector<uint8_t>* out,
             std::string* error) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    *error = "damaged entry (out of memory)";
    return false;
  }
  const uint64_t limit = size + 1;
  out->clear();
  uint64_t consumed = 0;
  int status = Z_OK;
  while (status == Z_OK && out->size() < limit) {
    const size_t got = out->size();
    out->resize(
        static_cast<size_t>(std::min<uint64_t>(limit, std::max<uint64_t>(got * 2, 1 << 16))));
    const size_t in = static_cast<size_t>(std::min<uint64_t>(bodySize - consumed, kZlibStep));
    stream.next_in = const_cast<Bytef*>(body + consumed);
    stream.avail_in = static_cast<uInt>(in);
    stream.next_out = out->data() + got;
    stream.avail_out = static_cast<uInt>(std::min(out->size() - got, kZlibStep));
    status = inflate(&stream, Z_NO_FLUSH);
    consumed += in - stream.avail_in;
    out->resize(static_cast<size_t>(stream.next_out - out->data()));
    if (status == Z_BUF_ERROR && consumed < bodySize) status = Z_OK;
  }
  inflateEnd(&stream);
  if (status == Z_STREAM_END || (status == Z_OK && out->size() >= limit) || status == Z_BUF_ERROR) {
    if (out->size() == size) {
      if (status == Z_STREAM_END) return true;
      *error = "damaged entry (its zlib stream is cut short)";
    } else {
      *error = out->size() > size ? "damaged entry (inflates to more than the " +
                                        std::to_string(size) + " bytes it claims)"
                                  : "damaged entry (inflates to " + std::to_string(out->size()) +
                                        " bytes, claims " + std::to_string(size) + ")";
    }
    return false;
  }
  *error = status == Z_MEM_ERROR ? "damaged entry (out of memory)"
                                 : "damaged entry (bad compressed data)";
  return false;
}

// An index of the "compact-cp" plug-in: a first byte with its top bit set
// holds the value's top five bits and, in bits 5 and 6, how many bytes the
// value takes in all (1 to 3); with the top bit clear the value is four
// bytes, most significant first.
uint32_t ReadCompressedInt(detail::ByteCursor* cursor) {
  const uint8_t first = cursor->ReadU1();
  int length = 4;
  uint32_t value = first;
  if (first & 0x80) {
    length = (first >> 5) & 3;
    value = first & 0x1F;
  }
  for (int i = 1; i < length; ++i) value = (value << 8) | cursor->ReadU1();
  return value;
}

// The payload after the tag of a constant-pool entry the "compact-cp"
// plug-in copies as it is, from the pool's own layouts; 0 for a tag that
// has none.
uint32_t FixedPayload(uint8_t tag) {
  const uint32_t stored = LayoutOfTag(tag).stored;
  return tag == kConstantUtf8 || stored == 0 ? 0 : stored - 1;
}

constexpr uint8_t kSharedStringTag = 23;
constexpr uint8_t kSharedDescriptorTag = 25;

// What the entries listed may take in all: their records and their names,
// which the image builds from strings it may share among any number of
// slots. A real image's take about three times its index; the bound keeps
// what an image can make the reader hold in proportion to its index, and
// below a ceiling whatever the index.
constexpr uint64_t kEntryBytesPerIndexByte = 32;
constexpr uint64_t kEntryBytesFloor = uint64_t{1} << 20;
constexpr uint64_t kEntryBytesCeiling = uint64_t{256} << 20;

// The largest entry this build reads, at any stage of its decompression:
// what the format allows, but a sixteenth of the address space at most, so
// that a 32-bit build, whose vectors cannot grow to 2 GiB, refuses an entry
// it could not hold instead of failing to allocate it.
constexpr uint64_t kMaxEntryBytesHeld = std::min<uint64_t>(kMaxEntryBytes, SIZE_MAX / 16);

}  // namespace

// The ends of the strings found so far, for a pass that looks up a string
// for every slot: each byte of the table is scanned once, however many
// names start inside one long string (and a short look more).
class Image::StringEnds {
 public:
  StringEnds(const uint8_t* table, uint64_t size) : _table(table), _size(size) {}
  // The offset of the zero that ends the string at `offset` (< the table's
  // size); false when the table ends first.
  bool End(uint64_t offset, uint64_t* end) {
    // The strings of a real image are short: one found within a short look
    // needs no record.
    const uint64_t near = std::min<uint64_t>(_size - offset, kShortLook);
    if (const void* zero = std::memchr(_table + offset, 0, static_cast<size_t>(near))) {
      *end = static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - _table);
      return true;
    }
    // Each run [first scanned, end] holds offsets whose string ends at
    // `end` (or, when `end` is the table's size, does not end).
    auto next = _runs.lower_bound(offset);
    if (next == _runs.end() || next->second > offset) {
      const uint64_t limit = next == _runs.end() ? _size : next->second;
      const void* zero = std::memchr(_table + offset, 0, static_cast<size_t>(limit - offset));
      if (zero) {
        next = _runs.emplace_hint(next, static_cast<const uint8_t*>(zero) - _table, offset);
      } else if (next == _runs.end()) {
        next = _runs.emplace_hint(next, _size, offset);
      } else {
        next->second = offset;
      }
    }
    *end = next->first;
    return next->first < _size;
  }

 private:
  static constexpr uint64_t kShortLook = 256;
  const uint8_t* _table;
  uint64_t _size;
  std::map<uint64_t, uint64_t> _runs;  // end -> first offset scanned
};

// The attributes of one location, 0 where absent.
struct Image::Location {
  uint64_t value[kKinds] = {};
};

// Damage found while opening, gathered by cause.
class Image::ProblemLog {
 public:
  void Add(const char* cause, std::string instance) {
    for (Cause& c : _causes) {
      if (std::strcmp(c.cause, cause) == 0) {
        ++c.count;
        return;
      }
    }
    _causes.push_back({cause, std::move(instance), 1});
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Cause& c : _causes) {
      std::string line = "damaged image (" + std::string(c.cause) + ": " + c.first;
      if (c.count > 1) line += ", and " + std::to_string(c.count - 1) + " more";
      lines.push_back(line + ")");
    }
    return lines;
  }

 private:
  struct Cause {
    const char* cause;
    std::string first;
    size_t count;
  };
  std::vector<Cause> _causes;
};

bool ImageEntry::IsClass() const { return IsClassName(Path()); }

std::string ImageDisplayPath(const ImageEntry& entry) { return "jrt:" + entry.name; }

bool HasImageMagic(const uint8_t* bytes, size_t size) {
  if (size < 4) return false;
  const uint32_t big = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                       (uint32_t{bytes[2]} << 8) | bytes[3];
  const uint32_t little = (uint32_t{bytes[3]} << 24) | (uint32_t{bytes[2]} << 16) |
                          (uint32_t{bytes[1]} << 8) | bytes[0];
  return big == kImageMagic || little == kImageMagic;
}

std::unique_ptr<Image> Image::Open(const std::string& file, std::string* error) {
  std::unique_ptr<Image> image(new Image);
  image->_file = file;
  image->_map = MappedFile::Open(file, error);
  if (!image->_map || !image->ReadIndex(error)) return nullptr;
  if (image->CutShort(error)) return nullptr;
  image->_inflateLeft = kMaxInflatedPerArchive;
  return image;
}

void Image::List() const {
  std::call_once(_listOnce, [this] {
    // The listing is the one change to an open image: made once, before
    // any caller sees it.
    auto* self = const_cast<Image*>(this);
    ProblemLog problems;
    self->ListEntries(&problems);
    self->CheckRedirects(&problems);
    self->_problems = problems.Lines();
    self->_listed.store(true, std::memory_order_release);
  });
}

bool Image::CutShort() const { return _map->CutShort(); }

Image::~Image() = default;

const uint8_t* Image::FileBytes(uint64_t at, uint64_t n) const {
  const uint64_t size = _map->Size();
  if (n > size || at > size - n) return nullptr;
  return _map->Data() + at;
}

const uint8_t* Image::IndexBytes(uint64_t at, uint64_t n) const {
  if (n > _indexSize || at > _indexSize - n) return nullptr;
  return _map->Data() + at;
}

uint32_t Image::IndexU4(uint64_t at) const {
  const uint8_t* bytes = IndexBytes(at, 4);
  return bytes ? static_cast<uint32_t>(Number(bytes, 4)) : 0;
}

uint64_t Image::Number(const uint8_t* bytes, int n) const {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | bytes[_big ? i : n - 1 - i];
  return value;
}

bool Image::ReadIndex(std::string* error) {
  const uint64_t size = _map->Size();
  const uint8_t* header = FileBytes(0, std::min<uint64_t>(size, kHeaderSize));
  if (!HasImageMagic(header, static_cast<size_t>(std::min<uint64_t>(size, 4)))) {
    *error = "not an image file (no jimage magic)";
    return false;
  }
  if (size < kHeaderSize) {
    *error = "damaged image (truncated: " + std::to_string(size) + " bytes, its header takes " +
             std::to_string(kHeaderSize) + ")";
    return false;
  }
  _big = header[0] == (kImageMagic >> 24);
  const uint32_t version = static_cast<uint32_t>(Number(header + 4, 4));
  if (version != kVersion) {
    *error = "unsupported image version " + std::to_string(version >> 16) + "." +
             std::to_string(version & 0xFFFF) + " (only 1.0 exists)";
    return false;
  }
  _tableLength = static_cast<uint32_t>(Number(header + 16, 4));
  _locationsSize = static_cast<uint32_t>(Number(header + 20, 4));
  _stringsSize = static_cast<uint32_t>(Number(header + 24, 4));
  // At most 28 + 8 * (2^32 - 1) + 2 * (2^32 - 1): no wrap in 64 bits.
  const uint64_t index =
      uint64_t{kHeaderSize} + 8 * uint64_t{_tableLength} + _locationsSize + _stringsSize;
  if (index > size) {
    *error = "damaged image (its header claims an index of " + std::to_string(index) +
             " bytes; the file has " + std::to_string(size) + ")";
    return false;
  }
  _indexSize = index;
  _redirectAt = kHeaderSize;
  _offsetsAt = _redirectAt + 4 * uint64_t{_tableLength};
  _locationsAt = _offsetsAt + 4 * uint64_t{_tableLength};
  _stringsAt = _locationsAt + _locationsSize;
  return true;
}

bool Image::DecodeLocation(uint32_t slot, Location* location, const char** problem) const {
  const uint64_t at = IndexU4(_offsetsAt + 4 * uint64_t{slot});
  if (at >= _locationsSize) {
    *problem = "a slot's location lies outside the attribute area";
    return false;
  }
  int status = kParseOk;
  detail::ByteCursor cursor(IndexBytes(_locationsAt, _locationsSize), _locationsSize, &status);
  cursor.Skip(static_cast<uint32_t>(at));
  unsigned seen = 0;
  for (;;) {
    const uint8_t header = cursor.ReadU1();
    const unsigned kind = header >> 3;
    const uint32_t width = (header & 7u) + 1;
    const uint8_t* value = kind == kEnd ? nullptr : cursor.ReadBytes(width);
    if (!cursor.Ok()) {
      *problem = "a location runs past the attribute area";
      return false;
    }
    if (kind == kEnd) return true;
    if (kind >= kKinds) {
      *problem = "a location holds an attribute of unknown kind";
      return false;
    }
    if (seen & (1u << kind)) {
      *problem = "a location holds an attribute twice";
      return false;
    }
    seen |= 1u << kind;
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v = (v << 8) | value[i];
    location->value[kind] = v;
  }
}

bool Image::StringAt(uint64_t offset, std::string_view* text, const char** problem,
                     StringEnds* ends) const {
  if (offset >= _stringsSize) {
    *problem = "a string offset lies past the string table";
    return false;
  }
  int status = kParseOk;
  detail::ByteCursor cursor(IndexBytes(_stringsAt, _stringsSize), _stringsSize, &status);
  cursor.Skip(static_cast<uint32_t>(offset));
  const auto* start = reinterpret_cast<const char*>(cursor.Position());
  uint64_t zero;
  const void* end = ends ? (ends->End(offset, &zero) ? start + (zero - offset) : nullptr)
                         : std::memchr(start, 0, cursor.Remaining());
  if (!end) {
    *problem = "a string runs past the string table without its terminating zero";
    return false;
  }
  *text = std::string_view(start, static_cast<size_t>(static_cast<const char*>(end) - start));
  return true;
}

bool Image::NameOf(const Location& location, std::string* name, uint32_t* moduleLength,
                   const char** problem, StringEnds* ends, uint64_t* room) const {
  std::string_view module, parent, base, extension;
  if (!StringAt(location.value[kModule], &module, problem, ends) ||
      !StringAt(location.value[kParent], &parent, problem, ends) ||
      !StringAt(location.value[kBase], &base, problem, ends) ||
      !StringAt(location.value[kExtension], &extension, problem, ends))
    return false;
  const uint64_t length = module.size() + parent.size() + base.size() + extension.size() + 4;
  if (room) {
    // Charged before the parts are checked or copied, which takes time in
    // proportion to them.
    if (length + sizeof(ImageEntry) > *room) {
      *problem = "more names, or longer, than the size of its index allows";
      return false;
    }
    *room -= length + sizeof(ImageEntry);
  }
  for (std::string_view part : {module, parent, base, extension}) {
    if (!IsModifiedUtf8(part)) {
      *problem = "a name is not in modified UTF-8";
      return false;
    }
  }
  name->clear();
  name->reserve(static_cast<size_t>(length));
  if (!module.empty()) ((*name += '/') += module) += '/';
  if (!parent.empty()) (*name += parent) += '/';
  *name += base;
  if (!extension.empty()) (*name += '.') += extension;
  *moduleLength = static_cast<uint32_t>(module.size());
  return true;
}

bool Image::Content(const Location& location, uint64_t* offset, uint64_t* size) const {
  const uint64_t stored = location.value[kCompressed] != 0 ? location.value[kCompressed]
                                                           : location.value[kUncompressed];
  const uint64_t room = _map->Size() - _indexSize;
  if (location.value[kOffset] > room || stored > room - location.value[kOffset]) return false;
  *offset = _indexSize + location.value[kOffset];
  *size = stored;
  return true;
}

// Every slot is decoded; resources with their names and their bytes inside
// the file become entries, the rest of the damage is reported by cause.
void Image::ListEntries(ProblemLog* problems) {
  _entryOfSlot.assign(_tableLength, kNoEntry);
  uint64_t room =
      std::min(kEntryBytesPerIndexByte * _indexSize + kEntryBytesFloor, kEntryBytesCeiling);
  // Room for an entry in every slot, but no more than the budget lets the
  // entries take.
  std::vector<ImageEntry> found;
  found.reserve(static_cast<size_t>(std::min<uint64_t>(_tableLength, room / sizeof(ImageEntry))));
  // Modules by the string offset of their name: one string per module in
  // every image, but any number is handled.
  std::unordered_map<uint64_t, uint32_t> moduleOfString;
  std::vector<std::string_view> moduleNames;
  std::vector<uint32_t> moduleOf;  // of each entry found
  moduleOf.reserve(found.capacity());
  StringEnds ends(IndexBytes(_stringsAt, _stringsSize), _stringsSize);
  for (uint32_t slot = 0; slot < _tableLength; ++slot) {
    Location location;
    const char* problem = nullptr;
    ImageEntry entry;
    if (!DecodeLocation(slot, &location, &problem) ||
        !NameOf(location, &entry.name, &entry.moduleLength, &problem, &ends, &room)) {
      problems->Add(problem, "slot " + std::to_string(slot));
      continue;
    }
    // The roots have no module; the directories are in two of their own.
    if (entry.moduleLength == 0 || IsDirectoryModule(entry.Module())) continue;
    // The module's name as the string table holds it: a view that stays
    // where it is while the entries move.
    std::string_view module;
    StringAt(location.value[kModule], &module, &problem, &ends);
    if (!MakeEntry(location, slot, &entry, &problem)) {
      problems->Add(problem, entry.name);
      continue;
    }
    auto known = moduleOfString.emplace(location.value[kModule], moduleNames.size());
    if (known.second) moduleNames.push_back(module);
    moduleOf.push_back(known.first->second);
    found.push_back(std::move(entry));
  }

  // Modules by name, then the entries by module and path.
  std::vector<uint32_t> byName(moduleNames.size());
  for (uint32_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::sort(byName.begin(), byName.end(),
            [&](uint32_t a, uint32_t b) { return moduleNames[a] < moduleNames[b]; });
  std::vector<uint32_t> rank(moduleNames.size());
  for (uint32_t i = 0; i < byName.size(); ++i) {
    const std::string_view name = moduleNames[byName[i]];
    // Two strings of one text are one module.
    if (_modules.empty() || _modules.back() != name) _modules.emplace_back(name);
    rank[byName[i]] = static_cast<uint32_t>(_modules.size() - 1);
  }
  // Sorted as keys side by side, not through the entries, which lie apart.
  struct Key {
    uint32_t rank;
    uint32_t index;
    std::string_view path;
  };
  std::vector<Key> keys(found.size());
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = {rank[moduleOf[i]], i, found[i].Path()};
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.path < b.path;
  });
  _entries.reserve(found.size());
  for (const Key& key : keys) {
    _entryOfSlot[found[key.index].slot] = static_cast<uint32_t>(_entries.size());
    _entries.push_back(std::move(found[key.index]));
  }
}

bool Image::MakeEntry(const Location& location, uint32_t slot, ImageEntry* entry,
                      const char** problem) const {
  if (!Content(location, &entry->offset, &entry->storedSize)) {
    *problem = "stored bytes lie past the end of the file";
    return false;
  }
  entry->size = location.value[kUncompressed];
  entry->compressed = location.value[kCompressed] != 0;
  entry->slot = slot;
  return true;
}

const ImageEntry* Image::LookUp(uint32_t slot, const std::string& name) const {
  Location location;
  const char* problem = nullptr;
  ImageEntry entry;
  if (!DecodeLocation(slot, &location, &problem) ||
      !NameOf(location, &entry.name, &entry.moduleLength, &problem) || entry.name != name ||
      entry.moduleLength == 0 || IsDirectoryModule(entry.Module()) ||
      !MakeEntry(location, slot, &entry, &problem))
    return nullptr;
  std::lock_guard<std::mutex> lock(_lookedUpMutex);
  for (const ImageEntry& known : _lookedUp)
    if (known.slot == slot) return &known;
  _lookedUp.push_back(std::move(entry));
  return &_lookedUp.back();
}

bool Image::SlotOf(std::string_view name, uint32_t* slot) const {
  if (_tableLength == 0) return false;
  const uint32_t bucket = Hash(name, kHashPrime) % _tableLength;
  const auto redirect = static_cast<int32_t>(IndexU4(_redirectAt + 4 * uint64_t{bucket}));
  if (redirect == 0) return false;
  // A negative entry names the slot (as -1 - slot); a positive one is the
  // seed that spreads this bucket's names over their slots.
  const uint64_t at = redirect < 0 ? static_cast<uint64_t>(-1 - int64_t{redirect})
                                   : Hash(name, static_cast<uint32_t>(redirect)) % _tableLength;
  if (at >= _tableLength) return false;
  *slot = static_cast<uint32_t>(at);
  return true;
}

// The redirect table must lead to every entry listed; where it does not,
// the entry stays listed and readable, but no look-up by name finds it.
void Image::CheckRedirects(ProblemLog* problems) {
  for (uint32_t i = 0; i < _tableLength; ++i) {
    const auto redirect = static_cast<int32_t>(IndexU4(_redirectAt + 4 * uint64_t{i}));
    if (redirect < 0 && static_cast<uint64_t>(-1 - int64_t{redirect}) >= _tableLength)
      problems->Add(
          "a redirect entry points outside the table",
          "entry " + std::to_string(i) + " to slot " + std::to_string(-1 - int64_t{redirect}));
  }
  for (const ImageEntry& entry : _entries) {
    uint32_t slot;
    if (!SlotOf(entry.name, &slot) || slot != entry.slot)
      problems->Add("the redirect table does not lead to an entry", entry.name);
  }
}

std::pair<size_t, size_t> Image::ModuleRange(std::string_view module) const {
  List();
  const auto first = std::lower_bound(
      _entries.begin(), _entries.end(), module,
      [](const ImageEntry& entry, std::string_view m) { return entry.Module() < m; });
  auto last = first;
  while (last != _entries.end() && last->Module() == module) ++last;
  return {static_cast<size_t>(first - _entries.begin()),
          static_cast<size_t>(last - _entries.begin())};
}

const ImageEntry* Image::FindName(std::string_view name) const {
  const std::string stored = StoredForm(name);
  uint32_t slot;
  if (!SlotOf(stored, &slot)) return nullptr;
  if (!_listed.load(std::memory_order_acquire)) return LookUp(slot, stored);
  const uint32_t index = _entryOfSlot[slot];
  if (index == kNoEntry || _entries[index].name != stored) return nullptr;
  return &_entries[index];
}

const ImageEntry* Image::Find(std::string_view module, std::string_view path) const {
  if (IsDirectoryModule(module)) return nullptr;
  std::string name;
  name.reserve(module.size() + path.size() + 2);
  ((name += '/') += module) += '/';
  name += path;
  return FindName(name);
}

// The module whose resources are in the package, from the image's package
// index: /packages/<dotted.package> holds, for every module with that
// package or one below it, a flag (0: resources in this very package) and
// the module's name.
std::string Image::PackageModule(std::string_view dottedPackage) const {
  const std::string name = StoredForm("/packages/" + std::string(dottedPackage));
  uint32_t slot;
  Location location;
  const char* problem;
  std::string found;
  uint32_t moduleLength;
  uint64_t offset, size;
  if (!SlotOf(name, &slot) || !DecodeLocation(slot, &location, &problem) ||
      !NameOf(location, &found, &moduleLength, &problem) || found != name ||
      location.value[kCompressed] != 0 || !Content(location, &offset, &size))
    return "";
  // Records may name strings that run to the table's end: each is scanned
  // once.
  StringEnds ends(IndexBytes(_stringsAt, _stringsSize), _stringsSize);
  for (uint64_t at = 0; size - at >= 8; at += 8) {
    const uint8_t* record = FileBytes(offset + at, 8);
    std::string_view module;
    if (Number(record, 4) == 0 && StringAt(Number(record + 4, 4), &module, &problem, &ends))
      return std::string(module);
  }
  return "";
}

const ImageEntry* Image::FindInternal(std::string_view internalName,
                                      std::string_view module) const {
  const std::string path = std::string(internalName) + ".class";
  if (!module.empty()) return Find(module, path);
  // Classes of the unnamed package are in no module.
  const size_t slash = internalName.rfind('/');
  if (slash == std::string_view::npos) return nullptr;
  std::string dotted(internalName.substr(0, slash));
  std::replace(dotted.begin(), dotted.end(), '/', '.');
  const std::string owner = PackageModule(dotted);
  if (!owner.empty()) return Find(owner, path);
  for (const std::string& m : Modules())
    if (const ImageEntry* entry = Find(m, path)) return entry;
  return nullptr;
}

const ImageEntry* Image::FindClass(std::string_view binaryName, std::string_view module) const {
  if (binaryName.empty()) return nullptr;
  std::string name(binaryName);
  std::replace(name.begin(), name.end(), '.', '/');
  // javap's way with nested classes: java.util.Map.Entry is tried as
  // java/util/Map/Entry, then java/util/Map$Entry, and so on leftwards.
  for (;;) {
    if (const ImageEntry* entry = FindInternal(name, module)) return entry;
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return nullptr;
    name[slash] = '$';
  }
}

bool Image::Read(const ImageEntry& entry, std::vector<uint8_t>* out, std::string* error,
                 bool fromBudget) const {
  if (entry.size > kMaxEntryBytesHeld || entry.storedSize > kMaxEntryBytesHeld) {
    *error = "entry too large (claims " + std::to_string(std::max(entry.size, entry.storedSize)) +
             " bytes)";
    return false;
  }
  const uint8_t* stored = FileBytes(entry.offset, entry.storedSize);
  if (!stored) {
    *error = "damaged entry (stored bytes past the end of the image)";
    return false;
  }
  if (!entry.compressed) {
    if (entry.storedSize != entry.size) {
      *error = "damaged entry (stored plain in " + std::to_string(entry.storedSize) +
               " bytes, claims " + std::to_string(entry.size) + ")";
      return false;
    }
    out->assign(stored, stored + entry.storedSize);
    return !CutShort(error);
  }
  if (fromBudget) {
    uint64_t left = _inflateLeft.load();
    do {
      if (left < entry.size) {
        *error = "refused: the image decompresses to more than its limit of " +
                 std::to_string(kMaxInflatedPerArchive >> 30) + " GiB";
        return false;
      }
    } while (!_inflateLeft.compare_exchange_weak(left, left - entry.size));
  }
  const bool ok = Decompress(stored, entry.storedSize, entry.size, out, error);
  // Bytes lost under the read are the reason, whatever it made of them.
  return !CutShort(error) && ok;
}

bool Image::CutShort(std::string* error) const {
  if (!_map->CutShort()) return false;
  *error = kCutShortReason;
  return true;
}

// The "compact-cp" plug-in's body: a class file whose constant pool holds,
// besides entries copied as they are, references to strings of the image's
// string table (tag 23) and descriptors assembled from such strings (tag
// 25), each to be written back as the Utf8 entry it was. At most `size`
// bytes are written, and exactly that many must come out.
bool Image::ExpandSharedStrings(const uint8_t* body, uint64_t bodySize, uint64_t size,
                                std::vector<uint8_t>* out, std::string* error) const {
  auto fail = [&](const std::string& why) {
    *error = "damaged entry (string sharing: " + why + ")";
    return false;
  };
  int status = kParseOk;
  detail::ByteCursor in(body, static_cast<uint32_t>(bodySize), &status);
  Output put(out, size);
  bool room = true;
  // magic, minor_version, major_version, constant_pool_count
  const uint8_t* head = in.ReadBytes(10);
  if (!head) return fail("shorter than a class file's header");
  room &= put.Put(head, 10);
  const uint32_t count = (uint32_t{head[8]} << 8) | head[9];
  const char* problem = nullptr;
  std::string text;
  auto putUtf8 = [&](std::string_view utf8) {
    if (utf8.size() > 0xFFFF) return false;
    room &= put.PutU1(kConstantUtf8) && put.PutU2(static_cast<uint16_t>(utf8.size())) &&
            put.Put(utf8.data(), utf8.size());
    return true;
  };
  for (uint32_t i = 1; i < count && room; ++i) {
    const uint8_t tag = in.ReadU1();
    if (!in.Ok()) return fail("cut short in the constant pool");
    if (tag == kConstantUtf8) {
      const uint16_t length = in.ReadU2();
      const uint8_t* bytes = in.ReadBytes(length);
      if (!bytes) return fail("cut short in the constant pool");
      room &= put.PutU1(tag) && put.PutU2(length) && put.Put(bytes, length);
    } else if (tag == kSharedStringTag) {
      std::string_view shared;
      const uint32_t at = ReadCompressedInt(&in);
      if (!in.Ok()) return fail("cut short in the constant pool");
      if (!StringAt(at, &shared, &problem)) return fail(problem);
      if (!putUtf8(shared)) return fail("a string longer than 65535 bytes");
    } else if (tag == kSharedDescriptorTag) {
      // A skeleton such as "(L;I)V" and a run of indexes: after each 'L',
      // a package (empty for the unnamed one) and a simple name.
      std::string_view skeleton;
      const uint32_t at = ReadCompressedInt(&in);
      const uint32_t runLength = ReadCompressedInt(&in);
      detail::ByteCursor run = in.Window(runLength);
      if (!in.Ok()) return fail("cut short in the constant pool");
      if (!StringAt(at, &skeleton, &problem)) return fail(problem);
      text.clear();
      for (char c : skeleton) {
        // Checked as it grows: many names, each a long string, would
        // otherwise make a text of their product first.
        if (text.size() > 0xFFFF) return fail("a string longer than 65535 bytes");
        text += c;
        if (c != 'L') continue;
        std::string_view package, simple;
        const uint32_t p = ReadCompressedInt(&run);
        const uint32_t s = ReadCompressedInt(&run);
        if (!run.Ok()) return fail("a descriptor with fewer names than its skeleton");
        if (!StringAt(p, &package, &problem) || !StringAt(s, &simple, &problem))
          return fail(problem);
        if (!package.empty()) (text += package) += '/';
        text += simple;
      }
      if (run.Remaining() != 0) return fail("a descriptor with more names than its skeleton");
      if (!putUtf8(text)) return fail("a string longer than 65535 bytes");
    } else {
      const uint32_t payload = FixedPayload(tag);
      if (payload == 0)
        return fail("constant-pool tag " + std::to_string(tag) + " at entry " + std::to_string(i));
      const uint8_t* bytes = in.ReadBytes(payload);
      if (!bytes) return fail("cut short in the constant pool");
      room &= put.PutU1(tag) && put.Put(bytes, payload);
      if (TakesTwoSlots(tag)) ++i;
    }
  }
  const uint32_t rest = in.Remaining();
  room = room && put.Put(in.ReadBytes(rest), rest);
  if (!room) return fail("expands to more than its stated " + std::to_string(size) + " bytes");
  if (out->size() != size)
    return fail("expands to " + std::to_string(out->size()) + " bytes, claims " +
                std::to_string(size));
  return true;
}

bool Image::Decompress(const uint8_t* stored, uint64_t storedSize, uint64_t size,
                       std::vector<uint8_t>* out, std::string* error) const {
  std::vector<uint8_t> scratch;
  const uint8_t* in = stored;
  uint64_t inSize = storedSize;
  std::vector<uint8_t>* target = out;
  for (int layer = 0;; ++layer) {
    const bool headed = inSize >= kCompressedHeaderSize && Number(in, 4) == kCompressedMagic;
    if (!headed) {
      if (layer == 0) {
        *error = "damaged entry (compressed, but without the header of compressed bytes)";
        return false;
      }
      break;
    }
    if (layer == kMaxLayers) {
      *error = "damaged entry (compressed more than " + std::to_string(kMaxLayers) + " times over)";
      return false;
    }
    const uint64_t bodySize = Number(in + 4, 8);
    const uint64_t unpacked = Number(in + 12, 8);
    const uint64_t decompressor = Number(in + 20, 4);
    if (bodySize != inSize - kCompressedHeaderSize) {
      *error = "damaged entry (its compressed header claims " + std::to_string(bodySize) +
               " bytes, " + std::to_string(inSize - kCompressedHeaderSize) + " follow)";
      return false;
    }
    // A claim past what this build holds is a bomb's when its ratio says so,
    // as in a 64-bit build.
    const bool bomb =
        unpacked > kBombFloorBytes && unpacked / std::max<uint64_t>(bodySize, 1) > kMaxRatio;
    if (unpacked > kMaxEntryBytes || (!bomb && unpacked > kMaxEntryBytesHeld)) {
      *error = "entry too large (claims " + std::to_string(unpacked) +
               " bytes at a stage of its decompression)";
      return false;
    }
    if (bomb) {
      *error = "refused: decompresses " + std::to_string(bodySize) + " bytes to " +
               std::to_string(unpacked) + " (a zip bomb's ratio)";
      return false;
    }
    std::string_view name;
    const char* problem;
    if (!StringAt(decompressor, &name, &problem)) {
      *error = "damaged entry (its decompressor's name: " + std::string(problem) + ")";
      return false;
    }
    const uint8_t* body = in + kCompressedHeaderSize;
    bool ok;
    if (name == "zip") {
      ok = Inflate(body, bodySize, unpacked, target, error);
    } else if (name == "compact-cp") {
      ok = ExpandSharedStrings(body, bodySize, unpacked, target, error);
    } else {
      *error = "refused: compressed by an unknown plug-in (" + std::string(name) + ")";
      return false;
    }
    if (!ok) return false;
    in = target->data();
    inSize = target->size();
    target = target == out ? &scratch : out;
  }
  if (inSize != size) {
    *error = "damaged entry (decompresses to " + std::to_string(inSize) + " bytes, claims " +
             std::to_string(size) + ")";
    return false;
  }
  if (in != out->data()) out->swap(scratch);
  return true;
}

}  // namespace zobr::cli
