// SPDX-License-Identifier: Apache-2.0
#include "display.h"

#include <unistd.h>

#include <cstdint>

namespace zobr::cli {

namespace {

// The length of the valid UTF-8 sequence at `at` (no overlong form, no
// surrogate, nothing above U+10FFFF) and its code point; 0 when there is
// none.
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t* code) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  size_t length;
  uint32_t value, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

// Calls put(piece, length) for the pieces of the escaped text, in order.
template <typename Put>
void Escape(std::string_view text, Put put) {
  static const char kHex[] = "0123456789abcdef";
  size_t at = 0;
  while (at < text.size()) {
    // A run of printable ASCII other than the backslash goes as one piece.
    size_t plain = at;
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F && text[plain] != '\\')
      ++plain;
    if (plain > at) {
      put(text.data() + at, plain - at);
      at = plain;
      continue;
    }
    const auto c = static_cast<uint8_t>(text[at]);
    const char* shortEscape = c == '\\'   ? "\\\\"
                              : c == '\b' ? "\\b"
                              : c == '\t' ? "\\t"
                              : c == '\n' ? "\\n"
                              : c == '\f' ? "\\f"
                              : c == '\r' ? "\\r"
                                          : nullptr;
    if (shortEscape) {
      put(shortEscape, 2);
      ++at;
      continue;
    }
    uint32_t code = c;
    size_t length = c < 0x80 ? 1 : Utf8Sequence(text, at, &code);
    if (length > 0 && code >= 0xA0) {
      put(text.data() + at, length);
      at += length;
      continue;
    }
    // C0, DEL, C1, or a byte of no valid sequence.
    char escape[6] = {'\\', 'u', '0', '0', kHex[code >> 4 & 0xF], kHex[code & 0xF]};
    if (length == 0) {
      escape[1] = 'x';
      escape[2] = kHex[c >> 4];
      escape[3] = kHex[c & 0xF];
      put(escape, 4);
      ++at;
      continue;
    }
    put(escape, 6);
    at += length;
  }
}

void WriteAll(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string DisplayPath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Escape(text, [&out](const char* piece, size_t length) { out.append(piece, length); });
  return out;
}

std::string Message(std::string_view path, std::string_view reason) {
  std::string out = "zobr: ";
  out += DisplayPath(path);
  out += ": ";
  out += reason;
  out += '\n';
  return out;
}

void WriteMessageNow(std::string_view path, std::string_view reason) {
  // Pieces gathered in a block on the stack, written when it is full.
  char block[512];
  size_t used = 0;
  const auto put = [&](const char* piece, size_t length) {
    if (used + length > sizeof block) {
      WriteAll(block, used);
      used = 0;
    }
    if (length > sizeof block) {
      WriteAll(piece, length);
      return;
    }
    for (size_t i = 0; i < length; ++i) block[used + i] = piece[i];
    used += length;
  };
  put("zobr: ", 6);
  if (!path.empty()) {
    Escape(path, put);
    put(": ", 2);
  }
  Escape(reason, put);
  put("\n", 1);
  WriteAll(block, used);
}

}  // namespace zobr::cli
