#include "classname.h"

#include <cstdio>
#include <cstring>

#include "classfile.h"

int DecodeChar(const uint8_t* bytes, uint32_t* code) {
  const uint32_t b0 = bytes[0];
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  if (b0 < 0xE0) {
    *code = ((b0 & 0x1F) << 6) | (bytes[1] & 0x3Fu);
    return 2;
  }
  *code = ((b0 & 0x0F) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu);
  return 3;
}

namespace {

int SequenceLength(uint8_t lead) { return lead < 0x80 ? 1 : (lead < 0xE0 ? 2 : 3); }

// The piece written for one character, into `piece` (at least 7 bytes).
void PieceFor(uint32_t code, char* piece) {
  const char* escape = nullptr;
  switch (code) {
    case 0x08: escape = "\\b"; break;
    case 0x09: escape = "\\t"; break;
    case 0x0A: escape = "\\n"; break;
    case 0x0C: escape = "\\f"; break;
    case 0x0D: escape = "\\r"; break;
    case 0x22: escape = "\\\""; break;
    case 0x27: escape = "\\'"; break;
    case 0x5C: escape = "\\\\"; break;
    default: break;
  }
  if (escape) {
    std::strcpy(piece, escape);
  } else if (code >= 0x20 && code < 0x7F) {
    // The printable ASCII range, which isprint accepts in the "C" locale;
    // tested directly so the host's locale cannot change the output.
    piece[0] = static_cast<char>(code);
    piece[1] = 0;
  } else {
    std::snprintf(piece, 7, "\\u%04x", static_cast<unsigned>(code & 0xFFFF));
  }
}

}  // namespace

HRESULT EscapeName(char* buffer, int32_t size, const uint8_t* text, uint32_t dataLength) {
  char* out = buffer;
  int64_t room = size;
  uint32_t remaining = dataLength - 3;
  const uint8_t* read = text;
  while (*read != 0) {
    const int used = SequenceLength(*read);
    if (static_cast<uint32_t>(used) > remaining) return E_FAIL;
    uint32_t code;
    DecodeChar(read, &code);
    read += used;
    remaining -= static_cast<uint32_t>(used);
    char piece[8];
    PieceFor(code, piece);
    const int64_t length = static_cast<int64_t>(std::strlen(piece));
    if (!(room > length + 1)) return E_OUTOFMEMORY;
    std::memcpy(out, piece, static_cast<size_t>(length) + 1);
    out += length;
    room -= length;
  }
  if (remaining != 0) return E_FAIL;
  *out = 0;
  return S_OK;
}

HRESULT WriteClassName(ClassFile* classFile, uint32_t classIndex, char* buffer, int32_t size) {
  // Looking the two slots up directly gives what a forward scan for the
  // entry whose index matches would: every entry's index equals its slot.
  const CPEntry* classEntry = classFile->EntryAt(classIndex, kConstantClass);
  if (!classEntry) return E_FAIL;
  const CPEntry* name = classFile->EntryAt(classEntry->U2At(0), kConstantUtf8);
  if (!name) return E_FAIL;
  return EscapeName(buffer, size, name->value, name->dataLength);
}
