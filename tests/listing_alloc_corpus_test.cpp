// SPDX-License-Identifier: Apache-2.0
// The listing walk and its printers allocate nothing per element they list:
// a class of thousands of references, annotation values, float constants
// and instructions costs them as few blocks as a small one. Every block the
// program takes through operator new is counted while a listing is made,
// into a sink whose text has room for it all already.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "classfile.h"
#include "corpus.h"
#include "fixture.h"
#include "hostile.h"
#include "listing_printers.h"

namespace {
thread_local bool counting = false;
std::atomic<uint64_t> blocks{0};
}  // namespace

// The replacements hand malloc's blocks to free, which is what they are;
// the compiler cannot tell that the delete below pairs with the new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (counting) ++blocks;
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

// A class with `n` float and double constants loaded by ldc and ldc2_w.
std::vector<uint8_t> ManyNumbers(uint16_t n) {
  ClassFixture f = ClassFixture::Named("a/Numbers");
  ByteWriter code;
  for (uint16_t i = 0; i < n; ++i) {
    code.U1(0x13).U2(f.pool.Float(0.1f + i)).U1(0x57);     // ldc_w, pop
    code.U1(0x14).U2(f.pool.Double(1e-300 * i)).U1(0x58);  // ldc2_w, pop2
  }
  code.U1(0xb1);
  ByteWriter body;
  body.U2(2).U2(1).U4(static_cast<uint32_t>(code.bytes.size())).Raw(code.bytes).U2(0).U2(0);
  f.methods.U2(0x0009).U2(f.pool.Utf8("m")).U2(f.pool.Utf8("()V")).U2(1);
  f.methods.U2(f.pool.Utf8("Code")).U4(static_cast<uint32_t>(body.bytes.size())).Raw(body.bytes);
  f.methodCount = 1;
  return f.Bytes();
}

uint64_t Blocks(const std::vector<uint8_t>& bytes, bool json) {
  zobr::ClassFile cf(45, 3);
  EXPECT_EQ(cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), zobr::kParseOk);
  zobr::TextSink sink;
  sink.Text().reserve(size_t{64} << 20);
  zobr::ListingSelection selection;
  selection.privateMembers = true;
  zobr::ListingProblems problems;
  counting = true;
  blocks = 0;
  if (json) {
    zobr::JsonPrinter printer(sink, "X.class");
    zobr::ListClass(cf, bytes.size(), selection, printer, &problems);
  } else {
    zobr::TextPrinter printer(sink, "X.class");
    zobr::ListClass(cf, bytes.size(), selection, printer, &problems);
  }
  counting = false;
  EXPECT_FALSE(sink.Abandoned());
  return blocks;
}

TEST(ListingAllocations, NoneForEachElement) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> classes = {
      {"a small class", ClassFixture::Named("a/B").Bytes()},
      {"2,000 references", RepeatedReferences(2000, 20)},
      {"2,000 annotation values", RepeatedAnnotationValues(2000, 20)},
      {"3,000 float and double constants", ManyNumbers(3000)},
  };
  for (const bool json : {false, true}) {
    const uint64_t small = Blocks(classes[0].second, json);
    for (const auto& c : classes) {
      // A few for the walk's and the printer's own buffers, which grow to
      // the longest name or signature they meet, and nothing for each of
      // the thousands of elements.
      EXPECT_LE(Blocks(c.second, json), small + 12) << c.first << (json ? " as JSON" : " as text");
    }
  }
}

TEST(ListingAllocations, NoneForEachElementOfCorpusClasses) {
  const std::vector<std::string> files = Sample(CorpusClassFiles(), 50);
  if (files.empty()) GTEST_SKIP() << "*** no corpus here ***";
  uint64_t worst = 0;
  for (const std::string& file : files)
    for (const bool json : {false, true}) worst = std::max(worst, Blocks(ReadFile(file), json));
  EXPECT_LE(worst, 32u);
  std::printf("%zu classes: at most %llu blocks a listing\n", files.size(),
              static_cast<unsigned long long>(worst));
}

}  // namespace
