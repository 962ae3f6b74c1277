// SPDX-License-Identifier: Apache-2.0
#include "code_listing.h"

#include <cinttypes>
#include <cstdio>

#include "cursor.h"
#include "instructions.h"

using namespace zobr;

namespace {

// The bytes from `from` to the end, as hex pairs between spaces.
std::string Hex(const uint8_t* code, uint32_t length, uint32_t from) {
  int status = kParseOk;
  detail::ByteCursor in(code, length, &status);
  in.Skip(from);
  std::string out;
  char byte[4];
  while (in.Remaining() > 0) {
    std::snprintf(byte, sizeof byte, "%s%02x", out.empty() ? "" : " ", in.ReadU1());
    out += byte;
  }
  return out;
}

// A mnemonic and its operands: the mnemonic padded to 13 columns, a space.
std::string Operands(const std::string& mnemonic, const std::string& operands) {
  std::string out = mnemonic;
  if (out.size() < 13) out.append(13 - out.size(), ' ');
  return out + " " + operands;
}

std::string Pool(uint16_t index) { return "#" + std::to_string(index); }

std::string Row(const std::string& indent, const char* label, int64_t match, int64_t target) {
  char row[64];
  if (label)
    std::snprintf(row, sizeof row, "%24s: %" PRId64 "\n", label, target);
  else
    std::snprintf(row, sizeof row, "%24" PRId64 ": %" PRId64 "\n", match, target);
  return indent + row;
}

}  // namespace

ReaderListing ListWithReader(const uint8_t* code, uint32_t length, const std::string& indent,
                             const std::function<std::string(uint16_t)>& describe) {
  ReaderListing listing;
  int status = kParseOk;
  detail::ByteCursor in(code, length, &status);
  CodeReader reader(in);
  Instruction insn;
  char pc[16];
  while (reader.Next(&insn)) {
    std::snprintf(pc, sizeof pc, "%5u: ", insn.pc);
    const OpcodeInfo& info = OpcodeInfoOf(insn.operation);
    const std::string name = info.mnemonic;
    std::string line = name, comment, table;
    switch (insn.shape) {
      case OperandShape::kNone: break;
      case OperandShape::kByte:
      case OperandShape::kShort: line = Operands(name, std::to_string(insn.value)); break;
      case OperandShape::kPoolByte:
      case OperandShape::kPool:
        line = Operands(name, Pool(insn.index));
        comment = describe(insn.index);
        break;
      case OperandShape::kLocal:
        line = Operands(insn.Wide() ? "wide " + name : name, std::to_string(insn.local));
        break;
      case OperandShape::kIinc:
        line = Operands(insn.Wide() ? "wide " + name : name,
                        std::to_string(insn.local) + ", " + std::to_string(insn.value));
        break;
      case OperandShape::kBranch:
      case OperandShape::kBranchWide: line = Operands(name, std::to_string(insn.Target())); break;
      case OperandShape::kInvokeInterface:
      case OperandShape::kMultiANewArray:
        line = Operands(name, Pool(insn.index) + ",  " + std::to_string(insn.value));
        comment = describe(insn.index);
        break;
      case OperandShape::kInvokeDynamic:
        line = Operands(name, Pool(insn.index) + ",  0");
        comment = describe(insn.index);
        break;
      case OperandShape::kNewArray: {
        const char* type = ArrayTypeName(static_cast<uint8_t>(insn.value));
        line = Operands(name, type ? type : "<type " + std::to_string(insn.value) + ">");
        break;
      }
      case OperandShape::kTableSwitch:
      case OperandShape::kLookupSwitch:
        line = Operands(
            name, "{ // " + (insn.shape == OperandShape::kTableSwitch
                                 ? std::to_string(insn.low) + " to " + std::to_string(insn.high)
                                 : std::to_string(insn.count)));
        for (uint32_t i = 0; i < insn.count; ++i) {
          const SwitchCase c = insn.Case(i);
          table += Row(indent, nullptr, c.match, c.target);
        }
        table += Row(indent, "default", 0, insn.Target()) + indent + "       }\n";
        break;
      case OperandShape::kWide:
      case OperandShape::kUndefined: break;  // never decoded
    }
    if (!comment.empty()) {
      line.append(line.size() < 33 ? 33 - line.size() : 1, ' ');
      line += "// " + comment;
    }
    listing.text += indent + pc + line + "\n" + table;
  }
  const CodeError error = reader.Error();
  if (error == CodeError::kNone) return listing;
  std::snprintf(pc, sizeof pc, "%5u: ", insn.pc);
  const std::string hex = Hex(code, length, insn.pc);
  std::string what;
  switch (error) {
    case CodeError::kNone: break;
    case CodeError::kUndefinedOpcode:
      what = "<undefined opcode>";
      ++listing.undefinedOpcodes;
      break;
    case CodeError::kNotWidenable:
      what = "wide <not a widenable opcode>";
      ++listing.undefinedOpcodes;
      break;
    case CodeError::kLowAboveHigh:
      what = "tableswitch with low " + std::to_string(insn.low) + " above high " +
             std::to_string(insn.high);
      ++listing.truncated;
      break;
    case CodeError::kTruncated:
    case CodeError::kNegativePairs:
      what = std::string(OpcodeInfoOf(insn.opcode).mnemonic) + " <truncated>";
      ++listing.truncated;
      break;
  }
  listing.text += indent + pc + what + "  " + hex + "\n";
  return listing;
}
