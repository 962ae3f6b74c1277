// SPDX-License-Identifier: Apache-2.0
// The cases of ExtractClassName, as one table that both the native test and
// the Windows host (tests/win/host.cpp, which calls zobr.dll) run, so the DLL
// is held to exactly the results of the native library.
//
// A runner writes each case's bytes to a file of its choice named after
// `fileName`, then hands that path and a callable to CheckExtractCase, which
// makes the call on a guarded buffer and describes every difference from the
// expected outcome.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "zobr.h"

enum class CasePath {
  kFile,       // the file the runner wrote
  kMissing,    // a file in a directory that does not exist
  kDirectory,  // a directory that exists (named after `fileName`)
  kEmpty,      // ""
  kNull,       // nullptr
};

struct ExtractCase {
  std::string id;  // letters and digits only: it names a test
  std::vector<uint8_t> bytes;
  std::string fileName = "case.class";
  CasePath path = CasePath::kFile;
  bool nullBuffer = false;
  int32_t size = 64;
  HRESULT result = S_OK;
  // No byte of the buffer may change; otherwise the buffer must hold `text`,
  // zero-terminated, with nothing written behind the zero.
  bool untouched = false;
  std::string text;
  // Its bytes hold CR LF, a lone LF and SUB: a reader in text mode would get
  // other bytes than the file holds.
  bool textModeTrap = false;
};

using ExtractFn = std::function<HRESULT(const char* path, char* buffer, int32_t size)>;

namespace extract_cases {

inline ExtractCase Ok(std::string id, std::vector<uint8_t> bytes, std::string text) {
  ExtractCase c;
  c.id = std::move(id);
  c.bytes = std::move(bytes);
  c.text = std::move(text);
  return c;
}

inline ExtractCase Fails(std::string id, std::vector<uint8_t> bytes, HRESULT result) {
  ExtractCase c = Ok(std::move(id), std::move(bytes), "");
  c.result = result;
  c.untouched = true;
  return c;
}

// A class file whose this_class names a Utf8 entry holding exactly `name`
// (which may hold any bytes, zero included).
inline std::vector<uint8_t> Named(const std::string& name) {
  return ClassFixture::Named(name).Bytes();
}

// Every name of this many plain letters.
inline std::string Letters(size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace extract_cases

inline std::vector<ExtractCase> ExtractCases() {
  using namespace extract_cases;
  std::vector<ExtractCase> cases;
  auto add = [&cases](ExtractCase c) { cases.push_back(std::move(c)); };

  add(Ok("PlainName", Named("java/lang/Object"), "java/lang/Object"));
  {
    ExtractCase c = Ok("PathWithSpace", Named("with/Space"), "with/Space");
    c.fileName = "with space.class";
    add(c);
  }
  {
    // CR LF and a lone LF both inside an early constant and inside the
    // name, SUB (which ends a text-mode read on Windows) in both as well.
    ClassFixture f;
    f.pool.Integer(0x0D0A0A1A);
    f.this_class = f.pool.Class("crlf\r\nlf\nsub\x1a");
    f.super_class = f.pool.Class("java/lang/Object");
    ExtractCase c = Ok("BinaryModeBytes", f.Bytes(), "crlf\\r\\nlf\\nsub\\u001a");
    c.textModeTrap = true;
    add(c);
  }
  {
    // Slots the name lookup must count right: an 8-byte constant takes two,
    // and the tags of later class-file versions stand before the name.
    ClassFixture f;
    f.major = 61;
    f.minor = 0;
    f.pool.Long(-1);
    f.pool.Double(0.5);
    const uint16_t utf8 = f.pool.Utf8("()V");
    f.pool.Raw({kConstantMethodHandle, 6, 0, 1});
    f.pool.Raw({kConstantMethodType, 0, static_cast<uint8_t>(utf8)});
    f.pool.IndexPair(kConstantInvokeDynamic, 0, utf8);
    f.pool.Raw({kConstantModule, 0, static_cast<uint8_t>(utf8)});
    f.this_class = f.pool.Class("later/Tags");
    add(Ok("SlotsBehindLongAndLaterTags", f.Bytes(), "later/Tags"));
  }

  // Arguments, checked before the file is opened.
  {
    ExtractCase c = Fails("SizeTenRefused", Named("a/B"), E_INVALIDARG);
    c.size = 10;
    add(c);
  }
  {
    ExtractCase c = Fails("NegativeSizeRefused", Named("a/B"), E_INVALIDARG);
    c.size = -1;
    add(c);
  }
  {
    ExtractCase c = Fails("NullPath", {}, E_INVALIDARG);
    c.path = CasePath::kNull;
    add(c);
  }
  {
    ExtractCase c = Fails("EmptyPath", {}, E_INVALIDARG);
    c.path = CasePath::kEmpty;
    add(c);
  }
  {
    ExtractCase c = Fails("NullBuffer", Named("a/B"), E_INVALIDARG);
    c.nullBuffer = true;
    add(c);
  }
  {
    ExtractCase c = Fails("MissingFile", {}, E_ACCESSDENIED);
    c.path = CasePath::kMissing;
    c.fileName = "no such.class";
    add(c);
  }
  {
    // Only a regular file can be a class file.
    ExtractCase c = Fails("Directory", {}, E_ACCESSDENIED);
    c.path = CasePath::kDirectory;
    c.fileName = "a directory.class";
    add(c);
  }

  // The room rule: a buffer of n bytes takes n - 2 characters and the zero,
  // and a piece is copied whole or not at all.
  {
    ExtractCase c = Ok("SizeElevenTakesNineCharacters", Named(Letters(9)), Letters(9));
    c.size = 11;
    add(c);
  }
  {
    ExtractCase c = Ok("TenCharactersOverflowEleven", Named(Letters(10)), Letters(9));
    c.size = 11;
    c.result = E_OUTOFMEMORY;
    add(c);
  }
  {
    ExtractCase c = Ok("EscapeFillsTheRoom", Named("abcdefg\t"), "abcdefg\\t");
    c.size = 11;
    add(c);
  }
  {
    ExtractCase c = Ok("EscapeIsNotSplit", Named("abcdefgh\t"), "abcdefgh");
    c.size = 11;
    c.result = E_OUTOFMEMORY;
    add(c);
  }
  {
    ExtractCase c = Ok("UnicodeEscapeIsNotSplit", Named("abcd\x7f"), "abcd");
    c.size = 11;
    c.result = E_OUTOFMEMORY;
    add(c);
  }

  // Rendering.
  add(Ok("EveryBackslashEscape", Named("x\b\t\n\f\r\"'\\y"), "x\\b\\t\\n\\f\\r\\\"\\'\\\\y"));
  add(Ok("PrintableEdges", Named(" ~\x7f\x1f\x01"), " ~\\u007f\\u001f\\u0001"));
  // U+00E9, U+20AC, the encoded zero and U+1F600 as its two surrogates.
  add(Ok("MultiByteCharacters", Named("\xC3\xA9\xE2\x82\xAC\xC0\x80\xED\xA0\xBD\xED\xB8\x80"),
         "\\u00e9\\u20ac\\u0000\\ud83d\\ude00"));
  add(Ok("EmptyName", Named(""), ""));

  // Not a class file, or no usable name.
  {
    std::vector<uint8_t> bytes = Named("a/B");
    bytes[3] = 0xBF;
    add(Fails("BadMagic", bytes, E_FAIL));
  }
  {
    std::vector<uint8_t> bytes = Named("a/B");
    bytes.pop_back();
    add(Fails("TruncatedFile", bytes, E_FAIL));
  }
  add(Fails("EmptyFile", {}, E_FAIL));
  {
    ClassFixture f = ClassFixture::Named("a/B");
    f.this_class = 0;
    add(Fails("ThisClassZero", f.Bytes(), E_FAIL));
  }
  {
    ClassFixture f = ClassFixture::Named("a/B");
    f.this_class = f.pool.next;
    add(Fails("ThisClassAtPoolCount", f.Bytes(), E_FAIL));
  }
  {
    ClassFixture f;
    f.this_class = f.pool.Utf8("a/B");
    add(Fails("ThisClassIsUtf8", f.Bytes(), E_FAIL));
  }
  {
    ClassFixture f;
    f.this_class = static_cast<uint16_t>(f.pool.Long(7) + 1);
    f.pool.Class("a/B");
    add(Fails("ThisClassIsSecondSlotOfLong", f.Bytes(), E_FAIL));
  }
  {
    ClassFixture f;
    f.this_class = f.pool.ClassAt(f.pool.String("a/B"));
    add(Fails("NameIndexIsString", f.Bytes(), E_FAIL));
  }

  // Names whose stored bytes do not decode to exactly their count; the
  // pieces before the fault stay in the buffer.
  {
    ExtractCase c = Ok("ZeroByteInName", Named(std::string("ab\0cd", 5)), "ab");
    c.result = E_FAIL;
    add(c);
  }
  {
    ExtractCase c = Ok("NameEndsInTwoByteSequence", Named("ab\xC3"), "ab");
    c.result = E_FAIL;
    add(c);
  }
  add(Fails("NameEndsInThreeByteSequence", Named("\xE2\x82"), E_FAIL));
  {
    ExtractCase c =
        Ok("RoomRunsOutBeforeZeroByte", Named(Letters(12) + std::string("\0z", 2)), Letters(9));
    c.size = 11;
    c.result = E_OUTOFMEMORY;
    add(c);
  }
  {
    ExtractCase c =
        Ok("ZeroByteBeforeRoomRunsOut", Named(std::string("abc\0", 4) + Letters(12)), "abc");
    c.size = 11;
    c.result = E_FAIL;
    add(c);
  }
  return cases;
}

inline std::string HexResult(HRESULT r) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(static_cast<uint32_t>(r)));
  return text;
}

// Calls `fn` as the case says, with `filePath` standing for the case's file
// (or the missing one), and returns what differs from the case's outcome; an
// empty string when nothing does.
inline std::string CheckExtractCase(const ExtractCase& c, const std::string& filePath,
                                    const ExtractFn& fn) {
  // A byte no correct call writes, and guard bytes behind `size` that catch
  // writes past the buffer.
  const unsigned char kFill = 0xA5;
  const size_t kGuard = 16;
  std::vector<char> buffer((c.size > 0 ? static_cast<size_t>(c.size) : 0) + kGuard,
                           static_cast<char>(kFill));
  const char* path = c.path == CasePath::kNull    ? nullptr
                     : c.path == CasePath::kEmpty ? ""
                                                  : filePath.c_str();
  const HRESULT result = fn(path, c.nullBuffer ? nullptr : buffer.data(), c.size);

  std::string problems;
  if (result != c.result)
    problems += "result " + HexResult(result) + ", expected " + HexResult(c.result) + "; ";
  size_t firstWritten = buffer.size();
  for (size_t i = 0; i < buffer.size(); ++i) {
    if (static_cast<unsigned char>(buffer[i]) != kFill) {
      firstWritten = i;
      break;
    }
  }
  if (c.untouched || c.nullBuffer) {
    if (firstWritten != buffer.size())
      problems += "buffer written at byte " + std::to_string(firstWritten) + "; ";
    return problems;
  }
  const void* zero = std::memchr(buffer.data(), 0, buffer.size());
  if (!zero) return problems + "no terminating zero in the buffer; ";
  const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - buffer.data());
  const std::string text(buffer.data(), length);
  if (text != c.text) problems += "text \"" + text + "\", expected \"" + c.text + "\"; ";
  for (size_t i = length + 1; i < buffer.size(); ++i) {
    if (static_cast<unsigned char>(buffer[i]) != kFill) {
      problems += "byte " + std::to_string(i) + " written behind the terminating zero; ";
      break;
    }
  }
  return problems;
}
