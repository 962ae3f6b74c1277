// SPDX-License-Identifier: Apache-2.0
// zobr_decode_bench: walking every attribute the model keeps as bytes (the
// class's, the members', those nested in a Code) with the decode layer's
// views, beside the listing layer's text of the whole class, over real
// class files.
//
//   zobr_decode_bench [--passes N] PATH...
//
// Three measurements of each class, taken in turn class by class (a
// rotation, so that load and caches fall on all alike); each figure is the
// median of N passes (default 5) after a warm-up pass, parsing left out:
//   listing the listing layer's walk of the whole class into its text
//           printer and a held TextSink, as zobr dump -p makes it: what the
//           views' work stands in;
//   views   the views of every value through the references walk, touching
//           each index;
//   listed  the same walk, with each reference's pool text made (escaped)
//           into a buffer, the part of a listing's work the views leave to
//           their printers.
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "class_files.h"
#include "classfile.h"
#include "decode.h"
#include "java_text.h"
#include "listing_printers.h"
#include "model_access.h"
#include "references.h"
#include "text_sink.h"

using namespace zobr;

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Every UserDefined of the class, with its name.
struct Held {
  const CF::UserDefined* attribute;
  const char* name;
  RefHolder holder;
  MemberInfo* member;
};

void Gather(const DArray& list, RefHolder holder, MemberInfo* member, std::vector<Held>* out) {
  for (CF::Attribute* a : ItemRange<CF::Attribute>(list)) {
    if (const CF::Code* code = AttributeAs<CF::Code>(a))
      Gather(code->attributes, holder, member, out);
    if (const CF::UserDefined* u = AttributeAs<CF::UserDefined>(a))
      if (const char* name = AttributeName(*u)) out->push_back(Held{u, name, holder, member});
  }
}

class Touch : public ReferenceVisitor {
 public:
  void Visit(const Reference& r) override { sum += r.index + r.tag + r.site.offset; }
  uint64_t sum = 0;
};

class Listed : public ReferenceVisitor {
 public:
  explicit Listed(const ClassFile& cf) : _cf(cf) {}
  void Visit(const Reference& r) override {
    // A name entry (Class, Module, Package) shows its Utf8.
    const CPEntry* e = r.tag ? _cf.EntryAt(r.index, r.tag) : nullptr;
    if (e && (r.tag == kConstantClass || r.tag == kConstantModule || r.tag == kConstantPackage))
      e = _cf.EntryAt(e->U2At(0), kConstantUtf8);
    if (e && e->tag == kConstantUtf8)
      text += EscapeText(e->value, e->valueLength);
    else
      text += "#" + std::to_string(r.index);
    text += '\n';
  }
  std::string text;

 private:
  const ClassFile& _cf;
};

struct Totals {
  double seconds[3] = {0, 0, 0};
  uint64_t attributes = 0, bytes = 0, textBytes = 0, sum = 0;
};

void RunClass(const uint8_t* bytes, uint32_t size, uint32_t rotation, Totals* t) {
  ClassFile cf(45, 3);
  if (cf.Parse(bytes, size) != kParseOk) return;
  std::vector<Held> held;
  Gather(cf.attributes, RefHolder::kClass, nullptr, &held);
  for (MemberInfo* m : Fields(cf)) Gather(m->attributes, RefHolder::kField, m, &held);
  for (MemberInfo* m : Methods(cf)) Gather(m->attributes, RefHolder::kMethod, m, &held);
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t mode = (k + rotation) % 3;
    const double start = Now();
    if (mode == 0) {
      TextSink sink;
      TextPrinter printer(sink, "X.class");
      ListingSelection selection;
      selection.privateMembers = true;
      ListingProblems problems;
      ListClass(cf, size, selection, printer, &problems);
      t->textBytes += sink.Text().size();
    } else {
      Touch touch;
      Listed listed(cf);
      for (const Held& h : held) {
        int status = kParseOk;
        detail::ByteCursor body = BodyOf(*h.attribute, &status);
        const RefSite site{h.holder, 0,
                           h.member, const_cast<CF::UserDefined*>(h.attribute),
                           nullptr,  AttributeIdOf(h.name),
                           0};
        if (mode == 1) {
          VisitBodyReferences(cf, site.id, body, nullptr, site, touch);
        } else {
          VisitBodyReferences(cf, site.id, body, nullptr, site, listed);
          t->textBytes += listed.text.size();
          listed.text.clear();
        }
      }
      t->sum += touch.sum;
    }
    t->seconds[mode] += Now() - start;
  }
  t->attributes += held.size();
  for (const Held& h : held) t->bytes += h.attribute->infoLength;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 5;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc)
      passes = std::max(1, std::atoi(argv[++i]));
    else
      inputs.push_back(argv[i]);
  }
  const std::vector<std::string> files = CollectClassFiles(inputs, "zobr_decode_bench");
  if (files.empty()) {
    std::fprintf(stderr, "usage: zobr_decode_bench [--passes N] PATH...\n");
    return 2;
  }
  std::vector<std::vector<uint8_t>> loaded;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    loaded.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<double> figures[3];
  Totals last;
  for (int pass = 0; pass <= passes; ++pass) {
    Totals t;
    for (size_t i = 0; i < loaded.size(); ++i)
      RunClass(loaded[i].data(), static_cast<uint32_t>(loaded[i].size()),
               static_cast<uint32_t>(i + pass), &t);
    if (pass == 0) continue;  // the warm-up
    for (int m = 0; m < 3; ++m) figures[m].push_back(t.seconds[m]);
    last = t;
  }
  double median[3];
  for (int m = 0; m < 3; ++m) {
    std::sort(figures[m].begin(), figures[m].end());
    median[m] = figures[m][figures[m].size() / 2];
  }
  std::printf("%zu classes, %" PRIu64 " attributes held as bytes, %" PRIu64 " body bytes\n",
              files.size(), last.attributes, last.bytes);
  static const char* const kNames[] = {"listing (whole class)", "views", "views + pool texts"};
  for (int m = 0; m < 3; ++m)
    std::printf("%-22s %8.1f ms  %6.1f ns/attribute  %.2fx the whole listing's time\n", kNames[m],
                median[m] * 1e3, median[m] * 1e9 / std::max<uint64_t>(1, last.attributes),
                median[m] / median[0]);
  return last.sum == 42 ? 1 : 0;  // keeps the walk's result alive
}
