// SPDX-License-Identifier: Apache-2.0
// zobr_decode_code_bench: the decode layer's instruction reader and signature
// parser, and the listing layer's text of code on them, against the
// dump's former signature parser (kept as the tests' oracle), on every code
// array, descriptor and Signature text of the classes given.
//
//   zobr_decode_code_bench [--passes N] PATH...
//
// Each PATH is a class file or a directory searched for *.class files. The
// classes are parsed first and their code and texts kept in memory; then
// each pass times every variant once, in turn (a, b, c, a, b, c, ...), so
// that a change of load falls on all alike, and the medians are printed.
//
// Code: (a) the reader alone, every operand and switch case touched; (b)
// the listing layer's text printer fed by the reader, as the listing walk
// feeds it, into a held TextSink; (c) the same listing made on the reader
// by the tests' copy (tests/support/code_listing.cpp). Texts: (d) the former
// parser (tests/support/signature_oracle.cpp), which parses and renders in
// one; (e) the tree parse alone; (f) the parse and the Java rendering the
// listing takes from it.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "attributes.h"
#include "class_files.h"
#include "classfile.h"
#include "code_listing.h"
#include "cursor.h"
#include "instructions.h"
#include "listing_printers.h"
#include "members.h"
#include "signature_oracle.h"
#include "signatures.h"

using namespace zobr;

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Text {
  SignatureForm form;
  std::string text;
};

struct Inputs {
  std::vector<std::vector<uint8_t>> code;
  std::vector<Text> texts;
  uint64_t codeBytes = 0;
};

const CPEntry* Utf8(const ClassFile& cf, uint32_t index) {
  return cf.EntryAt(index, kConstantUtf8);
}

void AddText(std::vector<Text>* texts, SignatureForm form, const CPEntry* e) {
  if (e)
    texts->push_back({form, std::string(reinterpret_cast<const char*>(e->value), e->valueLength)});
}

void AddSignature(const ClassFile& cf, const DArray& attributes, SignatureForm form,
                  std::vector<Text>* texts) {
  for (int32_t i = 0; i < attributes._count; ++i) {
    const auto* a = static_cast<const CF::Attribute*>(attributes._items[i]);
    if (!a || a->kind != kAttrUserDefined) continue;
    const auto* u = static_cast<const CF::UserDefined*>(a);
    const CPEntry* name = Utf8(cf, a->nameIndex);
    if (!name || u->infoLength != 2 ||
        std::string_view(reinterpret_cast<const char*>(name->value), name->valueLength) !=
            "Signature")
      continue;
    int status = kParseOk;
    const detail::ByteCursor body(u->info, u->infoLength, &status);
    AddText(texts, form, Utf8(cf, body.LookU2(0)));
  }
}

// Every code array and every text the dump would render of each class: the
// members' descriptors and the Signature texts of class and members.
Inputs Load(const std::vector<std::string>& files) {
  Inputs in;
  for (const std::string& path : files) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    ClassFile cf(45, 3);
    if (cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())) != kParseOk) continue;
    AddSignature(cf, cf.attributes, SignatureForm::kClassSignature, &in.texts);
    for (const DArray* list : {&cf.fields, &cf.methods}) {
      const bool methods = list == &cf.methods;
      for (int32_t i = 0; i < list->_count; ++i) {
        const auto* m = static_cast<const MemberInfo*>(list->_items[i]);
        if (!m) continue;
        AddText(&in.texts,
                methods ? SignatureForm::kMethodDescriptor : SignatureForm::kFieldDescriptor,
                Utf8(cf, m->descriptor_index));
        AddSignature(cf, m->attributes,
                     methods ? SignatureForm::kMethodSignature : SignatureForm::kFieldSignature,
                     &in.texts);
        for (int32_t k = 0; methods && k < m->attributes._count; ++k) {
          const auto* a = static_cast<const CF::Attribute*>(m->attributes._items[k]);
          if (!a || a->kind != kAttrCode) continue;
          const auto* code = static_cast<const CF::Code*>(a);
          in.code.emplace_back(code->code, code->code + code->code_length);
          in.codeBytes += code->code_length;
        }
      }
    }
  }
  return in;
}

// The comment of a pool operand: the same cheap text for both listings.
std::string Describe(uint16_t index) { return index & 1 ? "Method x.y:()V" : "Field x.y:I"; }

uint64_t DecodeOnly(const Inputs& in) {
  uint64_t sum = 0;
  for (const auto& code : in.code) {
    int status = kParseOk;
    detail::ByteCursor cursor(code.data(), static_cast<uint32_t>(code.size()), &status);
    CodeReader reader(cursor);
    Instruction insn;
    while (reader.Next(&insn)) {
      sum += insn.operation + insn.index + insn.local + static_cast<uint32_t>(insn.value) +
             static_cast<uint64_t>(insn.Target());
      for (uint32_t i = 0; i < insn.count; ++i) sum += static_cast<uint64_t>(insn.Case(i).target);
    }
  }
  return sum;
}

// The listing layer's text of each code, its printer called as the walk
// calls it for a method's Code; every pool operand is one fixed reference.
uint64_t ListOnPrinter(const Inputs& in) {
  uint64_t sum = 0;
  PoolRef ref;
  ref.index = 1;
  ref.tag = kConstantClass;
  ref.valid = true;
  static const uint8_t kName[] = "x/Y";
  ref.text = {1, true, {kName, 3}};
  const AttributeHead head{AttributeId::kCode, "Code", nullptr, false, true, 0, kAttrCode};
  for (const auto& code : in.code) {
    TextSink sink;
    TextPrinter printer(sink, "X.class");
    printer.BeginList(ListingKey::kAttributes, 1);
    printer.BeginAttribute(head);
    printer.BeginList(ListingKey::kInstructions, 0);
    int status = kParseOk;
    detail::ByteCursor cursor(code.data(), static_cast<uint32_t>(code.size()), &status);
    CodeReader reader(cursor);
    Instruction insn;
    while (reader.Next(&insn))
      printer.Instruction(insn,
                          OpcodeInfoOf(insn.operation).pool != PoolOperand::kNone ? &ref : nullptr);
    printer.EndList();
    printer.EndAttribute();
    printer.EndList();
    sum += sink.Text().size();
  }
  return sum;
}

uint64_t ListOnReader(const Inputs& in) {
  uint64_t sum = 0;
  for (const auto& code : in.code)
    sum += ListWithReader(code.data(), static_cast<uint32_t>(code.size()), "      ", Describe)
               .text.size();
  return sum;
}

uint64_t RenderFormerly(const Inputs& in) {
  using namespace signature_oracle;
  uint64_t sum = 0;
  std::string out, params, result;
  JavaClassSignature c;
  JavaMethodSignature m;
  for (const Text& t : in.texts) {
    switch (t.form) {
      case SignatureForm::kFieldDescriptor: JavaFieldType(t.text, &out); break;
      case SignatureForm::kMethodDescriptor: JavaMethodType(t.text, &params, &out); break;
      case SignatureForm::kFieldSignature: ParseFieldSignature(t.text, &out); break;
      case SignatureForm::kClassSignature:
        ParseClassSignature(t.text, &c);
        out = c.superclass;
        break;
      case SignatureForm::kMethodSignature:
        ParseMethodSignature(t.text, &m);
        out = m.result;
        break;
    }
    sum += out.size() + params.size();
  }
  return sum;
}

uint64_t ParseOnly(const Inputs& in) {
  uint64_t sum = 0;
  SignatureTree tree;
  for (const Text& t : in.texts) {
    tree.Parse(t.text, t.form, SignatureRules::kListing);
    sum += tree.NodeCount();
  }
  return sum;
}

// What the dump takes from each: the pieces of a declaration, as strings.
uint64_t ParseAndRender(const Inputs& in) {
  uint64_t sum = 0;
  SignatureTree tree;
  std::string out;
  std::vector<std::string> list;
  for (const Text& t : in.texts) {
    if (tree.Parse(t.text, t.form, SignatureRules::kListing) != kParseOk) continue;
    out.clear();
    list.clear();
    switch (t.form) {
      case SignatureForm::kFieldDescriptor:
      case SignatureForm::kFieldSignature: AppendJava(tree, tree.Type(), &out); break;
      case SignatureForm::kMethodDescriptor:
        AppendJavaList(tree, tree.Parameters(), ", ", &out);
        AppendJava(tree, tree.Result(), &out);
        break;
      case SignatureForm::kClassSignature:
        AppendJavaTypeParameters(tree, &out);
        AppendJava(tree, tree.Superclass(), &out);
        for (uint32_t i : tree.Interfaces()) {
          list.emplace_back();
          AppendJava(tree, i, &list.back());
        }
        break;
      case SignatureForm::kMethodSignature:
        AppendJavaTypeParameters(tree, &out);
        for (uint32_t p : tree.Parameters()) {
          list.emplace_back();
          AppendJava(tree, p, &list.back());
        }
        AppendJava(tree, tree.Result(), &out);
        for (uint32_t e : tree.Exceptions()) {
          list.emplace_back();
          AppendJava(tree, e, &list.back());
        }
        break;
    }
    sum += out.size() + list.size();
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 7;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--passes" && i + 1 < argc)
      passes = std::max(1, std::atoi(argv[++i]));
    else
      paths.push_back(arg);
  }
  const std::vector<std::string> files = CollectClassFiles(paths, "zobr_decode_code_bench");
  if (files.empty()) {
    std::fprintf(stderr, "usage: zobr_decode_code_bench [--passes N] PATH...\n");
    return 2;
  }
  const Inputs in = Load(files);
  std::printf(
      "%d passes; %zu classes: %zu code arrays (%llu bytes), %zu descriptors and signatures\n",
      passes, files.size(), in.code.size(), static_cast<unsigned long long>(in.codeBytes),
      in.texts.size());
  struct Variant {
    const char* name;
    uint64_t (*run)(const Inputs&);
    std::vector<double> times;
    uint64_t result;
  } variants[] = {
      {"(a) code: the reader alone", DecodeOnly, {}, 0},
      {"(b) code: the listing layer's text printer", ListOnPrinter, {}, 0},
      {"(c) code: the tests' listing on the reader", ListOnReader, {}, 0},
      {"(d) texts: the former parse-and-render", RenderFormerly, {}, 0},
      {"(e) texts: the tree parse alone", ParseOnly, {}, 0},
      {"(f) texts: the tree parse and Java rendering", ParseAndRender, {}, 0},
  };
  for (Variant& v : variants) v.result = v.run(in);  // warm-up
  for (int pass = 0; pass < passes; ++pass)
    for (Variant& v : variants) {
      const double start = Now();
      const uint64_t result = v.run(in);
      v.times.push_back(Now() - start);
      if (result != v.result) std::fprintf(stderr, "%s: a different result\n", v.name);
    }
  std::printf("%-48s %12s\n", "variant", "ms, median");
  for (const Variant& v : variants) std::printf("%-48s %12.2f\n", v.name, Median(v.times) * 1e3);
  const double a = Median(variants[0].times), b = Median(variants[1].times),
               c = Median(variants[2].times), d = Median(variants[3].times),
               e = Median(variants[4].times), f = Median(variants[5].times);
  std::printf("code: listing layer / reader alone %.1fx; tests' listing / listing layer %.2f\n",
              b / a, c / b);
  std::printf("texts: former / parse alone %.1fx; parse and render / former %.2f\n", d / e, f / d);
  return 0;
}
