// SPDX-License-Identifier: Apache-2.0
// ByteCursor: the one way the model reads bytes it did not write.
//
// A cursor covers a range of loaded bytes and reads big-endian class-file
// numbers from its front. Every read is checked against what remains, written
// so that it cannot wrap (`n > remaining`). The first failure is recorded in a
// status shared by the cursor, its copies and its windows; a failed read
// yields zero, consumes nothing, and every later read fails too. Readers check
// the status once per structure instead of after every number.
#pragma once

#include <cstdint>

#include "status.h"

namespace zobr {

namespace detail {

class ByteCursor {
 public:
  // `status` receives the first failure and must outlive the cursor and every
  // copy or window made from it. `base` is the offset of `bytes[0]` (where the
  // bytes stand in the file they were taken from).
  ByteCursor(const uint8_t* bytes, uint32_t size, int* status, uint32_t base = 0)
      : _start(bytes), _pos(bytes), _end(bytes + size), _status(status), _base(base) {}

  bool Ok() const { return *_status == kParseOk; }
  int Status() const { return *_status; }
  // Records `status` unless a failure is already recorded.
  void Fail(int status) {
    if (*_status == kParseOk) *_status = status;
  }

  uint32_t Remaining() const { return Ok() ? static_cast<uint32_t>(_end - _pos) : 0; }
  // True when `n` more bytes can be read; records kParseShort otherwise.
  bool Need(uint32_t n) {
    if (!Ok()) return false;
    if (n > static_cast<uint32_t>(_end - _pos)) {
      Fail(kParseShort);
      return false;
    }
    return true;
  }

  uint8_t ReadU1() {
    if (!Need(1)) return 0;
    return *_pos++;
  }
  uint16_t ReadU2() {
    if (!Need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>((_pos[0] << 8) | _pos[1]);
    _pos += 2;
    return v;
  }
  uint32_t ReadU4() {
    if (!Need(4)) return 0;
    const uint32_t v = (uint32_t{_pos[0]} << 24) | (uint32_t{_pos[1]} << 16) |
                       (uint32_t{_pos[2]} << 8) | uint32_t{_pos[3]};
    _pos += 4;
    return v;
  }
  // Reads `n` consecutive u2 into out[0 .. n) with one check for all of
  // them, for the fixed-width records of the attribute tables. On failure
  // `out` is left alone and nothing is consumed, as for ReadU2.
  bool ReadU2s(uint16_t* out, uint32_t n) {
    if (n > UINT32_MAX / 2 || !Need(2 * n)) return false;
    for (uint32_t i = 0; i < n; ++i)
      out[i] = static_cast<uint16_t>((_pos[2 * i] << 8) | _pos[2 * i + 1]);
    _pos += 2 * n;
    return true;
  }
  // The u2 at the front, without consuming it; 0 and kParseShort when absent.
  uint16_t PeekU2() {
    ByteCursor probe = *this;
    return probe.ReadU2();
  }
  // The u1 at the front, without consuming it (0 when absent, no failure).
  uint8_t PeekU1() const { return Ok() && _pos != _end ? *_pos : 0; }

  // Look-ahead that never fails: the number `at` bytes past the front, read
  // without consuming anything or recording a failure; 0 when those bytes
  // are not all there (or a failure is already recorded). For probes whose
  // answer the following real read confirms or refuses.
  uint8_t LookU1(uint32_t at) const { return Has(at, 1) ? _pos[at] : 0; }
  uint16_t LookU2(uint32_t at) const {
    return Has(at, 2) ? static_cast<uint16_t>((_pos[at] << 8) | _pos[at + 1]) : 0;
  }
  uint32_t LookU4(uint32_t at) const {
    return Has(at, 4) ? (uint32_t{LookU2(at)} << 16) | LookU2(at + 2) : 0;
  }
  // The `n` bytes `at` bytes past the front, without consuming them; null
  // when they are not all there.
  const uint8_t* LookBytes(uint32_t at, uint32_t n) const {
    return Has(at, n) ? _pos + at : nullptr;
  }

  // Where the front stands: the base the first cursor was made with plus the
  // bytes consumed since, through every copy and window in between. A failed
  // read consumes nothing, so after a failure this is where it happened.
  uint32_t Offset() const { return _base + static_cast<uint32_t>(_pos - _start); }

  // Consumes `n` bytes and returns where they start; null on failure.
  const uint8_t* ReadBytes(uint32_t n) {
    if (!Need(n)) return nullptr;
    const uint8_t* start = _pos;
    _pos += n;
    return start;
  }
  bool Skip(uint32_t n) { return ReadBytes(n) != nullptr; }

  // Consumes `n` bytes and returns a cursor over exactly them, sharing this
  // cursor's status and going on with its offsets. On failure the window is
  // empty and stands where this cursor does.
  ByteCursor Window(uint32_t n) {
    const uint32_t at = Offset();
    const uint8_t* start = ReadBytes(n);
    return start ? ByteCursor(start, n, _status, at) : ByteCursor(_pos, 0, _status, at);
  }

  const uint8_t* Position() const { return _pos; }

 private:
  // True when `n` bytes stand `at` bytes past the front; cannot wrap.
  bool Has(uint32_t at, uint32_t n) const {
    const uint32_t left = Remaining();
    return at <= left && n <= left - at;
  }

  const uint8_t* _start;
  const uint8_t* _pos;
  const uint8_t* _end;
  int* _status;
  uint32_t _base;
};

}  // namespace detail
}  // namespace zobr
