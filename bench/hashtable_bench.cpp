// SPDX-License-Identifier: Apache-2.0
// HashTable: insertion and look-up with the model's own key functions, for
// tables of the sizes a constant pool gives them and beyond.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cpindex.h"
#include "hashtable.h"

using namespace zobr;

namespace {

// Names as a pool holds them: packages, classes, members, descriptors.
std::vector<std::string> Texts(size_t n, const char* salt = "") {
  // Each shape takes the salt and then the number, so one snprintf call serves all five. The
  // number differs for every i, which keeps the texts distinct: i = 7 gives "getValue7", or
  // "getAbsentValue7" with the salt "Absent".
  static const char* const kShapes[] = {"java/lang/%s%zu", "(L%s%zu;)V", "get%sValue%zu",
                                        "Ljava/util/%sMap%zu;", "%s%zu"};
  std::vector<std::string> texts;
  char text[96];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, kShapes[i % 5], salt, i);
    texts.push_back(text);
  }
  return texts;
}

// Word keys as the Integer, Class and String tables use them; the item is
// the key itself.
int32_t EqualPlainWord(const void* item, const void* key) {
  uint32_t a, b;
  std::memcpy(&a, item, sizeof a);
  std::memcpy(&b, key, sizeof b);
  // Zero means equal. The unsigned difference wraps, so a nonzero result says only that the words
  // differ, not which is larger: 0 - 0x80000001 gives the positive 0x7FFFFFFF.
  return static_cast<int32_t>(a - b);
}

void BM_InsertText(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // A fresh table for each iteration keeps every insertion a new key; its construction and
    // destruction are timed too.
    HashTable table(32, HashTable::StringEqual, HashTable::StringHash);
    for (const std::string& text : texts) table.Insert(text.c_str(), nullptr);
    benchmark::DoNotOptimize(table._count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertText)->Arg(64)->Arg(512)->Arg(4096)->Arg(32768);

void FindText(benchmark::State& state, bool hit) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<std::string> texts = Texts(n);
  // The same numbers and shapes as the stored texts, differing only by the salt, so that hits and
  // misses look up keys of similar form.
  const std::vector<std::string> misses = Texts(n, "Absent");
  HashTable table(32, HashTable::StringEqual, HashTable::StringHash);
  for (const std::string& text : texts) table.Insert(text.c_str(), nullptr);
  const std::vector<std::string>& keys = hit ? texts : misses;
  size_t found = 0;
  for (auto _ : state) {
    // A hit yields non-null although nullptr was passed to Insert, so each one adds 1.
    for (const std::string& key : keys) found += table.Find(key.c_str()) != nullptr;
  }
  benchmark::DoNotOptimize(found);
  // Every key must be found in every iteration, or none at all: 64 keys over 10 iterations make
  // 640 hits, or 0 for the misses.
  if (found != (hit ? n * state.iterations() : 0)) state.SkipWithError("unexpected look-ups");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// StringHash has 4096 values, so past some 20,000 texts the chains, not the
// buckets, grow.
void BM_FindTextHit(benchmark::State& state) { FindText(state, true); }
BENCHMARK(BM_FindTextHit)->Arg(64)->Arg(512)->Arg(4096)->Arg(32768);

void BM_FindTextMiss(benchmark::State& state) { FindText(state, false); }
BENCHMARK(BM_FindTextMiss)->Arg(64)->Arg(512)->Arg(4096)->Arg(32768);

void BM_InsertWord(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> words(n);
  // Multiplying by an odd number is a bijection modulo 2^32, so the words are distinct yet
  // scattered: i = 1 gives 2654435761 and i = 2 wraps to 1013904226.
  for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint32_t>(i * 2654435761u);
  for (auto _ : state) {
    HashTable table(32, EqualPlainWord, HashWord);
    for (const uint32_t& word : words) table.Insert(&word, nullptr);
    benchmark::DoNotOptimize(table._count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertWord)->Arg(64)->Arg(512)->Arg(4096);

void BM_FindWordHit(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint32_t> words(n);
  // Consecutive words from 1 to n, unlike the scattered ones of BM_InsertWord.
  for (size_t i = 0; i < n; ++i) words[i] = static_cast<uint32_t>(i + 1);
  HashTable table(32, EqualPlainWord, HashWord);
  for (const uint32_t& word : words) table.Insert(&word, nullptr);
  size_t found = 0;
  for (auto _ : state) {
    for (const uint32_t& word : words) found += table.Find(&word) != nullptr;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindWordHit)->Arg(64)->Arg(512)->Arg(4096);

void BM_StringHash(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  // The letters repeat from 'a' to 'z' with no zero byte among them, so the C string is as long as
  // the argument: 32 characters end in 'f'.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  for (auto _ : state) benchmark::DoNotOptimize(HashTable::StringHash(text.c_str()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringHash)->Arg(8)->Arg(32)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
