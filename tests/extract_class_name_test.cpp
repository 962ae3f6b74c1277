// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "zobr.h"

namespace {

// Bytes of the buffer the function has not written.
constexpr char kFill = '#';

struct Call {
  HRESULT result;
  std::vector<char> buffer;

  // The zero-terminated text at the start of the buffer; the whole buffer
  // when no zero is in it.
  std::string Text() const {
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string(buffer.begin(), end);
  }
  bool Untouched() const {
    return std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == kFill; });
  }
};

// Calls ExtractClassName with a buffer of `size` bytes (at least 64 are
// there, so an argument check that lets a bad size through cannot overflow).
Call Extract(const char* path, int32_t size, bool nullBuffer = false) {
  Call call;
  call.buffer.assign(size > 64 ? static_cast<size_t>(size) : 64, kFill);
  call.result = ExtractClassName(path, nullBuffer ? nullptr : call.buffer.data(), size);
  return call;
}

Call ExtractBytes(const std::vector<uint8_t>& bytes, int32_t size) {
  const std::string path = WriteTempFile(bytes);
  return Extract(path.c_str(), size);
}

// A class file whose own name is the CONSTANT_Utf8 of exactly `nameBytes`.
std::vector<uint8_t> NamedClass(const std::string& nameBytes) {
  return ClassFixture::Named(nameBytes).Bytes();
}

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// ---------------------------------------------------------------------------
// The result table.

enum class PathKind { kFile, kNull, kEmpty, kMissing, kEmptyFile };

struct ResultCase {
  const char* name;
  PathKind path;
  void (*build)(ClassFixture& f);  // for kFile: edits an empty fixture
  int32_t size;
  bool nullBuffer;
  HRESULT result;
  const char* text;  // what the buffer holds; null: untouched
};

void NineLetters(ClassFixture& f) { f = ClassFixture::Named("abcdefghi"); }

const ResultCase kResults[] = {
    {"size 11 takes nine characters", PathKind::kFile, NineLetters, 11, false, S_OK, "abcdefghi"},
    {"size 10", PathKind::kFile, NineLetters, 10, false, E_INVALIDARG, nullptr},
    {"size 10 is refused before the file is opened", PathKind::kMissing, nullptr, 10, false,
     E_INVALIDARG, nullptr},
    {"size 0", PathKind::kFile, NineLetters, 0, false, E_INVALIDARG, nullptr},
    {"size -1", PathKind::kFile, NineLetters, -1, false, E_INVALIDARG, nullptr},
    {"most negative size", PathKind::kFile, NineLetters, INT32_MIN, false, E_INVALIDARG, nullptr},
    {"null path", PathKind::kNull, nullptr, 64, false, E_INVALIDARG, nullptr},
    {"empty path", PathKind::kEmpty, nullptr, 64, false, E_INVALIDARG, nullptr},
    {"null buffer", PathKind::kFile, NineLetters, 64, true, E_INVALIDARG, nullptr},
    {"missing file", PathKind::kMissing, nullptr, 64, false, E_ACCESSDENIED, nullptr},
    {"empty file", PathKind::kEmptyFile, nullptr, 64, false, E_FAIL, nullptr},
    {"bad magic", PathKind::kFile,
     [](ClassFixture& f) {
       f = ClassFixture::Named("a/B");
       f.magic = 0xCAFEBABF;
     },
     64, false, E_FAIL, nullptr},
    {"a count that runs past the end", PathKind::kFile,
     [](ClassFixture& f) {
       f = ClassFixture::Named("a/B");
       f.interfaceCount = 1;
     },
     64, false, E_FAIL, nullptr},
    {"constant_pool_count 0", PathKind::kFile,
     [](ClassFixture& f) {
       f.poolCount = 0;
       f.this_class = 1;
     },
     64, false, E_FAIL, nullptr},
    {"this_class 0", PathKind::kFile, [](ClassFixture& f) { f.pool.Class("a/B"); }, 64, false,
     E_FAIL, nullptr},
    {"this_class equal to constant_pool_count", PathKind::kFile,
     [](ClassFixture& f) {
       f.pool.Class("a/B");
       f.this_class = f.pool.next;
     },
     64, false, E_FAIL, nullptr},
    {"this_class far past the pool", PathKind::kFile,
     [](ClassFixture& f) {
       f.pool.Class("a/B");
       f.this_class = 0xFFFF;
     },
     64, false, E_FAIL, nullptr},
    {"this_class names a Utf8", PathKind::kFile,
     [](ClassFixture& f) { f.this_class = f.pool.Utf8("a/B"); }, 64, false, E_FAIL, nullptr},
    {"this_class names the second slot of a Long", PathKind::kFile,
     [](ClassFixture& f) {
       f.pool.Class("a/B");
       f.this_class = static_cast<uint16_t>(f.pool.Long(7) + 1);
     },
     64, false, E_FAIL, nullptr},
    {"this_class names a Module", PathKind::kFile,
     [](ClassFixture& f) {
       const uint16_t name = f.pool.Utf8("a/B");
       f.this_class = f.pool.Raw({19, 0, static_cast<uint8_t>(name)});
     },
     64, false, E_FAIL, nullptr},
    {"this_class behind a tag the model does not know", PathKind::kFile,
     [](ClassFixture& f) {
       f.pool.Raw({2});
       f.this_class = f.pool.Class("a/B");
     },
     64, false, E_FAIL, nullptr},
    {"Class names a String", PathKind::kFile,
     [](ClassFixture& f) { f.this_class = f.pool.ClassAt(f.pool.String("a/B")); }, 64, false,
     E_FAIL, nullptr},
    {"Class names slot 0", PathKind::kFile,
     [](ClassFixture& f) { f.this_class = f.pool.ClassAt(0); }, 64, false, E_FAIL, nullptr},
    {"Class names past the pool", PathKind::kFile,
     [](ClassFixture& f) { f.this_class = f.pool.ClassAt(9); }, 64, false, E_FAIL, nullptr},
    {"current constant-pool tags before the class", PathKind::kFile,
     [](ClassFixture& f) {
       const uint16_t name = f.pool.Utf8("()V");
       f.pool.Raw({15, 6, 0, 1});                        // MethodHandle
       f.pool.Raw({16, 0, static_cast<uint8_t>(name)});  // MethodType
       f.pool.IndexPair(17, 0, 1);                       // Dynamic
       f.pool.IndexPair(18, 0, 1);                       // InvokeDynamic
       f.pool.Raw({19, 0, static_cast<uint8_t>(name)});  // Module
       f.pool.Raw({20, 0, static_cast<uint8_t>(name)});  // Package
       f.this_class = f.pool.Class("p/Modern");
     },
     64, false, S_OK, "p/Modern"},
};

TEST(ExtractClassName, ResultTable) {
  for (const ResultCase& test : kResults) {
    SCOPED_TRACE(test.name);
    std::string path;
    ClassFixture f;
    switch (test.path) {
      case PathKind::kFile:
        test.build(f);
        path = WriteTempFile(f.Bytes());
        break;
      case PathKind::kEmptyFile: path = WriteTempFile({}); break;
      case PathKind::kMissing: path = WriteTempFile({}) + ".missing"; break;
      default: break;
    }
    const char* argument = test.path == PathKind::kNull    ? nullptr
                           : test.path == PathKind::kEmpty ? ""
                                                           : path.c_str();
    const Call call = Extract(argument, test.size, test.nullBuffer);
    EXPECT_EQ(Hex(call.result), Hex(test.result));
    if (test.text) {
      EXPECT_EQ(call.Text(), test.text);
    } else {
      EXPECT_TRUE(call.Untouched()) << call.Text();
    }
  }
}

TEST(ExtractClassName, MissingDirectoryIsAccessDenied) {
  const Call call = Extract("/nonexistent-zobr-dir/A.class", 64);
  EXPECT_EQ(Hex(call.result), Hex(E_ACCESSDENIED));
}

// Only a regular file can be a class file: a directory, a FIFO without a
// writer, a socket or a device is refused without the call waiting on it
// (a call that blocks ends the test by the alarm).
TEST(ExtractClassName, NoRegularFileIsAccessDenied) {
  const std::string base = WriteTempFile({});
  const std::string dir = base + ".dir", fifo = base + ".fifo", socketPath = base + ".sock";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_NE(listener, -1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  alarm(20);
  for (const std::string& path :
       {dir, fifo, socketPath, std::string("/dev/null"), std::string("/dev/zero")}) {
    const Call call = Extract(path.c_str(), 64);
    EXPECT_EQ(Hex(call.result), Hex(E_ACCESSDENIED)) << path;
    EXPECT_TRUE(call.Untouched()) << path;
  }
  alarm(0);
  close(listener);
  unlink(socketPath.c_str());
  unlink(fifo.c_str());
  rmdir(dir.c_str());
}

// ---------------------------------------------------------------------------
// The room rule: a buffer of n bytes takes n - 2 characters and the zero;
// its last byte is never written, and a piece is never split.

TEST(ExtractClassName, RoomRule) {
  for (int32_t n : {11, 12, 40, 1001}) {
    SCOPED_TRACE(testing::Message() << "buffer of " << n);
    const std::string fits(static_cast<size_t>(n - 2), 'x');

    Call call = ExtractBytes(NamedClass(fits), n);
    EXPECT_EQ(Hex(call.result), Hex(S_OK));
    EXPECT_EQ(call.Text(), fits);
    EXPECT_EQ(call.buffer[static_cast<size_t>(n - 1)], kFill);

    call = ExtractBytes(NamedClass(fits + "y"), n);
    EXPECT_EQ(Hex(call.result), Hex(E_OUTOFMEMORY));
    EXPECT_EQ(call.Text(), fits);  // the first n - 2, zero-terminated
    EXPECT_EQ(call.buffer[static_cast<size_t>(n - 1)], kFill);

    // A two-character piece that would need the last byte is left out whole.
    const std::string shorter(static_cast<size_t>(n - 3), 'x');
    call = ExtractBytes(NamedClass(shorter + "\t"), n);
    EXPECT_EQ(Hex(call.result), Hex(E_OUTOFMEMORY));
    EXPECT_EQ(call.Text(), shorter);

    // The six-character piece of U+00E9, fitting exactly and one too long.
    if (n - 2 >= 6) {
      const std::string before(static_cast<size_t>(n - 2 - 6), 'x');
      call = ExtractBytes(NamedClass(before + "\xC3\xA9"), n);
      EXPECT_EQ(Hex(call.result), Hex(S_OK));
      EXPECT_EQ(call.Text(), before + "\\u00e9");
      call = ExtractBytes(NamedClass(before + "x\xC3\xA9"), n);
      EXPECT_EQ(Hex(call.result), Hex(E_OUTOFMEMORY));
      EXPECT_EQ(call.Text(), before + "x");
    }
  }
}

TEST(ExtractClassName, LongestNameFitsABufferOfItsEscapedLengthPlusTwo) {
  // The longest text a CONSTANT_Utf8 holds, every byte escaped to six
  // characters; what a caller that grows its buffer ends up needing.
  const std::string name(0xFFFF, '\x7F');
  const std::string escaped = [] {
    std::string text;
    for (int i = 0; i < 0xFFFF; ++i) text += "\\u007f";
    return text;
  }();
  const int32_t n = static_cast<int32_t>(escaped.size()) + 2;
  Call call = ExtractBytes(NamedClass(name), n);
  EXPECT_EQ(Hex(call.result), Hex(S_OK));
  EXPECT_TRUE(call.Text() == escaped);
  call = ExtractBytes(NamedClass(name), n - 1);
  EXPECT_EQ(Hex(call.result), Hex(E_OUTOFMEMORY));
  EXPECT_EQ(call.Text().size(), escaped.size() - 6);
}

// ---------------------------------------------------------------------------
// Escapes. Each name is "a" + the bytes + "z", so a piece that swallows or
// leaks a neighbour shows.

struct EscapeCase {
  const char* name;
  std::string bytes;
  const char* piece;
};

const EscapeCase kEscapes[] = {
    {"tab", "\t", "\\t"},
    {"backspace", "\b", "\\b"},
    {"newline", "\n", "\\n"},
    {"form feed", "\f", "\\f"},
    {"carriage return", "\r", "\\r"},
    {"double quote", "\"", "\\\""},
    {"apostrophe", "'", "\\'"},
    {"backslash", "\\", "\\\\"},
    {"space and tilde are printable", " ~", " ~"},
    {"slash and dollar are printable", "/$", "/$"},
    {"control character 0x01", "\x01", "\\u0001"},
    {"control character 0x1F", "\x1F", "\\u001f"},
    {"0x7F", "\x7F", "\\u007f"},
    {"U+00E9 in two bytes", "\xC3\xA9", "\\u00e9"},
    {"U+0080, the first two-byte code", "\xC2\x80", "\\u0080"},
    {"U+20AC in three bytes", "\xE2\x82\xAC", "\\u20ac"},
    {"U+FFFF", "\xEF\xBF\xBF", "\\uffff"},
    {"encoded zero C0 80", std::string("\xC0\x80", 2), "\\u0000"},
    // U+1F600 as javac stores it: the surrogates, three bytes each.
    {"supplementary character", "\xED\xA0\xBD\xED\xB8\x80", "\\ud83d\\ude00"},
    // Nothing is validated: a continuation byte as lead takes two bytes,
    // 0xF0 and above take three, and the top bits of the rest are ignored.
    {"continuation byte as lead", "\x80\x41", "\\u0001"},
    {"lead byte F8", "\xF8\x41\x41", "\\u8041"},
    {"ASCII as continuation", "\xC3\x29", "\\u00e9"},
};

TEST(ExtractClassName, Escapes) {
  for (const EscapeCase& test : kEscapes) {
    SCOPED_TRACE(test.name);
    const Call call = ExtractBytes(NamedClass("a" + test.bytes + "z"), 256);
    EXPECT_EQ(Hex(call.result), Hex(S_OK));
    EXPECT_EQ(call.Text(), std::string("a") + test.piece + "z");
  }
}

TEST(ExtractClassName, EmptyNameIsAnEmptyString) {
  const Call call = ExtractBytes(NamedClass(""), 64);
  EXPECT_EQ(Hex(call.result), Hex(S_OK));
  EXPECT_EQ(call.buffer[0], '\0');
  EXPECT_EQ(call.buffer[1], kFill);
}

// ---------------------------------------------------------------------------
// Names whose bytes do not decode to exactly their count. The Utf8 block is
// its bytes and one zero, allocated to size: a decoder that read on would be
// caught by the sanitizer build.

struct DamagedCase {
  const char* name;
  std::string bytes;
  int32_t size;
  HRESULT result;
  const char* text;  // null: untouched
};

const DamagedCase kDamaged[] = {
    {"zero byte inside", std::string("ab\0cd", 5), 64, E_FAIL, "ab"},
    {"zero byte first", std::string("\0ab", 3), 64, E_FAIL, nullptr},
    {"zero byte last", std::string("ab\0", 3), 64, E_FAIL, "ab"},
    {"ends after a two-byte lead", "ab\xC3", 64, E_FAIL, "ab"},
    {"ends after a three-byte lead", "ab\xE2", 64, E_FAIL, "ab"},
    {"ends one byte into a three-byte sequence", "ab\xE2\x82", 64, E_FAIL, "ab"},
    {"ends after a continuation byte taken as lead", "ab\x80", 64, E_FAIL, "ab"},
    {"only a three-byte lead", "\xE2", 64, E_FAIL, nullptr},
    // Too long and a zero byte: whichever comes first decides.
    {"room runs out before the zero byte", std::string("abcdefghijk\0z", 13), 11, E_OUTOFMEMORY,
     "abcdefghi"},
    {"zero byte before the room runs out", std::string("abc\0defghijklmnop", 17), 11, E_FAIL,
     "abc"},
    {"room runs out before the cut sequence", "abcdefghijk\xE2", 11, E_OUTOFMEMORY, "abcdefghi"},
};

TEST(ExtractClassName, NamesThatDoNotDecodeToTheirCount) {
  for (const DamagedCase& test : kDamaged) {
    SCOPED_TRACE(test.name);
    const Call call = ExtractBytes(NamedClass(test.bytes), test.size);
    EXPECT_EQ(Hex(call.result), Hex(test.result));
    if (test.text) {
      EXPECT_EQ(call.Text(), test.text);
      EXPECT_EQ(call.buffer[std::strlen(test.text)], '\0');
    } else {
      EXPECT_TRUE(call.Untouched()) << call.Text();
    }
  }
}

}  // namespace
