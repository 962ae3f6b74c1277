// SPDX-License-Identifier: Apache-2.0
// Allocator hooks shared by every object of the class-file model.
//
// Invariants:
//  - An object allocates its own blocks through its pair (`_alloc`, `_free`);
//    a null function means the global allocator: the current zobr::Region of
//    this thread when there is one (h/region.h), malloc/free otherwise.
//  - A block goes back through the free function of the pair in force when it
//    is released; callers that swap pairs mid-life must keep them compatible.
//  - The pair serves only the blocks the object allocates itself, never the
//    object's own storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "region.h"

namespace zobr {

typedef void* (*AllocFn)(uint32_t size);
typedef void (*FreeFn)(void* block);

class Memable {
 public:
  Memable() : _alloc(nullptr), _free(nullptr) {}
  virtual ~Memable() {}

  virtual void SetAlloc(AllocFn fn) { _alloc = fn; }
  virtual void SetFree(FreeFn fn) { _free = fn; }
  virtual AllocFn GetAlloc() const { return _alloc; }
  virtual FreeFn GetFree() const { return _free; }

  // True when either function of the pair is set: the global allocator
  // does not serve all of the object's blocks.
  bool HasPair() const { return _alloc || _free; }

  // Allocates `size` bytes through the pair; null when memory runs out. A
  // request for 0 bytes still yields a distinct block from the global
  // allocator, so "allocated" never depends on the size.
  void* Allocate(uint32_t size) const { return AllocateWith(_alloc, size); }
  // Gives `block` back through the pair; null is ignored.
  void Release(void* block) const { ReleaseWith(_free, block); }

  static void* AllocateWith(AllocFn fn, uint32_t size) {
    return fn ? fn(size) : detail::GlobalAllocate(size);
  }
  static void ReleaseWith(FreeFn fn, void* block) {
    if (!block) return;
    if (fn)
      fn(block);
    else
      detail::GlobalRelease(block);
  }

 protected:
  AllocFn _alloc;
  FreeFn _free;
};

}  // namespace zobr
