// SPDX-License-Identifier: Apache-2.0
// An allocator pair for tests: counts every allocation and release made
// through it, can make the k-th allocation fail, and checks that every block
// is released exactly once and only through it.
//
//   CountingAlloc::Reset(/*failAt=*/3);   // the third allocation fails
//   cf.SetAlloc(CountingAlloc::Alloc);
//   cf.SetFree(CountingAlloc::Free);
//   ...
//   EXPECT_EQ(CountingAlloc::Live(), 0u);
//   EXPECT_EQ(CountingAlloc::BadFrees(), 0u);
//
// The functions take no context (the model's allocator pair has none), so
// the state is global and guarded by a mutex; one test at a time uses it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace CountingAlloc {

// Forgets every count; allocation number `failAt` (1-based; 0 = never), and
// with `failAfter` every later one too, returns null.
void Reset(uint64_t failAt = 0, bool failAfter = false);
// Changes which allocation fails (numbered since Reset, 0 = none) and keeps
// every count and every live block, so a test can let a parse succeed and
// fail an allocation of what it does next: SetFailAt(Allocations() + k).
void SetFailAt(uint64_t failAt, bool failAfter = false);
void* Alloc(uint32_t size);
void Free(void* block);

uint64_t Allocations();  // calls of Alloc, failed ones included
uint64_t Failures();     // calls that returned null
uint64_t Frees();        // calls of Free with a block it handed out
size_t Live();           // blocks handed out and not yet freed
uint64_t BadFrees();     // frees of a block it did not hand out, or twice
uint64_t LiveBytes();    // bytes handed out and not yet freed
uint64_t PeakBytes();    // the most LiveBytes has been since Reset

}  // namespace CountingAlloc
