// SPDX-License-Identifier: Apache-2.0
// Host programs call ExtractClassName from many threads at once. Here many
// threads call it on the installed JDK's classes at the same time, each file
// twice over and with two buffer sizes, and every result (the HRESULT and
// the buffer's text) must equal the one a single thread got. Under
// ThreadSanitizer (scripts/stages/40-tsan.sh) this also shows the calls
// share no memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "zobr.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 2;  // every file is taken this many times
// A buffer the names fit, and one so small that most of them do not.
constexpr int32_t kSizes[] = {512, 16};

struct Result {
  HRESULT result;
  std::string text;
  bool operator==(const Result& other) const {
    return result == other.result && text == other.text;
  }
};

Result Call(const std::string& path, int32_t size) {
  char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  const HRESULT result = ExtractClassName(path.c_str(), buffer, size);
  return Result{result, std::string(buffer, strnlen(buffer, sizeof buffer))};
}

TEST(ThreadsCorpus, ConcurrentCallsGiveTheSingleThreadedResults) {
  const std::string dir = CorpusDir("jdk17");
  if (dir.empty()) GTEST_SKIP() << "no JDK 17 corpus";
  const std::vector<std::string> files = ClassFilesUnder(dir);
  ASSERT_FALSE(files.empty());
  const size_t sizes = sizeof kSizes / sizeof kSizes[0];

  auto start = std::chrono::steady_clock::now();
  std::vector<Result> expected(files.size() * sizes);
  size_t ok = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t s = 0; s < sizes; ++s) expected[i * sizes + s] = Call(files[i], kSizes[s]);
    ok += expected[i * sizes].result == S_OK;
  }
  const double single =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The JDK's classes are well formed: a name test that failed them all
  // would compare nothing but failures.
  ASSERT_EQ(ok, files.size());

  // Tasks are handed out in order from one counter, so at any moment the
  // threads work on neighbouring files, and each file comes round again
  // kRounds times, most likely on another thread.
  const size_t tasks = files.size() * sizes * kRounds;
  std::atomic<size_t> next{0};
  std::atomic<size_t> mismatches{0};
  std::mutex mutex;
  std::condition_variable go;
  bool started = false;
  std::string firstMismatch;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return started; });
      }
      for (size_t task; (task = next.fetch_add(1)) < tasks;) {
        const size_t slot = task % (files.size() * sizes);
        const Result got = Call(files[slot / sizes], kSizes[slot % sizes]);
        if (got == expected[slot]) continue;
        if (mismatches.fetch_add(1) == 0) {
          std::lock_guard<std::mutex> lock(mutex);
          firstMismatch = files[slot / sizes] + ": " + got.text;
        }
      }
    });
  }
  start = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  go.notify_all();
  for (std::thread& thread : threads) thread.join();
  const double many =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(mismatches.load(), 0u) << "first: " << firstMismatch;
  std::printf(
      "threads: %zu files; one thread %zu calls in %.2f s; %d threads %zu calls in %.2f s, "
      "%zu results differ\n",
      files.size(), files.size() * sizes, single, kThreads, tasks, many, mismatches.load());
}

}  // namespace
