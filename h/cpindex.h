// SPDX-License-Identifier: Apache-2.0
// Hash and equality functions of the constant-pool index.
//
// Keys: a CONSTANT_Utf8 text is its zero-terminated bytes; every other key
// is a host-order number: the 32 bits of an Integer or Float, the 64 bits of
// a Long or Double, a Class or String index widened to 32 bits, and an index
// pair as first + 65536 * second. The equality functions take the stored
// CPEntry first and the key second and return 0 when they match; an entry
// that no longer holds a value of the table's form (rebuilt under another
// tag, or emptied by a builder that failed) matches nothing.
#pragma once

#include <cstdint>

namespace zobr {

uint32_t HashWord(const void* key);
uint32_t Hash64(const void* key);
uint32_t HashIndexPair(const void* key);
int32_t EqualUtf8(const void* entry, const void* key);
int32_t EqualWord(const void* entry, const void* key);
int32_t EqualIndex(const void* entry, const void* key);
int32_t Compare64(const void* entry, const void* key);

}  // namespace zobr
