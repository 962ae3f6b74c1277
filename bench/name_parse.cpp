// SPDX-License-Identifier: Apache-2.0
// zobr_name_parse_bench: the per-class work of `zobr name` on bytes already
// in memory, alone: the walk that checks the class as Parse would
// (ClassWalk) and the name written out, exactly as tools/commands/name.cpp
// does it for a class inside an archive. Reading and inflating are left
// out, so what is timed is only what the library costs.
//
//   zobr_name_parse_bench [--passes N] PATH...
//
// Each PATH is a class file or a directory searched for *.class files. All
// files are read into memory first; then every pass handles every class once
// and the median and the fastest pass are printed, per class. To compare two
// builds, run their programs in turn on one pinned core, many times, and
// compare the medians of one such run.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "class_files.h"
#include "classname.h"
#include "status.h"
#include "walk.h"

using namespace zobr;

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One class as tools/commands/name.cpp's NameOfBytes handles it; the name's
// length is returned so that nothing can be left out.
size_t NameOfBytes(const std::vector<uint8_t>& bytes, char* buffer, int32_t size) {
  ClassWalk walk;
  if (walk.Walk(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) return 0;
  if (detail::WriteClassName(walk, buffer, size) != S_OK) return 0;
  size_t length = 0;
  while (buffer[length]) ++length;
  return length + 1;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 15;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--passes" && i + 1 < argc)
      passes = std::max(1, std::atoi(argv[++i]));
    else
      inputs.push_back(arg);
  }
  const std::vector<std::string> files = CollectClassFiles(inputs, "zobr_name_parse_bench");
  if (files.empty()) {
    std::fprintf(stderr, "usage: zobr_name_parse_bench [--passes N] PATH...\n");
    return 2;
  }
  // Each class in a block of its own, as an archive entry is inflated into.
  std::vector<std::vector<uint8_t>> classes;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    classes.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<char> buffer(1 << 20);
  size_t sink = 0;
  for (const auto& bytes : classes)  // warm-up
    sink += NameOfBytes(bytes, buffer.data(), static_cast<int32_t>(buffer.size()));
  std::vector<double> times;
  for (int pass = 0; pass < passes; ++pass) {
    const double start = Now();
    for (const auto& bytes : classes)
      sink += NameOfBytes(bytes, buffer.data(), static_cast<int32_t>(buffer.size()));
    times.push_back((Now() - start) / static_cast<double>(classes.size()));
  }
  std::sort(times.begin(), times.end());
  std::printf("%zu classes, %d passes: median %.3f us/class, fastest %.3f us/class (%zu)\n",
              classes.size(), passes, times[times.size() / 2] * 1e6, times.front() * 1e6, sink);
  return 0;
}
