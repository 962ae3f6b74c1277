// SPDX-License-Identifier: Apache-2.0
// The instruction reader: every opcode, its operands, each way code can end
// or lie, and where the reader stops.
#include "instructions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cursor.h"
#include "format.h"

using namespace zobr;

namespace {

using Bytes = std::vector<uint8_t>;

// The length of every instruction of fixed length, from the JVM
// specification's chapter 6, written out apart from the reader's table:
// digits are lengths, 'v' a switch or wide, '-' undefined.
std::string Lengths() {
  std::string s;
  auto run = [&s](size_t n, char c) { s.append(n, c); };
  run(16, '1');   // nop .. dconst_1
  s += "23233";   // bipush sipush ldc ldc_w ldc2_w
  run(5, '2');    // iload .. aload
  run(28, '1');   // iload_0 .. saload
  run(5, '2');    // istore .. astore
  run(28, '1');   // istore_0 .. sastore
  run(9, '1');    // pop .. swap
  run(36, '1');   // iadd .. lxor
  s += '3';       // iinc
  run(20, '1');   // i2l .. dcmpg
  run(16, '3');   // ifeq .. jsr
  s += "2vv";     // ret tableswitch lookupswitch
  run(6, '1');    // ireturn .. return
  run(7, '3');    // getstatic .. invokestatic
  s += "55323";   // invokeinterface invokedynamic new newarray anewarray
  s += "113311";  // arraylength athrow checkcast instanceof monitorenter monitorexit
  s += "v43355";  // wide multianewarray ifnull ifnonnull goto_w jsr_w
  run(256 - s.size(), '-');
  return s;
}

struct Read {
  std::vector<Instruction> instructions;
  CodeError error;
  int status;
  uint32_t stoppedAt;  // the cursor's offset when the reader gave up
};

// Reads all of `code`, after `skip` bytes that the cursor has already
// consumed (so that pcs count from there).
Read ReadAll(const Bytes& code, uint32_t skip = 0) {
  Read r;
  r.status = kParseOk;
  detail::ByteCursor in(code.data(), static_cast<uint32_t>(code.size()), &r.status);
  in.Skip(skip);
  CodeReader reader(in);
  Instruction insn;
  while (reader.Next(&insn)) r.instructions.push_back(insn);
  r.error = reader.Error();
  if (r.error != CodeError::kNone) r.instructions.push_back(insn);  // the failing one
  r.stoppedAt = in.Offset();
  EXPECT_FALSE(reader.Next(&insn)) << "a reader that stopped stays stopped";
  return r;
}

TEST(Instructions, EveryOpcodeHasItsLengthShapeAndMnemonic) {
  const std::string lengths = Lengths();
  ASSERT_EQ(lengths.size(), 256u);
  ASSERT_EQ(lengths.find('-'), kDefinedOpcodes);
  for (uint32_t op = 0; op < 256; ++op) {
    const OpcodeInfo& info = OpcodeInfoOf(static_cast<uint8_t>(op));
    SCOPED_TRACE("opcode " + std::to_string(op));
    const char expected = lengths[op];
    if (expected == '-') {
      EXPECT_EQ(info.mnemonic, nullptr);
      EXPECT_EQ(info.shape, OperandShape::kUndefined);
      continue;
    }
    ASSERT_NE(info.mnemonic, nullptr);
    EXPECT_EQ(info.length, expected == 'v' ? 0 : expected - '0');
    if (expected == 'v') continue;
    // Well-formed operands behind the opcode: nothing is left over.
    Bytes code = {static_cast<uint8_t>(op), 0x01, 0x02, 0x03, 0x00};
    code.resize(info.length);
    if (info.shape == OperandShape::kNewArray) code[1] = 10;  // int
    if (info.shape == OperandShape::kInvokeInterface) code[4] = 0;
    if (info.shape == OperandShape::kInvokeDynamic) code[3] = code[4] = 0;
    const Read r = ReadAll(code);
    ASSERT_EQ(r.error, CodeError::kNone);
    ASSERT_EQ(r.instructions.size(), 1u);
    const Instruction& insn = r.instructions[0];
    EXPECT_EQ(insn.pc, 0u);
    EXPECT_EQ(insn.length, info.length);
    EXPECT_EQ(insn.opcode, op);
    EXPECT_EQ(insn.operation, op);
    EXPECT_EQ(insn.shape, info.shape);
    EXPECT_EQ(insn.notes, 0);
    EXPECT_EQ(r.stoppedAt, info.length);
    // A pool operand exactly where the table says one is.
    const bool pooled =
        info.shape == OperandShape::kPoolByte || info.shape == OperandShape::kPool ||
        info.shape == OperandShape::kInvokeInterface ||
        info.shape == OperandShape::kInvokeDynamic || info.shape == OperandShape::kMultiANewArray;
    EXPECT_EQ(pooled, info.pool != PoolOperand::kNone);
    if (pooled) {
      EXPECT_EQ(insn.index, info.shape == OperandShape::kPoolByte ? 0x01 : 0x0102);
    }
  }
  // Some names, and the pool rule of each pool operand.
  EXPECT_STREQ(OpcodeInfoOf(0x00).mnemonic, "nop");
  EXPECT_STREQ(OpcodeInfoOf(0x84).mnemonic, "iinc");
  EXPECT_STREQ(OpcodeInfoOf(0xb9).mnemonic, "invokeinterface");
  EXPECT_STREQ(OpcodeInfoOf(0xc9).mnemonic, "jsr_w");
  EXPECT_EQ(OpcodeInfoOf(0x12).pool, PoolOperand::kLoadable);
  EXPECT_EQ(OpcodeInfoOf(0x14).pool, PoolOperand::kLoadableWide);
  EXPECT_EQ(OpcodeInfoOf(0xb4).pool, PoolOperand::kField);
  EXPECT_EQ(OpcodeInfoOf(0xb6).pool, PoolOperand::kMethod);
  EXPECT_EQ(OpcodeInfoOf(0xb7).pool, PoolOperand::kMethodOrInterfaceMethod);
  EXPECT_EQ(OpcodeInfoOf(0xb8).pool, PoolOperand::kMethodOrInterfaceMethod);
  EXPECT_EQ(OpcodeInfoOf(0xba).pool, PoolOperand::kCallSite);
  EXPECT_EQ(OpcodeInfoOf(0xc5).pool, PoolOperand::kClass);
  EXPECT_EQ(PoolOperandTags(PoolOperand::kLoadableWide),
            (1u << kConstantLong) | (1u << kConstantDouble) | (1u << kConstantDynamic));
  EXPECT_EQ(PoolOperandTags(PoolOperand::kMethodOrInterfaceMethod),
            (1u << kConstantMethodref) | (1u << kConstantInterfaceMethodref));
  EXPECT_EQ(PoolOperandTags(PoolOperand::kNone), 0u);
}

// Everything but the opcode's own byte cut off, at each length: the reader
// stops at the instruction, the cursor before it.
TEST(Instructions, EachTruncationStopsAtTheInstruction) {
  for (uint32_t op = 0; op < kDefinedOpcodes; ++op) {
    const OpcodeInfo& info = OpcodeInfoOf(static_cast<uint8_t>(op));
    for (uint32_t keep = 1; keep < info.length; ++keep) {
      Bytes code = {0x00, static_cast<uint8_t>(op), 0x01, 0x02, 0x03};  // nop first
      code.resize(1 + keep);
      const Read r = ReadAll(code);
      SCOPED_TRACE(std::string(info.mnemonic) + ", " + std::to_string(keep) + " bytes");
      EXPECT_EQ(r.error, CodeError::kTruncated);
      EXPECT_EQ(r.status, kParseShort);
      EXPECT_EQ(r.stoppedAt, 1u);
      ASSERT_EQ(r.instructions.size(), 2u);
      EXPECT_EQ(r.instructions[1].pc, 1u);
      EXPECT_EQ(r.instructions[1].opcode, op);
    }
  }
}

TEST(Instructions, UndefinedOpcodesStopTheReader) {
  for (uint32_t op = kDefinedOpcodes; op < 256; ++op) {
    const Read r = ReadAll({0x03, static_cast<uint8_t>(op), 0x00});  // iconst_0 first
    EXPECT_EQ(r.error, CodeError::kUndefinedOpcode) << op;
    EXPECT_EQ(r.status, kParseBadCode) << op;
    EXPECT_EQ(r.stoppedAt, 1u) << op;
    ASSERT_EQ(r.instructions.size(), 2u);
    EXPECT_EQ(r.instructions[1].opcode, op);
  }
}

struct OperandCase {
  const char* name;
  Bytes code;  // one instruction at pc 0
  OperandShape shape;
  uint16_t index, local;
  int32_t value, offset;
  uint8_t notes;
  uint16_t reserved;
};

TEST(Instructions, OperandsAreTyped) {
  using S = OperandShape;
  const OperandCase cases[] = {
      {"bipush -1", {0x10, 0xff}, S::kByte, 0, 0, -1, 0, 0, 0},
      {"bipush 127", {0x10, 0x7f}, S::kByte, 0, 0, 127, 0, 0, 0},
      {"sipush -32768", {0x11, 0x80, 0x00}, S::kShort, 0, 0, -32768, 0, 0, 0},
      {"ldc #255", {0x12, 0xff}, S::kPoolByte, 255, 0, 0, 0, 0, 0},
      {"ldc2_w #65535", {0x14, 0xff, 0xff}, S::kPool, 0xffff, 0, 0, 0, 0, 0},
      {"aload 200", {0x19, 0xc8}, S::kLocal, 0, 200, 0, 0, 0, 0},
      {"ret 7", {0xa9, 0x07}, S::kLocal, 0, 7, 0, 0, 0, 0},
      {"iinc 3 -128", {0x84, 0x03, 0x80}, S::kIinc, 0, 3, -128, 0, 0, 0},
      {"goto -32768", {0xa7, 0x80, 0x00}, S::kBranch, 0, 0, 0, -32768, 0, 0},
      {"ifnull +5", {0xc6, 0x00, 0x05}, S::kBranch, 0, 0, 0, 5, 0, 0},
      {"goto_w min", {0xc8, 0x80, 0, 0, 0}, S::kBranchWide, 0, 0, 0, INT32_MIN, 0, 0},
      {"jsr_w max", {0xc9, 0x7f, 0xff, 0xff, 0xff}, S::kBranchWide, 0, 0, 0, INT32_MAX, 0, 0},
      {"invokeinterface", {0xb9, 0x00, 0x09, 0x02, 0x00}, S::kInvokeInterface, 9, 0, 2, 0, 0, 0},
      {"invokeinterface count 0",
       {0xb9, 0x00, 0x09, 0x00, 0x00},
       S::kInvokeInterface,
       9,
       0,
       0,
       0,
       kNoteZeroCount,
       0},
      {"invokeinterface reserved 7",
       {0xb9, 0x00, 0x09, 0x01, 0x07},
       S::kInvokeInterface,
       9,
       0,
       1,
       0,
       kNoteNonzeroReserved,
       7},
      {"invokedynamic", {0xba, 0x01, 0x00, 0x00, 0x00}, S::kInvokeDynamic, 256, 0, 0, 0, 0, 0},
      {"invokedynamic reserved",
       {0xba, 0x01, 0x00, 0x12, 0x34},
       S::kInvokeDynamic,
       256,
       0,
       0,
       0,
       kNoteNonzeroReserved,
       0x1234},
      {"newarray boolean", {0xbc, 4}, S::kNewArray, 0, 0, 4, 0, 0, 0},
      {"newarray long", {0xbc, 11}, S::kNewArray, 0, 0, 11, 0, 0, 0},
      {"newarray 3", {0xbc, 3}, S::kNewArray, 0, 0, 3, 0, kNoteBadArrayType, 0},
      {"newarray 12", {0xbc, 12}, S::kNewArray, 0, 0, 12, 0, kNoteBadArrayType, 0},
      {"multianewarray", {0xc5, 0x00, 0x04, 0x03}, S::kMultiANewArray, 4, 0, 3, 0, 0, 0},
      {"multianewarray 0 dimensions",
       {0xc5, 0x00, 0x04, 0x00},
       S::kMultiANewArray,
       4,
       0,
       0,
       0,
       kNoteZeroDimensions,
       0},
  };
  for (const OperandCase& c : cases) {
    const Read r = ReadAll(c.code);
    SCOPED_TRACE(c.name);
    ASSERT_EQ(r.error, CodeError::kNone);
    ASSERT_EQ(r.instructions.size(), 1u);
    const Instruction& insn = r.instructions[0];
    EXPECT_EQ(insn.length, c.code.size());
    EXPECT_EQ(insn.shape, c.shape);
    EXPECT_EQ(insn.index, c.index);
    EXPECT_EQ(insn.local, c.local);
    EXPECT_EQ(insn.value, c.value);
    EXPECT_EQ(insn.offset, c.offset);
    EXPECT_EQ(insn.notes, c.notes);
    EXPECT_EQ(insn.reserved, c.reserved);
    EXPECT_FALSE(insn.Wide());
  }
  EXPECT_STREQ(ArrayTypeName(4), "boolean");
  EXPECT_STREQ(ArrayTypeName(11), "long");
  EXPECT_EQ(ArrayTypeName(3), nullptr);
}

TEST(Instructions, BranchTargetsAreAbsolute) {
  // nop, nop, goto -2 (to pc 0), goto_w +70000 (past the code: decoded, not judged)
  const Read r = ReadAll({0x00, 0x00, 0xa7, 0xff, 0xfe, 0xc8, 0x00, 0x01, 0x11, 0x70});
  ASSERT_EQ(r.error, CodeError::kNone);
  ASSERT_EQ(r.instructions.size(), 4u);
  EXPECT_EQ(r.instructions[2].pc, 2u);
  EXPECT_EQ(r.instructions[2].Target(), 0);
  EXPECT_EQ(r.instructions[3].pc, 5u);
  EXPECT_EQ(r.instructions[3].Target(), 5 + 70000);
  // A negative target stays negative.
  const Read back = ReadAll({0xa7, 0xff, 0xf0});
  EXPECT_EQ(back.instructions[0].Target(), -16);
}

TEST(Instructions, WideForms) {
  struct Case {
    Bytes code;
    uint8_t operation;
    OperandShape shape;
    uint16_t local;
    int32_t value;
  } cases[] = {
      {{0xc4, 0x15, 0x01, 0x00}, 0x15, OperandShape::kLocal, 256, 0},    // wide iload 256
      {{0xc4, 0x3a, 0xff, 0xff}, 0x3a, OperandShape::kLocal, 65535, 0},  // wide astore
      {{0xc4, 0xa9, 0x00, 0x02}, 0xa9, OperandShape::kLocal, 2, 0},      // wide ret
      {{0xc4, 0x84, 0x01, 0x02, 0x80, 0x00}, 0x84, OperandShape::kIinc, 258, -32768},
      {{0xc4, 0x84, 0x00, 0x05, 0x7f, 0xff}, 0x84, OperandShape::kIinc, 5, 32767},
  };
  for (const Case& c : cases) {
    const Read r = ReadAll(c.code);
    ASSERT_EQ(r.error, CodeError::kNone);
    ASSERT_EQ(r.instructions.size(), 1u);
    const Instruction& insn = r.instructions[0];
    EXPECT_TRUE(insn.Wide());
    EXPECT_EQ(insn.opcode, kOpcodeWide);
    EXPECT_EQ(insn.operation, c.operation);
    EXPECT_EQ(insn.shape, c.shape);
    EXPECT_EQ(insn.local, c.local);
    EXPECT_EQ(insn.value, c.value);
    EXPECT_EQ(insn.length, c.code.size());
  }
  for (uint32_t op = 0; op < 256; ++op) {
    const bool widenable =
        (op >= 0x15 && op <= 0x19) || (op >= 0x36 && op <= 0x3a) || op == 0x84 || op == 0xa9;
    EXPECT_EQ(Widenable(static_cast<uint8_t>(op)), widenable) << op;
    if (widenable) continue;
    const Read r = ReadAll({0x00, 0xc4, static_cast<uint8_t>(op), 0x00, 0x01, 0x00, 0x01});
    EXPECT_EQ(r.error, CodeError::kNotWidenable) << op;
    EXPECT_EQ(r.status, kParseBadCode);
    EXPECT_EQ(r.stoppedAt, 1u);
    EXPECT_EQ(r.instructions.back().operation, op);
  }
  // Each truncation of a wide form, wide alone included.
  const Bytes whole = {0xc4, 0x84, 0x01, 0x02, 0x00, 0x03};
  for (size_t keep = 1; keep < whole.size(); ++keep) {
    const Read r = ReadAll(Bytes(whole.begin(), whole.begin() + keep));
    EXPECT_EQ(r.error, CodeError::kTruncated) << keep;
    EXPECT_EQ(r.status, kParseShort);
    EXPECT_EQ(r.stoppedAt, 0u);
  }
  const Read iload = ReadAll({0xc4, 0x15, 0x01});
  EXPECT_EQ(iload.error, CodeError::kTruncated);
}

void Put4(Bytes* code, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) code->push_back(static_cast<uint8_t>(u >> shift));
}

// `lead` nops, then the switch, padded to the next multiple of four.
Bytes TableSwitch(uint32_t lead, int32_t fallback, int32_t low, int32_t high,
                  const std::vector<int32_t>& offsets, uint8_t pad = 0) {
  Bytes code(lead, 0x00);
  code.push_back(kOpcodeTableSwitch);
  while (code.size() % 4) code.push_back(pad);
  Put4(&code, fallback);
  Put4(&code, low);
  Put4(&code, high);
  for (int32_t o : offsets) Put4(&code, o);
  return code;
}

Bytes LookupSwitch(uint32_t lead, int32_t fallback,
                   const std::vector<std::pair<int32_t, int32_t>>& pairs, uint8_t pad = 0,
                   int32_t npairs = -1) {
  Bytes code(lead, 0x00);
  code.push_back(kOpcodeLookupSwitch);
  while (code.size() % 4) code.push_back(pad);
  Put4(&code, fallback);
  Put4(&code, npairs >= 0 ? npairs : static_cast<int32_t>(pairs.size()));
  for (const auto& p : pairs) {
    Put4(&code, p.first);
    Put4(&code, p.second);
  }
  return code;
}

TEST(Instructions, SwitchesAtEveryAlignment) {
  for (uint32_t lead = 0; lead < 4; ++lead) {
    SCOPED_TRACE("switch at pc " + std::to_string(lead));
    const uint32_t padding = 3 - lead;
    Bytes code = TableSwitch(lead, 100, -1, 1, {10, -20, 30});
    code.push_back(0xb1);  // return, after the table
    Read r = ReadAll(code);
    ASSERT_EQ(r.error, CodeError::kNone);
    ASSERT_EQ(r.instructions.size(), lead + 2);
    const Instruction& t = r.instructions[lead];
    EXPECT_EQ(t.pc, lead);
    EXPECT_EQ(t.shape, OperandShape::kTableSwitch);
    EXPECT_EQ(t.padding, padding);
    EXPECT_EQ(t.length, 1 + padding + 12 + 12);
    EXPECT_EQ(t.offset, 100);
    EXPECT_EQ(t.Target(), lead + 100);
    EXPECT_EQ(t.low, -1);
    EXPECT_EQ(t.high, 1);
    ASSERT_EQ(t.count, 3u);
    const int32_t offsets[] = {10, -20, 30};
    for (uint32_t i = 0; i < 3; ++i) {
      const SwitchCase c = t.Case(i);
      EXPECT_EQ(c.match, -1 + static_cast<int32_t>(i));
      EXPECT_EQ(c.offset, offsets[i]);
      EXPECT_EQ(c.target, int64_t{lead} + offsets[i]);
    }
    EXPECT_EQ(t.Case(3).offset, 0);  // past the table
    EXPECT_EQ(r.instructions[lead + 1].opcode, 0xb1);
    EXPECT_EQ(r.instructions[lead + 1].pc, t.pc + t.length);

    code = LookupSwitch(lead, -4, {{-5, 8}, {7, 12}});
    r = ReadAll(code);
    ASSERT_EQ(r.error, CodeError::kNone);
    const Instruction& l = r.instructions.back();
    EXPECT_EQ(l.shape, OperandShape::kLookupSwitch);
    EXPECT_EQ(l.padding, padding);
    EXPECT_EQ(l.length, 1 + padding + 8 + 16);
    EXPECT_EQ(l.Target(), int64_t{lead} - 4);
    ASSERT_EQ(l.count, 2u);
    EXPECT_EQ(l.Case(0).match, -5);
    EXPECT_EQ(l.Case(1).match, 7);
    EXPECT_EQ(l.Case(1).target, lead + 12);
    EXPECT_EQ(l.notes, 0);

    // Padding bytes that are not zero: decoded, and noted, when there are any.
    r = ReadAll(TableSwitch(lead, 0, 0, 0, {4}, 0x5a));
    ASSERT_EQ(r.error, CodeError::kNone);
    EXPECT_EQ(r.instructions.back().notes, padding ? kNoteNonzeroPadding : 0);
    r = ReadAll(LookupSwitch(lead, 0, {}, 0x01));
    ASSERT_EQ(r.error, CodeError::kNone);
    EXPECT_EQ(r.instructions.back().notes, padding ? kNoteNonzeroPadding : 0);
    EXPECT_EQ(r.instructions.back().count, 0u);

    // Every truncation of the switch: its padding, header or table.
    const Bytes whole = TableSwitch(lead, 0, 5, 6, {1, 2});
    for (size_t keep = lead + 1; keep < whole.size(); ++keep) {
      r = ReadAll(Bytes(whole.begin(), whole.begin() + keep));
      EXPECT_EQ(r.error, CodeError::kTruncated) << keep;
      EXPECT_EQ(r.status, kParseShort);
      EXPECT_EQ(r.stoppedAt, lead);
    }
    const Bytes pairs = LookupSwitch(lead, 0, {{1, 2}, {3, 4}});
    for (size_t keep = lead + 1; keep < pairs.size(); ++keep) {
      r = ReadAll(Bytes(pairs.begin(), pairs.begin() + keep));
      EXPECT_EQ(r.error, CodeError::kTruncated) << keep;
      EXPECT_EQ(r.stoppedAt, lead);
    }
  }
}

TEST(Instructions, SwitchesThatCannotBe) {
  Read r = ReadAll(TableSwitch(0, 0, 3, 2, {}));
  EXPECT_EQ(r.error, CodeError::kLowAboveHigh);
  EXPECT_EQ(r.status, kParseBadCode);
  EXPECT_EQ(r.instructions.back().low, 3);
  EXPECT_EQ(r.instructions.back().high, 2);
  EXPECT_EQ(r.stoppedAt, 0u);
  // The widest table there is claims 2^32 cases: past any code.
  r = ReadAll(TableSwitch(0, 0, INT32_MIN, INT32_MAX, {1, 2, 3}));
  EXPECT_EQ(r.error, CodeError::kTruncated);
  r = ReadAll(LookupSwitch(0, 0, {}, 0, INT32_MAX));
  EXPECT_EQ(r.error, CodeError::kTruncated);
  Bytes negative = LookupSwitch(0, 0, {});
  for (size_t k = 8; k < 12; ++k) negative[k] = 0xff;  // npairs -1
  r = ReadAll(negative);
  EXPECT_EQ(r.error, CodeError::kNegativePairs);
  EXPECT_EQ(r.status, kParseBadCode);
  // Matches out of order, or twice: decoded, and noted.
  r = ReadAll(LookupSwitch(0, 0, {{5, 1}, {5, 2}}));
  EXPECT_EQ(r.error, CodeError::kNone);
  EXPECT_EQ(r.instructions.back().notes, kNoteUnsortedPairs);
  r = ReadAll(LookupSwitch(0, 0, {{1, 1}, {9, 1}, {2, 2}}));
  EXPECT_EQ(r.instructions.back().notes, kNoteUnsortedPairs);
  const Bytes last = TableSwitch(0, 0, INT32_MAX, INT32_MAX, {8});  // read from by Case
  r = ReadAll(last);
  ASSERT_EQ(r.error, CodeError::kNone);
  EXPECT_EQ(r.instructions.back().Case(0).match, INT32_MAX);
}

// The reader's pcs count from where the cursor stands when it is made, as
// for a window of a Code attribute, and the switch padding with them.
TEST(Instructions, PcsCountFromTheCursor) {
  Bytes code = {0xee, 0xee, 0xee};  // bytes before the code
  const Bytes body = TableSwitch(0, 0, 0, 0, {9});
  code.insert(code.end(), body.begin(), body.end());
  const Read r = ReadAll(code, 3);
  ASSERT_EQ(r.error, CodeError::kNone);
  ASSERT_EQ(r.instructions.size(), 1u);
  EXPECT_EQ(r.instructions[0].pc, 0u);
  EXPECT_EQ(r.instructions[0].padding, 3u);
  EXPECT_EQ(r.instructions[0].Case(0).offset, 9);
  EXPECT_EQ(r.stoppedAt, code.size());
}

// A cursor whose offsets are the file's (a CodeView's Code()): pcs still
// count from the code's first byte, and a failure leaves the cursor at the
// file offset of the instruction.
TEST(Instructions, PcsCountFromTheCodeWhateverTheCursorsOffsets) {
  const Bytes code = {0x00, 0x00, 0xaa, 0x00};  // nop, nop, a tableswitch cut short
  int status = kParseOk;
  detail::ByteCursor in(code.data(), static_cast<uint32_t>(code.size()), &status, 1000);
  CodeReader reader(in);
  Instruction insn;
  ASSERT_TRUE(reader.Next(&insn));
  ASSERT_TRUE(reader.Next(&insn));
  EXPECT_EQ(insn.pc, 1u);
  EXPECT_FALSE(reader.Next(&insn));
  EXPECT_EQ(insn.pc, 2u);
  EXPECT_EQ(reader.Error(), CodeError::kTruncated);
  EXPECT_EQ(in.Offset(), 1002u);
}

TEST(Instructions, FailedCursorYieldsNothingAndCasesOutliveAFailure) {
  int status = kParseShort;
  const Bytes code = {0x00};
  detail::ByteCursor failed(code.data(), 1, &status);
  CodeReader none(failed);
  Instruction insn;
  EXPECT_FALSE(none.Next(&insn));
  EXPECT_EQ(none.Error(), CodeError::kNone);

  // A switch, then an undefined opcode: the switch's cases stay readable.
  Bytes both = TableSwitch(0, 0, 0, 1, {11, 22});
  both.push_back(0xff);
  status = kParseOk;
  detail::ByteCursor in(both.data(), static_cast<uint32_t>(both.size()), &status);
  CodeReader reader(in);
  Instruction table;
  ASSERT_TRUE(reader.Next(&table));
  EXPECT_FALSE(reader.Next(&insn));
  EXPECT_EQ(status, kParseBadCode);
  EXPECT_EQ(table.Case(1).offset, 22);
  EXPECT_EQ(reader.Pc(), table.length);
}

}  // namespace
