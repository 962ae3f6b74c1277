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
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cursor.h"
#include "decode.h"
#include "instructions.h"
#include "model_access.h"
#include "signatures.h"

using namespace zobr;

namespace {

// The method as Java declares it, from its Signature when it has one that
// parses, from its descriptor otherwise.
void Declaration(const ClassFile& cf, const MethodInfo& m) {
  // Stays null when there is no Signature or its body does not hold an index, which leaves the
  // descriptor as the only source.
  const char* generic = nullptr;
  if (const auto* a = AttributeAs<CF::UserDefined>(FindAttribute(m, "Signature"))) {
    int status = kParseOk;
    detail::ByteCursor body = BodyOf(*a, &status);
    uint16_t index = 0;
    if (ReadIndexAttribute(body, &index)) generic = Utf8At(cf, index);
  }
  const char* descriptor = MemberDescriptor(m);
  SignatureTree tree;
  // The order gives the generic form precedence: the descriptor is parsed only when the signature
  // is absent or unreadable. Both use the same tree, so ErrorOffset below belongs to the last text
  // tried.
  if ((!generic || tree.Parse(generic, SignatureForm::kMethodSignature) != kParseOk) &&
      (!descriptor || tree.Parse(descriptor, SignatureForm::kMethodDescriptor) != kParseOk)) {
    std::printf("%s (unreadable descriptor at %u)\n", MemberName(m), tree.ErrorOffset());
    return;
  }
  std::string out;
  AppendJavaMethod(tree, MemberName(m), &out);
  std::printf("%s\n", out.c_str());
}

void Instructions(const CF::Code& code) {
  int status = kParseOk;
  // The cursor reports into status through this pointer, so status has to outlive the reader; the
  // message after the loop prints it.
  detail::ByteCursor bytes(code.code, code.code_length, &status);
  CodeReader reader(bytes);
  Instruction insn;
  // Next returns false both at the end of the code and at an instruction it cannot read, so Error
  // is asked afterwards to tell the two apart.
  while (reader.Next(&insn)) {
    const OpcodeInfo& info = OpcodeInfoOf(insn.operation);
    std::printf("    %4u: %s%s", insn.pc, insn.Wide() ? "wide " : "", info.mnemonic);
    // The shape decides which fields of insn hold operands; an iinc, for example, uses both local
    // and value.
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
        // The cases come first and the default last, for both kinds of switch; with no cases only
        // the default is printed.
        for (uint32_t i = 0; i < insn.count; ++i)
          std::printf(" %d:%" PRId64, insn.Case(i).match, insn.Case(i).target);
        std::printf(" default:%" PRId64, insn.Target());
        break;
      // Shapes not named above print the mnemonic alone, as for dup.
      default: break;
    }
    std::printf("\n");
  }
  if (reader.Error() != CodeError::kNone)
    std::printf("    %4u: <malformed code, status %d>\n", insn.pc, status);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage and 1 a file that does not parse.
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zobr_code CLASS-FILE [METHOD]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration. A file that cannot
  // be opened yields no bytes, so it reaches Parse as empty input. Declared before cf, the buffer
  // is also destroyed after it.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  ClassFile cf(45, 3);
  if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) {
    std::fprintf(stderr, "zobr_code: %s: not a class file\n", argv[1]);
    return 1;
  }
  for (const MethodInfo* m : Methods(cf)) {
    const char* name = MemberName(*m);
    // The null test must come first, since strcmp and the printing need a real string. There is no
    // break after a match, so all overloads of the requested name are listed.
    if (!name || (argc == 3 && std::strcmp(name, argv[2]) != 0)) continue;
    Declaration(cf, *m);
    // Abstract and native methods have no Code attribute, so for them the declaration is all that
    // is printed.
    if (const auto* code = AttributeAs<CF::Code>(FindAttribute(*m, "Code"))) Instructions(*code);
  }
  return 0;
}
