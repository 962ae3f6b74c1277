// SPDX-License-Identifier: Apache-2.0
// The instruction stream of a Code attribute: one instruction at a time,
// with its pc, opcode, length and typed operands, decoded without
// allocating and without reading past the code.
//
//   int status = kParseOk;
//   detail::ByteCursor bytes(code.code, code.code_length, &status);
//   CodeReader reader(bytes);
//   Instruction insn;
//   while (reader.Next(&insn)) {
//     const OpcodeInfo& info = OpcodeInfoOf(insn.operation);
//     ... info.mnemonic, insn.pc, insn.index, insn.Target(), insn.Case(i) ...
//   }
//   if (reader.Error() != CodeError::kNone) ... // insn.pc is where it stopped
//
// Two kinds of fault are told apart. An instruction whose layout cannot be
// made out (an undefined opcode, `wide` before an opcode it cannot widen,
// code that ends inside it, a switch table that cannot be) stops the
// reader: Next gives false, Error() says which, the cursor's status records
// kParseShort (the code ends too early) or kParseBadCode, and the cursor
// stands at the instruction's first byte. An instruction that is laid out
// whole but breaks one of the JVM's static rules for its operands (a
// nonzero reserved byte, a newarray type that names no array type, ...) is
// decoded all the same, with the rule it breaks among its `notes`: its
// length is known, and what follows it can still be read.
#pragma once

#include <cstdint>

#include "cursor.h"

namespace zobr {

// How an opcode's operands are laid out in the code.
enum class OperandShape : uint8_t {
  kNone,             // no operands
  kByte,             // bipush: a signed byte
  kShort,            // sipush: a signed u2
  kPoolByte,         // ldc: a u1 pool index
  kPool,             // a u2 pool index
  kLocal,            // a u1 local variable index (u2 after wide)
  kIinc,             // iinc: a u1 local, a signed byte (u2 and signed u2 after wide)
  kBranch,           // a signed u2 offset from the instruction's pc
  kBranchWide,       // goto_w, jsr_w: a signed u4 offset
  kTableSwitch,      // padding, default, low, high, high - low + 1 offsets
  kLookupSwitch,     // padding, default, npairs, npairs (match, offset) pairs
  kInvokeInterface,  // a u2 pool index, a u1 count, a reserved zero byte
  kInvokeDynamic,    // a u2 pool index, two reserved zero bytes
  kNewArray,         // a u1 array type (4 boolean ... 11 long)
  kMultiANewArray,   // a u2 pool index, u1 dimensions
  kWide,             // an opcode to widen, then its widened operands
  kUndefined,        // no instruction of the JVM
};

// What the pool entry that an instruction's index names must be.
enum class PoolOperand : uint8_t {
  kNone,          // the instruction has no pool operand
  kLoadable,      // ldc, ldc_w: Integer, Float, String, Class, MethodHandle, MethodType, Dynamic
  kLoadableWide,  // ldc2_w: Long, Double, Dynamic
  kField,         // getstatic, putstatic, getfield, putfield: Fieldref
  kMethod,        // invokevirtual: Methodref
  kMethodOrInterfaceMethod,  // invokespecial, invokestatic: Methodref, or (version 52 on)
                             // InterfaceMethodref
  kInterfaceMethod,          // invokeinterface: InterfaceMethodref
  kCallSite,                 // invokedynamic: InvokeDynamic
  kClass,                    // new, anewarray, checkcast, instanceof, multianewarray: Class
};

// The tags (bit 1 << tag, CPTag in format.h) an index of `operand` may name;
// 0 for kNone. A Dynamic constant is loadable by ldc and ldc_w unless its
// descriptor is J or D, and by ldc2_w only then: the tag alone cannot say.
uint32_t PoolOperandTags(PoolOperand operand);

// One row of the opcode table.
struct OpcodeInfo {
  const char* mnemonic;  // "invokevirtual"; null for an undefined opcode
  OperandShape shape;
  uint8_t length;  // bytes with the opcode; 0 for the switches, wide and undefined opcodes
  PoolOperand pool;
};

// Opcodes 0x00 to 0xc9 are the JVM's instructions; 0xca (breakpoint) and
// 0xfe, 0xff (impdep1, impdep2) are reserved and never appear in a class
// file, so all of 0xca to 0xff are undefined here.
constexpr uint32_t kDefinedOpcodes = 0xca;
constexpr uint8_t kOpcodeIinc = 0x84;
constexpr uint8_t kOpcodeTableSwitch = 0xaa;
constexpr uint8_t kOpcodeLookupSwitch = 0xab;
constexpr uint8_t kOpcodeWide = 0xc4;

// The row of `opcode`; an undefined opcode's row has a null mnemonic and
// shape kUndefined.
const OpcodeInfo& OpcodeInfoOf(uint8_t opcode);
// True for the opcodes `wide` may precede: iload to aload, istore to
// astore, ret and iinc.
bool Widenable(uint8_t opcode);
// newarray's element type by its atype (4 "boolean" ... 11 "long"); null
// for a value that names none.
const char* ArrayTypeName(uint8_t atype);

// Rules of the JVM (its static constraints on code) that a decoded
// instruction breaks; the JVM refuses a class whose code holds one.
enum CodeNote : uint8_t {
  // A switch's padding holds a nonzero byte: refused in class files before
  // version 51, allowed from 51 on.
  kNoteNonzeroPadding = 1 << 0,
  // invokeinterface's fourth byte, or invokedynamic's third and fourth,
  // are not zero.
  kNoteNonzeroReserved = 1 << 1,
  kNoteZeroCount = 1 << 2,       // invokeinterface's count is 0
  kNoteBadArrayType = 1 << 3,    // newarray's type is none of 4 to 11
  kNoteZeroDimensions = 1 << 4,  // multianewarray's dimensions are 0
  // lookupswitch's matches do not increase strictly.
  kNoteUnsortedPairs = 1 << 5,
};

// Why the reader stopped before the end of the code.
enum class CodeError : uint8_t {
  kNone,             // it did not, or reached the end
  kUndefinedOpcode,  // an opcode the JVM does not define (0xca to 0xff)
  kNotWidenable,     // wide before an opcode it cannot widen
  kTruncated,        // the code ends inside the instruction (its switch table included)
  kLowAboveHigh,     // tableswitch's low is above its high
  kNegativePairs,    // lookupswitch's npairs is negative
};

// One switch case: the value matched and where it jumps.
struct SwitchCase {
  int32_t match;
  int32_t offset;  // from the switch's pc
  int64_t target;  // pc + offset
};

class CodeReader;

// One decoded instruction. Fields that the instruction's shape does not
// use are zero.
struct Instruction {
  uint32_t pc = 0;      // offset of its opcode from the start of the code
  uint32_t length = 0;  // its bytes, opcode, padding and table included
  uint8_t opcode = 0;   // the byte at pc: kOpcodeWide for the wide forms
  // The operation performed: the opcode that wide modifies for a wide form,
  // `opcode` otherwise. Its row (OpcodeInfoOf) gives mnemonic and pool rule.
  uint8_t operation = 0;
  // The operands' layout: the shape of `operation` (kLocal or kIinc for the
  // wide forms, whose operands are u2).
  OperandShape shape = OperandShape::kNone;
  uint8_t notes = 0;   // CodeNote bits
  uint16_t index = 0;  // the pool index (u1 for ldc)
  uint16_t local = 0;  // the local variable (loads, stores, ret, iinc)
  // bipush's and sipush's constant, iinc's increment, newarray's atype,
  // multianewarray's dimensions, invokeinterface's count.
  int32_t value = 0;
  // The reserved bytes as they stand: invokeinterface's fourth, invokedynamic's
  // third and fourth (as a u2).
  uint16_t reserved = 0;
  uint8_t padding = 0;  // a switch's 0 to 3 padding bytes
  int32_t offset = 0;   // a branch's offset, a switch's default offset
  int32_t low = 0;      // tableswitch
  int32_t high = 0;     // tableswitch
  uint32_t count = 0;   // a switch's cases: high - low + 1, or npairs

  bool Wide() const { return opcode == kOpcodeWide; }
  // Where a branch goes, or a switch's default: pc + offset, which may lie
  // outside the code (the JVM's verifier refuses that; the reader does not
  // look).
  int64_t Target() const { return int64_t{pc} + offset; }
  // Case `i` (below count) of a switch, read from the code when asked: the
  // code's bytes must still be there. Zero for any other `i` or instruction.
  SwitchCase Case(uint32_t i) const;

 private:
  friend class CodeReader;
  const uint8_t* _table = nullptr;  // the cases, as the cursor handed them out
  uint32_t _tableSize = 0;
};

// Reads the instructions of one code array through the caller's cursor.
class CodeReader {
 public:
  // `code` stands at the first byte of the code array and ends with it (a
  // cursor over CF::Code's `code`, or a window of code_length bytes); pcs
  // count from where it stands. A cursor whose status already records a
  // failure yields no instruction.
  explicit CodeReader(detail::ByteCursor& code) : _in(code) {}

  // Decodes the next instruction into `*out` and moves the cursor past it:
  // true. False at the end of the code, and on an instruction that cannot
  // be laid out (see the header comment): then `*out` holds its pc, opcode
  // and operation, for kLowAboveHigh also low and high, and Error() says
  // why; every later call gives false again.
  bool Next(Instruction* out);
  CodeError Error() const { return _error; }
  // The pc of the next instruction (the end of the code after the last).
  uint32_t Pc() const { return _pc; }

 private:
  bool Stop(CodeError error, Instruction* out);
  bool Switch(uint32_t left, Instruction* out);

  detail::ByteCursor& _in;
  uint32_t _pc = 0;
  CodeError _error = CodeError::kNone;
};

}  // namespace zobr
