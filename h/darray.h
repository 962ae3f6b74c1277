// SPDX-License-Identifier: Apache-2.0
// DArray: a growable array of untyped element pointers.
//
// Invariants:
//  - 0 <= _count <= _max; _items is null until the first Resize.
//  - Slots from _count to _max - 1 hold null, except the one that Remove left
//    holding the pointer that moved down from it; slots below _count that Set
//    skipped over hold null.
//  - The array owns its block of slots, never the elements.
//  - When the block cannot be grown the array keeps its old block and
//    capacity: Resize returns the old capacity and Set stores nothing (its
//    result then is not above the index asked for). Append reports it.
#pragma once

#include <cstdint>

#include "memable.h"

namespace zobr {

class DArray : public Memable {
 public:
  explicit DArray(int32_t initial) : _items(nullptr), _count(0), _max(0), _initial(initial) {}
  // Gives the slot block back; the elements are the owner's. Inline: every
  // member and attribute holds lists that go with it.
  ~DArray() override {
    if (_items) {
      Release(_items);
      _items = nullptr;
    }
    _count = 0;
    _max = 0;
  }

  DArray(const DArray&) = delete;
  DArray& operator=(const DArray&) = delete;

  // Stores `element` in slot `index` (>= 0), growing by doubling from
  // _initial. Returns the capacity afterwards; a result not above `index`
  // means the block could not grow and nothing was stored.
  int32_t Set(int32_t index, void* element);
  // Makes a new block of max(n, _count) slots. Returns the new capacity, or
  // the old one when the block cannot be allocated (the array is unchanged).
  int32_t Resize(int32_t n);
  // Moves the slots behind `index` down by one and lowers _count.
  void Remove(int32_t index);
  // Returns slot `index`; a slot outside 0 .. _max - 1 is a programming error
  // that ends the process in every build type.
  void* At(int32_t index) const;

  // Set(_count, element); false when the block could not grow.
  bool Append(void* element) {
    const int32_t at = _count;
    if (at < _max) {  // what Set does when no growth is needed
      _items[at] = element;
      _count = at + 1;
      return true;
    }
    return Set(at, element) > at;
  }

  void** _items;
  int32_t _count;
  int32_t _max;
  int32_t _initial;
};

}  // namespace zobr
