// SPDX-License-Identifier: Apache-2.0
// The instruction reader and the signature parser on any bytes, for
// fuzz_decode (see targets.h).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "cursor.h"
#include "heap_meter.h"
#include "instructions.h"
#include "members.h"
#include "signatures.h"
#include "targets.h"

using namespace zobr;

namespace {

std::string Str(uint64_t v) { return std::to_string(v); }

const CPEntry* Utf8(const ClassFile& cf, uint32_t index) {
  return cf.EntryAt(index, kConstantUtf8);
}

// Reading the code allocates nothing.
std::string CheckCodeAllocatesNothing(const uint8_t* data, uint32_t size) {
  // Where the meter does not work there is nothing to measure, and the check passes.
  if (!HeapMeter::Works()) return "";
  int status = kParseOk;
  detail::ByteCursor in(data, size, &status);
  CodeReader reader(in);
  Instruction insn;
  HeapMeter::Start();
  // The loop body stays empty because anything done here, such as building a message, could
  // allocate and be counted against the reader.
  while (reader.Next(&insn)) {
  }
  HeapMeter::Stop();
  return HeapMeter::Allocations() == 0 ? "" : "the reader allocated";
}

// Reads the bytes as code and holds each instruction to its opcode's table row and to where the
// last one ended, so that together they tile the input. A reader that stops early must blame the
// start of the instruction it could not read.
std::string CheckCode(const uint8_t* data, uint32_t size) {
  const std::string allocated = CheckCodeAllocatesNothing(data, size);
  if (!allocated.empty()) return allocated;
  int status = kParseOk;
  detail::ByteCursor in(data, size, &status);
  CodeReader reader(in);
  Instruction insn;
  uint32_t pc = 0;
  while (reader.Next(&insn)) {
    const std::string at = "instruction at " + Str(insn.pc) + ": ";
    // A zero length is refused too: the reader would otherwise never move on.
    if (insn.pc != pc || insn.length == 0) return at + "not where the last one ended";
    pc += insn.length;
    if (pc > size || in.Offset() != pc || reader.Pc() != pc)
      return at + "the cursor does not stand behind it";
    const OpcodeInfo& info = OpcodeInfoOf(insn.opcode);
    // A wide iinc takes 6 bytes (prefix, opcode, two-byte index, two-byte constant); the other
    // wide forms take 4, having no constant.
    if (insn.Wide()) {
      if (!Widenable(insn.operation) || insn.length != (insn.operation == kOpcodeIinc ? 6u : 4u))
        return at + "a wide form of " + Str(insn.operation) + " of " + Str(insn.length) + " bytes";
    } else if (insn.operation != insn.opcode || insn.shape != info.shape) {
      // A table length of 0 marks an opcode without a fixed length, so there is nothing to
      // compare.
      return at + "operation or shape not the opcode's";
    } else if (info.length != 0 && insn.length != info.length) {
      return at + "length " + Str(insn.length) + " for its opcode";
    }
    if (insn.shape != OperandShape::kTableSwitch && insn.shape != OperandShape::kLookupSwitch) {
      if (insn.count != 0 || insn.Case(0).target != 0) return at + "cases outside a switch";
      continue;
    }
    const bool table = insn.shape == OperandShape::kTableSwitch;
    // Padding brings the operands to a multiple of 4. At pc 5 it is 3 - 1 = 2 bytes, so they start
    // at 8; a tableswitch there with three cases is 1 + 2 + 12 + 3 * 4 = 27 bytes long. The
    // product is taken in 64 bits so that a huge count cannot wrap.
    if (insn.padding != (3 - insn.pc % 4) ||
        insn.length != 1 + insn.padding + (table ? 12 : 8) + uint64_t{insn.count} * (table ? 4 : 8))
      return at + "a switch laid out wrong";
    // Low -1 and high 1 make three cases. The subtraction is done in 64 bits, as the full int
    // range does not fit in 32.
    if (table && int64_t{insn.high} - insn.low + 1 != insn.count)
      return at + "count not high - low + 1";
    // Offsets count from the switch's own pc, not from its operands, and a negative one may lead
    // before the start of the code; hence the signed 64-bit sum.
    for (uint32_t i = 0; i < insn.count; ++i) {
      const SwitchCase c = insn.Case(i);
      if (c.target != int64_t{insn.pc} + c.offset ||
          (table && c.match != static_cast<int32_t>(int64_t{insn.low} + i)))
        return at + "case " + Str(i) + " wrong";
    }
    // Asking for one case too many must give an empty case, not bytes from behind the table.
    if (insn.Case(insn.count).offset != 0) return at + "a case past the table";
  }
  const CodeError error = reader.Error();
  // Ending without an error is right only if every byte was consumed.
  if (error == CodeError::kNone) {
    if (pc != size || status != kParseOk) return "stopped at " + Str(pc) + " without an error";
    return "";
  }
  const int expected = error == CodeError::kTruncated ? kParseShort : kParseBadCode;
  // On failure `insn` and the cursor both stand at the start of the failed instruction, with
  // length 0, however much of it had been looked at.
  if (insn.pc != pc || in.Offset() != pc || status != expected || insn.length != 0)
    return "failure at " + Str(pc) + " reported at " + Str(insn.pc) + ", cursor " +
           Str(in.Offset()) + ", status " + Str(status);
  if (reader.Next(&insn)) return "a stopped reader went on";
  return "";
}

// Appends "_" to every name.
class Suffix : public ClassNameMap {
 public:
  // The view returned points into `_name`, so it holds only until the next call.
  std::string_view Map(std::string_view name) override {
    _name.assign(name);
    _name += '_';
    return _name;
  }

 private:
  std::string _name;
};

// The nodes of `tree` tile its text: each inside its parent, after its
// elder sibling, its name inside it.
std::string CheckNodes(const SignatureTree& tree, uint32_t size) {
  for (uint32_t i = 0; i < tree.NodeCount(); ++i) {
    const SignatureNode& n = tree.Node(i);
    const std::string at = "node " + Str(i) + ": ";
    // A node is never empty, but its name may be.
    if (!(n.begin < n.end && n.begin <= n.nameBegin && n.nameBegin <= n.nameEnd &&
          n.nameEnd <= n.end && n.end <= size))
      return at + "spans out of order";
    if (n.size == 0 || i + n.size > tree.NodeCount()) return at + "size past the tree";
    // A node's size counts itself and all its descendants: one with two leaf children has size 3.
    // `end` follows the last child's end, so siblings may leave bytes between them but never
    // overlap.
    uint32_t covered = 1, end = n.begin;
    for (uint32_t c : tree.Children(i)) {
      const SignatureNode& child = tree.Node(c);
      if (child.begin < end || child.end > n.end) return at + "child " + Str(c) + " outside";
      end = child.end;
      covered += child.size;
    }
    if (covered != n.size) return at + "children do not make up its size";
  }
  return "";
}

// Parses one text twice, once with the tree's own storage and once with the caller's, and wants
// the same outcome. An accepted text must then come back byte for byte from the writer and survive
// having its names changed.
std::string CheckSignature(SignatureForm form, SignatureRules rules, std::string_view text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  // A tree takes at most one block, and none for a text its own room
  // holds; one given its nodes none at all.
  SignatureTree tree;
  // Allocated before metering starts, so this array does not count against the parse. One node a
  // byte must be enough for any text.
  std::vector<SignatureNode> room(text.size());
  SignatureTree given(room.data(), static_cast<uint32_t>(room.size()));
  HeapMeter::Start();
  const int status = tree.Parse(text, form, rules);
  // Saved before the meter is started again for the second parse.
  const uint64_t own = HeapMeter::Allocations();
  HeapMeter::Start();
  const int givenStatus = given.Parse(text, form, rules);
  HeapMeter::Stop();
  if (HeapMeter::Works() &&
      (own > (size > SignatureTree::kInlineNodes ? 1u : 0u) || HeapMeter::Allocations() != 0))
    return "a parse allocated " + Str(own) + " blocks, given its nodes " +
           Str(HeapMeter::Allocations());
  if (givenStatus != status || given.NodeCount() != tree.NodeCount())
    return "the caller's array of one node a byte parsed otherwise";
  if (status != kParseOk) {
    // A refused text leaves no nodes behind, and the error offset lies within the text, or within
    // the longest text allowed if this one is longer.
    if ((status != kParseBadSignature && status != kParseTooDeep) || tree.NodeCount() != 0 ||
        tree.ErrorOffset() > (size > SignatureTree::kMaxText ? SignatureTree::kMaxText : size))
      return "refused with status " + Str(status) + " at " + Str(tree.ErrorOffset());
    return "";
  }
  if (tree.NodeCount() > size) return "more nodes than bytes";
  const std::string nodes = CheckNodes(tree, size);
  if (!nodes.empty()) return nodes;
  std::string written;
  WriteSignature(tree, &written);
  if (written != text) return "written back as " + written;
  std::string java;
  // The Java output is not compared with anything; the calls only have to get through every node
  // as a starting point, not just the root.
  for (uint32_t i = 0; i < tree.NodeCount(); ++i) AppendJava(tree, i, &java);
  AppendJavaMethod(tree, "m", &java);
  AppendJavaTypeParameters(tree, &java);
  for (uint32_t i = 0; i < tree.NodeCount(); ++i) AppendBinaryName(tree, i, &java);
  // Renamed, the text parses again into as many nodes.
  Suffix suffix;
  std::string renamed;
  WriteSignature(tree, suffix, &renamed);
  // Taken now because the parse below reuses `tree` and replaces its nodes.
  const uint32_t count = tree.NodeCount();
  // The added characters can push a text past the limit, where a refusal would be right, so such a
  // text is not parsed again.
  if (renamed.size() <= SignatureTree::kMaxText &&
      (tree.Parse(renamed, form, rules) != kParseOk || tree.NodeCount() != count))
    return "renamed to " + renamed + ", which does not parse alike";
  return "";
}

}  // namespace

// The first byte picks the check and the rest is its text: remainder 0 reads code, 1 to 5 a
// signature of form 0 to 4. A first byte of 9 gives 9 % 6 = 3, so form 2.
std::string CheckCodeAndSignatures(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  const uint64_t rest = size - 1;
  const uint32_t length = rest > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rest);
  const uint32_t mode = data[0] % 6;
  if (mode == 0) return CheckCode(data + 1, length);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), length);
  const auto form = static_cast<SignatureForm>(mode - 1);
  for (SignatureRules rules : {SignatureRules::kJvm, SignatureRules::kListing}) {
    const std::string problem = CheckSignature(form, rules, text);
    if (!problem.empty())
      return std::string(rules == SignatureRules::kJvm ? "jvm" : "listing") + " rules, form " +
             Str(mode - 1) + ": " + problem;
  }
  return "";
}

// The inverse of the split above: the whole vector is filled with `mode`, then all but its first
// byte is overwritten by the payload.
std::vector<uint8_t> DecodeCodeInput(uint8_t mode, const uint8_t* payload, size_t size) {
  std::vector<uint8_t> input(size + 1, mode);
  if (size) std::memcpy(input.data() + 1, payload, size);
  return input;
}

// Cuts a class into small inputs, each with the mode byte that sends it to the matching check. A
// class that does not parse yields none.
std::vector<std::vector<uint8_t>> DecodeCodeSeeds(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> seeds;
  ClassFile cf(45, 3);
  if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) return seeds;
  auto text = [&](uint8_t mode, const CPEntry* e) {
    if (e) seeds.push_back(DecodeCodeInput(mode, e->value, e->valueLength));
  };
  auto signatures = [&](const DArray& attributes, uint8_t mode) {
    for (int32_t i = 0; i < attributes._count; ++i) {
      const auto* a = static_cast<const CF::Attribute*>(attributes._items[i]);
      if (!a || a->kind != kAttrUserDefined) continue;
      const auto* u = static_cast<const CF::UserDefined*>(a);
      const CPEntry* name = Utf8(cf, a->nameIndex);
      // A Signature body is just a big-endian pool index: bytes 01 02 name entry 258. Other
      // lengths are passed over, so both bytes can be read.
      if (name && u->infoLength == 2 && name->valueLength == 9 &&
          std::memcmp(name->value, "Signature", 9) == 0)
        text(mode, Utf8(cf, uint32_t{u->info[0]} << 8 | u->info[1]));
    }
  };
  // The modes must stay in step with SignatureForm, which is cast from mode - 1: descriptors go in
  // as 1 (field) and 2 (method), Signature texts as 3 (field), 4 (class) and 5 (method).
  signatures(cf.attributes, 4);
  for (const DArray* list : {&cf.fields, &cf.methods}) {
    const bool methods = list == &cf.methods;
    // The limit counts slots, empty ones included, and applies to fields and methods separately,
    // which keeps the seeds of a big class few.
    for (int32_t i = 0; i < list->_count && i < 3; ++i) {
      const auto* m = static_cast<const MemberInfo*>(list->_items[i]);
      if (!m) continue;
      text(methods ? 2 : 1, Utf8(cf, m->descriptor_index));
      signatures(m->attributes, methods ? 5 : 3);
      for (int32_t k = 0; methods && k < m->attributes._count; ++k) {
        const auto* a = static_cast<const CF::Attribute*>(m->attributes._items[k]);
        if (a && a->kind == kAttrCode) {
          const auto* code = static_cast<const CF::Code*>(a);
          // Only the instruction bytes go in, without the exception table or nested attributes,
          // since mode 0 reads all it gets as code.
          seeds.push_back(DecodeCodeInput(0, code->code, code->code_length));
        }
      }
    }
  }
  return seeds;
}
