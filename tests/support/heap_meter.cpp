// SPDX-License-Identifier: Apache-2.0
#include "heap_meter.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>

extern "C" {
void* __real_malloc(size_t size);
void __real_free(void* block);
void* __wrap_malloc(size_t size);
void __wrap_free(void* block);
}

namespace {

// One thread at a time measures; the others pass straight through.
thread_local bool t_counting = false;
thread_local int64_t t_live = 0;
thread_local int64_t t_peak = 0;
thread_local uint64_t t_allocations = 0;
thread_local uint64_t t_allowed = UINT64_MAX;  // calls of malloc before they fail

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  if (t_counting && t_allowed != UINT64_MAX) {
    if (t_allowed == 0) return nullptr;
    --t_allowed;
  }
  void* block = __real_malloc(size);
  if (t_counting && block) {
    t_live += static_cast<int64_t>(malloc_usable_size(block));
    if (t_live > t_peak) t_peak = t_live;
    ++t_allocations;
  }
  return block;
}

extern "C" void __wrap_free(void* block) {
  if (t_counting && block) t_live -= static_cast<int64_t>(malloc_usable_size(block));
  __real_free(block);
}

namespace HeapMeter {

void Start() {
  t_live = t_peak = 0;
  t_allocations = 0;
  t_allowed = UINT64_MAX;
  t_counting = true;
}
void Stop() { t_counting = false; }
int64_t Live() { return t_live; }
int64_t Peak() { return t_peak; }
uint64_t Allocations() { return t_allocations; }
void FailAfter(uint64_t allowed) { t_allowed = allowed; }

bool Works() {
  const bool was = t_counting;
  const uint64_t before = t_allocations;
  t_counting = true;
  void* volatile probe = std::malloc(24);
  // The compiler knows that malloc leaves this file's variables alone; the
  // wrapped one does not.
  __asm__ __volatile__("" ::: "memory");
  const bool seen = t_allocations != before;
  std::free(probe);
  t_counting = was;
  if (seen) --t_allocations;
  return seen;
}

}  // namespace HeapMeter
