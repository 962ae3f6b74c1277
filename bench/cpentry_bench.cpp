// SPDX-License-Identifier: Apache-2.0
// CPEntry::Read, tag by tag: one entry appended, decoded into its block and
// filed in the index, as ClassFile::Parse does for each pool slot. Every
// iteration reads a pool of 256 distinct constants of one tag into an empty
// ClassFile; emptying it again is not timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "classfile.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

constexpr int kEntries = 256;

// The bytes of kEntries cp_info structures of `tag` with distinct values.
std::vector<uint8_t> PoolOf(uint32_t tag, size_t textLength) {
  PoolWriter pool;
  for (int i = 0; i < kEntries; ++i) {
    const uint16_t a = static_cast<uint16_t>(i + 1);
    const uint16_t b = static_cast<uint16_t>(kEntries - i);
    switch (tag) {
      case kConstantUtf8: {
        std::string text = "java/lang/" + std::to_string(i) + "/";
        text.resize(textLength, 'x');
        pool.Utf8(text);
        break;
      }
      case kConstantInteger: pool.Integer(i * 7919); break;
      case kConstantFloat: pool.Float(static_cast<float>(i) * 0.5f); break;
      case kConstantLong: pool.Long(int64_t{i} << 33); break;
      case kConstantDouble: pool.Double(i * 0.25); break;
      case kConstantMethodHandle:
        pool.Raw({kConstantMethodHandle, static_cast<uint8_t>(1 + i % 9),
                  static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)});
        break;
      case kConstantClass:
      case kConstantString:
      case kConstantMethodType:
      case kConstantModule:
      case kConstantPackage:
        pool.Raw(
            {static_cast<uint8_t>(tag), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)});
        break;
      default:  // the index pairs: 9 to 12, 17 and 18
        pool.IndexPair(static_cast<uint8_t>(tag), a, b);
        break;
    }
  }
  return pool.bytes.bytes;
}

void ReadPool(benchmark::State& state, uint32_t tag, size_t textLength = 0) {
  const std::vector<uint8_t> bytes = PoolOf(tag, textLength);
  ClassFile cf(45, 3);
  int64_t entries = 0;
  for (auto _ : state) {
    int status = kParseOk;
    ByteCursor cursor(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
    for (int i = 0; i < kEntries; ++i) cf.NewEntry()->Read(cursor);
    if (status != kParseOk) state.SkipWithError("the pool did not read");
    entries += kEntries;
    state.PauseTiming();
    cf.Clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(entries);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_Utf8(benchmark::State& state) {
  ReadPool(state, kConstantUtf8, static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_Utf8)->MinWarmUpTime(0.1)->Arg(16)->Arg(40)->Arg(200);

void BM_Tag(benchmark::State& state) { ReadPool(state, static_cast<uint32_t>(state.range(0))); }
BENCHMARK(BM_Tag)
    ->MinWarmUpTime(0.1)
    ->ArgName("tag")
    ->Arg(kConstantInteger)
    ->Arg(kConstantFloat)
    ->Arg(kConstantLong)
    ->Arg(kConstantDouble)
    ->Arg(kConstantClass)
    ->Arg(kConstantString)
    ->Arg(kConstantFieldref)
    ->Arg(kConstantMethodref)
    ->Arg(kConstantInterfaceMethodref)
    ->Arg(kConstantNameAndType)
    ->Arg(kConstantMethodHandle)
    ->Arg(kConstantMethodType)
    ->Arg(kConstantDynamic)
    ->Arg(kConstantInvokeDynamic)
    ->Arg(kConstantModule)
    ->Arg(kConstantPackage);

}  // namespace

BENCHMARK_MAIN();
