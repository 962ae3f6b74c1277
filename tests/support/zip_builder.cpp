// SPDX-License-Identifier: Apache-2.0
#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace {

// Low byte first, as zip wants it; bits above the sixteenth are dropped.
void U2(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void U4(std::vector<uint8_t>* out, uint32_t v) {
  U2(out, v & 0xFFFF);
  U2(out, v >> 16);
}

void Text(std::vector<uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
}

}  // namespace

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  z_stream stream{};
  // Negative window bits make zlib leave out its header and checksum, which a zip entry does not
  // carry.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream.
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked only after deflateEnd, so that the stream's memory is released before the throw.
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

size_t ZipBuilder::Add(const std::string& name, const std::vector<uint8_t>& data, Method method) {
  Record record;
  record.name = name;
  record.method = method;
  // The checksum covers the data before compression, whichever method is used.
  record.crc = static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()));
  record.size = static_cast<uint32_t>(data.size());
  // Taken before anything is appended, so it points at this entry's local header.
  record.offset = static_cast<uint32_t>(_bytes.size());
  const std::vector<uint8_t> stored = method == kDeflated ? Deflate(data) : data;
  record.compressed = static_cast<uint32_t>(stored.size());
  U4(&_bytes, 0x04034b50);
  U2(&_bytes, 20);  // version needed
  U2(&_bytes, 0);   // flags
  U2(&_bytes, record.method);
  U4(&_bytes, 0);  // DOS time and date
  U4(&_bytes, record.crc);
  U4(&_bytes, record.compressed);
  U4(&_bytes, record.size);
  U2(&_bytes, static_cast<uint32_t>(name.size()));
  U2(&_bytes, 0);  // extra
  Text(&_bytes, name);
  _bytes.insert(_bytes.end(), stored.begin(), stored.end());
  _entries.push_back(record);
  _central.push_back(record);
  return _entries.size() - 1;
}

// The copied record keeps offset, sizes, checksum and method, so both names lead to the same data;
// the local header still holds the first name. An entry number that Add did not return throws
// std::out_of_range.
void ZipBuilder::Alias(const std::string& name, size_t entry) {
  Record record = _entries.at(entry);
  record.name = name;
  _central.push_back(record);
}

// Works on a copy of the entry bytes, so more entries can be added afterwards and the archive
// finished again.
std::vector<uint8_t> ZipBuilder::Finish() const {
  std::vector<uint8_t> out = _bytes;
  const uint32_t start = static_cast<uint32_t>(out.size());
  for (const Record& r : _central) {
    U4(&out, 0x02014b50);
    U2(&out, 20);  // made by
    U2(&out, 20);  // needed
    U2(&out, 0);   // flags
    U2(&out, r.method);
    U4(&out, 0);  // DOS time and date
    U4(&out, r.crc);
    U4(&out, r.compressed);
    U4(&out, r.size);
    U2(&out, static_cast<uint32_t>(r.name.size()));
    U2(&out, 0);  // extra
    U2(&out, 0);  // comment
    U2(&out, 0);  // disk
    U2(&out, 0);  // internal attributes
    U4(&out, 0);  // external attributes
    U4(&out, r.offset);
    Text(&out, r.name);
  }
  // Measured before the end record is begun, as it covers the central records alone.
  const uint32_t size = static_cast<uint32_t>(out.size()) - start;
  U4(&out, 0x06054b50);
  U2(&out, 0);
  U2(&out, 0);
  // The count on this disk, then the total. Aliases count as well, so this can exceed the number
  // of stored entries.
  U2(&out, static_cast<uint32_t>(_central.size()));
  U2(&out, static_cast<uint32_t>(_central.size()));
  U4(&out, size);
  U4(&out, start);
  U2(&out, 0);  // comment
  return out;
}
