// SPDX-License-Identifier: Apache-2.0
#include "bytecode.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cursor.h"
#include "json.h"
#include "text.h"

namespace zobr::cli {

namespace {

// Turns a method's JVM bytecode into a text listing, a run of JSON objects, or both in one pass.
// For each instruction, ListCode looks up the opcode byte in kOpcodes, and the operand layout
// found there picks the case that reads the operands through CodeReader. The cases only collect
// results: text in line, comment and table, JSON values in operands, poolIndex and cases. Both
// outputs are written after the switch, once the reader's status shows that all the reads
// succeeded. An instruction that cannot be decoded ends the listing, with the bytes from its
// opcode onwards shown as hex.
enum class Operands : uint8_t {
  kNone,
  kSigned1,  // bipush
  kSigned2,  // sipush
  kPool1,    // ldc
  kPool2,    // ldc_w, field and method instructions, new, ...
  kLocal,    // iload 4, ret 3
  kIinc,     // local, signed constant
  kBranch2,
  kBranch4,
  kTableSwitch,
  kLookupSwitch,
  kInterface,   // index, count, 0
  kDynamic,     // index, 0, 0
  kNewArray,    // element type
  kMultiArray,  // index, dimensions
  kWide,
};

// One row of the opcode table: the mnemonic to print and the layout that tells ListCode how many
// bytes follow and how to read them.
struct Opcode {
  const char* name;
  Operands operands;
};

using O = Operands;

// Indexed directly by the opcode byte, so a row's position is its opcode: bipush is row 16 because
// its opcode is 0x10. Rows must stay in numeric order without gaps, or every later instruction
// gets the wrong name and operand length.
const Opcode kOpcodes[] = {
    {"nop", O::kNone},
    {"aconst_null", O::kNone},
    {"iconst_m1", O::kNone},
    {"iconst_0", O::kNone},
    {"iconst_1", O::kNone},
    {"iconst_2", O::kNone},
    {"iconst_3", O::kNone},
    {"iconst_4", O::kNone},
    {"iconst_5", O::kNone},
    {"lconst_0", O::kNone},
    {"lconst_1", O::kNone},
    {"fconst_0", O::kNone},
    {"fconst_1", O::kNone},
    {"fconst_2", O::kNone},
    {"dconst_0", O::kNone},
    {"dconst_1", O::kNone},
    {"bipush", O::kSigned1},
    {"sipush", O::kSigned2},
    {"ldc", O::kPool1},
    {"ldc_w", O::kPool2},
    {"ldc2_w", O::kPool2},
    {"iload", O::kLocal},
    {"lload", O::kLocal},
    {"fload", O::kLocal},
    {"dload", O::kLocal},
    {"aload", O::kLocal},
    {"iload_0", O::kNone},
    {"iload_1", O::kNone},
    {"iload_2", O::kNone},
    {"iload_3", O::kNone},
    {"lload_0", O::kNone},
    {"lload_1", O::kNone},
    {"lload_2", O::kNone},
    {"lload_3", O::kNone},
    {"fload_0", O::kNone},
    {"fload_1", O::kNone},
    {"fload_2", O::kNone},
    {"fload_3", O::kNone},
    {"dload_0", O::kNone},
    {"dload_1", O::kNone},
    {"dload_2", O::kNone},
    {"dload_3", O::kNone},
    {"aload_0", O::kNone},
    {"aload_1", O::kNone},
    {"aload_2", O::kNone},
    {"aload_3", O::kNone},
    {"iaload", O::kNone},
    {"laload", O::kNone},
    {"faload", O::kNone},
    {"daload", O::kNone},
    {"aaload", O::kNone},
    {"baload", O::kNone},
    {"caload", O::kNone},
    {"saload", O::kNone},
    {"istore", O::kLocal},
    {"lstore", O::kLocal},
    {"fstore", O::kLocal},
    {"dstore", O::kLocal},
    {"astore", O::kLocal},
    {"istore_0", O::kNone},
    {"istore_1", O::kNone},
    {"istore_2", O::kNone},
    {"istore_3", O::kNone},
    {"lstore_0", O::kNone},
    {"lstore_1", O::kNone},
    {"lstore_2", O::kNone},
    {"lstore_3", O::kNone},
    {"fstore_0", O::kNone},
    {"fstore_1", O::kNone},
    {"fstore_2", O::kNone},
    {"fstore_3", O::kNone},
    {"dstore_0", O::kNone},
    {"dstore_1", O::kNone},
    {"dstore_2", O::kNone},
    {"dstore_3", O::kNone},
    {"astore_0", O::kNone},
    {"astore_1", O::kNone},
    {"astore_2", O::kNone},
    {"astore_3", O::kNone},
    {"iastore", O::kNone},
    {"lastore", O::kNone},
    {"fastore", O::kNone},
    {"dastore", O::kNone},
    {"aastore", O::kNone},
    {"bastore", O::kNone},
    {"castore", O::kNone},
    {"sastore", O::kNone},
    {"pop", O::kNone},
    {"pop2", O::kNone},
    {"dup", O::kNone},
    {"dup_x1", O::kNone},
    {"dup_x2", O::kNone},
    {"dup2", O::kNone},
    {"dup2_x1", O::kNone},
    {"dup2_x2", O::kNone},
    {"swap", O::kNone},
    {"iadd", O::kNone},
    {"ladd", O::kNone},
    {"fadd", O::kNone},
    {"dadd", O::kNone},
    {"isub", O::kNone},
    {"lsub", O::kNone},
    {"fsub", O::kNone},
    {"dsub", O::kNone},
    {"imul", O::kNone},
    {"lmul", O::kNone},
    {"fmul", O::kNone},
    {"dmul", O::kNone},
    {"idiv", O::kNone},
    {"ldiv", O::kNone},
    {"fdiv", O::kNone},
    {"ddiv", O::kNone},
    {"irem", O::kNone},
    {"lrem", O::kNone},
    {"frem", O::kNone},
    {"drem", O::kNone},
    {"ineg", O::kNone},
    {"lneg", O::kNone},
    {"fneg", O::kNone},
    {"dneg", O::kNone},
    {"ishl", O::kNone},
    {"lshl", O::kNone},
    {"ishr", O::kNone},
    {"lshr", O::kNone},
    {"iushr", O::kNone},
    {"lushr", O::kNone},
    {"iand", O::kNone},
    {"land", O::kNone},
    {"ior", O::kNone},
    {"lor", O::kNone},
    {"ixor", O::kNone},
    {"lxor", O::kNone},
    {"iinc", O::kIinc},
    {"i2l", O::kNone},
    {"i2f", O::kNone},
    {"i2d", O::kNone},
    {"l2i", O::kNone},
    {"l2f", O::kNone},
    {"l2d", O::kNone},
    {"f2i", O::kNone},
    {"f2l", O::kNone},
    {"f2d", O::kNone},
    {"d2i", O::kNone},
    {"d2l", O::kNone},
    {"d2f", O::kNone},
    {"i2b", O::kNone},
    {"i2c", O::kNone},
    {"i2s", O::kNone},
    {"lcmp", O::kNone},
    {"fcmpl", O::kNone},
    {"fcmpg", O::kNone},
    {"dcmpl", O::kNone},
    {"dcmpg", O::kNone},
    {"ifeq", O::kBranch2},
    {"ifne", O::kBranch2},
    {"iflt", O::kBranch2},
    {"ifge", O::kBranch2},
    {"ifgt", O::kBranch2},
    {"ifle", O::kBranch2},
    {"if_icmpeq", O::kBranch2},
    {"if_icmpne", O::kBranch2},
    {"if_icmplt", O::kBranch2},
    {"if_icmpge", O::kBranch2},
    {"if_icmpgt", O::kBranch2},
    {"if_icmple", O::kBranch2},
    {"if_acmpeq", O::kBranch2},
    {"if_acmpne", O::kBranch2},
    {"goto", O::kBranch2},
    {"jsr", O::kBranch2},
    {"ret", O::kLocal},
    {"tableswitch", O::kTableSwitch},
    {"lookupswitch", O::kLookupSwitch},
    {"ireturn", O::kNone},
    {"lreturn", O::kNone},
    {"freturn", O::kNone},
    {"dreturn", O::kNone},
    {"areturn", O::kNone},
    {"return", O::kNone},
    {"getstatic", O::kPool2},
    {"putstatic", O::kPool2},
    {"getfield", O::kPool2},
    {"putfield", O::kPool2},
    {"invokevirtual", O::kPool2},
    {"invokespecial", O::kPool2},
    {"invokestatic", O::kPool2},
    {"invokeinterface", O::kInterface},
    {"invokedynamic", O::kDynamic},
    {"new", O::kPool2},
    {"newarray", O::kNewArray},
    {"anewarray", O::kPool2},
    {"arraylength", O::kNone},
    {"athrow", O::kNone},
    {"checkcast", O::kPool2},
    {"instanceof", O::kPool2},
    {"monitorenter", O::kNone},
    {"monitorexit", O::kNone},
    {"wide", O::kWide},
    {"multianewarray", O::kMultiArray},
    {"ifnull", O::kBranch2},
    {"ifnonnull", O::kBranch2},
    {"goto_w", O::kBranch4},
    {"jsr_w", O::kBranch4},
};

constexpr uint32_t kDefinedOpcodes = sizeof kOpcodes / sizeof kOpcodes[0];
// Catches a missing or surplus row at compile time. It cannot notice two rows that have changed
// places.
static_assert(kDefinedOpcodes == 0xca, "opcodes 0x00 to 0xc9");

// The one widenable opcode that carries a second operand, so the wide case tests for it both when
// accepting the opcode and when reading the constant.
constexpr uint8_t kIincOpcode = 0x84;

// Names the element type of newarray. Codes start at 4, so code 10 picks kTypes[6], "int". Codes
// outside 4 to 11 give null, and the caller prints the number instead.
const char* ArrayType(uint8_t type) {
  static const char* const kTypes[] = {"boolean", "char",  "float", "double",
                                       "byte",    "short", "int",   "long"};
  return type >= 4 && type <= 11 ? kTypes[type - 4] : nullptr;
}

// Reads the code through a cursor; the offset of the next byte is the pc.
class CodeReader {
 public:
  CodeReader(const uint8_t* code, uint32_t length)
      : _status(kParseOk), _cursor(code, length, &_status) {}
  // ListCode asks this after a group of reads, not after each one, so values read before the check
  // must not be used as sizes or loop bounds.
  bool Ok() const { return _cursor.Ok(); }
  // Counted from the start of the code array, which makes it both the printed address and the base
  // for switch alignment.
  uint32_t Pc() const { return _cursor.Offset(); }
  uint32_t Remaining() const { return _cursor.Remaining(); }
  uint8_t U1() { return _cursor.ReadU1(); }
  uint16_t U2() { return _cursor.ReadU2(); }
  // Reinterprets the four bytes as signed, so fffffffb comes back as -5. Switch bounds and wide
  // branch offsets depend on this.
  int32_t S4() { return static_cast<int32_t>(_cursor.ReadU4()); }
  void Skip(uint32_t n) { _cursor.Skip(n); }
  // A table that cannot fit in what is left counts as bytes that end early.
  void Fail() { _cursor.Fail(kParseShort); }

 private:
  // Must stay declared before _cursor: members are initialised in declaration order, and the
  // cursor is given this field's address.
  int _status;
  detail::ByteCursor _cursor;
};

// Dumps everything from `from` to the end of the code, not just one instruction. It uses a cursor
// and status of its own, so it works after the main reader has failed and does not move that
// reader's position.
std::string Hex(const uint8_t* code, uint32_t length, uint32_t from) {
  int status = kParseOk;
  detail::ByteCursor in(code, length, &status);
  in.Skip(from);
  std::string out;
  // Room for a separating space, two hex digits and the terminator.
  char byte[4];
  while (in.Remaining() > 0) {
    std::snprintf(byte, sizeof byte, "%s%02x", out.empty() ? "" : " ", in.ReadU1());
    out += byte;
  }
  return out;
}

// Pads the mnemonic to 13 characters and adds one space, so operands start in the same column.
// "bipush" gets seven spaces plus one; a longer name such as "invokeinterface" is not cut and
// still gets its single space.
std::string Padded(const char* name) {
  std::string out = name;
  out.append(out.size() < 13 ? 13 - out.size() : 0, ' ');
  return out + " ";
}

std::string Number(int64_t value) { return std::to_string(value); }

std::string PoolOperand(uint16_t index) { return "#" + std::to_string(index); }

}  // namespace

// Every problem returns at once, so at most one counter is set and it is set to 1. The two outputs
// are independent and either may be null. For JSON, the caller must already have opened the array
// that receives the objects.
CodeProblems ListCode(const uint8_t* code, uint32_t length, const std::string& indent,
                      const std::function<std::string(uint16_t)>& describe, TextSink* out,
                      JsonWriter* json) {
  auto write = [out](const std::string& text) {
    if (out) out->Write(text);
  };
  CodeProblems problems;
  CodeReader in(code, length);
  // The largest uint32_t has ten digits; with ": " and the terminator that makes 13 characters.
  char pcText[16];
  // A listing given up (its sink abandoned) is not made further.
  while (in.Remaining() > 0 && !(out && out->Abandoned()) && !(json && json->Abandoned())) {
    // Kept for the whole instruction because branch and switch offsets are relative to the
    // opcode's own address, not to where the operand is read.
    const uint32_t start = in.Pc();
    std::snprintf(pcText, sizeof pcText, "%5u: ", start);
    const uint8_t opcode = in.U1();
    // Guards the table index below. The length of an unknown instruction is unknown too, so no
    // later instruction boundary can be found and the rest is shown as bytes.
    if (opcode >= kDefinedOpcodes) {
      if (json)
        json->Object()
            .Key("pc")
            .Number(start)
            .Key("opcode")
            .Null()
            .Key("undefined")
            .Bool(true)
            .Key("bytes")
            .String(Hex(code, length, start))
            .EndObject();
      write(indent + pcText + "<undefined opcode>  " + Hex(code, length, start) + "\n");
      ++problems.undefinedOpcodes;
      return problems;
    }
    const Opcode& op = kOpcodes[opcode];
    std::string line = op.name;
    std::string comment;
    // Held apart from line so that the comment alignment applies to the first line only.
    std::string table;  // the rows of a switch
    // For JSON: the operands as numbers (or quoted words), the pool
    // operand, the switch cases.
    std::vector<std::string> operands;
    // -1 means that there is no pool operand. Indexes run from 0 to 65535, so the wider signed
    // type keeps the two apart, and index 0 is still reported.
    int32_t poolIndex = -1;
    std::vector<std::pair<int64_t, int64_t>> cases;
    int64_t fallbackTarget = 0;
    // Cases may build text from reads that failed, since the status check after the switch
    // discards it.
    switch (op.operands) {
      case O::kNone: break;
      case O::kSigned1: {
        // The cast restores the sign: byte ff is listed as -1, not 255.
        const int8_t value = static_cast<int8_t>(in.U1());
        line = Padded(op.name) + Number(value);
        operands.push_back(Number(value));
        break;
      }
      case O::kSigned2: {
        const int16_t value = static_cast<int16_t>(in.U2());
        line = Padded(op.name) + Number(value);
        operands.push_back(Number(value));
        break;
      }
      case O::kPool1: {
        const uint16_t index = in.U1();
        line = Padded(op.name) + PoolOperand(index);
        comment = describe(index);
        poolIndex = index;
        break;
      }
      case O::kPool2: {
        const uint16_t index = in.U2();
        line = Padded(op.name) + PoolOperand(index);
        comment = describe(index);
        poolIndex = index;
        break;
      }
      case O::kLocal: {
        const uint8_t local = in.U1();
        line = Padded(op.name) + Number(local);
        operands.push_back(Number(local));
        break;
      }
      case O::kIinc: {
        const uint8_t local = in.U1();
        const int8_t delta = static_cast<int8_t>(in.U1());
        line = Padded(op.name) + Number(local) + ", " + Number(delta);
        operands = {Number(local), Number(delta)};
        break;
      }
      case O::kBranch2: {
        // Example: a goto at 10 with operand bytes fffb has offset -5 and is listed with target 5.
        // The 64-bit sum lets a target before the start of the code show as negative instead of
        // wrapping round.
        const int64_t target = int64_t{start} + static_cast<int16_t>(in.U2());
        line = Padded(op.name) + Number(target);
        operands.push_back(Number(target));
        break;
      }
      case O::kBranch4: {
        const int64_t target = int64_t{start} + in.S4();
        line = Padded(op.name) + Number(target);
        operands.push_back(Number(target));
        break;
      }
      case O::kInterface: {
        const uint16_t index = in.U2();
        const uint8_t count = in.U1();
        // Consumes the fourth operand byte without showing it, so that the next opcode is read at
        // start + 5.
        in.U1();
        line = Padded(op.name) + PoolOperand(index) + ",  " + Number(count);
        comment = describe(index);
        poolIndex = index;
        operands.push_back(Number(count));
        break;
      }
      case O::kDynamic: {
        const uint16_t index = in.U2();
        // These two bytes are only stepped over; the 0 in the line is fixed text.
        in.U2();
        line = Padded(op.name) + PoolOperand(index) + ",  0";
        comment = describe(index);
        poolIndex = index;
        break;
      }
      case O::kNewArray: {
        const uint8_t type = in.U1();
        const char* name = ArrayType(type);
        line = Padded(op.name) + (name ? name : "<type " + Number(type) + ">");
        // The added quotes mark this operand as a word. The JSON step below looks for them to
        // choose between a string and a number.
        operands.push_back(name ? std::string("\"") + name + "\"" : Number(type));
        break;
      }
      case O::kMultiArray: {
        const uint16_t index = in.U2();
        const uint8_t dimensions = in.U1();
        line = Padded(op.name) + PoolOperand(index) + ",  " + Number(dimensions);
        comment = describe(index);
        poolIndex = index;
        operands.push_back(Number(dimensions));
        break;
      }
      case O::kWide: {
        const uint8_t modified = in.U1();
        // The opcodes that wide may precede: iinc, the loads iload to aload (0x15 to 0x19), the
        // stores istore to astore (0x36 to 0x3a) and ret (0xa9).
        const bool known = modified == kIincOpcode || (modified >= 0x15 && modified <= 0x19) ||
                           (modified >= 0x36 && modified <= 0x3a) || modified == 0xa9;
        // Checked before `known`, so code that ends right after wide is reported as truncated and
        // not as an undefined opcode.
        if (!in.Ok()) break;
        if (!known) {
          // An empty line is the signal, tested after the switch, that wide precedes an opcode it
          // cannot modify.
          line.clear();
          break;
        }
        const uint16_t local = in.U2();
        line = Padded(("wide " + std::string(kOpcodes[modified].name)).c_str()) + Number(local);
        operands = {"\"" + std::string(kOpcodes[modified].name) + "\"", Number(local)};
        if (modified == kIincOpcode) {
          // After wide both operands of iinc double in size, so the constant is a signed 16-bit
          // value here, not a signed byte.
          const int16_t delta = static_cast<int16_t>(in.U2());
          line += ", " + Number(delta);
          operands.push_back(Number(delta));
        }
        break;
      }
      case O::kTableSwitch: {
        // Switch operands are aligned to four bytes from the start of the code. With the opcode at
        // 5 the next byte is 6, so two bytes are skipped to reach 8; when the position is already
        // aligned, the outer % 4 turns 4 into 0.
        in.Skip((4 - in.Pc() % 4) % 4);
        const int32_t fallback = in.S4();
        const int32_t low = in.S4();
        const int32_t high = in.S4();
        // The bounds are used as a table size next, so they must have been read in full first.
        if (!in.Ok()) break;
        if (low > high) {
          if (json)
            json->Object()
                .Key("pc")
                .Number(start)
                .Key("opcode")
                .String(op.name)
                .Key("truncated")
                .Bool(true)
                .Key("bytes")
                .String(Hex(code, length, start))
                .EndObject();
          write(indent + pcText + "tableswitch with low " + Number(low) + " above high " +
                Number(high) + "  " + Hex(code, length, start) + "\n");
          ++problems.truncated;
          return problems;
        }
        // Both bounds are included, so 1 to 3 gives 3 entries. The full int range gives 2 to the
        // power 32, which needs 64 bits.
        const uint64_t count = uint64_t(int64_t{high} - low) + 1;
        // Each entry takes four bytes. Testing this before the loop keeps a huge count in a short
        // body from producing rows that have no data behind them.
        if (count * 4 > in.Remaining()) {
          in.Fail();
          break;
        }
        line = Padded(op.name) + "{ // " + Number(low) + " to " + Number(high);
        for (uint64_t i = 0; i < count; ++i) {
          char row[64];
          const int64_t match = int64_t{low} + static_cast<int64_t>(i);
          const int64_t target = int64_t{start} + in.S4();
          std::snprintf(row, sizeof row, "%*" PRId64 ": %" PRId64 "\n", 24, match, target);
          table += indent + row;
          cases.emplace_back(match, target);
        }
        char row[64];
        fallbackTarget = int64_t{start} + fallback;
        std::snprintf(row, sizeof row, "%*s: %" PRId64 "\n", 24, "default", fallbackTarget);
        table += indent + row + indent + "       }\n";
        break;
      }
      case O::kLookupSwitch: {
        in.Skip((4 - in.Pc() % 4) % 4);
        const int32_t fallback = in.S4();
        const int32_t pairs = in.S4();
        if (!in.Ok()) break;
        // The sign is tested first because a negative count would become huge in the unsigned
        // cast. Each pair is a match and an offset, eight bytes, so 3 pairs need 24 bytes left.
        if (pairs < 0 || uint64_t(pairs) * 8 > in.Remaining()) {
          in.Fail();
          break;
        }
        line = Padded(op.name) + "{ // " + Number(pairs);
        for (int32_t i = 0; i < pairs; ++i) {
          // The match value comes first in each pair and is listed as it stands; only the offset
          // after it is added to start.
          const int32_t match = in.S4();
          const int64_t target = int64_t{start} + in.S4();
          char row[64];
          std::snprintf(row, sizeof row, "%*d: %" PRId64 "\n", 24, match, target);
          table += indent + row;
          cases.emplace_back(match, target);
        }
        char row[64];
        fallbackTarget = int64_t{start} + fallback;
        std::snprintf(row, sizeof row, "%*s: %" PRId64 "\n", 24, "default", fallbackTarget);
        table += indent + row + indent + "       }\n";
        break;
      }
    }
    // Covers both failures for JSON; the text for each follows below. When the reads succeeded,
    // only a wrong opcode after wide can get here, hence the choice of key.
    if ((!in.Ok() || line.empty()) && json) {
      json->Object().Key("pc").Number(start).Key("opcode").String(op.name);
      json->Key(in.Ok() ? "undefined" : "truncated").Bool(true);
      json->Key("bytes").String(Hex(code, length, start)).EndObject();
    }
    if (!in.Ok()) {
      write(indent + pcText + op.name + " <truncated>  " + Hex(code, length, start) + "\n");
      ++problems.truncated;
      return problems;
    }
    if (line.empty()) {
      write(indent + pcText + "wide <not a widenable opcode>  " + Hex(code, length, start) + "\n");
      ++problems.undefinedOpcodes;
      return problems;
    }
    if (out) {
      out->Write(indent + pcText + (comment.empty() ? line : WithComment(line, comment, 33)) +
                 "\n");
      out->Write(table);
    }
    if (json) {
      json->Object().Key("pc").Number(start).Key("opcode").String(op.name);
      json->Key("operands").Array();
      for (const std::string& operand : operands) {
        // Quoted entries lose their first and last character and go out as strings. The rest were
        // made by Number, so std::stoll can parse them.
        if (!operand.empty() && operand[0] == '"')
          json->String(operand.substr(1, operand.size() - 2));
        else
          json->Number(std::stoll(operand));
      }
      json->EndArray();
      // Reuses the description already fetched for the text comment, so describe is called once
      // per pool operand even when both outputs are written.
      if (poolIndex >= 0)
        json->Key("reference")
            .Object()
            .Key("index")
            .Number(poolIndex)
            .Key("value")
            .String(comment)
            .EndObject();
      // A switch without pairs still gets its empty "cases" array and its "default".
      if (op.operands == O::kTableSwitch || op.operands == O::kLookupSwitch) {
        json->Key("cases").Array();
        for (const auto& c : cases)
          json->Object().Key("match").Number(c.first).Key("target").Number(c.second).EndObject();
        json->EndArray().Key("default").Number(fallbackTarget);
      }
      json->EndObject();
    }
  }
  // Reached with both counters at zero, either at the end of the code or because a sink was
  // abandoned, so zero counts alone do not prove that the listing is complete.
  return problems;
}

}  // namespace zobr::cli
