/*
 * Uses the given callbacks, else malloc and free.
 */
#include "memable.h"

#include <cstdlib>

void* Memable::AllocateWith(AllocFn fn, uint32_t size) {
  if (fn) return fn(size);
  // malloc(0) may return null, resembling failure.
  return std::malloc(size ? size : 1);
}

void Memable::ReleaseWith(FreeFn fn, void* block) {
  if (!block) return;
  if (fn)
    fn(block);
  else
    std::free(block);
}
