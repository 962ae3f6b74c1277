// SPDX-License-Identifier: Apache-2.0
#include "hashtable.h"

#include <cstring>

namespace zobr {

HashTable::HashTable(uint32_t initial, EqualFn equal, HashFn hash)
    : _hash(hash),
      _equal(equal),
      _mask(0),
      _nbuckets(0),
      _count(0),
      _load(4),
      _initial(initial),
      _buckets(nullptr) {}

HashTable::~HashTable() { Clear(nullptr); }

// Out of line: it runs once per table, and inlined it would make every
// insertion save and restore registers it needs.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool HashTable::AllocBuckets(uint32_t n) {
  const uint64_t bytes = uint64_t{n} * sizeof(HashBucket);
  if (bytes > UINT32_MAX) return false;
  HashBucket* buckets = static_cast<HashBucket*>(Allocate(static_cast<uint32_t>(bytes)));
  if (!buckets) return false;
  // Every bucket starts as an empty chain: null head, length 0, which is the
  // all-zero bit pattern on every platform zobr builds for. One memset
  // instead of a store per field per bucket.
  std::memset(buckets, 0, bytes);
  _nbuckets = n;
  _mask = n - 1;
  _buckets = buckets;
  return true;
}

bool HashTable::Insert(const void* key, void* item) {
  if (!EnsureBuckets()) return false;
  HashNode* node = static_cast<HashNode*>(Allocate(sizeof(HashNode)));
  if (!node) return false;
  node->hash = _hash(key);
  node->item = item ? item : const_cast<void*>(key);
  node->next = nullptr;
  Link(&_buckets[node->hash & _mask], node);
  return true;
}

void* HashTable::Find(const void* key) {
  if (!EnsureBuckets()) return nullptr;
  for (HashNode* node = _buckets[_hash(key) & _mask].head; node; node = node->next)
    if (_equal(node->item, key) == 0) return node->item;
  return nullptr;
}

void* HashTable::Remove(const void* key) {
  if (!EnsureBuckets()) return nullptr;
  HashBucket* bucket = &_buckets[_hash(key) & _mask];
  for (HashNode** link = &bucket->head; *link; link = &(*link)->next) {
    HashNode* node = *link;
    if (_equal(node->item, key) != 0) continue;
    *link = node->next;
    void* item = node->item;
    Release(node);
    --bucket->chainLength;
    --_count;
    return item;
  }
  return nullptr;
}

void HashTable::Clear(ItemFn action) {
  if (!_buckets) return;
  // Locals, so that the release calls (which could reach anything) do not
  // make every step reload the fields.
  HashBucket* const buckets = _buckets;
  const uint32_t nbuckets = _nbuckets;
  // Most buckets of a class's tables are empty, in no pattern a branch
  // predictor could learn. So a group of buckets at a time, the heads of
  // the non-empty ones are gathered first without a branch (the slot only
  // moves on past a head that is not null), and only those chains are
  // walked: the same nodes in the same order.
  enum { kGroup = 64 };
  HashNode* heads[kGroup];
  for (uint32_t first = 0; first < nbuckets; first += kGroup) {
    const uint32_t end = nbuckets - first < kGroup ? nbuckets : first + kGroup;
    uint32_t found = 0;
    for (uint32_t i = first; i < end; ++i) {
      heads[found] = buckets[i].head;
      found += buckets[i].head != nullptr;
    }
    for (uint32_t k = 0; k < found; ++k) {
      HashNode* node = heads[k];
      do {
        HashNode* next = node->next;
        if (action) action(node->item);
        Release(node);
        node = next;
      } while (node);
    }
  }
  Release(buckets);
  _buckets = nullptr;
  _nbuckets = 0;
  _mask = 0;
  _count = 0;
}

void HashTable::Grow() {
  if (!EnsureBuckets()) return;
  const uint32_t old = _nbuckets;
  if (old > UINT32_MAX / 2) return;
  const uint64_t bytes = uint64_t{old} * 2 * sizeof(HashBucket);
  if (bytes > UINT32_MAX) return;
  HashBucket* grown = static_cast<HashBucket*>(Allocate(static_cast<uint32_t>(bytes)));
  if (!grown) return;  // stay at the old size; every chain is still valid
  for (uint32_t i = 0; i < old; ++i) grown[i] = _buckets[i];
  for (uint32_t i = old; i < 2 * old; ++i) grown[i] = HashBucket{nullptr, 0};
  Release(_buckets);
  _buckets = grown;
  _nbuckets = 2 * old;
  _mask = 2 * old - 1;

  // A node either stays in bucket i or moves to a bucket the walk has not
  // reached (i + old with power-of-two counts), so each node is seen once.
  for (uint32_t i = 0; i < old; ++i) {
    HashNode* stayed = nullptr;
    HashNode* node = _buckets[i].head;
    while (node) {
      HashNode* next = node->next;
      const uint32_t target = node->hash & _mask;
      if (target == i) {
        stayed = node;
      } else {
        if (stayed)
          stayed->next = next;
        else
          _buckets[i].head = next;
        node->next = _buckets[target].head;
        _buckets[target].head = node;
        ++_buckets[target].chainLength;
        --_buckets[i].chainLength;
      }
      node = next;
    }
  }
}

namespace {

inline uint32_t Fold(uint32_t h, uint32_t c) { return HashTable::HashStep(h, c); }

}  // namespace

uint32_t HashTable::StringHash(const void* text) {
  uint32_t h = 0;
  for (const unsigned char* c = static_cast<const unsigned char*>(text); *c; ++c) h = Fold(h, *c);
  return h;
}

uint32_t HashTable::CopyAndHash(uint8_t* out, const uint8_t* in, uint32_t n) {
  uint32_t h = 0;
  const uint8_t* const end = in + n;
  // Four bytes a step: one test for a zero byte among them instead of one
  // per byte. A zero byte ends what the hash sees; the rest is only copied.
  // Pointers rather than an index: a 32-bit index would make every byte of
  // the step cost an address computation of its own.
  for (; end - in >= 4; in += 4, out += 4) {
    uint32_t word;
    std::memcpy(&word, in, 4);
    std::memcpy(out, &word, 4);
    if ((word - 0x01010101u) & ~word & 0x80808080u) break;
    h = Fold(Fold(Fold(Fold(h, in[0]), in[1]), in[2]), in[3]);
  }
  for (; in != end; ++in, ++out) {
    *out = *in;
    if (*in == 0) break;
    h = Fold(h, *in);
  }
  if (in != end) std::memcpy(out, in, static_cast<size_t>(end - in));
  return h;
}

uint32_t HashTable::TextHash(const uint8_t* in, uint32_t n) {
  uint32_t h = 0;
  const uint8_t* const end = in + n;
  // Four bytes a step, as CopyAndHash reads them.
  for (; end - in >= 4; in += 4) {
    uint32_t word;
    std::memcpy(&word, in, 4);
    if ((word - 0x01010101u) & ~word & 0x80808080u) break;
    h = Fold(Fold(Fold(Fold(h, in[0]), in[1]), in[2]), in[3]);
  }
  for (; in != end && *in != 0; ++in) h = Fold(h, *in);
  return h;
}

int32_t HashTable::StringEqual(const void* item, const void* key) {
  return std::strcmp(static_cast<const char*>(item), static_cast<const char*>(key));
}

}  // namespace zobr
