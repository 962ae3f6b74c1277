// SPDX-License-Identifier: Apache-2.0
// zobr dump's listings through a TextSink: written to a stream in small
// pieces, or held up to a limit, a listing is byte for byte the one held
// whole; past the limit the sink keeps nothing. And the tool's listing of a
// class too long to hold, made again in its turn, is that listing too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#ifndef ZOBR_NO_DUMP
#include "dump.h"
#include "text_sink.h"
#endif
#include "hostile.h"

namespace {

#ifndef ZOBR_NO_DUMP

using zobr::ListingProblems;
using zobr::TextSink;
using zobr::cli::DumpClass;
using zobr::cli::DumpOptions;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadStream(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
  return text;
}

TEST(TextSink, HoldsUpToItsLimitAndNothingPastIt) {
  TextSink sink(10);
  sink.Write("0123456789");
  EXPECT_FALSE(sink.Abandoned());
  EXPECT_EQ(sink.Text(), "0123456789");
  sink.Put('x');
  EXPECT_TRUE(sink.Abandoned());
  EXPECT_EQ(sink.Text(), "");
  sink.Write("more");
  EXPECT_EQ(sink.Text(), "");
}

TEST(TextSink, WritesAStreamAPieceAtATime) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    TextSink sink(stream, 4);
    sink.Write("abc");
    EXPECT_EQ(sink.Text(), "abc");  // under a piece: still waiting
    sink.Write("de");               // past a piece: "abc" is written, "de" waits
    EXPECT_EQ(sink.Text(), "de");
    sink.Write("0123456789");  // a piece or more goes straight through
    EXPECT_EQ(sink.Text(), "");
    sink.Put('f');
    EXPECT_FALSE(sink.Abandoned());
  }
  EXPECT_EQ(ReadStream(stream), "abcde0123456789f");
  std::fclose(stream);
}

struct Listed {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Listed> Classes() {
  const std::string golden = SourceDir() + "/tests/golden/";
  return {{"Sample", ReadBytes(golden + "Sample.class")},
          {"Sample$Inner", ReadBytes(golden + "Sample$Inner.class")},
          {"RepeatedReferences", RepeatedReferences(20, 2000)},
          {"RepeatedAnnotationValues", RepeatedAnnotationValues(40, 1000)}};
}

TEST(DumpSink, PiecesAndLimitsLeaveTheListingAsHeldWhole) {
  for (const Listed& c : Classes()) {
    ASSERT_GT(c.bytes.size(), 100u) << c.name;
    for (const bool json : {false, true}) {
      DumpOptions options;
      options.selection.privateMembers = true;
      options.json = json;
      const std::string what = std::string(c.name) + (json ? " as JSON" : " as text");
      std::string whole, error;
      ListingProblems problems;
      ASSERT_TRUE(
          DumpClass("X.class", c.bytes.data(), c.bytes.size(), options, &whole, &problems, &error))
          << what << ": " << error;

      std::FILE* stream = std::tmpfile();
      ASSERT_NE(stream, nullptr);
      {
        TextSink pieces(stream, 100);
        ListingProblems again;
        ASSERT_TRUE(
            DumpClass("X.class", c.bytes.data(), c.bytes.size(), options, &pieces, &again, &error));
        EXPECT_EQ(again.Summary(), problems.Summary()) << what;
      }
      EXPECT_EQ(ReadStream(stream), whole) << what;
      std::fclose(stream);

      TextSink exact(whole.size());
      ListingProblems held;
      ASSERT_TRUE(
          DumpClass("X.class", c.bytes.data(), c.bytes.size(), options, &exact, &held, &error));
      EXPECT_FALSE(exact.Abandoned()) << what;
      EXPECT_EQ(exact.Text(), whole) << what;

      TextSink less(whole.size() - 1);
      ASSERT_TRUE(
          DumpClass("X.class", c.bytes.data(), c.bytes.size(), options, &less, &held, &error));
      EXPECT_TRUE(less.Abandoned()) << what;
      EXPECT_EQ(less.Text(), "") << what;
    }
  }
}

// 20 interfaces and ldc_w naming one 20,000-byte text list 4.8 MB: more
// than a worker holds, so the tool makes it again when its turn comes.
TEST(DumpSink, TheToolMakesALongListingAgainAsItWouldHoldIt) {
  const std::string tool = ZobrTool();
  if (tool.empty()) GTEST_SKIP() << "*** the tool is not built ***";
  const std::vector<uint8_t> bytes = RepeatedReferences(20, 20000);
  const std::string dir = ::testing::TempDir() + "zobr-dump-sink";
  RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
  {
    std::ofstream out(dir + "/Long.class", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  for (const bool json : {false, true}) {
    DumpOptions options;
    options.json = json;
    std::string whole, error;
    ListingProblems problems;
    ASSERT_TRUE(
        DumpClass("Long.class", bytes.data(), bytes.size(), options, &whole, &problems, &error));
    ASSERT_GT(whole.size(), size_t{4} << 20);
    const CommandResult result =
        RunCommand("cd " + ShellQuote(dir) + " && " + ShellQuote(tool) + " dump" +
                   (json ? " --format json" : "") + " Long.class");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out == whole) << (json ? "JSON" : "text") << ": " << result.out.size()
                                     << " bytes against " << whole.size();
  }
  RunCommand("rm -rf " + ShellQuote(dir));
}

#else

TEST(DumpSink, NeedsTheTool) { GTEST_SKIP() << "*** built without the tool ***"; }

#endif

}  // namespace
