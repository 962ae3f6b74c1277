// SPDX-License-Identifier: Apache-2.0
// Object lifetime through an allocator pair, for the model's own sources.
//
// Every object the model creates for a ClassFile (entries, members, interface
// entries, attributes, table records) takes its storage from the class file's
// pair and is constructed in it; its holder destroys it in place and gives the
// storage back through the same pair. These are the only places where that is
// written out.
#pragma once

#include <new>
#include <utility>

#include "darray.h"
#include "format.h"
#include "memable.h"

namespace zobr::detail {

// Storage for a T from `pair`, constructed with `args` (braces, so records
// are filled field by field); null, with nothing constructed, without memory.
template <typename T, typename... Args>
T* New(const Memable& pair, Args&&... args) {
  void* storage = pair.Allocate(sizeof(T));
  return storage ? new (storage) T{std::forward<Args>(args)...} : nullptr;
}

// Runs the destructor of `object` (its dynamic type's, when virtual) and
// gives its storage back through `pair`. Null is ignored.
template <typename T>
void Destroy(const Memable& pair, T* object) {
  if (!object) return;
  object->~T();
  pair.Release(object);
}

// Destroys every object of `list` as a T, in slot order, empty slots
// skipped, and leaves the list with null slots and _count 0.
template <typename T>
void DestroyAll(const Memable& pair, DArray& list) {
  for (int32_t i = 0; i < list._count; ++i) {
    T* item = static_cast<T*>(list._items[i]);
    list._items[i] = nullptr;
    Destroy(pair, item);
  }
  list._count = 0;
}

// True when `list` already holds the most items a u2 count can describe.
inline bool AtU2Cap(const DArray& list) { return list._count >= kMaxU2Count; }

// Appends `item` to `list` unless the list is at the u2 cap. A null item
// (no memory for it) still takes its slot, so the list shows the failure.
// Returns the item; null when it is null, when the list is full or when the
// slot block cannot grow; an item that found no slot is destroyed.
template <typename T>
T* AppendCapped(const Memable& pair, DArray& list, T* item) {
  if (AtU2Cap(list) || !list.Append(item)) {
    Destroy(pair, item);
    return nullptr;
  }
  return item;
}

}  // namespace zobr::detail
