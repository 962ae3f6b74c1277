// SPDX-License-Identifier: Apache-2.0
#include "instructions.h"

#include "format.h"

namespace zobr {

namespace {

using S = OperandShape;
using P = PoolOperand;

// Indexed by the opcode itself, so a row's position is its meaning and none may be moved or left
// out. The columns are the mnemonic, the operand shape, the length in bytes with the opcode
// included, and the pool entries the operand may name. A length of 0 marks the switches and wide,
// whose size depends on their operands and is worked out by CodeReader.
const OpcodeInfo kOpcodes[kDefinedOpcodes] = {
    {"nop", S::kNone, 1, P::kNone},                                    // 0x00
    {"aconst_null", S::kNone, 1, P::kNone},                            // 0x01
    {"iconst_m1", S::kNone, 1, P::kNone},                              // 0x02
    {"iconst_0", S::kNone, 1, P::kNone},                               // 0x03
    {"iconst_1", S::kNone, 1, P::kNone},                               // 0x04
    {"iconst_2", S::kNone, 1, P::kNone},                               // 0x05
    {"iconst_3", S::kNone, 1, P::kNone},                               // 0x06
    {"iconst_4", S::kNone, 1, P::kNone},                               // 0x07
    {"iconst_5", S::kNone, 1, P::kNone},                               // 0x08
    {"lconst_0", S::kNone, 1, P::kNone},                               // 0x09
    {"lconst_1", S::kNone, 1, P::kNone},                               // 0x0a
    {"fconst_0", S::kNone, 1, P::kNone},                               // 0x0b
    {"fconst_1", S::kNone, 1, P::kNone},                               // 0x0c
    {"fconst_2", S::kNone, 1, P::kNone},                               // 0x0d
    {"dconst_0", S::kNone, 1, P::kNone},                               // 0x0e
    {"dconst_1", S::kNone, 1, P::kNone},                               // 0x0f
    {"bipush", S::kByte, 2, P::kNone},                                 // 0x10
    {"sipush", S::kShort, 3, P::kNone},                                // 0x11
    {"ldc", S::kPoolByte, 2, P::kLoadable},                            // 0x12
    {"ldc_w", S::kPool, 3, P::kLoadable},                              // 0x13
    {"ldc2_w", S::kPool, 3, P::kLoadableWide},                         // 0x14
    {"iload", S::kLocal, 2, P::kNone},                                 // 0x15
    {"lload", S::kLocal, 2, P::kNone},                                 // 0x16
    {"fload", S::kLocal, 2, P::kNone},                                 // 0x17
    {"dload", S::kLocal, 2, P::kNone},                                 // 0x18
    {"aload", S::kLocal, 2, P::kNone},                                 // 0x19
    {"iload_0", S::kNone, 1, P::kNone},                                // 0x1a
    {"iload_1", S::kNone, 1, P::kNone},                                // 0x1b
    {"iload_2", S::kNone, 1, P::kNone},                                // 0x1c
    {"iload_3", S::kNone, 1, P::kNone},                                // 0x1d
    {"lload_0", S::kNone, 1, P::kNone},                                // 0x1e
    {"lload_1", S::kNone, 1, P::kNone},                                // 0x1f
    {"lload_2", S::kNone, 1, P::kNone},                                // 0x20
    {"lload_3", S::kNone, 1, P::kNone},                                // 0x21
    {"fload_0", S::kNone, 1, P::kNone},                                // 0x22
    {"fload_1", S::kNone, 1, P::kNone},                                // 0x23
    {"fload_2", S::kNone, 1, P::kNone},                                // 0x24
    {"fload_3", S::kNone, 1, P::kNone},                                // 0x25
    {"dload_0", S::kNone, 1, P::kNone},                                // 0x26
    {"dload_1", S::kNone, 1, P::kNone},                                // 0x27
    {"dload_2", S::kNone, 1, P::kNone},                                // 0x28
    {"dload_3", S::kNone, 1, P::kNone},                                // 0x29
    {"aload_0", S::kNone, 1, P::kNone},                                // 0x2a
    {"aload_1", S::kNone, 1, P::kNone},                                // 0x2b
    {"aload_2", S::kNone, 1, P::kNone},                                // 0x2c
    {"aload_3", S::kNone, 1, P::kNone},                                // 0x2d
    {"iaload", S::kNone, 1, P::kNone},                                 // 0x2e
    {"laload", S::kNone, 1, P::kNone},                                 // 0x2f
    {"faload", S::kNone, 1, P::kNone},                                 // 0x30
    {"daload", S::kNone, 1, P::kNone},                                 // 0x31
    {"aaload", S::kNone, 1, P::kNone},                                 // 0x32
    {"baload", S::kNone, 1, P::kNone},                                 // 0x33
    {"caload", S::kNone, 1, P::kNone},                                 // 0x34
    {"saload", S::kNone, 1, P::kNone},                                 // 0x35
    {"istore", S::kLocal, 2, P::kNone},                                // 0x36
    {"lstore", S::kLocal, 2, P::kNone},                                // 0x37
    {"fstore", S::kLocal, 2, P::kNone},                                // 0x38
    {"dstore", S::kLocal, 2, P::kNone},                                // 0x39
    {"astore", S::kLocal, 2, P::kNone},                                // 0x3a
    {"istore_0", S::kNone, 1, P::kNone},                               // 0x3b
    {"istore_1", S::kNone, 1, P::kNone},                               // 0x3c
    {"istore_2", S::kNone, 1, P::kNone},                               // 0x3d
    {"istore_3", S::kNone, 1, P::kNone},                               // 0x3e
    {"lstore_0", S::kNone, 1, P::kNone},                               // 0x3f
    {"lstore_1", S::kNone, 1, P::kNone},                               // 0x40
    {"lstore_2", S::kNone, 1, P::kNone},                               // 0x41
    {"lstore_3", S::kNone, 1, P::kNone},                               // 0x42
    {"fstore_0", S::kNone, 1, P::kNone},                               // 0x43
    {"fstore_1", S::kNone, 1, P::kNone},                               // 0x44
    {"fstore_2", S::kNone, 1, P::kNone},                               // 0x45
    {"fstore_3", S::kNone, 1, P::kNone},                               // 0x46
    {"dstore_0", S::kNone, 1, P::kNone},                               // 0x47
    {"dstore_1", S::kNone, 1, P::kNone},                               // 0x48
    {"dstore_2", S::kNone, 1, P::kNone},                               // 0x49
    {"dstore_3", S::kNone, 1, P::kNone},                               // 0x4a
    {"astore_0", S::kNone, 1, P::kNone},                               // 0x4b
    {"astore_1", S::kNone, 1, P::kNone},                               // 0x4c
    {"astore_2", S::kNone, 1, P::kNone},                               // 0x4d
    {"astore_3", S::kNone, 1, P::kNone},                               // 0x4e
    {"iastore", S::kNone, 1, P::kNone},                                // 0x4f
    {"lastore", S::kNone, 1, P::kNone},                                // 0x50
    {"fastore", S::kNone, 1, P::kNone},                                // 0x51
    {"dastore", S::kNone, 1, P::kNone},                                // 0x52
    {"aastore", S::kNone, 1, P::kNone},                                // 0x53
    {"bastore", S::kNone, 1, P::kNone},                                // 0x54
    {"castore", S::kNone, 1, P::kNone},                                // 0x55
    {"sastore", S::kNone, 1, P::kNone},                                // 0x56
    {"pop", S::kNone, 1, P::kNone},                                    // 0x57
    {"pop2", S::kNone, 1, P::kNone},                                   // 0x58
    {"dup", S::kNone, 1, P::kNone},                                    // 0x59
    {"dup_x1", S::kNone, 1, P::kNone},                                 // 0x5a
    {"dup_x2", S::kNone, 1, P::kNone},                                 // 0x5b
    {"dup2", S::kNone, 1, P::kNone},                                   // 0x5c
    {"dup2_x1", S::kNone, 1, P::kNone},                                // 0x5d
    {"dup2_x2", S::kNone, 1, P::kNone},                                // 0x5e
    {"swap", S::kNone, 1, P::kNone},                                   // 0x5f
    {"iadd", S::kNone, 1, P::kNone},                                   // 0x60
    {"ladd", S::kNone, 1, P::kNone},                                   // 0x61
    {"fadd", S::kNone, 1, P::kNone},                                   // 0x62
    {"dadd", S::kNone, 1, P::kNone},                                   // 0x63
    {"isub", S::kNone, 1, P::kNone},                                   // 0x64
    {"lsub", S::kNone, 1, P::kNone},                                   // 0x65
    {"fsub", S::kNone, 1, P::kNone},                                   // 0x66
    {"dsub", S::kNone, 1, P::kNone},                                   // 0x67
    {"imul", S::kNone, 1, P::kNone},                                   // 0x68
    {"lmul", S::kNone, 1, P::kNone},                                   // 0x69
    {"fmul", S::kNone, 1, P::kNone},                                   // 0x6a
    {"dmul", S::kNone, 1, P::kNone},                                   // 0x6b
    {"idiv", S::kNone, 1, P::kNone},                                   // 0x6c
    {"ldiv", S::kNone, 1, P::kNone},                                   // 0x6d
    {"fdiv", S::kNone, 1, P::kNone},                                   // 0x6e
    {"ddiv", S::kNone, 1, P::kNone},                                   // 0x6f
    {"irem", S::kNone, 1, P::kNone},                                   // 0x70
    {"lrem", S::kNone, 1, P::kNone},                                   // 0x71
    {"frem", S::kNone, 1, P::kNone},                                   // 0x72
    {"drem", S::kNone, 1, P::kNone},                                   // 0x73
    {"ineg", S::kNone, 1, P::kNone},                                   // 0x74
    {"lneg", S::kNone, 1, P::kNone},                                   // 0x75
    {"fneg", S::kNone, 1, P::kNone},                                   // 0x76
    {"dneg", S::kNone, 1, P::kNone},                                   // 0x77
    {"ishl", S::kNone, 1, P::kNone},                                   // 0x78
    {"lshl", S::kNone, 1, P::kNone},                                   // 0x79
    {"ishr", S::kNone, 1, P::kNone},                                   // 0x7a
    {"lshr", S::kNone, 1, P::kNone},                                   // 0x7b
    {"iushr", S::kNone, 1, P::kNone},                                  // 0x7c
    {"lushr", S::kNone, 1, P::kNone},                                  // 0x7d
    {"iand", S::kNone, 1, P::kNone},                                   // 0x7e
    {"land", S::kNone, 1, P::kNone},                                   // 0x7f
    {"ior", S::kNone, 1, P::kNone},                                    // 0x80
    {"lor", S::kNone, 1, P::kNone},                                    // 0x81
    {"ixor", S::kNone, 1, P::kNone},                                   // 0x82
    {"lxor", S::kNone, 1, P::kNone},                                   // 0x83
    {"iinc", S::kIinc, 3, P::kNone},                                   // 0x84
    {"i2l", S::kNone, 1, P::kNone},                                    // 0x85
    {"i2f", S::kNone, 1, P::kNone},                                    // 0x86
    {"i2d", S::kNone, 1, P::kNone},                                    // 0x87
    {"l2i", S::kNone, 1, P::kNone},                                    // 0x88
    {"l2f", S::kNone, 1, P::kNone},                                    // 0x89
    {"l2d", S::kNone, 1, P::kNone},                                    // 0x8a
    {"f2i", S::kNone, 1, P::kNone},                                    // 0x8b
    {"f2l", S::kNone, 1, P::kNone},                                    // 0x8c
    {"f2d", S::kNone, 1, P::kNone},                                    // 0x8d
    {"d2i", S::kNone, 1, P::kNone},                                    // 0x8e
    {"d2l", S::kNone, 1, P::kNone},                                    // 0x8f
    {"d2f", S::kNone, 1, P::kNone},                                    // 0x90
    {"i2b", S::kNone, 1, P::kNone},                                    // 0x91
    {"i2c", S::kNone, 1, P::kNone},                                    // 0x92
    {"i2s", S::kNone, 1, P::kNone},                                    // 0x93
    {"lcmp", S::kNone, 1, P::kNone},                                   // 0x94
    {"fcmpl", S::kNone, 1, P::kNone},                                  // 0x95
    {"fcmpg", S::kNone, 1, P::kNone},                                  // 0x96
    {"dcmpl", S::kNone, 1, P::kNone},                                  // 0x97
    {"dcmpg", S::kNone, 1, P::kNone},                                  // 0x98
    {"ifeq", S::kBranch, 3, P::kNone},                                 // 0x99
    {"ifne", S::kBranch, 3, P::kNone},                                 // 0x9a
    {"iflt", S::kBranch, 3, P::kNone},                                 // 0x9b
    {"ifge", S::kBranch, 3, P::kNone},                                 // 0x9c
    {"ifgt", S::kBranch, 3, P::kNone},                                 // 0x9d
    {"ifle", S::kBranch, 3, P::kNone},                                 // 0x9e
    {"if_icmpeq", S::kBranch, 3, P::kNone},                            // 0x9f
    {"if_icmpne", S::kBranch, 3, P::kNone},                            // 0xa0
    {"if_icmplt", S::kBranch, 3, P::kNone},                            // 0xa1
    {"if_icmpge", S::kBranch, 3, P::kNone},                            // 0xa2
    {"if_icmpgt", S::kBranch, 3, P::kNone},                            // 0xa3
    {"if_icmple", S::kBranch, 3, P::kNone},                            // 0xa4
    {"if_acmpeq", S::kBranch, 3, P::kNone},                            // 0xa5
    {"if_acmpne", S::kBranch, 3, P::kNone},                            // 0xa6
    {"goto", S::kBranch, 3, P::kNone},                                 // 0xa7
    {"jsr", S::kBranch, 3, P::kNone},                                  // 0xa8
    {"ret", S::kLocal, 2, P::kNone},                                   // 0xa9
    {"tableswitch", S::kTableSwitch, 0, P::kNone},                     // 0xaa
    {"lookupswitch", S::kLookupSwitch, 0, P::kNone},                   // 0xab
    {"ireturn", S::kNone, 1, P::kNone},                                // 0xac
    {"lreturn", S::kNone, 1, P::kNone},                                // 0xad
    {"freturn", S::kNone, 1, P::kNone},                                // 0xae
    {"dreturn", S::kNone, 1, P::kNone},                                // 0xaf
    {"areturn", S::kNone, 1, P::kNone},                                // 0xb0
    {"return", S::kNone, 1, P::kNone},                                 // 0xb1
    {"getstatic", S::kPool, 3, P::kField},                             // 0xb2
    {"putstatic", S::kPool, 3, P::kField},                             // 0xb3
    {"getfield", S::kPool, 3, P::kField},                              // 0xb4
    {"putfield", S::kPool, 3, P::kField},                              // 0xb5
    {"invokevirtual", S::kPool, 3, P::kMethod},                        // 0xb6
    {"invokespecial", S::kPool, 3, P::kMethodOrInterfaceMethod},       // 0xb7
    {"invokestatic", S::kPool, 3, P::kMethodOrInterfaceMethod},        // 0xb8
    {"invokeinterface", S::kInvokeInterface, 5, P::kInterfaceMethod},  // 0xb9
    {"invokedynamic", S::kInvokeDynamic, 5, P::kCallSite},             // 0xba
    {"new", S::kPool, 3, P::kClass},                                   // 0xbb
    {"newarray", S::kNewArray, 2, P::kNone},                           // 0xbc
    {"anewarray", S::kPool, 3, P::kClass},                             // 0xbd
    {"arraylength", S::kNone, 1, P::kNone},                            // 0xbe
    {"athrow", S::kNone, 1, P::kNone},                                 // 0xbf
    {"checkcast", S::kPool, 3, P::kClass},                             // 0xc0
    {"instanceof", S::kPool, 3, P::kClass},                            // 0xc1
    {"monitorenter", S::kNone, 1, P::kNone},                           // 0xc2
    {"monitorexit", S::kNone, 1, P::kNone},                            // 0xc3
    {"wide", S::kWide, 0, P::kNone},                                   // 0xc4
    {"multianewarray", S::kMultiANewArray, 4, P::kClass},              // 0xc5
    {"ifnull", S::kBranch, 3, P::kNone},                               // 0xc6
    {"ifnonnull", S::kBranch, 3, P::kNone},                            // 0xc7
    {"goto_w", S::kBranchWide, 5, P::kNone},                           // 0xc8
    {"jsr_w", S::kBranchWide, 5, P::kNone},                            // 0xc9
};

// Stands in for opcodes without a row. Its length of 0 passes the first length check in
// CodeReader::Next, so such a byte is reported as undefined and not as truncated, even when it is
// the last one.
const OpcodeInfo kUndefinedRow = {nullptr, S::kUndefined, 0, P::kNone};

// One bit per constant-pool tag, so a set of tags fits in a u4 as long as each tag is below 32.
// With the class-file tags 10 and 11, a Methodref or InterfaceMethodref gives 0x400 | 0x800 =
// 0xC00.
constexpr uint32_t Tag(CPTag tag) { return uint32_t{1} << tag; }

}  // namespace

// Gives the set of pool tags an operand may point at; a caller tests an entry by its bit. An empty
// set means that the instruction has no pool operand.
uint32_t PoolOperandTags(PoolOperand operand) {
  switch (operand) {
    case P::kNone: return 0;
    case P::kLoadable:
      // The constants that fill one stack slot. Dynamic is both here and in the wide set, because
      // its type comes from its descriptor: the tag alone does not tell whether it yields one slot
      // or two.
      return Tag(kConstantInteger) | Tag(kConstantFloat) | Tag(kConstantString) |
             Tag(kConstantClass) | Tag(kConstantMethodHandle) | Tag(kConstantMethodType) |
             Tag(kConstantDynamic);
    case P::kLoadableWide: return Tag(kConstantLong) | Tag(kConstantDouble) | Tag(kConstantDynamic);
    case P::kField: return Tag(kConstantFieldref);
    case P::kMethod: return Tag(kConstantMethodref);
    case P::kMethodOrInterfaceMethod:
      return Tag(kConstantMethodref) | Tag(kConstantInterfaceMethodref);
    case P::kInterfaceMethod: return Tag(kConstantInterfaceMethodref);
    case P::kCallSite: return Tag(kConstantInvokeDynamic);
    case P::kClass: return Tag(kConstantClass);
  }
  // Reached just for a value outside the enumeration, as each named operand returns above.
  return 0;
}

// Answers for all 256 byte values. The rows are static, so the reference stays valid for the life
// of the program.
const OpcodeInfo& OpcodeInfoOf(uint8_t opcode) {
  return opcode < kDefinedOpcodes ? kOpcodes[opcode] : kUndefinedRow;
}

// Goes by shape, which takes in the loads and stores with an explicit local, ret, and iinc. A
// second wide has the shape kWide and an undefined byte has kUndefined, so neither can follow a
// wide.
bool Widenable(uint8_t opcode) {
  const OperandShape shape = OpcodeInfoOf(opcode).shape;
  return shape == S::kLocal || shape == S::kIinc;
}

const char* ArrayTypeName(uint8_t atype) {
  static const char* const kTypes[] = {"boolean", "char",  "float", "double",
                                       "byte",    "short", "int",   "long"};
  // The array type codes run from 4 to 11, so 4 is subtracted to index the list: 10 gives
  // kTypes[6], "int". Null for other values, which Next uses as its validity test.
  return atype >= 4 && atype <= 11 ? kTypes[atype - 4] : nullptr;
}

// Decodes one case on demand from the table that CodeReader::Switch has already checked against
// the code's length. An instruction without a table, or an index at or past count, gives a case of
// zeros. The default target is not among the cases; its offset is in the instruction's own offset
// field.
SwitchCase Instruction::Case(uint32_t i) const {
  if (!_table || i >= count) return {0, 0, 0};
  int status = kParseOk;
  // Covers the table's bytes alone, so the positions below count from the first entry and not from
  // the opcode.
  const detail::ByteCursor table(_table, _tableSize, &status);
  SwitchCase c;
  if (opcode == kOpcodeTableSwitch) {
    // A tableswitch stores no match values; they follow from low. The sum is made in 64 bits so
    // that a negative low is not turned unsigned by i: low -2 and i 3 give 1.
    c.match = static_cast<int32_t>(int64_t{low} + i);
    c.offset = static_cast<int32_t>(table.LookU4(4 * i));
  } else {
    // A lookupswitch entry is a pair of 4 bytes each, the match and then the offset. Pair 2 has
    // its match at byte 16 and its offset at byte 20.
    c.match = static_cast<int32_t>(table.LookU4(8 * i));
    c.offset = static_cast<int32_t>(table.LookU4(8 * i + 4));
  }
  // Offsets count from the switch's own opcode. With pc 100 and offset -20 the target is 80. The
  // sum is kept in 64 bits, so a target before the code stays negative instead of wrapping;
  // whether it lies within the code is not checked here.
  c.target = int64_t{pc} + c.offset;
  return c;
}

// Ends the reading for good: the error is kept, the cursor is failed, and Next gives false from
// then on. Neither the cursor's position nor _pc moves, so both still mark the bad instruction.
// The fields already filled in `out` stay for a report, but its length becomes 0. The false it
// returns lets callers write it as their return value.
bool CodeReader::Stop(CodeError error, Instruction* out) {
  _error = error;
  _in.Fail(error == CodeError::kTruncated ? kParseShort : kParseBadCode);
  out->length = 0;
  return false;
}

// Decodes the instruction at the cursor and steps behind it. Operands are looked at without being
// taken, and the cursor moves once at the end, so a failed instruction is never half consumed.
// False means either the end of the code or an error, and _error tells them apart.
bool CodeReader::Next(Instruction* out) {
  *out = Instruction();
  const uint32_t left = _in.Remaining();
  if (left == 0 || _error != CodeError::kNone) return false;
  const uint8_t opcode = _in.LookU1(0);
  const OpcodeInfo& info = OpcodeInfoOf(opcode);
  out->pc = _pc;
  // These two differ just for wide, where operation becomes the opcode that is widened.
  out->opcode = out->operation = opcode;
  out->shape = info.shape;
  uint32_t length = info.length;
  // Settles the bounds for each shape of fixed size, so their branches below look at operands
  // without further checks. Wide and the switches have length 0 in the table and check for
  // themselves.
  if (length > left) return Stop(CodeError::kTruncated, out);
  // Positions count from the opcode, so 1 is the first operand byte. The casts extend the sign:
  // the byte 0xF0 becomes -16 and the u2 0xFFFE becomes -2.
  const auto s1 = [this](uint32_t at) { return static_cast<int8_t>(_in.LookU1(at)); };
  const auto s2 = [this](uint32_t at) { return static_cast<int16_t>(_in.LookU2(at)); };
  switch (info.shape) {
    case S::kNone: break;
    case S::kByte: out->value = s1(1); break;
    case S::kShort: out->value = s2(1); break;
    // Pool indices and locals are unsigned, so they skip the signed helpers: the byte 200 stays
    // 200.
    case S::kPoolByte: out->index = _in.LookU1(1); break;
    case S::kPool: out->index = _in.LookU2(1); break;
    case S::kLocal: out->local = _in.LookU1(1); break;
    case S::kIinc:
      out->local = _in.LookU1(1);
      out->value = s1(2);
      break;
    // Kept as stored, relative to this instruction's pc and not to the one behind it.
    case S::kBranch: out->offset = s2(1); break;
    case S::kBranchWide: out->offset = static_cast<int32_t>(_in.LookU4(1)); break;
    case S::kInvokeInterface:
      out->index = _in.LookU2(1);
      out->value = _in.LookU1(3);
      out->reserved = _in.LookU1(4);
      // Odd operand values that leave the instruction's length clear are recorded as notes, and
      // decoding goes on. Errors are kept for code that cannot be measured or told apart.
      if (out->value == 0) out->notes |= kNoteZeroCount;
      if (out->reserved != 0) out->notes |= kNoteNonzeroReserved;
      break;
    case S::kInvokeDynamic:
      out->index = _in.LookU2(1);
      // The two trailing bytes are read as one u2, so a nonzero value in either sets the note.
      out->reserved = _in.LookU2(3);
      if (out->reserved != 0) out->notes |= kNoteNonzeroReserved;
      break;
    case S::kNewArray:
      out->value = _in.LookU1(1);
      // A code without a type name is noted, not refused; the raw code stays in value.
      if (!ArrayTypeName(_in.LookU1(1))) out->notes |= kNoteBadArrayType;
      break;
    case S::kMultiANewArray:
      out->index = _in.LookU2(1);
      out->value = _in.LookU1(3);
      if (out->value == 0) out->notes |= kNoteZeroDimensions;
      break;
    case S::kWide: {
      // The table's length of 0 let a lone wide byte through, so the opcode behind it has to be
      // checked for before it is looked at.
      if (left < 2) return Stop(CodeError::kTruncated, out);
      const uint8_t modified = _in.LookU1(1);
      // Set before the test below, so that a refused wide still tells which opcode it stood
      // before.
      out->operation = modified;
      if (!Widenable(modified)) return Stop(CodeError::kNotWidenable, out);
      // The caller sees the shape of the widened instruction, kLocal or kIinc, and needs no case
      // for kWide; opcode still holds wide itself.
      out->shape = OpcodeInfoOf(modified).shape;
      // Both lengths include the wide byte, the opcode and a u2 local, which make 4. An iinc adds
      // a signed u2 constant and comes to 6, where the plain form takes 3.
      length = out->shape == S::kIinc ? 6 : 4;
      if (length > left) return Stop(CodeError::kTruncated, out);
      out->local = _in.LookU2(2);
      if (out->shape == S::kIinc) out->value = s2(4);
      break;
    }
    case S::kTableSwitch:
    case S::kLookupSwitch:
      // On failure Switch has already gone through Stop, so the error is set and must not be set
      // again.
      if (!Switch(left, out)) return false;
      length = out->length;
      break;
    case S::kUndefined: return Stop(CodeError::kUndefinedOpcode, out);
  }
  out->length = length;
  // The cursor and _pc move by the same amount and just here. _pc has to stay the distance from
  // the start of the code, as the padding of a later switch is worked out from it.
  _in.Skip(length);
  _pc += length;
  return true;
}

// The switches: the opcode, padding up to the next multiple of four from
// the start of the code, then u4 fields and a table whose size they give;
// everything is checked against what is left before any of it is read.
bool CodeReader::Switch(uint32_t left, Instruction* out) {
  const bool table = out->opcode == kOpcodeTableSwitch;
  // The first field starts at a multiple of four behind the opcode. At _pc 5 the opcode ends at 6,
  // so 2 bytes of padding lead to 8. At _pc 3 it ends at 4, and the outer % 4 turns the 4 into 0.
  const uint32_t padding = (4 - (_pc + 1) % 4) % 4;
  // The opcode, the padding and the fixed u4 fields: default, low and high for a tableswitch,
  // default and the pair count for a lookupswitch.
  const uint32_t header = 1 + padding + (table ? 12 : 8);
  // Must come before the fields are looked at, and also keeps `left - header` below from wrapping
  // around.
  if (header > left) return Stop(CodeError::kTruncated, out);
  out->padding = static_cast<uint8_t>(padding);
  for (uint32_t i = 1; i <= padding; ++i)
    if (_in.LookU1(i) != 0) out->notes |= kNoteNonzeroPadding;
  const auto s4 = [this](uint32_t at) { return static_cast<int32_t>(_in.LookU4(at)); };
  // The default branch's offset, which comes first in both switches.
  out->offset = s4(1 + padding);
  uint64_t bytes;
  if (table) {
    out->low = s4(5 + padding);
    out->high = s4(9 + padding);
    // Leaves low and high in `out` for a report. Past this point a tableswitch has at least one
    // case.
    if (out->low > out->high) return Stop(CodeError::kLowAboveHigh, out);
    // Both bounds count, so low 3 and high 5 give 3 cases. The full int range gives 2^32 cases,
    // which would wrap to 0 in 32 bits and pass the size check as an empty table.
    const uint64_t count = uint64_t(int64_t{out->high} - out->low) + 1;
    bytes = count * 4;
    // Since the table fits in what is left, a u4, the narrowing of count here and of bytes further
    // down loses nothing.
    if (bytes > left - header) return Stop(CodeError::kTruncated, out);
    out->count = static_cast<uint32_t>(count);
  } else {
    const int32_t pairs = s4(5 + padding);
    // Tested while still signed; cast first, a negative count would become a huge one and be
    // reported as a truncated table. Zero pairs are allowed and leave just the default.
    if (pairs < 0) return Stop(CodeError::kNegativePairs, out);
    bytes = uint64_t(pairs) * 8;
    if (bytes > left - header) return Stop(CodeError::kTruncated, out);
    out->count = static_cast<uint32_t>(pairs);
    // Matches are compared as signed values with the one before, starting at the second pair.
    // Equal neighbours count as unsorted too, and the first bad step is enough for the note. The
    // pairs are kept in stored order.
    for (uint32_t i = 1; i < out->count; ++i)
      if (s4(header + 8 * i) <= s4(header + 8 * (i - 1))) {
        out->notes |= kNoteUnsortedPairs;
        break;
      }
  }
  // The entries stay undecoded; Instruction::Case reads them from this pointer, so the
  // instruction's cases depend on those bytes staying in place.
  out->_table = _in.LookBytes(header, static_cast<uint32_t>(bytes));
  out->_tableSize = static_cast<uint32_t>(bytes);
  // The whole instruction, which Next then skips. A tableswitch at pc 5 with 3 cases takes 1 + 2 +
  // 12 + 12 = 27 bytes, so the next instruction is at 32.
  out->length = header + static_cast<uint32_t>(bytes);
  return true;
}

}  // namespace zobr
