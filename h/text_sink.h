// SPDX-License-Identifier: Apache-2.0
// Where a listing's text goes as it is made (listing.h): kept in memory up
// to a limit (a listing made on a worker thread, waiting for its turn to be
// written), or written to a stream a piece at a time (a listing written as
// it is made). The printers write short pieces (a line, a name, an escape)
// and the limit is checked before every write, so no more than the limit
// ever gathers, however long the listing or any one line of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zobr {

class TextSink {
 public:
  // Keeps what is written while it stays within `limit` bytes. The write
  // that passes the limit lets go of all the text: the sink is abandoned,
  // keeps nothing more, and its maker may stop early.
  explicit TextSink(size_t limit = SIZE_MAX) : _limit(limit) {}
  // Writes what is written to `stream`: what has gathered once a write
  // would take it past `piece` bytes, a write of a piece or more straight
  // through, and the rest at Flush or when the sink goes.
  explicit TextSink(std::FILE* stream, size_t piece = size_t{64} << 10)
      : _stream(stream), _limit(piece) {}
  ~TextSink() { Flush(); }
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  void Write(const char* data, size_t size) {
    if (_abandoned) return;
    if (size > _limit - _text.size()) return Overflow(data, size);
    _text.append(data, size);
  }
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  void Put(char c) {
    if (_abandoned) return;
    if (_text.size() == _limit) return Overflow(&c, 1);
    _text += c;
  }

  bool Abandoned() const { return _abandoned; }
  // The text kept; empty once abandoned, and for a stream all but what
  // waits for the next piece.
  std::string& Text() { return _text; }
  void Flush() {
    if (!_stream || _text.empty()) return;
    std::fwrite(_text.data(), 1, _text.size(), _stream);
    _text.clear();
  }

 private:
  // A write that would pass the limit: a stream writes what has gathered
  // and then the piece (straight through when it is a piece or more); a
  // held text is given up, the piece never added to it.
  void Overflow(const char* data, size_t size) {
    if (!_stream) {
      _abandoned = true;
      std::string().swap(_text);
      return;
    }
    Flush();
    if (size >= _limit)
      std::fwrite(data, 1, size, _stream);
    else
      _text.append(data, size);
  }

  std::FILE* _stream = nullptr;
  size_t _limit;
  bool _abandoned = false;
  std::string _text;
};

}  // namespace zobr
