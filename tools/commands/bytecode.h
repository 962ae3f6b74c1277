// SPDX-License-Identifier: Apache-2.0
// A listing of JVM bytecode, one instruction a line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "text_sink.h"

namespace zobr::cli {

class JsonWriter;

// What a listing found wrong with the code it was given.
struct CodeProblems {
  uint32_t undefinedOpcodes =
      0;                   // an opcode the JVM does not define, or no widenable one after wide
  uint32_t truncated = 0;  // the code ends inside an instruction or a switch is malformed
};

// Writes the instructions of `code` to `out`, each line starting with
// `indent`. `describe` gives the comment for a constant-pool operand.
// Bytes that end inside an instruction, and everything behind an opcode the
// JVM does not define, are shown as hex.
// With `json`, each instruction is also written as an object of the array
// open there: {"pc", "opcode", "operands", "reference", "cases", "default"}
// (undefined and truncated ones with their bytes); `out` may then be null.
// A listing whose sink is abandoned stops at the next instruction.
CodeProblems ListCode(const uint8_t* code, uint32_t length, const std::string& indent,
                      const std::function<std::string(uint16_t)>& describe, TextSink* out,
                      JsonWriter* json = nullptr);

}  // namespace zobr::cli
