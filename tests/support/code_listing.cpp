// SPDX-License-Identifier: Apache-2.0
#include "code_listing.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "classfile.h"
#include "cursor.h"
#include "fixture.h"
#include "instructions.h"
#include "listing_printers.h"

using namespace zobr;

namespace {

// The bytes from `from` to the end, as hex pairs between spaces.
std::string Hex(const uint8_t* code, uint32_t length, uint32_t from) {
  int status = kParseOk;
  detail::ByteCursor in(code, length, &status);
  in.Skip(from);
  std::string out;
  // Four bytes fit the widest piece exactly: a space, two hex digits and the terminating zero. The
  // first pair gets no space, so the result neither starts nor ends with one.
  char byte[4];
  while (in.Remaining() > 0) {
    std::snprintf(byte, sizeof byte, "%s%02x", out.empty() ? "" : " ", in.ReadU1());
    out += byte;
  }
  return out;
}

// A line of the listing, made in one buffer that every line reuses.
class Line {
 public:
  // Has to come first for each line: assign() drops the previous line's text but can keep its
  // storage. `_from` is set behind the indent and pc, so the column counts in Mnemonic and End
  // don't depend on how wide those two are.
  void Start(const std::string& indent, uint32_t pc) {
    _text.assign(indent);
    char number[16];
    std::snprintf(number, sizeof number, "%5u: ", pc);
    _text += number;
    _from = _text.size();
  }
  // The mnemonic ("iinc_w" for a wide form), padded to 13 columns and a
  // space when operands follow.
  Line& Mnemonic(const char* name, bool wide, bool operands) {
    _text += name;
    if (wide) _text += "_w";
    if (operands) {
      // Operands start 14 characters into the instruction's text: "iinc_w" uses 6 and gets 8
      // spaces. A name of 13 characters or more gets a single space, so "invokeinterface" pushes
      // its operand further right.
      const size_t used = _text.size() - _from;
      _text.append(used < 13 ? 14 - used : 1, ' ');
    }
    return *this;
  }
  Line& Number(int64_t v) {
    char number[24];
    // to_chars writes no terminating zero, so the length comes from the end pointer. The longest
    // int64_t takes 20 characters with its sign, so the conversion can't run out of room.
    const auto end = std::to_chars(number, number + sizeof number, v).ptr;
    _text.append(number, static_cast<size_t>(end - number));
    return *this;
  }
  Line& Pool(uint16_t index) {
    _text += '#';
    return Number(index);
  }
  Line& Text(const char* text) {
    _text += text;
    return *this;
  }
  // The comment at column 33 of the line (one space at least), then the end.
  void End(const std::string& comment, std::string* out) {
    if (!comment.empty()) {
      // "ldc" padded to 14 columns plus "#7" makes 16 characters, so 17 spaces bring the comment
      // to column 33. Text that already reaches column 33 gets one space instead.
      const size_t used = _text.size() - _from;
      _text.append(used < 33 ? 33 - used : 1, ' ');
      _text += "// ";
      _text += comment;
    }
    _text += '\n';
    *out += _text;
  }

 private:
  std::string _text;
  size_t _from = 0;  // where the instruction's text begins
};

// Writes one line of a switch's body. A non-null label replaces the match value, and `match` is
// then ignored. Either one is right-aligned in 24 columns, so the colons line up below each other.
void Row(const std::string& indent, const char* label, int64_t match, int64_t target,
         std::string* out) {
  char row[64];
  if (label)
    std::snprintf(row, sizeof row, "%24s: %" PRId64 "\n", label, target);
  else
    std::snprintf(row, sizeof row, "%24" PRId64 ": %" PRId64 "\n", match, target);
  *out += indent;
  *out += row;
}

}  // namespace

// Prints one line per decoded instruction until Next returns false, then asks the reader whether
// that was the end of the code or a fault. `insn` is declared outside the loop because the fault's
// line still needs its pc, opcode and switch bounds.
ReaderListing ListWithReader(const uint8_t* code, uint32_t length, const std::string& indent,
                             const std::function<std::string(uint16_t)>& describe) {
  ReaderListing listing;
  int status = kParseOk;
  detail::ByteCursor in(code, length, &status);
  CodeReader reader(in);
  Instruction insn;
  Line line;
  std::string comment;
  while (reader.Next(&insn)) {
    const char* name = OpcodeInfoOf(insn.operation).mnemonic;
    line.Start(indent, insn.pc);
    // Only the cases with a pool operand set the comment, so without this clear the next
    // instruction would repeat the previous one's.
    comment.clear();
    switch (insn.shape) {
      case OperandShape::kNone: line.Mnemonic(name, false, false); break;
      case OperandShape::kByte:
      case OperandShape::kShort: line.Mnemonic(name, false, true).Number(insn.value); break;
      case OperandShape::kPoolByte:
      case OperandShape::kPool:
        line.Mnemonic(name, false, true).Pool(insn.index);
        comment = describe(insn.index);
        break;
      case OperandShape::kLocal: line.Mnemonic(name, insn.Wide(), true).Number(insn.local); break;
      // A wide form with local 300 and increment -5 prints as "iinc_w", eight spaces and "300,
      // -5".
      case OperandShape::kIinc:
        line.Mnemonic(name, insn.Wide(), true).Number(insn.local).Text(", ").Number(insn.value);
        break;
      case OperandShape::kBranch:
      case OperandShape::kBranchWide: line.Mnemonic(name, false, true).Number(insn.Target()); break;
      case OperandShape::kInvokeInterface:
      case OperandShape::kMultiANewArray:
        // The two spaces behind the comma are part of the format: tests compare this text with the
        // dump's, so spacing counts as much as the numbers.
        line.Mnemonic(name, false, true).Pool(insn.index).Text(",  ").Number(insn.value);
        comment = describe(insn.index);
        break;
      // The class-file format fixes the last two operand bytes of invokedynamic as zero, so the 0
      // is literal text and not taken from `insn`.
      case OperandShape::kInvokeDynamic:
        line.Mnemonic(name, false, true).Pool(insn.index).Text(",  0");
        comment = describe(insn.index);
        break;
      case OperandShape::kNewArray: {
        // A null name means the operand is no known element type; its number is then shown, as in
        // "<type 3>".
        const char* type = ArrayTypeName(static_cast<uint8_t>(insn.value));
        line.Mnemonic(name, false, true);
        if (type)
          line.Text(type);
        else
          line.Text("<type ").Number(insn.value).Text(">");
        break;
      }
      case OperandShape::kTableSwitch:
      case OperandShape::kLookupSwitch:
        line.Mnemonic(name, false, true).Text("{ // ");
        if (insn.shape == OperandShape::kTableSwitch)
          line.Number(insn.low).Text(" to ").Number(insn.high);
        else
          line.Number(insn.count);
        break;
      case OperandShape::kWide:
      case OperandShape::kUndefined: break;  // never decoded
    }
    line.End(comment, &listing.text);
    // Only the two switches go on to print case rows, a default row and a closing brace.
    if (insn.shape != OperandShape::kTableSwitch && insn.shape != OperandShape::kLookupSwitch)
      continue;
    for (uint32_t i = 0; i < insn.count; ++i) {
      const SwitchCase c = insn.Case(i);
      Row(indent, nullptr, c.match, c.target, &listing.text);
    }
    Row(indent, "default", 0, insn.Target(), &listing.text);
    listing.text += indent;
    // Seven spaces are the width of the "%5u: " prefix, so the brace stands under the mnemonic.
    listing.text += "       }\n";
  }
  const CodeError error = reader.Error();
  if (error == CodeError::kNone) return listing;
  char pc[16];
  std::snprintf(pc, sizeof pc, "%5u: ", insn.pc);
  // Runs from the faulty instruction to the end of the code, not just over that instruction,
  // because decoding doesn't resume behind a fault.
  const std::string hex = Hex(code, length, insn.pc);
  std::string what;
  // Each fault adds to one of the two counters, and the loop has already ended, so a listing
  // reports at most one fault in total.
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

// Wraps the code in a one-method class, parses and lists that class, then cuts the instruction
// lines out of the printed text. If the parse fails, the result is an empty text with both counts
// zero.
ReaderListing ListingLayerCode(const uint8_t* code, uint32_t length) {
  ClassFixture f = ClassFixture::Named("t/T");
  ByteWriter body;
  // The layout of a Code attribute's body: max_stack, max_locals, code_length, the code, then an
  // empty exception table and no nested attributes.
  body.U2(1).U2(1).U4(length).Raw(std::vector<uint8_t>(code, code + length)).U2(0).U2(0);
  f.methods.U2(0x0001).U2(f.pool.Utf8("m")).U2(f.pool.Utf8("()V"));
  f.methods.U2(1)
      .U2(f.pool.Utf8("Code"))
      .U4(static_cast<uint32_t>(body.bytes.size()))
      .Raw(body.bytes);
  f.methodCount = 1;
  // Taken only after the names, the descriptor and "Code" have gone into the pool and the method
  // count is set, so the bytes include them all.
  const std::vector<uint8_t> bytes = f.Bytes();
  ClassFile cf(45, 3);
  ReaderListing out;
  if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) return out;
  TextSink sink;
  TextPrinter printer(sink, "T.class");
  ListingSelection selection;
  selection.codeOnly = true;
  ListingProblems problems;
  ListClass(cf, bytes.size(), selection, printer, &problems);
  const std::string& text = sink.Text();
  const size_t limits = text.find("code_length=");
  // Drops everything up to the end of the line that states the code length. Without such a line
  // the text stays empty.
  if (limits != std::string::npos) out.text = text.substr(text.find('\n', limits) + 1);
  out.undefinedOpcodes = problems.undefinedOpcodes;
  out.truncated = problems.truncatedInstructions;
  return out;
}

std::string WithoutOperandComments(const std::string& listing) {
  std::string out;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    // A last line without a newline is still handled, and comes out with one.
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    // An operand's comment stands at column 33 of the instruction or
    // further, behind the indent and the pc; a switch's "{ // " before it.
    const size_t comment = line.rfind("// ");
    // Column 40 is the 7 characters of the pc prefix plus 33. A switch's "// " stands at 7 + 14 +
    // 2 = 23 plus the indent, so it is kept for indents of up to 16 columns.
    if (comment != std::string::npos && comment >= 40) {
      line.erase(comment);
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    out += line + "\n";
    start = end + 1;
  }
  return out;
}
