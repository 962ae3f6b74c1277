// SPDX-License-Identifier: Apache-2.0
// What the runtime-image reader holds for images made to take much more
// than their size: names built from strings shared by many slots, and a
// shared-strings descriptor that names long strings many times. The heap
// is counted by this program's own operator new and delete.
#include <gtest/gtest.h>

#ifdef ZOBR_NO_INPUTS
TEST(ImageBounds, NeedsTheInputLayer) { GTEST_SKIP() << "built without the tool's input layer"; }
#else

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "fixture.h"
#include "jimage.h"
#include "jimage_writer.h"

namespace {

thread_local bool t_counting = false;
thread_local int64_t t_live = 0;
thread_local int64_t t_peak = 0;

void StartCounting() {
  t_live = t_peak = 0;
  t_counting = true;
}
int64_t StopCounting() {
  t_counting = false;
  return t_peak;
}

}  // namespace

namespace {

// A block of the heap, counted; null when there is none.
void* Take(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (t_counting && block) {
    t_live += static_cast<int64_t>(malloc_usable_size(block));
    if (t_live > t_peak) t_peak = t_live;
  }
  return block;
}

}  // namespace

void* operator new(size_t size) {
  if (void* block = Take(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Take(size); }
// Not inlined, so that the compiler does not take the free of a block this
// operator new made for a mismatch.
__attribute__((noinline)) void operator delete(void* block) noexcept {
  if (t_counting && block) t_live -= static_cast<int64_t>(malloc_usable_size(block));
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace {

namespace fs = std::filesystem;
using zobr::cli::Image;
using zobr::cli::ImageEntry;
using Stored = ImageResource::Stored;

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path dir = fs::path(ZOBR_BINARY_DIR) / "jimage-bounds-test";
  fs::create_directories(dir);
  const std::string file = (dir / name).string();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return file;
}

bool HasProblem(const Image& image, const std::string& start) {
  for (const std::string& line : image.Problems())
    if (line.compare(0, start.size(), start) == 0) return true;
  return false;
}

// 2,048 resources in one directory whose name is 64 KiB long: the image
// holds that name once, its entries' names 2,048 times (128 MiB).
TEST(ImageBounds, NamesSharingALongStringStayInProportionToTheImage) {
  const std::string parent(64 << 10, 'p');
  std::vector<ImageResource> resources;
  for (int i = 0; i < 2048; ++i)
    resources.push_back({"/m/" + parent + "/R" + std::to_string(i), {'x'}, Stored::kPlain});
  const BuiltImage built = BuildImage(resources);
  const std::string file = Write("long-names", built.bytes);
  std::string error;
  StartCounting();
  auto image = Image::Open(file, &error);
  const int64_t peak = StopCounting();
  ASSERT_TRUE(image) << error;
  const uint64_t limit = 64 * built.bytes.size();
  EXPECT_LT(static_cast<uint64_t>(peak), limit) << "opening held " << peak << " bytes";
  uint64_t names = 0;
  for (const ImageEntry& entry : image->Entries()) names += entry.name.size();
  EXPECT_LT(names, limit);
  EXPECT_GT(image->Entries().size(), 0u);
  EXPECT_LT(image->Entries().size(), resources.size());
  EXPECT_TRUE(HasProblem(*image,
                         "damaged image (more names, or longer, than the size of its index "
                         "allows: slot "))
      << (image->Problems().empty() ? "no problem reported" : image->Problems()[0]);
  // What is listed is read as built, and found by its name.
  std::vector<uint8_t> bytes;
  for (const ImageEntry& entry : image->Entries()) {
    EXPECT_TRUE(image->Read(entry, &bytes, &error)) << error;
    EXPECT_EQ(bytes, std::vector<uint8_t>{'x'});
    EXPECT_EQ(image->FindName(entry.name), &entry);
  }
}

// A shared-strings class whose one descriptor has 2,000 names, each the
// package and the simple name of one 30,000-byte string: 120 MB of text
// before its length could be checked.
TEST(ImageBounds, ASharedDescriptorIsRefusedAsItGrows) {
  const std::string skeleton(2000, 'L'), longName(30000, 'q');
  // Behind its constant pool (one entry) the class holds bytes enough for
  // the descriptor's run to be written over them.
  std::vector<uint8_t> cls = {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 52, 0, 1};
  cls.resize(10 + 20000, 0);
  BuiltImage built = BuildImage({{"/m/a/" + skeleton, {'s'}, Stored::kPlain},
                                 {"/m/b/" + longName, {'q'}, Stored::kPlain},
                                 {"/m/a/Big.class", cls, Stored::kSharedStrings}});
  // The body behind the compressed header: two pool slots, a descriptor.
  size_t at = built.content.at("/m/a/Big.class") + 29 + 8;
  auto put4 = [&](uint32_t v) {  // a compressed int of the four-byte form
    for (int i = 3; i >= 0; --i) built.bytes.at(at++) = static_cast<uint8_t>(v >> (8 * i));
  };
  built.bytes.at(at++) = 0;
  built.bytes.at(at++) = 2;
  built.bytes.at(at++) = 25;
  put4(built.string.at(skeleton));
  put4(8 * 2000);
  for (int i = 0; i < 2 * 2000; ++i) put4(built.string.at(longName));
  const std::string file = Write("long-descriptor", built.bytes);
  std::string error;
  auto image = Image::Open(file, &error);
  ASSERT_TRUE(image) << error;
  const ImageEntry* big = image->FindName("/m/a/Big.class");
  ASSERT_TRUE(big);
  std::vector<uint8_t> bytes;
  StartCounting();
  const bool read = image->Read(*big, &bytes, &error);
  const int64_t peak = StopCounting();
  EXPECT_FALSE(read);
  EXPECT_EQ(error, "damaged entry (string sharing: a string longer than 65535 bytes)");
  EXPECT_LT(peak, int64_t{4} << 20) << "reading held " << peak << " bytes";
}

// A zip entry whose header claims 300 MiB, behind 1.6 MB of stored bytes
// (no bomb's ratio): a 64-bit build inflates them and finds the claim
// false; a 32-bit one, which could not hold what a claim that large may
// really inflate to, refuses it unread.
TEST(ImageBounds, AnEntryLargerThanTheBuildCanHoldIsRefusedUnread) {
  std::vector<uint8_t> noise(1600000);
  uint32_t x = 17;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  BuiltImage built = BuildImage({{"/m/a/Noise", noise, Stored::kZip}});
  const size_t at = built.content.at("/m/a/Noise") + 12;  // the size it inflates to
  const uint64_t claim = uint64_t{300} << 20;
  for (int i = 0; i < 8; ++i) built.bytes.at(at + i) = static_cast<uint8_t>(claim >> (8 * i));
  std::string error;
  auto image = Image::Open(Write("large-entry", built.bytes), &error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->Entries().size(), 1u);
  std::vector<uint8_t> bytes;
  StartCounting();
  EXPECT_FALSE(image->Read(image->Entries()[0], &bytes, &error));
  const int64_t peak = StopCounting();
  if (sizeof(size_t) == 4) {
    EXPECT_EQ(error, "entry too large (claims 314572800 bytes at a stage of its decompression)");
    EXPECT_LT(peak, int64_t{1} << 20);
  } else {
    EXPECT_EQ(error, "damaged entry (inflates to 1600000 bytes, claims 314572800)");
  }
}

}  // namespace

#endif
