// SPDX-License-Identifier: Apache-2.0
// The input layer's memory over archive trees made here whose shape, not
// their size, is what costs: a fan-out of nested jars (sharing one stored
// stream, or each an honest deflated copy), a chain of jars named with
// 65,000 bytes each, an honest fat jar, one archive named by many operands
// and by many class-path names. Each run's peak is measured alone, by the
// kernel, at one thread and at fifteen; every case must stay within
// 64 MB + 64 bytes a byte of its input, and within the README's formula for
// what a run holds:
//
//   32 MiB + 64 x W + F + (T + 1) x ((D + 1) x A + U)
//
// W the bytes of the classes whose reports wait (none here: the reports of
// name and check are smaller than their classes, and never pass the 8 MiB
// the first term holds), F the archive files' bytes, T the threads, D how
// deep archives nest below the files, A the largest archive in memory (a
// nested one's bytes, and 300 bytes an entry for any one's listing), U the
// largest unit (its path, its bytes, and what `zobr name` makes of so small
// a class).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "hostile.h"
#include "zip_builder.h"

namespace {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

struct Tree {
  const char* name;
  std::vector<std::string> args;  // of `zobr`; NAME.jar is added last when none names it
  std::vector<uint8_t> bytes;     // the archive, NAME.jar
  uint64_t depth;                 // D
  uint64_t largest;               // A, without the listing
  uint64_t entries;               // the most entries of one archive
  uint64_t unit;                  // U
};

class ArchiveMemory : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the tool's";
#endif
    tool = ZobrTool();
    if (tool.empty()) GTEST_SKIP() << "*** the zobr tool was not built ***";
    const char* base = std::getenv("TMPDIR");
    dir = std::string(base && *base ? base : "/tmp") + "/zobr-archive-memory-" +
          std::to_string(getpid());
    RunCommand("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
  }
  void TearDown() override {
    if (!dir.empty()) RunCommand("rm -rf " + ShellQuote(dir));
  }

  // Runs each command on 1 and 15 threads against both bounds.
  void Measure(const Tree& tree, const std::vector<int>& statuses = {0}) {
    const std::string file = std::string(tree.name) + ".jar";
    WriteBytes(dir + "/" + file, tree.bytes);
    const uint64_t size = tree.bytes.size();
    const uint64_t archive = tree.largest + 300 * tree.entries;
    for (const unsigned threads : {1u, 15u}) {
      std::vector<std::string> args = {tree.args[0], "-j", std::to_string(threads)};
      bool named = false;
      for (size_t i = 1; i < tree.args.size(); ++i) {
        if (!tree.args[i].empty()) args.push_back(tree.args[i]);
        named = named || tree.args[i].find(file) != std::string::npos;
      }
      if (!named) args.push_back(file);
      std::string shown;
      for (size_t i = 0; i < args.size() && i < 6; ++i) shown += " " + args[i];
      if (args.size() > 6) shown += " ... (" + std::to_string(args.size()) + " arguments)";
      const MeasuredRun run = RunMeasured(tool, dir, args);
      bool expected = false;
      for (const int status : statuses) expected = expected || run.status == status;
      EXPECT_TRUE(expected) << shown << ": exit " << run.status;
      const uint64_t target = 64000000 + 64 * size;
      const uint64_t formula =
          32 * kMiB + size + (threads + 1) * ((tree.depth + 1) * archive + tree.unit);
      EXPECT_LT(run.peak, target) << shown;
      EXPECT_LT(run.peak, formula) << shown;
      std::printf("%s (%llu bytes):%s: peak %.1f MB; target %.1f MB, formula %.1f MB\n", tree.name,
                  static_cast<unsigned long long>(size), shown.c_str(),
                  static_cast<double>(run.peak) / 1e6, static_cast<double>(target) / 1e6,
                  static_cast<double>(formula) / 1e6);
    }
  }

  std::string tool, dir;
};

// One small class, and what a thread holds for it besides its path.
constexpr uint64_t kSmallUnit = 2 * kMiB;

// 1.1 million nested jars in 3.6 KB, or 12 KB of honest deflated copies:
// once 6.2 GB and no output (at 4 threads), now the first 50,000 nested
// archives listed and the rest refused.
TEST_F(ArchiveMemory, FanOutOfNestedJars) {
  for (const bool shared : {true, false}) {
    const std::vector<uint8_t> below = FanOutJar(5, 10, shared);
    Tree tree{shared ? "fan-out-shared" : "fan-out-deflated",
              {"name"},
              FanOutJar(6, 10, shared),
              6,
              below.size(),
              10,
              kSmallUnit};
    Measure(tree, {1});
  }
}

// What the nested limit refuses is the same whatever the threads, and so is
// every line of the output.
TEST_F(ArchiveMemory, WhatTheLimitsRefuseIsTheSameOnEveryNumberOfThreads) {
  WriteBytes(dir + "/fan.jar", FanOutJar(6, 10, true));
  const std::string command = "cd " + ShellQuote(dir) + " && " + ShellQuote(tool) + " name -l ";
  const CommandResult one = RunCommand(command + "-j 1 fan.jar");
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.err.find("refused: the archive holds more than its limit of 50000 nested archives"),
            std::string::npos);
  // Every archive opened holds a class but those of the inner levels.
  size_t lines = 0;
  for (char c : one.out) lines += c == '\n';
  EXPECT_GT(lines, 40000u);
  EXPECT_LT(lines, 50000u);
  for (const char* jobs : {"-j 4", "-j 15"}) {
    const CommandResult many = RunCommand(command + jobs + " fan.jar");
    EXPECT_EQ(many.status, one.status) << jobs;
    EXPECT_TRUE(many.out == one.out) << jobs;
    EXPECT_EQ(many.err, one.err) << jobs;
  }
}

// 15 jars nested in a chain, each named with 65,000 bytes, 4,000 classes at
// the bottom: once 3.8 GB, every unit holding the whole chain of names.
TEST_F(ArchiveMemory, LongNamesNestedDeep) {
  const std::vector<uint8_t> below = LongNamedNesting(14, 65000, 4000);
  for (const char* format : {"", "-l"}) {
    Tree tree{"long-names",
              {"name", format},
              LongNamedNesting(15, 65000, 4000),
              15,
              below.size(),
              4000,
              // The path of a class is the chain, 1 MB; -l writes it too.
              kSmallUnit + 3 * 15 * 65000};
    Measure(tree);
  }
}

// A fat jar of 100 stored jars of 512 KiB: once all of them inflated at
// once, now one at a time.
TEST_F(ArchiveMemory, HonestFatJar) {
  const std::vector<uint8_t> jar = JarOfClasses(512, 2000);
  Tree tree{"fat", {"name"}, FatJar(100, 512 << 10), 1, jar.size(), 512, kSmallUnit};
  Measure(tree);
}

// One archive of 20,000 entries named by 50 operands, and looked up by 200
// class names: once opened and held for each (42 MB each for 100,000
// entries), now opened once.
TEST_F(ArchiveMemory, OneArchiveNamedManyTimes) {
  const std::vector<uint8_t> many = JarOfClasses(20000);
  Tree operands{"many", {"name"}, many, 0, 0, 20000, kSmallUnit};
  for (int i = 0; i < 50; ++i)
    operands.args.push_back("many.jar!/a/C" + std::to_string(i * 397) + ".class");
  Measure(operands);
  Tree names{"many", {"check", "--no-progress", "-cp", "many.jar"}, many, 0, 0, 20000, kSmallUnit};
  for (int i = 0; i < 200; ++i) names.args.push_back("a.C" + std::to_string(i * 97));
  Measure(names);
}

}  // namespace
