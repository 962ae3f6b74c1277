// SPDX-License-Identifier: Apache-2.0
#include "cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace zobr;
using namespace zobr::detail;

namespace {

const std::vector<uint8_t> kBytes = {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x03,
                                     0x00, 0x2D, 0x81, 0x7F, 0xFF, 0x01};

TEST(ByteCursor, ReadsBigEndianNumbers) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), static_cast<uint32_t>(kBytes.size()), &status);
  EXPECT_EQ(cursor.ReadU4(), 0xCAFEBABEu);
  EXPECT_EQ(cursor.ReadU2(), 3);
  EXPECT_EQ(cursor.ReadU2(), 45);
  EXPECT_EQ(cursor.ReadU1(), 0x81);  // unsigned, not sign-extended
  EXPECT_EQ(cursor.ReadU2(), 0x7FFF);
  EXPECT_EQ(cursor.ReadU1(), 0x01);
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(cursor.Ok());
  EXPECT_EQ(cursor.Position(), kBytes.data() + kBytes.size());
}

TEST(ByteCursor, ReadsRecordsOfU2InOneStep) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), static_cast<uint32_t>(kBytes.size()), &status);
  uint16_t f[3] = {1, 1, 1};
  ASSERT_TRUE(cursor.ReadU2s(f, 3));
  EXPECT_EQ(f[0], 0xCAFE);
  EXPECT_EQ(f[1], 0xBABE);
  EXPECT_EQ(f[2], 3);
  EXPECT_EQ(cursor.Position(), kBytes.data() + 6);
  EXPECT_TRUE(cursor.ReadU2s(f, 0));  // nothing asked, nothing consumed
  EXPECT_EQ(cursor.Position(), kBytes.data() + 6);
  ASSERT_TRUE(cursor.ReadU2s(f, 3));  // exactly what is left
  EXPECT_EQ(f[0], 0x002D);
  EXPECT_EQ(f[1], 0x817F);
  EXPECT_EQ(f[2], 0xFF01);
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_TRUE(cursor.Ok());
}

TEST(ByteCursor, PeeksWithoutConsuming) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), 3, &status);
  EXPECT_EQ(cursor.PeekU1(), 0xCA);
  EXPECT_EQ(cursor.PeekU2(), 0xCAFE);
  EXPECT_EQ(cursor.Position(), kBytes.data());
  cursor.Skip(2);
  EXPECT_EQ(cursor.PeekU1(), 0xBA);
  cursor.Skip(1);
  EXPECT_EQ(cursor.PeekU1(), 0);  // nothing left: 0, and no failure
  EXPECT_TRUE(cursor.Ok());
  EXPECT_EQ(cursor.PeekU2(), 0);  // a u2 that is not there is a short read
  EXPECT_EQ(status, kParseShort);
}

// The look-ahead reads at any distance from the front, consumes nothing and
// never fails: bytes that are not all there (or a recorded failure) give 0.
TEST(ByteCursor, LooksAheadWithoutConsumingOrFailing) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), static_cast<uint32_t>(kBytes.size()), &status);
  cursor.Skip(4);
  EXPECT_EQ(cursor.LookU1(0), 0x00);
  EXPECT_EQ(cursor.LookU2(2), 45);
  EXPECT_EQ(cursor.LookU4(4), 0x817FFF01u);
  EXPECT_EQ(cursor.LookBytes(6, 2), kBytes.data() + 10);
  EXPECT_EQ(cursor.LookU1(7), 0x01);  // the last byte
  // One byte past the end, far past it, and a distance that would wrap.
  EXPECT_EQ(cursor.LookU1(8), 0);
  EXPECT_EQ(cursor.LookU2(7), 0);
  EXPECT_EQ(cursor.LookU4(5), 0u);
  EXPECT_EQ(cursor.LookU4(UINT32_MAX), 0u);
  EXPECT_EQ(cursor.LookBytes(1, UINT32_MAX), nullptr);
  EXPECT_EQ(cursor.LookBytes(8, 0), kBytes.data() + kBytes.size()) << "nothing, at the end";
  EXPECT_TRUE(cursor.Ok());
  EXPECT_EQ(cursor.Offset(), 4u);
  cursor.Fail(kParseShort);
  EXPECT_EQ(cursor.LookU2(0), 0) << "a failed cursor shows nothing";
}

// Offset counts what was consumed: failed reads add nothing, copies share the
// start, a window goes on with its parent's count, a base shifts them all.
TEST(ByteCursor, OffsetCountsConsumedBytes) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), static_cast<uint32_t>(kBytes.size()), &status);
  EXPECT_EQ(cursor.Offset(), 0u);
  cursor.ReadU4();
  ByteCursor copy = cursor;
  copy.ReadU2();
  EXPECT_EQ(copy.Offset(), 6u);
  EXPECT_EQ(cursor.Offset(), 4u);
  ByteCursor window = cursor.Window(4);
  EXPECT_EQ(cursor.Offset(), 8u);
  EXPECT_EQ(window.Offset(), 4u);
  window.ReadU1();
  EXPECT_EQ(window.Offset(), 5u);
  ByteCursor inner = window.Window(2);
  EXPECT_EQ(inner.Offset(), 5u);
  inner.ReadU2();
  EXPECT_EQ(inner.Offset(), 7u);
  cursor.ReadBytes(5);  // one more than is left
  EXPECT_EQ(cursor.Offset(), 8u);

  int own = kParseOk;
  ByteCursor based(kBytes.data() + 2, 4, &own, 1000);
  EXPECT_EQ(based.Offset(), 1000u);
  based.ReadU1();
  EXPECT_EQ(based.Window(2).Offset(), 1001u);
  EXPECT_EQ(based.Offset(), 1003u);
}

// Each read is one byte too long for what is left: it yields 0, consumes
// nothing and records the short read.
struct ShortRead {
  const char* name;
  uint32_t size;
  uint64_t (*read)(ByteCursor&);
};

const ShortRead kShortReads[] = {
    {"U1", 0, [](ByteCursor& c) -> uint64_t { return c.ReadU1(); }},
    {"U2", 1, [](ByteCursor& c) -> uint64_t { return c.ReadU2(); }},
    {"U4", 3, [](ByteCursor& c) -> uint64_t { return c.ReadU4(); }},
    {"Bytes", 5, [](ByteCursor& c) -> uint64_t { return c.ReadBytes(6) != nullptr; }},
    // Five u2 need ten bytes; the fields are left untouched too.
    {"U2s", 9,
     [](ByteCursor& c) -> uint64_t {
       uint16_t f[5] = {};
       const bool ok = c.ReadU2s(f, 5);
       return ok || f[0] || f[1] || f[2] || f[3] || f[4];
     }},
    {"Skip", 5, [](ByteCursor& c) -> uint64_t { return c.Skip(6); }},
    {"Window", 5, [](ByteCursor& c) -> uint64_t { return c.Window(6).Remaining(); }},
};

TEST(ByteCursor, FailedReadConsumesNothingAndSticks) {
  for (const ShortRead& test : kShortReads) {
    SCOPED_TRACE(test.name);
    int status = kParseOk;
    ByteCursor cursor(kBytes.data(), test.size, &status);
    EXPECT_EQ(test.read(cursor), 0u);
    EXPECT_EQ(status, kParseShort);
    EXPECT_FALSE(cursor.Ok());
    EXPECT_EQ(cursor.Position(), kBytes.data());
    // Sticky: reads that would fit now fail as well.
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_FALSE(cursor.Need(0));
    EXPECT_EQ(cursor.ReadBytes(0), nullptr);
    if (test.size > 0) {
      EXPECT_EQ(cursor.ReadU1(), 0);
    }
    EXPECT_EQ(cursor.Position(), kBytes.data());
  }
}

TEST(ByteCursor, FirstFailureIsKept) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), 4, &status);
  cursor.Fail(kParseNoMemory);
  cursor.ReadBytes(100);
  cursor.Fail(kParseBadMagic);
  EXPECT_EQ(cursor.Status(), kParseNoMemory);
  EXPECT_EQ(status, kParseNoMemory);
}

TEST(ByteCursor, CopiesShareTheFailure) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), 4, &status);
  ByteCursor copy = cursor;
  copy.ReadU2();
  EXPECT_EQ(cursor.Position(), kBytes.data());  // positions are separate
  copy.ReadU4();                                // only 2 left in the copy
  EXPECT_FALSE(cursor.Ok());
  EXPECT_EQ(cursor.ReadU1(), 0);
}

TEST(ByteCursor, WindowCoversExactlyItsBytes) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), static_cast<uint32_t>(kBytes.size()), &status);
  cursor.Skip(4);
  ByteCursor window = cursor.Window(4);
  EXPECT_EQ(cursor.Position(), kBytes.data() + 8);  // the parent moved past it
  EXPECT_EQ(window.Remaining(), 4u);
  EXPECT_EQ(window.Position(), kBytes.data() + 4);
  EXPECT_EQ(window.ReadU2(), 3);
  EXPECT_EQ(window.ReadU2(), 45);
  EXPECT_TRUE(window.Ok());
  // The parent still has bytes, but the window has none: the read fails
  // and the failure is the parent's too.
  EXPECT_EQ(window.ReadU1(), 0);
  EXPECT_EQ(status, kParseShort);
  EXPECT_FALSE(cursor.Ok());
  EXPECT_EQ(cursor.ReadU1(), 0);
}

TEST(ByteCursor, WindowOfTheWholeRestAndOfNothing) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), static_cast<uint32_t>(kBytes.size()), &status);
  cursor.Skip(10);
  ByteCursor empty = cursor.Window(0);
  EXPECT_TRUE(empty.Ok());
  EXPECT_EQ(empty.Remaining(), 0u);
  ByteCursor rest = cursor.Window(2);
  EXPECT_EQ(cursor.Remaining(), 0u);
  EXPECT_EQ(rest.ReadU2(), 0xFF01);
  EXPECT_TRUE(cursor.Ok());
}

TEST(ByteCursor, FailedWindowIsEmptyAndFailsItsParent) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), 6, &status);
  cursor.Skip(2);
  ByteCursor window = cursor.Window(5);
  EXPECT_EQ(status, kParseShort);
  EXPECT_EQ(window.Remaining(), 0u);
  EXPECT_EQ(window.ReadU1(), 0);
  EXPECT_EQ(cursor.Position(), kBytes.data() + 2);
}

TEST(ByteCursor, NeedAndSkipStopAtTheEnd) {
  int status = kParseOk;
  ByteCursor cursor(kBytes.data(), 6, &status);
  EXPECT_TRUE(cursor.Need(6));
  EXPECT_TRUE(cursor.Skip(2));
  EXPECT_EQ(cursor.Remaining(), 4u);
  EXPECT_TRUE(cursor.Need(4));
  EXPECT_TRUE(cursor.Ok());  // Need consumes nothing
  EXPECT_EQ(cursor.Remaining(), 4u);
  EXPECT_TRUE(cursor.Skip(4));
  EXPECT_TRUE(cursor.Need(0));
  EXPECT_FALSE(cursor.Need(1));
  EXPECT_EQ(status, kParseShort);
}

// A check written as "position + n <= size" in 32 bits would wrap for these
// counts and let the read through.
TEST(ByteCursor, CountsNearFourGigabytesCannotWrap) {
  const uint32_t counts[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFCu, 0x80000000u, 0xFFFFFFF9u};
  for (uint32_t consumed : {0u, 4u, 7u}) {
    for (uint32_t n : counts) {
      SCOPED_TRACE(testing::Message() << "consumed " << consumed << ", n " << n);
      int status = kParseOk;
      ByteCursor cursor(kBytes.data(), 8, &status);
      cursor.Skip(consumed);
      EXPECT_FALSE(ByteCursor(cursor).Need(n));
      status = kParseOk;
      EXPECT_EQ(ByteCursor(cursor).ReadBytes(n), nullptr);
      status = kParseOk;
      EXPECT_FALSE(ByteCursor(cursor).Skip(n));
      status = kParseOk;
      ByteCursor window = cursor.Window(n);
      EXPECT_EQ(window.Remaining(), 0u);
      EXPECT_EQ(status, kParseShort);
      EXPECT_EQ(cursor.Position(), kBytes.data() + consumed);
    }
  }
}

}  // namespace
