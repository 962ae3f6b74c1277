// SPDX-License-Identifier: Apache-2.0
// HashTable: a chained hash table of untyped items.
//
// Invariants, while _buckets is not null:
//  - _mask == _nbuckets - 1 and every node stands on chain (hash & _mask);
//  - each chainLength counts its chain and _count counts every node;
//  - _nbuckets is _initial times a power of two.
// The table stores an item pointer and the full hash of the key it was
// inserted under; it never keeps, reads, copies or frees keys or items.
// The bucket array is made on first use (a Find included), doubled when an
// insertion brings _count to five times _nbuckets; growth re-sorts the nodes
// in place by their stored hash. Insert never searches, so equal keys may be
// stored more than once; Find returns the first match on the chain.
//
// Running out of memory: nothing is ever stored through a null block.
//  - No bucket array (first use failed): Find and Remove return null, Insert
//    returns false; the next operation tries again.
//  - A node cannot be had: Insert returns false and the table is unchanged.
//  - Growth cannot have its new array: the table keeps its old size, every
//    item stays findable, and a later insertion tries to grow again.
#pragma once

#include <cstdint>

#include "memable.h"

namespace zobr {

typedef uint32_t (*HashFn)(const void* key);
typedef int32_t (*EqualFn)(const void* item, const void* key);
typedef void (*ItemFn)(void* item);

struct HashNode {
  uint32_t hash;
  void* item;
  HashNode* next;
};

struct HashBucket {
  HashNode* head;
  uint32_t chainLength;
};

class HashTable : public Memable {
 public:
  HashTable(uint32_t initial, EqualFn equal, HashFn hash);
  ~HashTable() override;

  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // Links a new node for `item` (or `key` itself when item is null) under
  // the hash of `key`. False when no memory was had; nothing changed then.
  bool Insert(const void* key, void* item);
  // Insert with the key's hash already at hand: `hash` must be what `_hash`
  // returns for `key`, so the node lands exactly where Insert puts it.
  // Inline: the constant pool's reader files every entry through it.
  bool InsertHashed(const void* key, void* item, uint32_t hash) {
    if (!EnsureBuckets()) return false;
    HashNode* node = static_cast<HashNode*>(Allocate(sizeof(HashNode)));
    if (!node) return false;
    node->hash = hash;
    node->item = item ? item : const_cast<void*>(key);
    node->next = nullptr;
    Link(&_buckets[hash & _mask], node);
    return true;
  }
  // The first item on the key's chain that `_equal` matches, or null.
  void* Find(const void* key);
  // Unlinks and returns the first match, or null; the item is not freed.
  void* Remove(const void* key);
  // Calls `action` (when not null) on every item, bucket by bucket and along
  // each chain from its head, frees every node and the bucket array. The
  // table can be used again afterwards; `action` must not use the table
  // while it is being cleared.
  void Clear(ItemFn action);
  // Forgets every node and the bucket array without releasing them, for a
  // holder whose blocks all went back at once (a region's run); the table
  // is empty afterwards.
  void Abandon() {
    _buckets = nullptr;
    _nbuckets = 0;
    _mask = 0;
    _count = 0;
  }

  // One step of StringHash's 12-bit folding hash, for hashes made at
  // compile time.
  static constexpr uint32_t HashStep(uint32_t h, uint32_t c) {
    h = (h << 4) + c;
    return (h & 0xFFFu) ^ ((h & ~0xFFFu) >> 12);
  }
  static uint32_t StringHash(const void* text);
  // Copies `n` bytes from `in` to `out` and returns StringHash of the copy
  // as a zero-terminated text (the bytes up to the first zero byte, or all
  // n): one pass instead of a copy and a walk.
  static uint32_t CopyAndHash(uint8_t* out, const uint8_t* in, uint32_t n);
  // StringHash of the `n` bytes at `text` read as a zero-terminated text (up
  // to the first zero byte, or all n), without the copy.
  static uint32_t TextHash(const uint8_t* text, uint32_t n);
  static int32_t StringEqual(const void* item, const void* key);

  HashFn _hash;
  EqualFn _equal;
  uint32_t _mask;
  uint32_t _nbuckets;
  uint32_t _count;
  int32_t _load;
  uint32_t _initial;
  HashBucket* _buckets;

 private:
  bool AllocBuckets(uint32_t n);
  bool EnsureBuckets() {
    if (_nbuckets == 0 && _initial > 0) AllocBuckets(_initial);
    return _buckets != nullptr;
  }
  void Link(HashBucket* bucket, HashNode* node) {
    node->next = bucket->head;
    bucket->head = node;
    ++bucket->chainLength;
    ++_count;
    // _count / _nbuckets > _load, without a division on every insertion.
    if (_count >= (uint64_t{static_cast<uint32_t>(_load)} + 1) * _nbuckets) Grow();
  }
  void Grow();
};

}  // namespace zobr
