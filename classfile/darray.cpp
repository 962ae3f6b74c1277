// SPDX-License-Identifier: Apache-2.0
#include "darray.h"

// The range check of At stays in release builds too, so this file always
// sees the C library's assertion routine.
#undef NDEBUG
#include <assert.h>

#include <cstdio>
#include <cstdlib>

namespace zobr {

namespace {

// Reported through the C library's own assertion routine, with the text,
// source and line that callers and their crash logs know.
[[noreturn]] void FailRangeCheck() {
  static const char kExpr[] = "(index >= 0) && (index < _max)";
  static const char kSource[] = "h\\darray";
  static const unsigned kLine = 63;
#if defined(_WIN32)
  _assert(kExpr, kSource, kLine);
  std::abort();
#elif defined(__GLIBC__)
  __assert_fail(kExpr, kSource, kLine, "DArray::At");
#else
  std::fprintf(stderr, "%s:%u: Assertion `%s' failed.\n", kSource, kLine, kExpr);
  std::abort();
#endif
}

}  // namespace

int32_t DArray::Set(int32_t index, void* element) {
  if (_max == 0 && _initial > 0) Resize(_initial);
  if (_max == 0) return 0;  // no first block: nothing to double from
  if (index >= _max) {
    int64_t grown = _max;
    while (index >= grown) grown *= 2;
    if (grown > INT32_MAX) grown = INT32_MAX;
    Resize(static_cast<int32_t>(grown));
    if (index >= _max) return _max;
  }
  _items[index] = element;
  if (index >= _count) _count = index + 1;
  return _max;
}

int32_t DArray::Resize(int32_t n) {
  const int32_t capacity = n > _count ? n : _count;
  const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(void*);
  if (bytes > UINT32_MAX) return _max;
  void** block = static_cast<void**>(Allocate(static_cast<uint32_t>(bytes)));
  if (!block) return _max;
  for (int32_t i = 0; i < _count; ++i) block[i] = _items[i];
  for (int32_t i = _count; i < capacity; ++i) block[i] = nullptr;
  Release(_items);
  _items = block;
  _max = capacity;
  return _max;
}

void DArray::Remove(int32_t index) {
  for (int32_t i = index; i < _count - 1; ++i) Set(i, _items[i + 1]);
  --_count;
}

void* DArray::At(int32_t index) const {
  if (!((index >= 0) && (index < _max))) FailRangeCheck();
  return _items[index];
}

}  // namespace zobr
