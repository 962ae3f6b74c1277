// SPDX-License-Identifier: Apache-2.0
// Writing a zip archive entry by entry, as a stream: each entry's local
// header and data go out when it is added, only its central-directory
// record stays in memory until Finish writes the directory. Entries are
// given with their data as it is to be stored (compressed or not), so an
// entry of another archive is written without being inflated.
//
// libzip writes only at zip_close, from sources it holds until then: an
// archive made with it would be held whole, and deflated on one thread at
// the end. Hence this writer of the few structures a jar needs: local
// headers with sizes known up front (no data descriptors), the central
// directory, and zip64 records once the entries pass 65535 or the offsets
// 4 GiB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zobr::cli {

struct ZipEntryHeader {
  std::string name;
  uint16_t method = 0;  // 0 stored, 8 deflated, or any other as the data is
  uint16_t dosTime = 0;
  uint16_t dosDate = (1 << 5) | 1;  // 1980-01-01
  uint32_t crc = 0;
  uint64_t size = 0;            // of the inflated data
  uint64_t compressedSize = 0;  // of the data as stored
  uint8_t system = 0;           // the system of the external attributes
  uint32_t externalAttributes = 0;
  std::string localExtra;
  std::string centralExtra;
  std::string comment;
};

// Where the archive's bytes go.
class ZipSink {
 public:
  virtual ~ZipSink() = default;
  // False once a write failed; later writes do nothing.
  virtual bool Write(const void* bytes, size_t size) = 0;
};

class MemorySink : public ZipSink {
 public:
  bool Write(const void* bytes, size_t size) override;
  std::vector<uint8_t> bytes;
};

// Writes to a descriptor through a buffer; the error is the system's.
class FileSink : public ZipSink {
 public:
  explicit FileSink(int fd) : _fd(fd) {}
  bool Write(const void* bytes, size_t size) override;
  bool Flush();
  int Error() const { return _error; }

 private:
  int _fd;
  int _error = 0;
  std::vector<uint8_t> _buffer;
};

class ZipWriter {
 public:
  explicit ZipWriter(ZipSink* sink) : _sink(sink) {}
  // Writes one entry: `data` holds compressedSize bytes as stored. False
  // when the sink failed or a field cannot be written (a name or extra
  // field of 64 KiB or more, sizes past 4 GiB).
  bool Add(const ZipEntryHeader& header, const uint8_t* data);
  // Writes the central directory and the end records.
  bool Finish(const std::string& comment);
  size_t Count() const { return _central.size(); }

 private:
  struct Central {
    ZipEntryHeader header;
    uint64_t offset;
  };
  bool Put(const std::string& bytes);
  ZipSink* _sink;
  uint64_t _offset = 0;
  std::vector<Central> _central;
};

// The DOS time and date of a time (seconds since 1970, UTC), clamped to
// what the fields hold (1980 to 2107).
void DosTime(int64_t seconds, uint16_t* time, uint16_t* date);

// The CRC-32 of `size` bytes.
uint32_t Crc32(const uint8_t* bytes, size_t size);
// Deflates `size` bytes as a zip entry stores them: raw deflate at level 6,
// zlib's default and the JDK's, through libdeflate, which makes the same
// format two to three times faster. False when it fails.
bool Deflate(const uint8_t* bytes, size_t size, std::vector<uint8_t>* out);

struct ArchiveEntry;
// Inflates an entry's stored bytes (stored or deflated) into `out` and
// checks them against the entry's size and CRC; false with the reason, in
// the archive reader's words, otherwise.
bool Inflate(const ArchiveEntry& entry, const std::vector<uint8_t>& stored,
             std::vector<uint8_t>* out, std::string* error);

}  // namespace zobr::cli
