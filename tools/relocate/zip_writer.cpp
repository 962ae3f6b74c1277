// SPDX-License-Identifier: Apache-2.0
#include "zip_writer.h"

#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive.h"

namespace zobr::cli {

namespace {

// Builds a zip archive front to back, without seeking. Add sends an entry's local header and data
// to the sink and remembers the header with its offset; Finish turns those remembered entries into
// the central directory and ends with the end records. The running offset ties the two together,
// so it must count every byte handed to the sink. File output is buffered, and the caller flushes
// it after Finish. The remaining functions prepare what a header needs (DOS time, CRC, deflated
// data) or unpack and check an entry.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kVersion = 20;       // 2.0: deflate, directories
constexpr uint16_t kVersionZip64 = 45;  // 4.5: zip64 records
constexpr uint16_t kUtf8Flag = 1 << 11;
// Serves both as the low-word mask in U8 and as the marker a 32-bit field holds when the real
// value is in a zip64 record. A value equal to it therefore counts as too large, hence the >=
// tests.
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr size_t kBufferSize = size_t{1} << 20;

// Appends the low byte first, as zip requires whatever the host's byte order. U4 and U8 build on
// this, so 0x04034b50 comes out as 50 4b 03 04.
void U2(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}
void U4(std::string* out, uint32_t v) {
  U2(out, static_cast<uint16_t>(v & 0xffff));
  U2(out, static_cast<uint16_t>(v >> 16));
}
void U8(std::string* out, uint64_t v) {
  U4(out, static_cast<uint32_t>(v & kMax32));
  U4(out, static_cast<uint32_t>(v >> 32));
}

// Names are bytes; a name holding non-ASCII bytes that form UTF-8 is
// marked so, as the JDK's jar tool marks it.
uint16_t FlagsFor(const std::string& name) {
  bool ascii = true;
  for (unsigned char c : name) ascii = ascii && c < 0x80;
  return ascii ? 0 : kUtf8Flag;
}

// The central extra length is a separate argument so that Add can count bytes that Finish may
// append later.
bool Fits16(const ZipEntryHeader& h, size_t centralExtra) {
  return h.name.size() <= 0xFFFF && h.localExtra.size() <= 0xFFFF && centralExtra <= 0xFFFF &&
         h.comment.size() <= 0xFFFF;
}

}  // namespace

bool MemorySink::Write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return true;
}

bool FileSink::Write(const void* data, size_t size) {
  // An error is permanent: part of the data may already be out, so writing on would leave a gap.
  if (_error) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  // Buffered bytes go out before a block that does not fit, which keeps the order. A block of
  // exactly kBufferSize skips this only when the buffer is empty, so the direct write below never
  // overtakes older data.
  if (_buffer.size() + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) {
    while (size > 0) {
      const ssize_t n = write(_fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so EIO stands in for it and the loop cannot spin.
      if (n <= 0) {
        _error = n < 0 ? errno : EIO;
        return false;
      }
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  _buffer.insert(_buffer.end(), p, p + size);
  return true;
}

// Must be called after the last Write, since the destructor does not write out what is still
// buffered. The buffer is cleared only once all of it is written.
bool FileSink::Flush() {
  if (_error) return false;
  size_t done = 0;
  while (done < _buffer.size()) {
    const ssize_t n = write(_fd, _buffer.data() + done, _buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      _error = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  _buffer.clear();
  return true;
}

bool ZipWriter::Put(const std::string& bytes) {
  _offset += bytes.size();
  return _sink->Write(bytes.data(), bytes.size());
}

bool ZipWriter::Add(const ZipEntryHeader& h, const uint8_t* data) {
  // Entries are read whole into memory: none reaches 4 GiB, so only the
  // offsets of the central directory ever need zip64.
  if (h.size >= kMax32 || h.compressedSize >= kMax32 || !Fits16(h, h.centralExtra.size() + 12))
    return false;
  std::string local;
  local.reserve(30 + h.name.size() + h.localExtra.size());
  U4(&local, kLocalSignature);
  U2(&local, kVersion);
  U2(&local, FlagsFor(h.name));
  U2(&local, h.method);
  U2(&local, h.dosTime);
  U2(&local, h.dosDate);
  U4(&local, h.crc);
  U4(&local, static_cast<uint32_t>(h.compressedSize));
  U4(&local, static_cast<uint32_t>(h.size));
  U2(&local, static_cast<uint16_t>(h.name.size()));
  U2(&local, static_cast<uint16_t>(h.localExtra.size()));
  local += h.name;
  local += h.localExtra;
  // The offset is taken before Put advances it, so it points at the local header.
  _central.push_back({h, _offset});
  if (!Put(local)) return false;
  // The data bypasses Put, so its length is added here; otherwise the offsets of all later entries
  // would be wrong.
  _offset += h.compressedSize;
  return _sink->Write(data, static_cast<size_t>(h.compressedSize));
}

bool ZipWriter::Finish(const std::string& comment) {
  if (comment.size() > 0xFFFF) return false;
  const uint64_t start = _offset;
  for (const Central& c : _central) {
    const ZipEntryHeader& h = c.header;
    const bool far = c.offset >= kMax32;
    std::string extra = h.centralExtra;
    // Appends 12 bytes: a 2-byte id, a 2-byte length and the 8-byte offset. Add has reserved room
    // for them in its Fits16 check, so the 16-bit extra length cannot overflow here.
    if (far) {
      U2(&extra, kZip64ExtraId);
      U2(&extra, 8);
      U8(&extra, c.offset);
    }
    std::string record;
    record.reserve(46 + h.name.size() + extra.size() + h.comment.size());
    U4(&record, kCentralSignature);
    // The high byte names the system that gives the external attributes their meaning, the low
    // byte the zip version: system 3 with version 20 gives 0x0314.
    U2(&record, static_cast<uint16_t>(h.system << 8 | (far ? kVersionZip64 : kVersion)));
    U2(&record, far ? kVersionZip64 : kVersion);
    U2(&record, FlagsFor(h.name));
    U2(&record, h.method);
    U2(&record, h.dosTime);
    U2(&record, h.dosDate);
    U4(&record, h.crc);
    U4(&record, static_cast<uint32_t>(h.compressedSize));
    U4(&record, static_cast<uint32_t>(h.size));
    U2(&record, static_cast<uint16_t>(h.name.size()));
    U2(&record, static_cast<uint16_t>(extra.size()));
    U2(&record, static_cast<uint16_t>(h.comment.size()));
    U2(&record, 0);  // disk number
    U2(&record, 0);  // internal attributes
    U4(&record, h.externalAttributes);
    U4(&record, far ? kMax32 : static_cast<uint32_t>(c.offset));
    record += h.name;
    record += extra;
    record += h.comment;
    if (!Put(record)) return false;
  }
  const uint64_t size = _offset - start;
  const uint64_t count = _central.size();
  // 65535 entries already need zip64, because 0xFFFF in the count field is itself the marker.
  const bool zip64 = count >= 0xFFFF || start >= kMax32 || size >= kMax32;
  std::string end;
  if (zip64) {
    // The locator has to give the position of the zip64 end record, which starts here, right after
    // the directory.
    const uint64_t at = _offset;
    U4(&end, kZip64EndSignature);
    // Two versions (4), two disk numbers (8) and four 8-byte values (32) make 44.
    U8(&end, 44);  // the record's size after this field
    U2(&end, kVersionZip64);
    U2(&end, kVersionZip64);
    U4(&end, 0);  // this disk
    U4(&end, 0);  // the disk of the directory
    U8(&end, count);
    U8(&end, count);
    U8(&end, size);
    U8(&end, start);
    U4(&end, kZip64LocatorSignature);
    U4(&end, 0);
    U8(&end, at);
    U4(&end, 1);  // disks
  }
  U4(&end, kEndSignature);
  U2(&end, 0);
  U2(&end, 0);
  // With zip64 all four count, size and start fields hold markers, even where a value would fit,
  // and readers take them from the zip64 record.
  U2(&end, static_cast<uint16_t>(zip64 ? 0xFFFF : count));
  U2(&end, static_cast<uint16_t>(zip64 ? 0xFFFF : count));
  U4(&end, zip64 ? kMax32 : static_cast<uint32_t>(size));
  U4(&end, zip64 ? kMax32 : static_cast<uint32_t>(start));
  U2(&end, static_cast<uint16_t>(comment.size()));
  end += comment;
  return Put(end);
}

void DosTime(int64_t seconds, uint16_t* time, uint16_t* date) {
  // Days to a civil date in the proleptic Gregorian calendar.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  // Days were rounded down, so the rest is 0 to 86399 even before 1970: -1 second is day -1 with
  // rest 86399.
  int64_t rest = seconds - days * 86400;
  // Moves day 0 from 1970-01-01 to 0000-03-01. Years then start in March and a leap day falls at
  // the end of its year.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Removes the leap days so that dividing by 365 gives the year within the 400-year era, 0 to
  // 399. Day 0 of 1970 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence 1
  // January, and the year is 369 + 1600 + 1 = 1970.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1980) {
    *time = 0;
    *date = (1 << 5) | 1;
    return;
  }
  if (year > 2107) {
    *time = (23 << 11) | (59 << 5) | 29;
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  *date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  *time = static_cast<uint16_t>(((rest / 3600) << 11) | ((rest / 60 % 60) << 5) | (rest % 60 / 2));
}

uint32_t Crc32(const uint8_t* bytes, size_t size) { return libdeflate_crc32(0, bytes, size); }

namespace {

// One compressor per thread, kept for the thread's life: making one costs
// more than deflating a small class.
struct Compressor {
  Compressor() : state(libdeflate_alloc_compressor(6)) {}
  ~Compressor() { libdeflate_free_compressor(state); }
  libdeflate_compressor* state;
};

struct Decompressor {
  Decompressor() : state(libdeflate_alloc_decompressor()) {}
  ~Decompressor() { libdeflate_free_decompressor(state); }
  libdeflate_decompressor* state;
};

}  // namespace

bool Deflate(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out) {
  thread_local Compressor compressor;
  if (!compressor.state) return false;
  // Sized for the worst case, so the output always fits; the resize below cuts it to the real
  // length.
  out->resize(libdeflate_deflate_compress_bound(compressor.state, size));
  const size_t n =
      libdeflate_deflate_compress(compressor.state, bytes, size, out->data(), out->size());
  out->resize(n);
  return n > 0 || size == 0;
}

bool Inflate(const ArchiveEntry& entry, const std::vector<uint8_t>& stored,
             std::vector<uint8_t>* out, std::string* error) {
  if (entry.method == 0) {
    *out = stored;
  } else {
    thread_local Decompressor decompressor;
    out->resize(static_cast<size_t>(entry.size));
    // With a null length pointer libdeflate demands exactly out->size() bytes, so a stream that
    // ends early is reported as short output rather than success.
    const libdeflate_result result =
        decompressor.state
            ? libdeflate_deflate_decompress(decompressor.state, stored.data(), stored.size(),
                                            out->data(), out->size(), nullptr)
            : LIBDEFLATE_BAD_DATA;
    if (result != LIBDEFLATE_SUCCESS) {
      *error = result == LIBDEFLATE_SHORT_OUTPUT ? "damaged entry (shorter than its stated size)"
               : result == LIBDEFLATE_INSUFFICIENT_SPACE
                   ? "damaged entry (longer than its stated size)"
                   : "damaged entry (bad compressed data)";
      out->clear();
      return false;
    }
  }
  // Matters mainly for stored entries, whose size nothing has compared yet.
  if (out->size() != entry.size) {
    *error = out->size() < entry.size ? "damaged entry (shorter than its stated size)"
                                      : "damaged entry (longer than its stated size)";
  } else if (Crc32(out->data(), out->size()) != entry.crc) {
    *error = "damaged entry (CRC mismatch)";
  } else {
    return true;
  }
  // Failed checks leave the output empty, so unverified bytes do not reach the caller.
  out->clear();
  return false;
}

}  // namespace zobr::cli
