// SPDX-License-Identifier: Apache-2.0
// The cost of reading one release's API from a JDK's lib/ct.sym, as
// `zobr classpath --release N` pays it before it reads a class: the zip
// opened and listed, then every .sig of the release inflated and parsed.
//
//   zobr_ctsym_load [-j N] [--runs N] CT.SYM RELEASE
//
// Prints the median and every run in milliseconds, and what was read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ctsym.h"

int main(int argc, char** argv) {
  // As the tool does: libzip converts every entry's DOS time while it
  // lists the zip, which without a fixed zone stats the zone file each time.
  setenv("TZ", "UTC", 0);
  unsigned jobs = 1;
  int runs = 11;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-j") && i + 1 < argc)
      jobs = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else
      args.push_back(argv[i]);
  }
  if (args.size() != 2 || jobs < 1 || runs < 1) {
    std::fprintf(stderr, "usage: zobr_ctsym_load [-j N] [--runs N] CT.SYM RELEASE\n");
    return 2;
  }
  const int release = std::atoi(args[1].c_str());
  std::vector<double> times, openTimes;
  size_t classes = 0, members = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    std::unique_ptr<zobr::cli::CtSym> sym = zobr::cli::CtSym::Open(args[0], &error);
    if (!sym) {
      std::fprintf(stderr, "zobr_ctsym_load: %s: %s\n", args[0].c_str(), error.c_str());
      return 1;
    }
    const auto opened = std::chrono::steady_clock::now();
    const zobr::cli::ApiRelease* api = sym->Load(release, jobs);
    if (!api) {
      std::fprintf(stderr, "zobr_ctsym_load: no release %d in %s\n", release, args[0].c_str());
      return 1;
    }
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    openTimes.push_back(std::chrono::duration<double, std::milli>(opened - start).count());
    classes = api->ClassCount();
    members = 0;
    api->ForEachName([&](std::string_view name) {
      if (const zobr::cli::ApiClass* c = api->FindClass(name)) members += c->members.size();
    });
    for (const std::string& line : sym->Damaged()) std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf("release %d: %zu classes, %zu members; -j %u, median %.1f ms (runs:", release,
              classes, members, jobs, sorted[sorted.size() / 2]);
  for (double t : times) std::printf(" %.1f", t);
  std::printf(")\n");
  std::sort(openTimes.begin(), openTimes.end());
  std::printf("of which opening and listing the zip: median %.1f ms\n",
              openTimes[openTimes.size() / 2]);
  return 0;
}
