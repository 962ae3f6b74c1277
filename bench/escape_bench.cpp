// SPDX-License-Identifier: Apache-2.0
// EscapeName: rendering a class name's modified UTF-8 as escaped ASCII, the
// last step of ExtractClassName.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "classname.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

void Escape(benchmark::State& state, const std::string& name) {
  // EscapeName reads the text up to its zero byte, as a Utf8 entry holds it.
  const std::string text = name + '\0';
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const uint32_t dataLength = static_cast<uint32_t>(name.size()) + 3;
  char buffer[1024];
  for (auto _ : state) {
    const HRESULT result = EscapeName(buffer, sizeof buffer, bytes, dataLength);
    if (result != S_OK) state.SkipWithError("EscapeName failed");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(name.size()));
}

void BM_Plain(benchmark::State& state) { Escape(state, "java/util/concurrent/ConcurrentHashMap"); }
BENCHMARK(BM_Plain);

void BM_Long(benchmark::State& state) {
  std::string name;
  while (name.size() < 400) name += "org/example/generated/Outer$Inner$";
  Escape(state, name);
}
BENCHMARK(BM_Long);

// Two-byte (U+00E9) and three-byte (U+4E2D) characters, a tab and a quote:
// every piece takes the escape or the \uXXXX path.
void BM_Escaped(benchmark::State& state) {
  Escape(state, "caf\xC3\xA9/\xE4\xB8\xAD\xE6\x96\x87/Tab\tQuote\"Name\\");
}
BENCHMARK(BM_Escaped);

void BM_AllNonAscii(benchmark::State& state) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xE4\xB8\xAD";
  Escape(state, name);
}
BENCHMARK(BM_AllNonAscii);

}  // namespace

BENCHMARK_MAIN();
