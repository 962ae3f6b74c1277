// SPDX-License-Identifier: Apache-2.0
// Measures the heap a piece of code takes: every block of malloc and free
// called from code linked into the program (the model's static library
// included) while the meter runs on the calling thread. The program must be
// linked with -Wl,--wrap=malloc -Wl,--wrap=free (zobr_heap_meter's link
// options do it); without them the meter sees nothing and Works() says so.
//
//   HeapMeter::Start();
//   cf.Parse(bytes, size);
//   HeapMeter::Stop();
//   HeapMeter::Peak();   // the most bytes held at once between the two
#pragma once

#include <cstdint>

namespace HeapMeter {

// Zeroes the counts and counts the calling thread's blocks from now on.
void Start();
void Stop();
// Bytes of the blocks (as malloc_usable_size gives them) held now, and the
// most held at once, counted from Start; blocks freed after Start but
// allocated before it count as negative.
int64_t Live();
int64_t Peak();
uint64_t Allocations();
// True when the program's calls of malloc reach the meter.
bool Works();
// While counting, lets the next `allowed` calls of malloc through and makes
// every later one fail (return null), until the next Start.
void FailAfter(uint64_t allowed);

}  // namespace HeapMeter
