// SPDX-License-Identifier: Apache-2.0
// The native listing of plain zips against libzip's (Archive): where it
// takes a zip, the same entries field for field and the same bytes; what it
// must leave to libzip; a read it cannot make.
#include <glob.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef ZOBR_NO_INPUTS
#include "archive.h"
#include "central_directory.h"
#include "zip_builder.h"

namespace {

using zobr::cli::Archive;
using zobr::cli::ArchiveEntry;
using zobr::cli::ArchiveSource;
using zobr::cli::CentralDirectory;
using zobr::cli::InflateBudget;

// Returns the path even when the file can't be opened; the failed expectation records that. A
// second call with the same name overwrites the earlier file, so callers must be done with it
// first.
std::string WriteZip(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = ::testing::TempDir() + "central_directory_" + name + ".zip";
  FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr) << path;
  if (out) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  return path;
}

// Lists `file` both ways and compares; returns whether the native listing
// took it. Every `step`-th entry is read both ways too.
bool SameAsArchive(const std::string& file, size_t step) {
  std::unique_ptr<CentralDirectory> native = CentralDirectory::Open(file);
  // A null listing is not a failure here: it means the zip is left to libzip, and the caller
  // decides whether that was expected.
  if (!native) return false;
  ArchiveSource source;
  source.file = file;
  std::string error;
  std::unique_ptr<Archive> archive = Archive::Open(source, &error);
  EXPECT_NE(archive, nullptr) << file << ": " << error;
  // Still true, because the native listing did take the file; the missing archive is already
  // recorded as a failure.
  if (!archive) return true;
  const std::vector<ArchiveEntry>& ours = native->Entries();
  const std::vector<ArchiveEntry>& theirs = archive->Entries();
  EXPECT_EQ(ours.size(), theirs.size()) << file;
  // Bounded by both sizes, so a count mismatch is reported above without reading past the shorter
  // list.
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
    const ArchiveEntry& a = ours[i];
    const ArchiveEntry& b = theirs[i];
    EXPECT_TRUE(a.name == b.name && a.index == b.index && a.size == b.size &&
                a.compressedSize == b.compressedSize && a.crc == b.crc && a.method == b.method &&
                a.encryption == b.encryption && a.isDirectory == b.isDirectory)
        << file << " entry " << i << ": " << a.name << " / " << b.name;
    // The two results point into different vectors, so libzip's hit is turned into a position and
    // the same position is expected in the native list. For a name that occurs twice, both sides
    // must therefore pick the same one.
    EXPECT_EQ(native->Find(a.name),
              archive->Find(a.name) ? &ours[archive->Find(a.name) - &theirs[0]] : nullptr)
        << a.name;
    if (i % step != 0 || a.isDirectory) continue;
    std::vector<uint8_t> mine, libzip;
    // A fresh budget for each entry makes the check below exact: the full allowance less this
    // entry's uncompressed size.
    InflateBudget budget;
    bool taken = false;
    EXPECT_TRUE(native->Read(a, &budget, &mine, &taken)) << file << "!/" << a.name;
    EXPECT_TRUE(archive->Read(b, &libzip, &error)) << file << "!/" << a.name << ": " << error;
    EXPECT_TRUE(mine == libzip) << file << "!/" << a.name;
    EXPECT_EQ(budget.left.load(), zobr::cli::kMaxInflatedPerArchive - a.size);
  }
  return true;
}

TEST(CentralDirectory, ListsRealZipsAsLibzipDoes) {
  std::vector<std::string> files = {"/usr/lib/jvm/java-17-openjdk-amd64/lib/ct.sym",
                                    "/usr/lib/jvm/temurin-25-jdk-amd64/lib/ct.sym"};
  glob_t found;
  if (glob("/usr/share/java/*.jar", 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i) files.push_back(found.gl_pathv[i]);
  globfree(&found);
  size_t taken = 0, present = 0;
  for (const std::string& file : files) {
    // Opened only to see whether the file exists, so absent inputs don't count as present.
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      std::fclose(f);
      ++present;
      // Every entry of a ct.sym is read both ways, but only every fifth position of a jar. The
      // bool result adds 0 or 1.
      taken += SameAsArchive(file, file.find("ct.sym") != std::string::npos ? 1 : 5);
    }
  }
  if (present == 0) GTEST_SKIP() << "*** no ct.sym and no jars here ***";
  // The ct.sym files are plain zips, and so are most jars.
  EXPECT_GT(taken, 0u);
}

// The deflated entry must stay first: the tests below compute where its data starts from its name,
// and look it up as index 0.
std::vector<uint8_t> PlainZip() {
  ZipBuilder zip;
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'h', 'e', 'l', 'l', 'o'};
  zip.Add("b/second.txt", text, ZipBuilder::kDeflated);
  zip.Add("a/first.txt", text);
  zip.Add("a/", {});
  zip.Add("b/second.txt", {'x'});  // the same name again
  zip.Alias("c/alias.txt", 0);
  return zip.Finish();
}

// Offsets in the plain zip: its end record, and its first central record.
size_t EndOf(const std::vector<uint8_t>& zip) { return zip.size() - 22; }
// Reads the directory's offset, four little-endian bytes at 16 in the end record: 2A 01 00 00
// gives 0x12A, or 298. The top byte is widened before its shift so that it can't overflow an int.
size_t FirstRecord(const std::vector<uint8_t>& zip) {
  return zip[EndOf(zip) + 16] | zip[EndOf(zip) + 17] << 8 | zip[EndOf(zip) + 18] << 16 |
         static_cast<size_t>(zip[EndOf(zip) + 19]) << 24;
}

TEST(CentralDirectory, TakesAPlainZipAndLeavesTheRestToLibzip) {
  EXPECT_TRUE(SameAsArchive(WriteZip("plain", PlainZip()), 1));

  // Each change is made to a fresh copy of the zip accepted above, so a refusal comes from that
  // change alone.
  struct Case {
    const char* what;
    void (*change)(std::vector<uint8_t>*);
  } cases[] = {
      {"a comment",
       [](std::vector<uint8_t>* z) {
         (*z)[EndOf(*z) + 20] = 3;
         // The comment length is set before this insert because EndOf counts 22 bytes back from
         // the end; afterwards it would land three bytes too far.
         z->insert(z->end(), {'a', 'b', 'c'});
       }},
      {"an encrypted entry", [](std::vector<uint8_t>* z) { (*z)[FirstRecord(*z) + 8] |= 1; }},
      {"a name beyond ASCII", [](std::vector<uint8_t>* z) { (*z)[FirstRecord(*z) + 46] = 0xC3; }},
      {"a zero byte in a name", [](std::vector<uint8_t>* z) { (*z)[FirstRecord(*z) + 47] = 0; }},
      {"a count short of the records", [](std::vector<uint8_t>* z) { --(*z)[EndOf(*z) + 10]; }},
      {"a second disk", [](std::vector<uint8_t>* z) { (*z)[EndOf(*z) + 4] = 1; }},
      {"bytes between directory and end record",
       [](std::vector<uint8_t>* z) { z->insert(z->begin() + EndOf(*z), 4, 'x'); }},
      {"an end record's signature in an entry's data",
       [](std::vector<uint8_t>* z) {
         const uint8_t fake[] = {'P', 'K', 5, 6};
         // A local header has 30 fixed bytes, then the name: 30 + 12 puts the first entry's data
         // at 42.
         const size_t data = 30 + std::strlen("b/second.txt");
         std::memcpy(z->data() + data, fake, 4);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> zip = PlainZip();
    c.change(&zip);
    EXPECT_EQ(CentralDirectory::Open(WriteZip("changed", zip)), nullptr) << c.what;
  }
}

TEST(CentralDirectory, ReadThatFailsTellsWhetherTheBudgetGaveIt) {
  std::vector<uint8_t> zip = PlainZip();
  // The deflated entry's data, damaged.
  const size_t data = 30 + std::strlen("b/second.txt");
  // Only compressed data is damaged, not the headers, so Open still succeeds and the fault shows
  // up in Read.
  zip[data] ^= 0xFF;
  zip[data + 1] ^= 0xFF;
  std::unique_ptr<CentralDirectory> native = CentralDirectory::Open(WriteZip("damaged", zip));
  ASSERT_NE(native, nullptr);
  const ArchiveEntry* entry = nullptr;
  // Searched by index because two entries share the name b/second.txt.
  for (const ArchiveEntry& e : native->Entries())
    if (e.index == 0) entry = &e;
  ASSERT_NE(entry, nullptr);
  std::vector<uint8_t> out;
  InflateBudget budget;
  bool taken = false;
  EXPECT_FALSE(native->Read(*entry, &budget, &out, &taken));
  EXPECT_TRUE(taken);
  EXPECT_TRUE(out.empty());
  // A budget without room: refused before reading, nothing taken.
  budget.left = 1;
  // The entry inflates to 11 bytes, more than the 1 left, and the refusal must leave that 1
  // untouched.
  EXPECT_FALSE(native->Read(*entry, &budget, &out, &taken));
  EXPECT_FALSE(taken);
  EXPECT_EQ(budget.left.load(), 1u);
}

}  // namespace

#else
TEST(CentralDirectory, NeedsTheTool) {
  GTEST_SKIP() << "*** the tool's input layer was not built ***";
}
#endif
