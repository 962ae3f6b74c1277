// SPDX-License-Identifier: Apache-2.0
// The constant-pool index under load: Find and Add, hit and miss, on pools
// of 100, 10,000 and 60,000 constants of one tag, and HashTable alone.
//
// The Utf8 table is keyed by a 12-bit hash, so however far the table grows
// its texts share at most 4096 chains. The Utf8Hash group measures what that
// costs: the same entries in a local table keyed by a 32-bit hash (FNV-1a),
// next to the model's own, with the chain shape as counters.
//
//   build/bench/bench/index_bench --benchmark_min_time=0.05
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "classfile.h"
#include "cpindex.h"
#include "hashtable.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

enum Kind {
  kUtf8,
  kInteger,
  kFloat,
  kLong,
  kDouble,
  kClass,
  kString,
  kFieldref,
  kMethodref,
  kInterfaceMethodref,
  kNameAndType,
};

uint64_t Mix64(uint64_t x) {  // splitmix64's finaliser: a bijection
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Texts shaped like the names and descriptors of real pools: long shared
// prefixes, differing in a number.
std::string NameText(uint64_t i) {
  switch (i % 4) {
    case 0: return "com/acme/module" + std::to_string(i / 97 % 50) + "/Type" + std::to_string(i);
    case 1: return "method" + std::to_string(i);
    case 2: return "(Lcom/acme/Type" + std::to_string(i) + ";I)V";
    default: return "lambda$run$" + std::to_string(i);
  }
}

// Texts of 4 to 40 random identifier characters.
std::vector<std::string> RandomTexts(size_t n, uint64_t seed) {
  static const char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/$";
  std::mt19937_64 random(seed);
  std::set<std::string> seen;
  std::vector<std::string> texts;
  while (texts.size() < n) {
    std::string text(4 + random() % 37, ' ');
    for (char& c : text) c = kAlphabet[random() % 64];
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

// The values of one benchmark: `present` are in the pool, `absent` are not.
// Numbers are kept as their bits; Class and String as indices, pairs as
// first + 65536 * second.
struct Values {
  std::vector<std::string> presentTexts, absentTexts;
  std::vector<uint64_t> present, absent;
  std::vector<uint32_t> order;  // a shuffled order of the present values

  size_t PresentCount() const { return present.empty() ? presentTexts.size() : present.size(); }
  size_t AbsentCount() const { return absent.empty() ? absentTexts.size() : absent.size(); }
};

size_t MissCount(size_t n) { return std::max<size_t>(n / 10, 1000); }

Values MakeValues(Kind kind, size_t n, bool randomTexts = false) {
  Values v;
  const size_t misses = MissCount(n);
  switch (kind) {
    case kUtf8:
      if (randomTexts) {
        std::vector<std::string> all = RandomTexts(n + misses, 7);
        v.presentTexts.assign(all.begin(), all.begin() + n);
        v.absentTexts.assign(all.begin() + n, all.end());
      } else {
        for (size_t i = 0; i < n; ++i) v.presentTexts.push_back(NameText(i));
        for (size_t i = n; i < n + misses; ++i) v.absentTexts.push_back(NameText(i));
      }
      break;
    case kClass:
    case kString: {
      // Only 65535 indices exist: the misses are what the pool leaves over.
      std::vector<uint64_t> all(65535);
      std::iota(all.begin(), all.end(), 1);
      std::shuffle(all.begin(), all.end(), std::mt19937_64(11));
      v.present.assign(all.begin(), all.begin() + n);
      v.absent.assign(all.begin() + n, all.begin() + std::min(all.size(), n + misses));
      break;
    }
    default: {
      // 32-bit kinds: an odd multiplier is a bijection, so the words differ.
      const bool wide = kind == kLong || kind == kDouble;
      auto value = [wide](uint64_t i) {
        return wide ? Mix64(i) : uint64_t{static_cast<uint32_t>(i * 2654435761u)};
      };
      for (size_t i = 0; i < n; ++i) v.present.push_back(value(i));
      for (size_t i = n; i < n + misses; ++i) v.absent.push_back(value(i));
      break;
    }
  }
  v.order.resize(n);
  std::iota(v.order.begin(), v.order.end(), 0u);
  std::shuffle(v.order.begin(), v.order.end(), std::mt19937_64(13));
  return v;
}

const Values& ValuesFor(Kind kind, size_t n, bool randomTexts = false) {
  static std::map<std::tuple<int, size_t, bool>, Values> cache;
  auto key = std::make_tuple(static_cast<int>(kind), n, randomTexts);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, MakeValues(kind, n, randomTexts)).first;
  return it->second;
}

float AsFloat(uint64_t bits) {
  const uint32_t b = static_cast<uint32_t>(bits);
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

double AsDouble(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

uint16_t First(uint64_t w) { return static_cast<uint16_t>(w); }
uint16_t Second(uint64_t w) { return static_cast<uint16_t>(w >> 16); }

template <Kind K>
CPEntry* Find(ClassFile& cf, const std::string& text, uint64_t w) {
  if constexpr (K == kUtf8) return cf.FindUtf8(text.c_str());
  if constexpr (K == kInteger) return cf.FindInteger(static_cast<int32_t>(w));
  if constexpr (K == kFloat) return cf.FindFloat(AsFloat(w));
  if constexpr (K == kLong) return cf.FindLong(static_cast<int64_t>(w));
  if constexpr (K == kDouble) return cf.FindDouble(AsDouble(w));
  if constexpr (K == kClass) return cf.FindClass(static_cast<uint32_t>(w));
  if constexpr (K == kString) return cf.FindString(static_cast<uint32_t>(w));
  if constexpr (K == kFieldref) return cf.FindFieldref(First(w), Second(w));
  if constexpr (K == kMethodref) return cf.FindMethodref(First(w), Second(w));
  if constexpr (K == kInterfaceMethodref) return cf.FindInterfaceMethodref(First(w), Second(w));
  if constexpr (K == kNameAndType) return cf.FindNameAndType(First(w), Second(w));
}

template <Kind K>
CPEntry* Add(ClassFile& cf, const std::string& text, uint64_t w) {
  if constexpr (K == kUtf8) return cf.AddUtf8(text.c_str());
  if constexpr (K == kInteger) return cf.AddInteger(static_cast<int32_t>(w));
  if constexpr (K == kFloat) return cf.AddFloat(AsFloat(w));
  if constexpr (K == kLong) return cf.AddLong(static_cast<int64_t>(w));
  if constexpr (K == kDouble) return cf.AddDouble(AsDouble(w));
  if constexpr (K == kClass) return cf.AddClass(static_cast<uint16_t>(w));
  if constexpr (K == kString) return cf.AddString(static_cast<uint16_t>(w));
  if constexpr (K == kFieldref) return cf.AddFieldref(First(w), Second(w));
  if constexpr (K == kMethodref) return cf.AddMethodref(First(w), Second(w));
  if constexpr (K == kInterfaceMethodref) return cf.AddInterfaceMethodref(First(w), Second(w));
  if constexpr (K == kNameAndType) return cf.AddNameAndType(First(w), Second(w));
}

const std::string kNoText;

template <Kind K>
const std::string& TextAt(const std::vector<std::string>& texts, size_t i) {
  if constexpr (K == kUtf8) return texts[i];
  return kNoText;
}

template <Kind K>
uint64_t WordAt(const std::vector<uint64_t>& words, size_t i) {
  if constexpr (K == kUtf8) return 0;
  return words[i];
}

template <Kind K>
std::unique_ptr<ClassFile> BuildPool(const Values& v) {
  auto cf = std::make_unique<ClassFile>(45, 3);
  for (size_t i = 0; i < v.PresentCount(); ++i)
    if (!Add<K>(*cf, TextAt<K>(v.presentTexts, i), WordAt<K>(v.present, i))) std::abort();
  return cf;
}

void ChainCounters(benchmark::State& state, const HashTable& table);

// The index table of a kind, in the order of ClassFile::_index.
template <Kind K>
const HashTable& TableOf(const ClassFile& cf) {
  return cf._index[static_cast<int>(K)];
}

template <Kind K, bool kAdd>
void Hit(benchmark::State& state) {
  const Values& v = ValuesFor(K, static_cast<size_t>(state.range(0)));
  std::unique_ptr<ClassFile> cf = BuildPool<K>(v);
  const int32_t count = cf->constant_pool._count;
  size_t i = 0;
  for (auto _ : state) {
    const uint32_t at = v.order[i];
    const std::string& text = TextAt<K>(v.presentTexts, at);
    const uint64_t w = WordAt<K>(v.present, at);
    benchmark::DoNotOptimize(kAdd ? Add<K>(*cf, text, w) : Find<K>(*cf, text, w));
    if (++i == v.order.size()) i = 0;
  }
  if (cf->constant_pool._count != count) state.SkipWithError("a hit appended to the pool");
  ChainCounters(state, TableOf<K>(*cf));
}

template <Kind K>
void FindMiss(benchmark::State& state) {
  const Values& v = ValuesFor(K, static_cast<size_t>(state.range(0)));
  std::unique_ptr<ClassFile> cf = BuildPool<K>(v);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Find<K>(*cf, TextAt<K>(v.absentTexts, i), WordAt<K>(v.absent, i)));
    if (++i == v.AbsentCount()) i = 0;
  }
  ChainCounters(state, TableOf<K>(*cf));
}

// Adds of new constants, in batches that start from the pool of N: the pool
// is rebuilt (untimed) once the absent values are used up, so it stays
// between N and N + MissCount(N) constants.
template <Kind K>
void AddMiss(benchmark::State& state) {
  const Values& v = ValuesFor(K, static_cast<size_t>(state.range(0)));
  const size_t batch = std::min<size_t>(1000, v.AbsentCount());
  std::unique_ptr<ClassFile> cf;
  size_t next = v.AbsentCount();
  for (auto _ : state) {
    if (next + batch > v.AbsentCount()) {
      state.PauseTiming();
      cf.reset();
      cf = BuildPool<K>(v);
      next = 0;
      state.ResumeTiming();
    }
    for (size_t end = next + batch; next < end; ++next)
      benchmark::DoNotOptimize(
          Add<K>(*cf, TextAt<K>(v.absentTexts, next), WordAt<K>(v.absent, next)));
  }
  state.counters["per_add"] =
      benchmark::Counter(static_cast<double>(batch), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// --- HashTable alone ----------------------------------------------------------

int32_t WordEqual(const void* item, const void* key) {
  return *static_cast<const uint32_t*>(item) == *static_cast<const uint32_t*>(key) ? 0 : 1;
}

std::vector<uint32_t> TableKeys(size_t n) {
  std::vector<uint32_t> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = static_cast<uint32_t>(i * 2654435761u);
  return keys;
}

void TableInsert(benchmark::State& state) {
  const std::vector<uint32_t> keys = TableKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    HashTable table(32, WordEqual, HashWord);
    for (const uint32_t& key : keys) table.Insert(&key, nullptr);
    state.PauseTiming();
    table.Clear(nullptr);
    state.ResumeTiming();
  }
  state.counters["per_insert"] = benchmark::Counter(
      static_cast<double>(keys.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <bool kHit>
void TableFind(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<uint32_t> keys = TableKeys(2 * n);
  HashTable table(32, WordEqual, HashWord);
  for (size_t i = 0; i < n; ++i) table.Insert(&keys[i], nullptr);
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), kHit ? 0u : static_cast<uint32_t>(n));
  std::shuffle(order.begin(), order.end(), std::mt19937_64(17));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Find(&keys[order[i]]));
    if (++i == n) i = 0;
  }
}

// --- The Utf8 table's 12-bit hash against a 32-bit one --------------------------

uint32_t Fnv1a(const void* text) {
  uint32_t h = 2166136261u;
  for (const unsigned char* c = static_cast<const unsigned char*>(text); *c; ++c)
    h = (h ^ *c) * 16777619u;
  return h;
}

// Chain shape of a table: buckets in use, the longest chain, and the mean
// chain length that a stored item sits on (what a hit walks, roughly half of
// it, and a miss on that chain walks all of).
void ChainCounters(benchmark::State& state, const HashTable& table) {
  uint32_t used = 0, longest = 0;
  double weighted = 0;
  for (uint32_t b = 0; b < table._nbuckets; ++b) {
    const uint32_t length = table._buckets[b].chainLength;
    used += length != 0;
    longest = std::max(longest, length);
    weighted += static_cast<double>(length) * length;
  }
  state.counters["buckets"] = table._nbuckets;
  state.counters["used"] = used;
  state.counters["longest"] = longest;
  state.counters["mean_chain"] = table._count ? weighted / table._count : 0;
}

// `wide`: the pool's Utf8 entries filed again in a local table keyed by
// FNV-1a, and looked up there, with the model's equality.
template <bool kWide, bool kHit>
void Utf8Find(benchmark::State& state) {
  const bool randomTexts = state.range(1) != 0;
  const Values& v = ValuesFor(kUtf8, static_cast<size_t>(state.range(0)), randomTexts);
  std::unique_ptr<ClassFile> cf = BuildPool<kUtf8>(v);
  HashTable wide(32, EqualUtf8, Fnv1a);
  if (kWide) {
    for (int32_t i = 1; i < cf->constant_pool._count; ++i) {
      CPEntry* entry = static_cast<CPEntry*>(cf->constant_pool._items[i]);
      wide.Insert(entry->Text(), entry);
    }
  }
  HashTable& table = kWide ? wide : cf->_index[0];
  const std::vector<std::string>& texts = kHit ? v.presentTexts : v.absentTexts;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[kHit ? v.order[i] : i];
    benchmark::DoNotOptimize(table.Find(text.c_str()));
    if (++i == (kHit ? v.order.size() : texts.size())) i = 0;
  }
  ChainCounters(state, table);
}

// Texts that all share the 12-bit hash of "Code", as a hostile class file can
// hold them: a number followed by two characters chosen to land on that hash.
std::vector<std::string> CollidingTexts(size_t n) {
  auto step = [](uint32_t h, unsigned char c) {
    h = (h << 4) + c;
    return (h & 0xFFFu) ^ ((h & ~0xFFFu) >> 12);
  };
  const uint32_t target = HashTable::StringHash("Code");
  // For every hash state, the two-character endings that lead to the target.
  std::vector<std::vector<std::string>> endings(4096);
  for (uint32_t h = 0; h < 4096; ++h)
    for (int a = 33; a < 127; ++a)
      for (int b = 33; b < 127; ++b)
        if (step(step(h, static_cast<unsigned char>(a)), static_cast<unsigned char>(b)) == target)
          endings[h].push_back({static_cast<char>(a), static_cast<char>(b)});
  std::vector<std::string> texts;
  for (uint64_t i = 0; texts.size() < n; ++i) {
    const std::string prefix = "x" + std::to_string(i);
    for (const std::string& ending : endings[HashTable::StringHash(prefix.c_str())]) {
      if (texts.size() == n) break;
      texts.push_back(prefix + ending);
      if (HashTable::StringHash(texts.back().c_str()) != target) std::abort();
    }
  }
  return texts;
}

// A miss that walks the whole chain of colliding texts: what every interning
// of an attribute name costs when a file has filled that name's chain.
void Utf8Crafted(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  static const std::vector<std::string> all = CollidingTexts(60001);
  const std::vector<std::string> texts(all.begin(), all.begin() + n + 1);
  ClassFile cf(45, 3);
  // Filed as Parse files them, without a look-up each (which would walk
  // the growing chain every time).
  for (size_t i = 0; i < n; ++i) {
    CPEntry* entry = cf.NewEntry();
    if (!entry || !entry->SetUtf8(texts[i].c_str()) || !cf.IndexEntry(entry)) std::abort();
  }
  const char* absent = texts[n].c_str();
  for (auto _ : state) benchmark::DoNotOptimize(cf.FindUtf8(absent));
  ChainCounters(state, cf._index[0]);
}

template <bool kWide>
void Utf8HashOnly(benchmark::State& state) {
  const Values& v = ValuesFor(kUtf8, 10000, state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) {
    const char* text = v.presentTexts[i].c_str();
    benchmark::DoNotOptimize(kWide ? Fnv1a(text) : HashTable::StringHash(text));
    if (++i == v.presentTexts.size()) i = 0;
  }
}

const std::vector<int64_t> kSizes = {100, 10000, 60000};

template <Kind K>
void RegisterKind(const std::string& name) {
  auto sized = [](benchmark::internal::Benchmark* b) {
    for (int64_t n : kSizes) b->Arg(n);
  };
  sized(benchmark::RegisterBenchmark(("Find/hit/" + name).c_str(), Hit<K, false>));
  sized(benchmark::RegisterBenchmark(("Find/miss/" + name).c_str(), FindMiss<K>));
  sized(benchmark::RegisterBenchmark(("Add/hit/" + name).c_str(), Hit<K, true>));
  sized(benchmark::RegisterBenchmark(("Add/miss/" + name).c_str(), AddMiss<K>));
}

void RegisterAll() {
  RegisterKind<kUtf8>("Utf8");
  RegisterKind<kInteger>("Integer");
  RegisterKind<kFloat>("Float");
  RegisterKind<kLong>("Long");
  RegisterKind<kDouble>("Double");
  RegisterKind<kClass>("Class");
  RegisterKind<kString>("String");
  RegisterKind<kFieldref>("Fieldref");
  RegisterKind<kMethodref>("Methodref");
  RegisterKind<kInterfaceMethodref>("InterfaceMethodref");
  RegisterKind<kNameAndType>("NameAndType");

  for (int64_t n : kSizes) {
    benchmark::RegisterBenchmark("Table/Insert", TableInsert)->Arg(n);
    benchmark::RegisterBenchmark("Table/Find/hit", TableFind<true>)->Arg(n);
    benchmark::RegisterBenchmark("Table/Find/miss", TableFind<false>)->Arg(n);
  }

  // Second argument: 0 name-like texts, 1 random texts.
  for (int64_t texts : {0, 1}) {
    for (int64_t n : kSizes) {
      benchmark::RegisterBenchmark("Utf8Hash/12bit/hit", Utf8Find<false, true>)->Args({n, texts});
      benchmark::RegisterBenchmark("Utf8Hash/32bit/hit", Utf8Find<true, true>)->Args({n, texts});
      benchmark::RegisterBenchmark("Utf8Hash/12bit/miss", Utf8Find<false, false>)->Args({n, texts});
      benchmark::RegisterBenchmark("Utf8Hash/32bit/miss", Utf8Find<true, false>)->Args({n, texts});
    }
    benchmark::RegisterBenchmark("Utf8Hash/12bit/hash_only", Utf8HashOnly<false>)->Arg(texts);
    benchmark::RegisterBenchmark("Utf8Hash/32bit/hash_only", Utf8HashOnly<true>)->Arg(texts);
  }
  for (int64_t n : kSizes)
    benchmark::RegisterBenchmark("Utf8Hash/12bit/crafted_miss", Utf8Crafted)->Arg(n);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
