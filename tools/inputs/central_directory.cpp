// SPDX-License-Identifier: Apache-2.0
// The conditions below are a part of those under which libzip lists a zip
// without error, chosen so that where they hold libzip lists exactly these
// entries: one end record it could find (no other signature in the part of
// the file it searches), no zip64 locator before it, the directory's count
// and size exact, names it takes as they stand (printable ASCII, so that
// the UTF-8 flag's check passes and no zero byte cuts them), no extra field
// it would read itself. Anything else is left to Archive.
#include "central_directory.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "cursor.h"

namespace zobr::cli {

namespace {

constexpr uint32_t kEndRecordBytes = 22;
constexpr uint32_t kEntryBytes = 46;
constexpr uint32_t kLocalHeaderBytes = 30;
// What libzip searches for the end record: a comment's room, the record
// and a zip64 locator.
constexpr uint32_t kEndSearchBytes = 0xFFFF + kEndRecordBytes + 20;
constexpr uint16_t kEncrypted = 0x0001;
constexpr uint8_t kEndMagic[4] = {'P', 'K', 5, 6};
constexpr uint8_t kZip64LocatorMagic[4] = {'P', 'K', 6, 7};
constexpr uint8_t kEntryMagic[4] = {'P', 'K', 1, 2};
constexpr uint8_t kLocalMagic[4] = {'P', 'K', 3, 4};

// Zip numbers are little-endian.
uint16_t U2(const detail::ByteCursor& zip, uint32_t at) {
  return static_cast<uint16_t>(zip.LookU1(at) | zip.LookU1(at + 1) << 8);
}
uint32_t U4(const detail::ByteCursor& zip, uint32_t at) {
  return uint32_t{U2(zip, at)} | uint32_t{U2(zip, at + 2)} << 16;
}
bool MagicAt(const detail::ByteCursor& zip, uint32_t at, const uint8_t (&magic)[4]) {
  const uint8_t* bytes = zip.LookBytes(at, 4);
  return bytes && std::memcmp(bytes, magic, 4) == 0;
}

// Stable by name: by insertion while that moves little, as for the zips
// that list their entries in order or nearly, else by merging. Insertion
// keeps entries of one name in their order, so the merge that takes over
// ends where it would have from the start.
template <typename Listed>
void SortByName(std::vector<Listed>* listed) {
  std::vector<Listed>& v = *listed;
  size_t moves = 0;
  const size_t budget = 8 * v.size() + 1024;
  for (size_t i = 1; i < v.size(); ++i) {
    if (!(v[i].name < v[i - 1].name)) continue;
    const Listed moved = v[i];
    size_t j = i;
    for (; j > 0 && moved.name < v[j - 1].name && moves < budget; --j, ++moves) v[j] = v[j - 1];
    v[j] = moved;
    if (moves == budget) {
      std::stable_sort(v.begin(), v.end(),
                       [](const Listed& a, const Listed& b) { return a.name < b.name; });
      return;
    }
  }
}

bool PlainName(const uint8_t* name, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (name[i] < 0x20 || name[i] >= 0x7F) return false;
  return true;
}

}  // namespace

std::unique_ptr<CentralDirectory> CentralDirectory::Open(const std::string& file) {
  std::string ignored;
  std::unique_ptr<MappedFile> mapped = MappedFile::Open(file, &ignored);
  if (!mapped || mapped->Size() < kEndRecordBytes ||
      mapped->Size() > std::numeric_limits<uint32_t>::max())
    return nullptr;
  const uint32_t size = static_cast<uint32_t>(mapped->Size());
  int status = kParseOk;
  const detail::ByteCursor zip(mapped->Data(), size, &status);

  // The end record, at the very end, and no other one where libzip looks.
  const uint32_t end = size - kEndRecordBytes;
  const uint32_t searched = std::min(size, kEndSearchBytes);
  const uint8_t* tail = zip.LookBytes(size - searched, searched);
  if (!tail || std::search(tail, tail + searched, kEndMagic, kEndMagic + 4) !=
                   tail + (searched - kEndRecordBytes))
    return nullptr;
  if (end >= 20 && MagicAt(zip, end - 20, kZip64LocatorMagic)) return nullptr;
  const uint32_t disks = U4(zip, end + 4);
  const uint16_t count = U2(zip, end + 10);
  const uint32_t directorySize = U4(zip, end + 12);
  const uint32_t directory = U4(zip, end + 16);
  if (disks != 0 || U2(zip, end + 8) != count || count == 0xFFFF || U2(zip, end + 20) != 0 ||
      directory > end || directorySize != end - directory)
    return nullptr;

  // Checked and ordered first, made into entries after: entries of long
  // names are dear to move about.
  struct Listed {
    std::string_view name;
    uint32_t at;  // of its record in the directory
    uint32_t index;
  };
  std::vector<Listed> listed;
  listed.reserve(count);
  std::unique_ptr<CentralDirectory> listing(new CentralDirectory);
  listing->_localHeaders.reserve(count);
  uint32_t at = directory;
  for (uint32_t index = 0; index < count; ++index) {
    if (end - at < kEntryBytes || !MagicAt(zip, at, kEntryMagic)) return nullptr;
    const uint16_t flags = U2(zip, at + 8);
    const uint16_t nameLength = U2(zip, at + 28);
    const uint32_t local = U4(zip, at + 42);
    if ((flags & kEncrypted) || U2(zip, at + 30) != 0 || U2(zip, at + 32) != 0 ||
        U2(zip, at + 34) != 0 || nameLength == 0 || U4(zip, at + 20) == 0xFFFFFFFF ||
        U4(zip, at + 24) == 0xFFFFFFFF || local >= directory || end - at - kEntryBytes < nameLength)
      return nullptr;
    const uint8_t* name = zip.LookBytes(at + kEntryBytes, nameLength);
    if (!name || !PlainName(name, nameLength)) return nullptr;
    listed.push_back(
        {std::string_view(reinterpret_cast<const char*>(name), nameLength), at, index});
    listing->_localHeaders.push_back(local);
    at += kEntryBytes + nameLength;
  }
  if (at != end || mapped->CutShort()) return nullptr;
  SortByName(&listed);
  listing->_entries.resize(listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const Listed& record = listed[i];
    ArchiveEntry& entry = listing->_entries[i];
    entry.name.assign(record.name);
    entry.index = record.index;
    entry.crc = U4(zip, record.at + 16);
    entry.compressedSize = U4(zip, record.at + 20);
    entry.size = U4(zip, record.at + 24);
    entry.method = U2(zip, record.at + 10);
    entry.encryption = ZIP_EM_NONE;
    entry.isDirectory = entry.name.back() == '/';
  }
  listing->_directory = directory;
  listing->_file = std::move(mapped);
  return listing;
}

const ArchiveEntry* CentralDirectory::Find(const std::string& name) const {
  auto it = std::upper_bound(
      _entries.begin(), _entries.end(), name,
      [](const std::string& key, const ArchiveEntry& entry) { return key < entry.name; });
  return it != _entries.begin() && (it - 1)->name == name ? &*(it - 1) : nullptr;
}

bool CentralDirectory::Read(const ArchiveEntry& entry, InflateBudget* budget,
                            std::vector<uint8_t>* out, bool* taken) const {
  *taken = false;
  if (entry.index >= _localHeaders.size()) return false;
  // Archive::Read's refusals before it reads, each of which it words.
  std::string unused;
  if ((entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE) ||
      entry.compressedSize > _file->Size() || !WithinEntryLimits(entry, &unused))
    return false;
  if (budget) {
    if (!budget->Take(entry.size, &unused)) return false;
    *taken = true;
  }
  int status = kParseOk;
  const detail::ByteCursor zip(_file->Data(), static_cast<uint32_t>(_file->Size()), &status);
  const uint32_t local = _localHeaders[static_cast<size_t>(entry.index)];
  if (!MagicAt(zip, local, kLocalMagic)) return false;
  const uint64_t data =
      uint64_t{local} + kLocalHeaderBytes + U2(zip, local + 26) + U2(zip, local + 28);
  // As Archive reads it: a deflated stream no longer than an honest one
  // can be, all of a stored entry.
  const uint64_t want =
      entry.method == ZIP_CM_STORE
          ? entry.compressedSize
          : std::min(entry.compressedSize, entry.size + entry.size / 16 + (uint64_t{64} << 10));
  if (data + entry.compressedSize > _directory) return false;
  const uint8_t* stored = zip.LookBytes(static_cast<uint32_t>(data), static_cast<uint32_t>(want));
  if (!stored) return false;
  std::string ignored;
  if (entry.method == ZIP_CM_STORE) {
    if (entry.compressedSize != entry.size) return false;
    out->assign(stored, stored + want);
  } else if (!InflateEntry(entry.size, stored, static_cast<size_t>(want), out, &ignored)) {
    return false;
  }
  if (_file->CutShort() || out->size() != entry.size ||
      crc32_z(crc32_z(0, nullptr, 0), out->data(), out->size()) != entry.crc) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace zobr::cli
