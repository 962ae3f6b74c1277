// SPDX-License-Identifier: Apache-2.0
// CF::Code: reading one Code attribute (bytecode, handlers, a LineNumberTable
// and a LocalVariableTable) and building its bytes again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "fixture.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// Times parsing a Code attribute and serializing it again at three bytecode sizes. MakeCase
// synthesizes a class and the attribute's bytes, and ReadCode turns those bytes into an object
// created against the case's ClassFile. Destroy returns it to that same ClassFile, so the CodeCase
// must outlive the object. The build benchmarks read once, rebuild in the loop and compare the
// final bytes with the input.
struct CodeCase {
  ClassFile cf{45, 3};
  std::vector<uint8_t> attribute;  // the whole attribute_info
};

// A class whose pool names the attributes, and one Code attribute of
// `codeLength` bytes with 4 handlers, 24 line numbers and 6 local variables.
void MakeCase(CodeCase& c, uint32_t codeLength) {
  ClassFixture f = ClassFixture::Named("bench/Code");
  const uint16_t codeName = f.pool.Utf8("Code");
  const uint16_t lines = f.pool.Utf8("LineNumberTable");
  const uint16_t locals = f.pool.Utf8("LocalVariableTable");
  const uint16_t local = f.pool.Utf8("value");
  const uint16_t type = f.pool.Utf8("I");
  if (ParseBytes(c.cf, f.Bytes()) != kParseOk) return;

  ByteWriter body;
  body.U2(8).U2(6).U4(codeLength);
  for (uint32_t i = 0; i < codeLength; ++i) body.U1(i * 31 % 200);
  body.U2(4);
  for (uint32_t i = 0; i < 4; ++i) body.U2(i).U2(i + 10).U2(i + 20).U2(0);
  body.U2(2);
  // The length covers the 2-byte count and 24 entries of 4 bytes, 98 in all; it must change with
  // the loop below.
  body.U2(lines).U4(2 + 24 * 4).U2(24);
  for (uint32_t i = 0; i < 24; ++i) body.U2(i * 3).U2(100 + i);
  body.U2(locals).U4(2 + 6 * 10).U2(6);
  for (uint32_t i = 0; i < 6; ++i) body.U2(0).U2(codeLength).U2(local).U2(type).U2(i);

  // The header comes last because it needs the body's size: 216 bytes plus codeLength, so 232 for
  // 16, and 238 with the 6-byte header.
  ByteWriter whole;
  whole.U2(codeName).U4(static_cast<uint32_t>(body.size())).Raw(body.bytes);
  c.attribute = whole.bytes;
}

CF::Attribute* ReadCode(CodeCase& c) {
  CF::Attribute* code = CF::Attribute::Create(kAttrCode, &c.cf);
  int status = kParseOk;
  ByteCursor cursor(c.attribute.data(), static_cast<uint32_t>(c.attribute.size()), &status);
  code->Read(cursor);
  return status == kParseOk ? code : nullptr;
}

// Takes the place of delete: the destructor runs while the memory is still held, then the
// ClassFile takes the block back.
void Destroy(CodeCase& c, CF::Attribute* code) {
  code->~Attribute();
  c.cf.Release(code);
}

// Each iteration covers creation, reading and destruction, not the read alone.
void BM_CodeRead(benchmark::State& state) {
  CodeCase c;
  MakeCase(c, static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    CF::Attribute* code = ReadCode(c);
    if (!code) {
      state.SkipWithError("Code did not read");
      break;
    }
    Destroy(c, code);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.attribute.size()));
}
BENCHMARK(BM_CodeRead)->Arg(16)->Arg(256)->Arg(4096);

// `nested`: the line and variable tables are built afresh too, not only the
// Code around their held bytes.
void Build(benchmark::State& state, bool nested) {
  CodeCase c;
  MakeCase(c, static_cast<uint32_t>(state.range(0)));
  // The downcast relies on ReadCode asking for kAttrCode; a null result stays null through it.
  CF::Code* code = static_cast<CF::Code*>(ReadCode(c));
  if (!code) {
    state.SkipWithError("Code did not read");
    return;
  }
  for (auto _ : state) {
    // Inner tables go first, since Code is built around the bytes they hold.
    if (nested) {
      for (int32_t i = 0; i < code->attributes._count; ++i)
        static_cast<CF::Attribute*>(code->attributes._items[i])->Build();
    }
    code->Build();
    benchmark::DoNotOptimize(code->built);
  }
  // Checked once, outside the timed loop; comparing lengths first keeps memcmp within both
  // buffers.
  if (code->builtLength != c.attribute.size() ||
      std::memcmp(code->built, c.attribute.data(), code->builtLength) != 0)
    state.SkipWithError("Build did not give the bytes back");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.attribute.size()));
  Destroy(c, code);
}

void BM_CodeBuild(benchmark::State& state) { Build(state, false); }
BENCHMARK(BM_CodeBuild)->Arg(16)->Arg(256)->Arg(4096);

void BM_CodeBuildNested(benchmark::State& state) { Build(state, true); }
BENCHMARK(BM_CodeBuildNested)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
