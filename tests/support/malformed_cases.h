// SPDX-License-Identifier: Apache-2.0
// Class files that lie, one small fixture per way, each with the result the
// library must give. tests/malformed_test.cpp checks them; the fuzzers take
// them (and the rich class below) as seeds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zobr.h"

struct MalformedCase {
  std::string name;  // what the file lies about
  std::vector<uint8_t> bytes;
  int status;      // of ClassFile::Parse
  HRESULT result;  // of ExtractClassName with a buffer of bufferSize bytes
  // The buffer afterwards: the escaped text (for a partial result the pieces
  // that were copied), or null when nothing may have been written.
  const char* text;
  int32_t bufferSize;
};

std::vector<MalformedCase> MalformedCases();

// A valid class that holds one of every structure the parser reads (every
// constant tag, interfaces, a field and a method with their attributes, a
// Code with a handler and nested tables, class attributes), and the offset
// where each structure starts, for cutting it short at every byte.
struct RichClass {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, std::string>> starts;  // ascending offsets
  // The structure that byte `offset` belongs to.
  std::string StructureAt(size_t offset) const;
};

RichClass MakeRichClass();
