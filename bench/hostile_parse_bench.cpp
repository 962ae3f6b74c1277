// SPDX-License-Identifier: Apache-2.0
// Parsing a crafted class whose pool fills the Utf8 chain of "Code" with
// colliding texts, and whose methods each carry a Code attribute. Every Code
// object interns its name when it is made; this shows what that costs as
// the chain grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classfile.h"
#include "hashtable.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

void U2(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void U4(std::vector<uint8_t>& out, uint32_t v) {
  U2(out, v >> 16);
  U2(out, v);
}

// `count` distinct texts whose 12-bit hash equals that of `target`: a
// distinct prefix, then two printable characters searched for the match.
std::vector<std::string> Colliding(const char* target, int count) {
  const uint32_t want = HashTable::StringHash(target);
  std::vector<std::string> texts;
  for (int i = 0; static_cast<int>(texts.size()) < count; ++i) {
    std::string prefix = "x" + std::to_string(i);
    for (int a = 33; a < 127 && static_cast<int>(texts.size()) < count; ++a)
      for (int b = 33; b < 127; ++b) {
        std::string text = prefix + static_cast<char>(a) + static_cast<char>(b);
        if (HashTable::StringHash(text.c_str()) == want) {
          texts.push_back(text);
          break;
        }
      }
  }
  return texts;
}

std::vector<uint8_t> CraftedClass(int collisions, int methods) {
  std::vector<uint8_t> out;
  U4(out, 0xCAFEBABE);
  U2(out, 3);
  U2(out, 45);
  const std::vector<std::string> texts = Colliding("Code", collisions);
  U2(out, static_cast<uint32_t>(texts.size()) + 4);
  // 1 "Code", 2 "m", 3 "()V", then the colliding texts.
  for (const char* fixed : {"Code", "m", "()V"}) {
    out.push_back(kConstantUtf8);
    U2(out, static_cast<uint32_t>(std::string(fixed).size()));
    out.insert(out.end(), fixed, fixed + std::string(fixed).size());
  }
  for (const std::string& text : texts) {
    out.push_back(kConstantUtf8);
    U2(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  U2(out, 0x21);
  U2(out, 0);
  U2(out, 0);
  U2(out, 0);  // interfaces
  U2(out, 0);  // fields
  U2(out, static_cast<uint32_t>(methods));
  for (int i = 0; i < methods; ++i) {
    U2(out, 0x9);
    U2(out, 2);
    U2(out, 3);
    U2(out, 1);
    U2(out, 1);   // "Code"
    U4(out, 13);  // max_stack, max_locals, code_length 1, return, no tables
    U2(out, 0);
    U2(out, 0);
    U4(out, 1);
    out.push_back(0xB1);
    U2(out, 0);
    U2(out, 0);
  }
  U2(out, 0);
  return out;
}

void BM_ParseCraftedPool(benchmark::State& state) {
  const std::vector<uint8_t> bytes =
      CraftedClass(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    ClassFile cf(45, 3);
    const int status = cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (status != kParseOk) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(cf.methods._count);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["per_method"] = benchmark::Counter(
      static_cast<double>(state.range(1)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ParseCraftedPool)
    ->Args({0, 10000})
    ->Args({10000, 10000})
    ->Args({60000, 10000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
