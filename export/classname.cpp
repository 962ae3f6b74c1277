// SPDX-License-Identifier: Apache-2.0
#include "classname.h"

#include <cstring>

#include "classfile.h"
#include "cursor.h"
#include "walk.h"

namespace zobr::detail {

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

// A printable character that is its own piece: most of a name.
bool IsOwnPiece(uint8_t lead) {
  return lead >= 0x20 && lead < 0x7F && lead != 0x22 && lead != 0x27 && lead != 0x5C;
}

// Writes the piece for one character into `piece` (at least 7 bytes),
// zero-terminated, and returns its length. Built by hand: a call per
// character (strcpy, snprintf, strlen) cost more than the rest of the loop.
int PieceFor(uint32_t code, char* piece) {
  char escape = 0;
  switch (code) {
    case 0x08: escape = 'b'; break;
    case 0x09: escape = 't'; break;
    case 0x0A: escape = 'n'; break;
    case 0x0C: escape = 'f'; break;
    case 0x0D: escape = 'r'; break;
    case 0x22: escape = '"'; break;
    case 0x27: escape = '\''; break;
    case 0x5C: escape = '\\'; break;
    default: break;
  }
  if (escape) {
    piece[0] = '\\';
    piece[1] = escape;
    piece[2] = 0;
    return 2;
  }
  if (code >= 0x20 && code < 0x7F) {
    // The printable ASCII range, which isprint accepts in the "C" locale;
    // tested directly so the host's locale cannot change the output.
    piece[0] = static_cast<char>(code);
    piece[1] = 0;
    return 1;
  }
  // A backslash, u, and the 16-bit code as four lowercase hex digits.
  static const char kHex[] = "0123456789abcdef";
  piece[0] = '\\';
  piece[1] = 'u';
  for (int i = 0; i < 4; ++i) piece[2 + i] = kHex[(code >> (12 - 4 * i)) & 0xF];
  piece[6] = 0;
  return 6;
}

}  // namespace

HRESULT EscapeName(char* buffer, int32_t size, const uint8_t* text, uint32_t dataLength) {
  char* out = buffer;
  int64_t room = size;
  uint32_t remaining = dataLength - 3;
  const uint8_t* read = text;
  // The run of characters that are their own pieces at the start (most
  // names are one) is copied at once, as far as the room rule lets the loop
  // below copy it, and ends with the zero the loop leaves behind.
  uint32_t plain = 0;
  while (plain < remaining && IsOwnPiece(text[plain])) ++plain;
  const int64_t fits = room > 2 ? room - 2 : 0;
  const uint32_t copied = plain < fits ? plain : static_cast<uint32_t>(fits);
  if (copied) {
    std::memcpy(out, text, copied);
    out[copied] = 0;
    out += copied;
    room -= copied;
    read += copied;
    remaining -= copied;
  }
  if (copied < plain) return E_OUTOFMEMORY;
  // The text ends at its first zero byte or after its stored bytes,
  // whichever comes first; the byte behind them is never read, so the text
  // may stand in a class file's own bytes too.
  while (remaining != 0 && *read != 0) {
    const uint8_t lead = *read;
    if (IsOwnPiece(lead)) {
      // Most of a name: a printable character that is its own piece.
      if (!(room > 2)) return E_OUTOFMEMORY;
      out[0] = static_cast<char>(lead);
      out[1] = 0;
      ++out;
      --room;
      ++read;
      --remaining;
      continue;
    }
    const int used = SequenceLength(lead);
    if (static_cast<uint32_t>(used) > remaining) return E_FAIL;
    uint32_t code;
    DecodeChar(read, &code);
    read += used;
    remaining -= static_cast<uint32_t>(used);
    char piece[8];
    const int length = PieceFor(code, piece);
    if (!(room > length + 1)) return E_OUTOFMEMORY;
    // The piece and its zero: the buffer ends terminated whenever we stop.
    for (int i = 0; i <= length; ++i) out[i] = piece[i];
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

HRESULT WriteClassName(const ClassWalk& walk, char* buffer, int32_t size) {
  // The same two slots as above, in the walked bytes.
  const uint8_t* classEntry = walk.EntryAt(walk.this_class, kConstantClass);
  if (!classEntry) return E_FAIL;
  int ignored = kParseOk;
  const uint32_t nameIndex = detail::ByteCursor(classEntry, 3, &ignored).LookU2(1);
  const uint8_t* name = walk.EntryAt(nameIndex, kConstantUtf8);
  if (!name) return E_FAIL;
  detail::ByteCursor entry(name, 3, &ignored);
  const uint32_t length = entry.LookU2(1);
  detail::ByteCursor whole(name, 3 + length, &ignored);
  return EscapeName(buffer, size, whole.LookBytes(3, length), 3 + length);
}

}  // namespace zobr::detail
