// SPDX-License-Identifier: Apache-2.0
// NameTable: names with a value each, for the many look-ups of class and
// package names a class path makes; TextArena, where a table's names can
// live.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace zobr::cli {

// The hash a NameTable files a name under.
inline uint64_t HashName(std::string_view name) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, name.data() + i, name.size() - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

// Keyed by views of texts that outlive the table; open addressing over a
// power of two of slots, at most half of them used.
template <typename Value>
class NameTable {
 public:
  // Keeps the first value given for a name; false when the name was there.
  bool Insert(std::string_view name, Value value) { return Insert(name, HashName(name), value); }
  bool Insert(std::string_view name, uint64_t hash, Value value) {
    if ((_size + 1) * 2 > _slots.size()) Grow();
    for (size_t i = hash & (_slots.size() - 1);; i = (i + 1) & (_slots.size() - 1)) {
      Slot& slot = _slots[i];
      if (!slot.used) {
        slot = {hash, name, value, true};
        ++_size;
        return true;
      }
      if (slot.hash == hash && slot.name == name) return false;
    }
  }
  // The value of a name, or null; `hash` is HashName(name).
  const Value* Find(std::string_view name) const { return Find(name, HashName(name)); }
  const Value* Find(std::string_view name, uint64_t hash) const {
    if (_slots.empty()) return nullptr;
    for (size_t i = hash & (_slots.size() - 1);; i = (i + 1) & (_slots.size() - 1)) {
      const Slot& slot = _slots[i];
      if (!slot.used) return nullptr;
      if (slot.hash == hash && slot.name == name) return &slot.value;
    }
  }

  size_t Size() const { return _size; }
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : _slots)
      if (slot.used) visit(slot.name, slot.value);
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    std::string_view name;
    Value value{};
    bool used = false;
  };
  void Grow() {
    std::vector<Slot> old;
    old.swap(_slots);
    _slots.resize(old.empty() ? 64 : old.size() * 2);
    _size = 0;
    for (const Slot& slot : old)
      if (slot.used) Insert(slot.name, slot.hash, slot.value);
  }
  std::vector<Slot> _slots;
  size_t _size = 0;
};

// Texts kept until the arena goes, copied into large blocks: no
// allocation per text.
class TextArena {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.size() > _left) {
      const size_t size = std::max<size_t>(text.size(), 1 << 16);
      _blocks.push_back(std::make_unique<char[]>(size));
      _next = _blocks.back().get();
      _left = size;
    }
    if (!text.empty()) std::memcpy(_next, text.data(), text.size());
    const std::string_view kept(_next, text.size());
    _next += text.size();
    _left -= text.size();
    return kept;
  }

 private:
  std::vector<std::unique_ptr<char[]>> _blocks;
  char* _next = nullptr;
  size_t _left = 0;
};

}  // namespace zobr::cli
