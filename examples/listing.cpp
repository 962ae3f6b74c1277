// SPDX-License-Identifier: Apache-2.0
// Lists one method of a class file through the library's listing walk, with
// a printer of its own: the method's declaration, its generic Signature read
// into a tree, and each instruction with its typed operands and what its
// pool operand names.
//
//   usage: zobr_list_method CLASS-FILE METHOD
//
//   $ zobr_list_method java/util/Collections.class sort
//   ...
//   declaration: public static <T extends java.lang.Object> void sort(java.util.List<T>, ...);
//        0: aload_0
//        1: aload_1
//        2: invokeinterface #7 java/util/List.sort:(Ljava/util/Comparator;)V, count 2
//        7: return
//   signature: type parameter T; parameter java.util.List<T>; parameter java.util.Comparator<?
//   super T>; returns void
#include "listing.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "classfile.h"
#include "signatures.h"

using namespace zobr;

namespace {

std::string_view View(ClassText text) {
  return {reinterpret_cast<const char*>(text.bytes), text.length};
}

// Takes from the walk only what it lists; every other call does nothing.
class MethodPrinter : public ListingPrinter {
 public:
  void BeginText(ListingKey key, bool) override {
    _declaration = key == ListingKey::kDeclaration && _inMethods;
    if (_declaration) std::printf("declaration: ");
  }
  void TextPiece(ClassText piece) override {
    if (_declaration) std::printf("%.*s", static_cast<int>(piece.length), piece.bytes);
  }
  void TextPiece(const char* ascii) override {
    if (_declaration) std::printf("%s", ascii);
  }
  void EndText() override {
    if (_declaration) std::printf("\n");
    _declaration = false;
  }
  void BeginList(ListingKey key, uint32_t) override {
    if (key == ListingKey::kMethods) _inMethods = true;
  }

  void BeginAttribute(const AttributeHead& head) override { _attributes.push_back(head.id); }
  void EndAttribute() override { _attributes.pop_back(); }

  // The method's Signature attribute (not a local variable's signature in
  // a LocalVariableTypeTable): its text parsed into a tree.
  void Reference(ListingKey key, const PoolRef* ref) override {
    if (key != ListingKey::kSignature || _attributes.empty() ||
        _attributes.back() != AttributeId::kSignature || !ref || !ref->valid)
      return;
    SignatureTree tree;
    if (tree.Parse(View(ref->text.text), SignatureForm::kMethodSignature) != kParseOk) {
      std::printf("signature: unreadable at %u\n", tree.ErrorOffset());
      return;
    }
    std::printf("signature:");
    for (uint32_t p : tree.TypeParameters())
      std::printf(" type parameter %.*s;", static_cast<int>(tree.Name(p).size()),
                  tree.Name(p).data());
    std::string java;
    for (uint32_t p : tree.Parameters()) {
      java.clear();
      AppendJava(tree, p, &java);
      std::printf(" parameter %s;", java.c_str());
    }
    java.clear();
    AppendJava(tree, tree.Result(), &java);
    std::printf(" returns %s\n", java.c_str());
  }

  void Instruction(const zobr::Instruction& insn, const PoolRef* ref) override {
    std::printf("%6u: %s%s", insn.pc, insn.Wide() ? "wide " : "",
                OpcodeInfoOf(insn.operation).mnemonic);
    // The operands as the reader types them (instructions.h): a few kinds
    // here; the pool operand, already resolved, below.
    if (insn.shape == OperandShape::kLocal || insn.shape == OperandShape::kIinc)
      std::printf(" local %u", insn.local);
    if (insn.shape == OperandShape::kIinc) std::printf(" by %d", insn.value);
    if (insn.shape == OperandShape::kBranch || insn.shape == OperandShape::kBranchWide)
      std::printf(" to %" PRId64, insn.Target());
    for (uint32_t i = 0; i < insn.count; ++i)  // the cases of a switch
      std::printf(" %d->%" PRId64, insn.Case(i).match, insn.Case(i).target);
    if (ref) {
      std::printf(" #%u", ref->index);
      if (ref->valid && ref->classValid && ref->className.valid && ref->natValid)
        std::printf(" %.*s.%.*s:%.*s", static_cast<int>(ref->className.text.length),
                    ref->className.text.bytes, static_cast<int>(ref->name.text.length),
                    ref->name.text.bytes, static_cast<int>(ref->descriptor.text.length),
                    ref->descriptor.text.bytes);
      else if (ref->valid && ref->text.valid)
        std::printf(" %.*s", static_cast<int>(ref->text.text.length), ref->text.text.bytes);
    }
    if (insn.shape == OperandShape::kInvokeInterface) std::printf(", count %d", insn.value);
    std::printf("\n");
  }

  void BadCode(const zobr::Instruction& insn, CodeError, const uint8_t*, uint32_t) override {
    std::printf("%6u: <code the reader cannot lay out>\n", insn.pc);
  }

 private:
  bool _inMethods = false;
  bool _declaration = false;
  std::vector<AttributeId> _attributes;  // the attributes the walk is inside
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zobr_list_method CLASS-FILE METHOD\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  ClassFile cf(45, 3);
  if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) {
    std::fprintf(stderr, "zobr_list_method: %s: not a class file\n", argv[1]);
    return 1;
  }
  ListingSelection selection;
  selection.methods.push_back(argv[2]);
  selection.privateMembers = true;
  MethodPrinter printer;
  ListingProblems problems;
  ListClass(cf, bytes.size(), selection, printer, &problems);
  if (problems.Any()) std::fprintf(stderr, "zobr_list_method: %s\n", problems.Summary().c_str());
  return problems.Any() ? 1 : 0;
}
