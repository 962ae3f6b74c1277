// SPDX-License-Identifier: Apache-2.0
#include "archive.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "mapping_guard.h"

namespace zobr::cli {

const char kCutShortReason[] = "cut short while it was read";

namespace {

// The part of a reason that says what was wrong with the zip structures or
// an entry's data, from libzip's error. Memory that libzip could not have
// is no fault of the archive: the run ends as when the tool's own runs out.
std::string ZipReason(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_MEMORY: throw std::bad_alloc();
    case ZIP_ER_CRC: return "CRC mismatch";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return "bad compressed data";
    case ZIP_ER_EOF: return "truncated";
    case ZIP_ER_INCONS: return "inconsistent headers";
    case ZIP_ER_NOZIP: return "not a zip archive";
    case ZIP_ER_MULTIDISK: return "split across several disks";
    case ZIP_ER_COMPNOTSUPP: return "unsupported compression method";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD: return "encrypted";
    case ZIP_ER_SEEK: return "an offset outside the archive";
    default: return zip_error_strerror(error);
  }
}

// A failure to open or read the file itself is the system's, not damage. A
// failed seek is not: the file is open, so an offset in its headers points
// past its end (EFBIG, EINVAL).
bool SystemFailure(zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  return (code == ZIP_ER_OPEN || code == ZIP_ER_READ) && zip_error_code_system(error) != 0;
}

bool EndsWith(std::string_view name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsArchiveName(std::string_view name) {
  return EndsWith(name, ".jar") || EndsWith(name, ".war") || EndsWith(name, ".ear") ||
         EndsWith(name, ".zip") || EndsWith(name, ".jmod");
}

bool IsClassName(std::string_view name) {
  return name.size() > 6 && name.substr(name.size() - 6) == ".class";
}

bool InflateBudget::TakeNested(std::string* error) {
  uint32_t left = nestedLeft.load();
  do {
    if (left == 0) {
      *error = "refused: the archive holds more than its limit of " +
               std::to_string(kMaxNestedArchives) + " nested archives";
      return false;
    }
  } while (!nestedLeft.compare_exchange_weak(left, left - 1));
  return true;
}

bool InflateBudget::Take(uint64_t bytes, std::string* error) {
  uint64_t rest = left.load();
  do {
    if (rest < bytes) {
      *error = "refused: the archive inflates to more than its limit of " +
               std::to_string(kMaxInflatedPerArchive >> 30) + " GiB";
      return false;
    }
  } while (!left.compare_exchange_weak(rest, rest - bytes));
  return true;
}

bool WithinEntryLimits(const ArchiveEntry& entry, std::string* error) {
  if (entry.size > kMaxEntryBytes) {
    *error = "entry too large (claims " + std::to_string(entry.size) + " bytes)";
    return false;
  }
  if (entry.size > kBombFloorBytes &&
      entry.size / std::max<uint64_t>(entry.compressedSize, 1) > kMaxRatio) {
    *error = "refused: inflates " + std::to_string(entry.compressedSize) + " bytes to " +
             std::to_string(entry.size) + " (a zip bomb's ratio)";
    return false;
  }
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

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

const char* UnsafeEntryName(const std::string& name) {
  if (name.empty()) return "empty entry name";
  if (name[0] == '/') return "absolute entry name";
  if (name.size() > 1 && name[1] == ':') return "absolute entry name";
  if (name.find('\\') != std::string::npos) return "entry name with a backslash";
  if (name.find("!/") != std::string::npos) return "entry name with '!/'";
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const size_t end = slash == std::string::npos ? name.size() : slash;
    if (end - start == 2 && name.compare(start, 2, "..") == 0) return "entry name with '..'";
    if (slash == std::string::npos) return nullptr;
    start = slash + 1;
  }
}

std::unique_ptr<Archive> Archive::Open(const ArchiveSource& source, std::string* error) {
  // Opening a FIFO or a device would block or never end: only a regular
  // file is read as an archive.
  struct stat info;
  if (!source.bytes) {
    if (stat(source.file.c_str(), &info) != 0) {
      *error = std::strerror(errno);
      return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
      *error = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
      return nullptr;
    }
  }
  std::unique_ptr<Archive> archive(new Archive);
  archive->_source = source;
  // The zip starts at the source's offset (behind a jmod's header).
  const uint8_t* bytes = nullptr;
  uint64_t total = 0;
  if (source.bytes) {
    bytes = source.bytes->data();
    total = source.bytes->size();
  } else {
    total = static_cast<uint64_t>(info.st_size);
    if (total > 0 && total <= std::numeric_limits<size_t>::max())
      archive->Map(source.file, static_cast<size_t>(total));
    bytes = static_cast<const uint8_t*>(archive->_map);
  }
  const uint64_t offset = std::min(source.offset, total);
  if (total == offset) {
    *error = source.bytes ? "empty entry" : "empty file";
    return nullptr;
  }
  if (bytes) archive->_bytes = bytes + offset;
  archive->_size = total - offset;
  zip_t* za = archive->OpenHandle(error);
  if (!za || archive->CutShort()) {
    if (za) zip_discard(za);
    if (archive->CutShort()) *error = kCutShortReason;
    return nullptr;
  }
  archive->_zip = za;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  archive->_entries.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !st.name)
      continue;
    ArchiveEntry entry;
    entry.name = st.name;
    entry.index = static_cast<uint64_t>(i);
    entry.size = st.size;
    entry.compressedSize = st.comp_size;
    entry.crc = st.crc;
    entry.method = st.comp_method;
    entry.encryption = st.encryption_method;
    entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
    archive->_entries.push_back(std::move(entry));
  }
  if (archive->CutShort()) {
    *error = kCutShortReason;
    return nullptr;
  }
  std::stable_sort(archive->_entries.begin(), archive->_entries.end(),
                   [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.name < b.name; });
  return archive;
}

zip_t* Archive::OpenHandle(std::string* error) const {
  zip_error_t zerror;
  zip_error_init(&zerror);
  zip_source_t* zsource;
  if (_bytes) {
    zsource = zip_source_buffer_create(_bytes, _size, 0, &zerror);
  } else {
    zsource = zip_source_file_create(_source.file.c_str(), _source.offset, -1, &zerror);
  }
  zip_t* za = nullptr;
  if (zsource) {
    za = zip_open_from_source(zsource, ZIP_RDONLY, &zerror);
    if (!za) zip_source_free(zsource);
  }
  if (!za) {
    const int code = zip_error_code_zip(&zerror);
    const std::string reason = SystemFailure(&zerror)
                                   ? std::string(std::strerror(zip_error_code_system(&zerror)))
                                   : "damaged archive (" + ZipReason(&zerror) + ")";
    zip_error_fini(&zerror);
    // No zip structure, and nothing at the start that a zip begins with:
    // not an archive at all rather than a damaged one.
    *error = code == ZIP_ER_NOZIP && !StartsLikeArchive() ? "not an archive" : reason;
    return nullptr;
  }
  zip_error_fini(&zerror);
  return za;
}

bool Archive::StartsLikeArchive() const {
  uint8_t magic[4] = {0, 0, 0, 0};
  if (_bytes) {
    std::memcpy(magic, _bytes, static_cast<size_t>(std::min<uint64_t>(_size, 4)));
  } else {
    const int fd = open(_source.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    const ssize_t n = pread(fd, magic, 4, static_cast<off_t>(_source.offset));
    close(fd);
    if (n < 0) return true;
  }
  if (_source.offset == 4) return true;  // behind a jmod's header
  return magic[0] == 'P' && magic[1] == 'K';
}

Archive::~Archive() {
  if (_zip) zip_discard(_zip);
  if (_map) {
    ForgetMapping(_mapSlot);
    munmap(_map, _mapSize);
  }
}

bool Archive::CutShort() const { return MappingCutShort(_mapSlot); }

// Maps the file whole, read only; on any failure the archive is read
// through a file handle instead.
void Archive::Map(const std::string& file, size_t size) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info;
  // The file must still be the regular file of that size: a mapping past
  // its end would fault on first touch.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) == size) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      // A file cut short while it is read loses the pages past its new end:
      // the guard keeps every read of them from ending the process.
      _mapSlot = WatchMapping(map, size);
      if (_mapSlot < 0) {
        munmap(map, size);
      } else {
        _map = map;
        _mapSize = size;
      }
    }
  }
  close(fd);
}

const ArchiveEntry* Archive::Find(const std::string& name) const {
  // Entries of one name stand in the order of the central directory: the
  // last is the one whose name is past them all, less one.
  auto it = std::upper_bound(
      _entries.begin(), _entries.end(), name,
      [](const std::string& key, const ArchiveEntry& entry) { return key < entry.name; });
  return it != _entries.begin() && (it - 1)->name == name ? &*(it - 1) : nullptr;
}

bool Archive::Read(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error,
                   InflateBudget* budget) {
  if (entry.encryption != ZIP_EM_NONE) {
    *error = "encrypted entry, not read";
    return false;
  }
  if (!WithinEntryLimits(entry, error)) return false;
  // An entry's compressed bytes lie inside the archive; a claim beyond it
  // would let a small file ask for a large buffer in the checks below.
  if (entry.compressedSize > _size) {
    *error = "damaged entry (claims more compressed bytes than the archive holds)";
    return false;
  }
  if (budget && !budget->Take(entry.size, error)) return false;
  bool ok;
  if (entry.method == ZIP_CM_STORE) {
    ok = ReadStored(entry, out, error);
  } else if (entry.method == ZIP_CM_DEFLATE) {
    // Each thread keeps its block for the stored bytes, unless a large
    // entry made it large.
    thread_local std::vector<uint8_t> stored;
    ok = ReadStored(entry, &stored, error) && InflateStored(entry, stored, out, error);
    if (stored.capacity() > (size_t{8} << 20)) std::vector<uint8_t>().swap(stored);
  } else {
    ok = ReadThroughLibzip(entry, out, error);
    if (ok) return true;
  }
  // Whatever the read found, bytes that were lost under it are the reason.
  if (CutShort()) {
    *error = kCutShortReason;
    ok = false;
  }
  if (!ok) {
    out->clear();
    return false;
  }
  if (out->size() < entry.size) {
    *error = "damaged entry (shorter than its stated size)";
  } else if (out->size() > entry.size) {
    *error = "damaged entry (longer than its stated size)";
  } else if (crc32_z(crc32_z(0, nullptr, 0), out->data(), out->size()) != entry.crc) {
    *error = "damaged entry (CRC mismatch)";
  } else {
    return true;
  }
  out->clear();
  return false;
}

// The bytes as stored: for a stored entry its data, of which one byte more
// than it claims is asked for, to tell an entry longer than its claim.
bool Archive::ReadStored(const ArchiveEntry& entry, std::vector<uint8_t>* stored,
                         std::string* error) {
  // A deflated entry's stream is never much longer than its data (5 bytes
  // per block stored as is); bytes a lying size claims beyond that are left
  // unread, so no entry costs more than what it inflates to.
  const uint64_t bound = entry.method == ZIP_CM_STORE
                             ? entry.size + 1
                             : entry.size + entry.size / 16 + (uint64_t{64} << 10);
  const uint64_t want = std::min(entry.compressedSize, bound);
  stored->resize(static_cast<size_t>(want));
  std::lock_guard<std::mutex> lock(_mutex);
  zip_file_t* file = zip_fopen_index(_zip, entry.index, ZIP_FL_COMPRESSED);
  if (!file) {
    *error = "damaged entry (" + ZipReason(zip_get_error(_zip)) + ")";
    zip_error_clear(_zip);
    return false;
  }
  uint64_t got = 0;
  bool ok = true;
  while (got < want) {
    const zip_int64_t n = zip_fread(file, stored->data() + got, want - got);
    if (n < 0) {
      *error = "damaged entry (" + ZipReason(zip_file_get_error(file)) + ")";
      ok = false;
      break;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  zip_fclose(file);
  stored->resize(static_cast<size_t>(got));
  return ok;
}

bool Archive::InflateStored(const ArchiveEntry& entry, const std::vector<uint8_t>& stored,
                            std::vector<uint8_t>* out, std::string* error) {
  return InflateEntry(entry.size, stored.data(), stored.size(), out, error);
}

// The buffer grows with what actually inflates rather than with the claim,
// and never past one byte more than the claim.
bool InflateEntry(uint64_t size, const uint8_t* stored, size_t storedSize,
                  std::vector<uint8_t>* out, std::string* error) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  const uint64_t limit = size + 1;
  out->clear();
  size_t consumed = 0;
  int status = Z_OK;
  while (status == Z_OK && out->size() < limit) {
    const size_t got = out->size();
    out->resize(
        static_cast<size_t>(std::min<uint64_t>(limit, std::max<uint64_t>(got * 2, 1 << 16))));
    // zlib counts in 32 bits: hand it at most 1 GiB at a time.
    const size_t in = std::min<size_t>(storedSize - consumed, size_t{1} << 30);
    stream.next_in = const_cast<Bytef*>(stored + consumed);
    stream.avail_in = static_cast<uInt>(in);
    stream.next_out = out->data() + got;
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out->size() - got, size_t{1} << 30));
    status = inflate(&stream, Z_NO_FLUSH);
    consumed += in - stream.avail_in;
    out->resize(static_cast<size_t>(stream.next_out - out->data()));
    // No progress with input left or room given: the input ran out.
    if (status == Z_BUF_ERROR) status = consumed < storedSize ? Z_OK : Z_BUF_ERROR;
  }
  inflateEnd(&stream);
  if (status == Z_STREAM_END || (status == Z_OK && out->size() >= limit)) return true;
  if (status == Z_BUF_ERROR) return true;  // the stream ends early: shorter than its claim
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  *error = "damaged entry (bad compressed data)";
  return false;
}

bool Archive::ReadThroughLibzip(const ArchiveEntry& entry, std::vector<uint8_t>* out,
                                std::string* error) {
  std::lock_guard<std::mutex> lock(_mutex);
  zip_file_t* file = zip_fopen_index(_zip, entry.index, 0);
  if (!file) {
    *error = "damaged entry (" + ZipReason(zip_get_error(_zip)) + ")";
    zip_error_clear(_zip);
    return false;
  }
  // The buffer grows with what actually inflates, not with the claim.
  uint64_t got = 0;
  bool ok = true;
  while (got < entry.size) {
    if (out->size() == got)
      out->resize(static_cast<size_t>(std::min(entry.size, std::max<uint64_t>(got * 2, 1 << 16))));
    const zip_int64_t n = zip_fread(file, out->data() + got, out->size() - got);
    if (n < 0) {
      *error = "damaged entry (" + ZipReason(zip_file_get_error(file)) + ")";
      ok = false;
      break;
    }
    if (n == 0) {
      *error = "damaged entry (shorter than its stated size)";
      ok = false;
      break;
    }
    got += static_cast<uint64_t>(n);
  }
  if (ok) {
    // The read that finds the end is the one that checks the CRC.
    uint8_t extra;
    const zip_int64_t n = zip_fread(file, &extra, 1);
    if (n < 0) {
      *error = "damaged entry (" + ZipReason(zip_file_get_error(file)) + ")";
      ok = false;
    } else if (n > 0) {
      *error = "damaged entry (longer than its stated size)";
      ok = false;
    }
  }
  zip_fclose(file);
  if (!ok) out->clear();
  if (ok) out->resize(static_cast<size_t>(got));
  return ok;
}

}  // namespace zobr::cli
