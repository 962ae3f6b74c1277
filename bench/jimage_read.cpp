// SPDX-License-Identifier: Apache-2.0
// The runtime-image reader of the tool's input layer against what it stands
// in for (see scripts/bench-jimage.sh): reading every class of an image
// against reading the same classes extracted to a directory, and opening an
// image against opening a jar of as many entries. Each run prints one line:
// what it did and the wall time of the work alone, in milliseconds.
//
//   zobr_jimage_read image FILE [JOBS]   open, list and read every class
//   zobr_jimage_read files DIR [JOBS]    list every .class below DIR, sorted, and read each
//   zobr_jimage_read open-image FILE N   open (and list) the image N times: the median
//   zobr_jimage_read open-jar FILE N     open (and list) the jar N times: the median
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "files.h"
#include "jimage.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Runs work(i, buffer) for i in [0, n) on `jobs` threads, each taking the
// next index; the bytes read in all.
template <typename Work>
uint64_t Parallel(size_t n, unsigned jobs, const Work& work) {
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> bytes{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t) {
    threads.emplace_back([&] {
      std::vector<uint8_t> buffer;
      uint64_t mine = 0;
      for (size_t i; (i = next++) < n;) mine += work(i, &buffer);
      bytes += mine;
    });
  }
  for (std::thread& t : threads) t.join();
  return bytes;
}

int ReadImage(const std::string& file, unsigned jobs) {
  const auto start = Clock::now();
  std::string error;
  const auto image = zobr::cli::Image::Open(file, &error);
  if (!image) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  std::vector<const zobr::cli::ImageEntry*> classes;
  for (const zobr::cli::ImageEntry& entry : image->Entries())
    if (entry.IsClass()) classes.push_back(&entry);
  std::atomic<size_t> failed{0};
  const uint64_t bytes = Parallel(classes.size(), jobs, [&](size_t i, std::vector<uint8_t>* out) {
    std::string reason;
    if (image->Read(*classes[i], out, &reason)) return out->size();
    ++failed;
    return size_t{0};
  });
  std::printf("image %zu classes %llu bytes %zu failed %.3f ms\n", classes.size(),
              static_cast<unsigned long long>(bytes), failed.load(), Ms(start));
  return failed ? 1 : 0;
}

int ReadFiles(const std::string& dir, unsigned jobs) {
  namespace fs = std::filesystem;
  const auto start = Clock::now();
  std::vector<std::string> files;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file() && zobr::cli::IsClassName(f.path().native()))
      files.push_back(f.path().string());
  std::sort(files.begin(), files.end());
  std::atomic<size_t> failed{0};
  const uint64_t bytes = Parallel(files.size(), jobs, [&](size_t i, std::vector<uint8_t>* out) {
    std::string reason;
    if (zobr::cli::ReadWholeFile(files[i], out, &reason)) return out->size();
    ++failed;
    return size_t{0};
  });
  std::printf("files %zu classes %llu bytes %zu failed %.3f ms\n", files.size(),
              static_cast<unsigned long long>(bytes), failed.load(), Ms(start));
  return failed ? 1 : 0;
}

template <typename Open>
int MedianOpen(const char* what, int times, const Open& open) {
  std::vector<double> ms;
  size_t entries = 0;
  for (int i = 0; i < times; ++i) {
    const auto start = Clock::now();
    entries = open();
    ms.push_back(Ms(start));
    if (entries == 0) return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s %zu entries %.3f ms\n", what, entries, ms[ms.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s image FILE [JOBS] | files DIR [JOBS] | open-image FILE N | "
                 "open-jar FILE N\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  const int n = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  if (mode == "image") return ReadImage(path, static_cast<unsigned>(n));
  if (mode == "files") return ReadFiles(path, static_cast<unsigned>(n));
  std::string error;
  if (mode == "open-image") {
    return MedianOpen("open-image", n, [&]() -> size_t {
      const auto image = zobr::cli::Image::Open(path, &error);
      return image ? image->Entries().size() : 0;
    });
  }
  if (mode == "open-jar") {
    zobr::cli::ArchiveSource source;
    source.file = path;
    return MedianOpen("open-jar", n, [&]() -> size_t {
      const auto archive = zobr::cli::Archive::Open(source, &error);
      return archive ? archive->Entries().size() : 0;
    });
  }
  std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], mode.c_str());
  return 2;
}
