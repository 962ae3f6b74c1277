// SPDX-License-Identifier: Apache-2.0
// Lists the methods of a class file with the decode layer: each method's
// declaration in Java's notation, from its generic signature when it has
// one and from its descriptor otherwise, then its instructions with their
// typed operands.
//
//   usage: zobr_code CLASS-FILE [METHOD]
//
//   java.lang.String valueOf(char[])
//       0: new #75
//       3: dup
//       4: aload_0
//       5: invokespecial #365
//       8: areturn
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "cursor.h"
#include "instructions.h"
#include "members.h"
#include "signatures.h"

using namespace zobr;

namespace {

std::string Text(const ClassFile& cf, uint32_t index) {
  const CPEntry* e = cf.EntryAt(index, kConstantUtf8);
  return e ? std::string(reinterpret_cast<const char*>(e->value), e->valueLength) : "";
}

// The text a member's Signature attribute names, or empty.
std::string SignatureOf(const ClassFile& cf, const MemberInfo& m) {
  for (int32_t i = 0; i < m.attributes._count; ++i) {
    const auto* a = static_cast<const CF::Attribute*>(m.attributes._items[i]);
    if (!a || a->kind != kAttrUserDefined || Text(cf, a->nameIndex) != "Signature") continue;
    const auto* body = static_cast<const CF::UserDefined*>(a);
    int status = kParseOk;
    detail::ByteCursor in(body->info, body->infoLength, &status);
    return Text(cf, in.ReadU2());
  }
  return "";
}

void Declaration(const ClassFile& cf, const MemberInfo& m, const std::string& name) {
  SignatureTree tree;
  const std::string generic = SignatureOf(cf, m);
  const std::string descriptor = Text(cf, m.descriptor_index);
  if ((generic.empty() || tree.Parse(generic, SignatureForm::kMethodSignature) != kParseOk) &&
      tree.Parse(descriptor, SignatureForm::kMethodDescriptor) != kParseOk) {
    std::printf("%s (unreadable descriptor at %u)\n", name.c_str(), tree.ErrorOffset());
    return;
  }
  std::string out;
  AppendJavaMethod(tree, name, &out);
  std::printf("%s\n", out.c_str());
}

void Instructions(const CF::Code& code) {
  int status = kParseOk;
  detail::ByteCursor bytes(code.code, code.code_length, &status);
  CodeReader reader(bytes);
  Instruction insn;
  while (reader.Next(&insn)) {
    const OpcodeInfo& info = OpcodeInfoOf(insn.operation);
    std::printf("    %4u: %s%s", insn.pc, insn.Wide() ? "wide " : "", info.mnemonic);
    switch (insn.shape) {
      case OperandShape::kPoolByte:
      case OperandShape::kPool:
      case OperandShape::kInvokeDynamic: std::printf(" #%u", insn.index); break;
      case OperandShape::kInvokeInterface:
      case OperandShape::kMultiANewArray: std::printf(" #%u, %d", insn.index, insn.value); break;
      case OperandShape::kByte:
      case OperandShape::kShort: std::printf(" %d", insn.value); break;
      case OperandShape::kLocal: std::printf(" %u", insn.local); break;
      case OperandShape::kIinc: std::printf(" %u, %d", insn.local, insn.value); break;
      case OperandShape::kBranch:
      case OperandShape::kBranchWide: std::printf(" %" PRId64, insn.Target()); break;
      case OperandShape::kNewArray: std::printf(" %s", ArrayTypeName(insn.value)); break;
      case OperandShape::kTableSwitch:
      case OperandShape::kLookupSwitch:
        for (uint32_t i = 0; i < insn.count; ++i)
          std::printf(" %d:%" PRId64, insn.Case(i).match, insn.Case(i).target);
        std::printf(" default:%" PRId64, insn.Target());
        break;
      default: break;
    }
    std::printf("\n");
  }
  if (reader.Error() != CodeError::kNone)
    std::printf("    %4u: <malformed code, status %d>\n", insn.pc, status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zobr_code CLASS-FILE [METHOD]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  ClassFile cf(45, 3);
  if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) {
    std::fprintf(stderr, "zobr_code: %s: not a class file\n", argv[1]);
    return 1;
  }
  for (int32_t i = 0; i < cf.methods._count; ++i) {
    const auto* m = static_cast<const MethodInfo*>(cf.methods._items[i]);
    const std::string name = Text(cf, m->name_index);
    if (argc == 3 && name != argv[2]) continue;
    Declaration(cf, *m, name);
    for (int32_t k = 0; k < m->attributes._count; ++k) {
      const auto* a = static_cast<const CF::Attribute*>(m->attributes._items[k]);
      if (a && a->kind == kAttrCode) Instructions(*static_cast<const CF::Code*>(a));
    }
  }
  return 0;
}
