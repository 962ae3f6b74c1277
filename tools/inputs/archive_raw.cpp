// SPDX-License-Identifier: Apache-2.0
// An archive's entries as they stand, for writing them into another one:
// the stored bytes and the header fields beyond ArchiveEntry.
#include <zip.h>

#include "archive.h"

namespace zobr::cli {

namespace {

void AppendU2(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xff));
  out->push_back(static_cast<char>(value >> 8));
}

// The extra fields of one header, as they stand in it: id, size, data.
bool ExtraFields(zip_t* za, uint64_t index, zip_flags_t where, std::string* out) {
  const zip_int16_t count = zip_file_extra_fields_count(za, index, where);
  if (count < 0) return false;
  for (zip_int16_t i = 0; i < count; ++i) {
    zip_uint16_t id = 0, length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get(za, index, static_cast<zip_uint16_t>(i), &id, &length, where);
    if (!data && length) return false;
    AppendU2(out, id);
    AppendU2(out, length);
    out->append(reinterpret_cast<const char*>(data), length);
  }
  return true;
}

}  // namespace

bool Archive::ReadRaw(const ArchiveEntry& entry, std::vector<uint8_t>* out, std::string* error) {
  if (entry.encryption != ZIP_EM_NONE) {
    *error = "encrypted entry, not copied";
    return false;
  }
  if (entry.compressedSize > _size || entry.compressedSize > kMaxEntryBytes) {
    *error = "damaged entry (claims more compressed bytes than the archive holds)";
    return false;
  }
  // ReadStored takes all of a stored entry and every deflated stream an
  // honest entry holds; a stream that ends before its claim is cut short.
  if (!ReadStored(entry, out, error)) return false;
  if (out->size() == entry.compressedSize) return true;
  out->clear();
  *error = "damaged entry (truncated)";
  return false;
}

bool Archive::ReadDetails(const ArchiveEntry& entry, Details* details, std::string* error) {
  std::lock_guard<std::mutex> lock(_mutex);
  zip_stat_t st;
  zip_stat_init(&st);
  bool ok = zip_stat_index(_zip, entry.index, ZIP_FL_ENC_RAW, &st) == 0;
  if (ok && (st.valid & ZIP_STAT_MTIME)) details->mtime = static_cast<int64_t>(st.mtime);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  ok = ok && zip_file_get_external_attributes(_zip, entry.index, 0, &system, &attributes) == 0;
  details->system = system;
  details->externalAttributes = attributes;
  ok = ok && ExtraFields(_zip, entry.index, ZIP_FL_LOCAL, &details->localExtra) &&
       ExtraFields(_zip, entry.index, ZIP_FL_CENTRAL, &details->centralExtra);
  zip_uint32_t length = 0;
  const char* comment =
      ok ? zip_file_get_comment(_zip, entry.index, &length, ZIP_FL_ENC_RAW) : nullptr;
  if (comment) details->comment.assign(comment, length);
  if (!ok) {
    *error = std::string("damaged entry (") + zip_error_strerror(zip_get_error(_zip)) + ")";
    zip_error_clear(_zip);
  }
  return ok;
}

std::string Archive::Comment() {
  std::lock_guard<std::mutex> lock(_mutex);
  int length = 0;
  const char* comment = zip_get_archive_comment(_zip, &length, ZIP_FL_ENC_RAW);
  return comment && length > 0 ? std::string(comment, static_cast<size_t>(length)) : std::string();
}

}  // namespace zobr::cli
