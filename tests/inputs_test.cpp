// SPDX-License-Identifier: Apache-2.0
// The input layer's pieces on their own: how a path from the input is shown
// in a message, which operands are binary class names, and a mapped archive
// cut short under its reader.
#include <gtest/gtest.h>

#ifndef ZOBR_NO_INPUTS

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive.h"
#include "display.h"
#include "fixture.h"
#include "inputs.h"
#include "zip_builder.h"

namespace {

using zobr::cli::DisplayPath;

TEST(DisplayPath, EscapesEveryControlCharacterAndNothingElse) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"app.jar!/com/x/Y.class", "app.jar!/com/x/Y.class"},
      {"", ""},
      // C0 and DEL, as the listing writes them.
      {"a\tb\nc\rd\be\ff", "a\\tb\\nc\\rd\\be\\ff"},
      {"\x1b]0;title\x07", "\\u001b]0;title\\u0007"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"del\x7f", "del\\u007f"},
      // The backslash itself, so that an escape cannot be forged.
      {"a\\tb", "a\\\\tb"},
      // C1 in UTF-8 (U+009B, the one-byte CSI), and a lone C1 byte.
      {"csi\xc2\x9b", "csi\\u009b"},
      {"raw\x9b", "raw\\x9b"},
      // UTF-8 stays: U+00A0 and above, up to four bytes.
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      // What is no valid UTF-8: overlong, surrogate, past U+10FFFF, cut.
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut\xe2\x82", "cut\\xe2\\x82"},
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayPath(c.in), c.out) << c.out;
  EXPECT_EQ(zobr::cli::Message("a\nb", "why"), "zobr: a\\nb: why\n");
}

// The file under a mapped archive loses its end: the read of an entry whose
// pages went fails with the reason, and the reader lives on.
// javap's way: what names a file is the file; the rest is a binary name
// when it is Java identifiers joined by '.' or '/', and a path otherwise.
TEST(BinaryNameOperand, IsJavaIdentifiersJoinedByDotsOrSlashesAndNoFile) {
  const struct {
    const char* operand;
    bool name;
  } cases[] = {
      {"java.lang.String", true},
      {"java/lang/String", true},
      {"java.util.Map.Entry", true},
      {"p.A$B", true},
      {"_x.$y.z9", true},
      {"Hello", true},
      {"\xc3\xa9t\xc3\xa9.Caf\xc3\xa9", true},  // every non-ASCII character
      {"java.lang.String.class", false},        // a file's name
      {"lib/a.jar!/p/A.class", false},
      {"jrt:/java.base/java/lang/String.class", false},
      {"-", false},
      {"", false},
      {".java.lang", false},
      {"java.lang.", false},
      {"java..lang", false},
      {"java/lang/", false},
      {"/java/lang", false},
      {"9lives.Cat", false},  // no digit first
      {"p.9Cat", false},
      {"com-x.Y", false},
      {"a b", false},
      {".", false},     // exists, and is no identifier
      {"/tmp", false},  // exists
  };
  for (const auto& c : cases)
    EXPECT_EQ(zobr::cli::IsBinaryNameOperand(c.operand), c.name) << c.operand;
  // A name that is a file is the file.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(::testing::TempDir().c_str()), 0);
  std::remove("p.Existing");
  EXPECT_TRUE(zobr::cli::IsBinaryNameOperand("p.Existing"));
  { std::ofstream("p.Existing") << "x"; }
  EXPECT_FALSE(zobr::cli::IsBinaryNameOperand("p.Existing"));
  std::remove("p.Existing");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(MappedArchive, CutShortUnderItsReaderFailsTheReadNotTheProcess) {
  ZipBuilder zip;
  zip.Add("a/First.class", ClassFixture::Named("a/First").Bytes());
  zip.Add("a/data.bin", std::vector<uint8_t>(256 << 10, 'x'));
  zip.Add("a/Last.class", ClassFixture::Named("a/Last").Bytes());
  const std::vector<uint8_t> bytes = zip.Finish();
  const std::string path = ::testing::TempDir() + "zobr-cut-" + std::to_string(getpid()) + ".jar";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  zobr::cli::ArchiveSource source;
  source.file = path;
  std::string error;
  std::unique_ptr<zobr::cli::Archive> archive = zobr::cli::Archive::Open(source, &error);
  ASSERT_TRUE(archive) << error;
  const zobr::cli::ArchiveEntry* first = archive->Find("a/First.class");
  const zobr::cli::ArchiveEntry* last = archive->Find("a/Last.class");
  ASSERT_TRUE(first && last);
  std::vector<uint8_t> out;
  EXPECT_TRUE(archive->Read(*first, &out, &error)) << error;
  EXPECT_FALSE(archive->CutShort());
  ASSERT_EQ(truncate(path.c_str(), 8192), 0);
  EXPECT_FALSE(archive->Read(*last, &out, &error));
  EXPECT_EQ(error, zobr::cli::kCutShortReason);
  EXPECT_TRUE(archive->CutShort());
  // The archive is lost from then on, however much of it is still there.
  error.clear();
  EXPECT_FALSE(archive->ReadAgain(*first, &out, &error));
  EXPECT_EQ(error, zobr::cli::kCutShortReason);
  archive.reset();
  std::remove(path.c_str());
}

}  // namespace

#else

TEST(Inputs, NeedTheTool) { GTEST_SKIP() << "*** built without the tool ***"; }

#endif
