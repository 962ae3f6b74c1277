// SPDX-License-Identifier: Apache-2.0
#include "counting_alloc.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace CountingAlloc {

namespace {

// Wraps malloc and free with bookkeeping that all functions here share under one mutex. Alloc
// numbers each call, decides whether it must fail, and records the block's size in `live`; Free
// accepts only blocks found there.
struct State {
  std::mutex mutex;
  std::unordered_map<void*, uint32_t> live;
  uint64_t failAt = 0;
  bool failAfter = false;
  uint64_t allocations = 0;
  uint64_t failures = 0;
  uint64_t frees = 0;
  uint64_t badFrees = 0;
  uint64_t liveBytes = 0;
  uint64_t peakBytes = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: blocks may outlive main
  return *s;
}

}  // namespace

void Reset(uint64_t failAt, bool failAfter) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Blocks still live are released here, so pointers from before a Reset are dead, and passing one
  // to Free afterwards counts as a bad free unless its address has been handed out again.
  for (auto& block : s.live) std::free(block.first);
  s.live.clear();
  s.failAt = failAt;
  s.failAfter = failAfter;
  s.allocations = s.failures = s.frees = s.badFrees = s.liveBytes = s.peakBytes = 0;
}

void SetFailAt(uint64_t failAt, bool failAfter) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failAt = failAt;
  s.failAfter = failAfter;
}

void* Alloc(uint32_t size) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Failed calls use up a number too. With failAt 3, calls 1 and 2 succeed and 3 fails; call 4
  // fails only with failAfter.
  const uint64_t n = ++s.allocations;
  if (s.failAt != 0 && (n == s.failAt || (s.failAfter && n > s.failAt))) {
    ++s.failures;
    return nullptr;
  }
  // malloc(0) may return null, which a caller would take for a failure. The recorded size stays 0.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  s.live[block] = size;
  s.liveBytes += size;
  if (s.liveBytes > s.peakBytes) s.peakBytes = s.liveBytes;
  return block;
}

void Free(void* block) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Null is never in the map, so freeing it counts as a bad free.
  auto it = s.live.find(block);
  if (it == s.live.end()) {
    ++s.badFrees;  // not ours, or already freed: never hand it to free()
    return;
  }
  // The size must be read before erase invalidates the iterator.
  s.liveBytes -= it->second;
  s.live.erase(it);
  ++s.frees;
  std::free(block);
}

uint64_t Allocations() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().allocations;
}
uint64_t Failures() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().failures;
}
uint64_t Frees() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().frees;
}
size_t Live() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().live.size();
}
uint64_t BadFrees() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().badFrees;
}
uint64_t LiveBytes() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().liveBytes;
}
uint64_t PeakBytes() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().peakBytes;
}

}  // namespace CountingAlloc
