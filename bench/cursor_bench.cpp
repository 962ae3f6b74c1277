// SPDX-License-Identifier: Apache-2.0
// ByteCursor: the checked big-endian reads every reader of the model goes
// through, over a 4 KB buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cursor.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

constexpr uint32_t kSize = 4096;

const std::vector<uint8_t>& Bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kSize);
    for (uint32_t i = 0; i < kSize; ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
  }();
  return bytes;
}

template <typename Read>
void ReadAll(benchmark::State& state, uint32_t width, Read read) {
  const std::vector<uint8_t>& bytes = Bytes();
  for (auto _ : state) {
    int status = kParseOk;
    ByteCursor cursor(bytes.data(), kSize, &status);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kSize / width; ++i) sum += read(cursor);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (kSize / width));
  state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_ReadU1(benchmark::State& state) {
  ReadAll(state, 1, [](ByteCursor& c) -> uint32_t { return c.ReadU1(); });
}
BENCHMARK(BM_ReadU1);

void BM_ReadU2(benchmark::State& state) {
  ReadAll(state, 2, [](ByteCursor& c) -> uint32_t { return c.ReadU2(); });
}
BENCHMARK(BM_ReadU2);

void BM_ReadU4(benchmark::State& state) {
  ReadAll(state, 4, [](ByteCursor& c) { return c.ReadU4(); });
}
BENCHMARK(BM_ReadU4);

// The shape of a constant-pool walk: a tag, a u2 length, then that many
// bytes taken whole.
void BM_ReadBytes(benchmark::State& state) {
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  ReadAll(state, chunk, [chunk](ByteCursor& c) -> uint32_t {
    const uint8_t* p = c.ReadBytes(chunk);
    return p ? p[0] : 0;
  });
}
BENCHMARK(BM_ReadBytes)->Arg(3)->Arg(16)->Arg(64);

// A window per attribute, as Code::Read makes one for its own length.
void BM_Window(benchmark::State& state) {
  ReadAll(state, 16, [](ByteCursor& c) -> uint32_t {
    ByteCursor in = c.Window(16);
    return in.ReadU4() + in.ReadU2();
  });
}
BENCHMARK(BM_Window);

}  // namespace

BENCHMARK_MAIN();
