// SPDX-License-Identifier: Apache-2.0
// A zip listed and read straight from its mapped file, for an archive of
// many small entries that a run lists whole before it can start (the JDK's
// lib/ct.sym, some 20 000 entries). libzip's listing costs allocations and
// a DOS time converted under the C library's time-zone lock for each entry,
// and each read passes the archive's one lock; here the listing is one
// pass over the central directory and a read takes no lock.
//
// Only the plainest zips are taken, and a zip that holds anything else is
// left to Archive (libzip), whose listing and reasons stand: one central
// directory right before an end record without a comment, no zip64, one
// disk, entries without extra fields or comments, neither encrypted nor
// named with a zero byte, each local header before the directory. For such
// a zip the entries are those Archive lists, field for field and in its
// order. A read that fails here, for whatever reason, is to be made again
// through Archive, which gives the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "mapped_file.h"

namespace zobr::cli {

class CentralDirectory {
 public:
  // Lists the zip in `file`; null when the file cannot be mapped or is not
  // a zip this reader takes.
  static std::unique_ptr<CentralDirectory> Open(const std::string& file);

  // Every entry, sorted by name; entries of one name in the order of the
  // central directory (as Archive::Entries).
  const std::vector<ArchiveEntry>& Entries() const { return _entries; }
  // As Archive::Find: of several entries of one name, the last.
  const ArchiveEntry* Find(const std::string& name) const;
  // Reads a stored or deflated entry whole into `out` and checks it against
  // its size and CRC, as Archive::Read does, taking its size from `budget`
  // first; false, with the budget untouched, when the entry is refused
  // before reading (or the budget has not its size), and false with
  // `*taken` set once the budget gave it. Safe from several threads.
  bool Read(const ArchiveEntry& entry, InflateBudget* budget, std::vector<uint8_t>* out,
            bool* taken) const;

 private:
  CentralDirectory() = default;
  std::unique_ptr<MappedFile> _file;
  std::vector<ArchiveEntry> _entries;
  // The offset of each entry's local header, by its index.
  std::vector<uint32_t> _localHeaders;
  uint32_t _directory = 0;  // where the central directory starts
};

}  // namespace zobr::cli
