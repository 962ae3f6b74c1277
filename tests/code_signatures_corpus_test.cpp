// SPDX-License-Identifier: Apache-2.0
// The decode layer over the corpus: every Signature attribute's text and
// every descriptor (of fields, methods, record components, NameAndType and
// MethodType entries, local variables) parses under the JVM's grammar and
// writes back to the same text; under the listing's rules it shows in
// Java's notation exactly as the oracle of the dump's old parser shows it;
// and every method's code listing made from the instruction reader equals
// the listing layer's, also with the code cut short or changed.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "code_listing.h"
#include "corpus.h"
#include "cursor.h"
#include "fixture.h"
#include "members.h"
#include "signature_rendering.h"
#include "signatures.h"

using namespace zobr;

namespace {

constexpr int kForms = 5;

// The distinct texts of each form the corpus holds.
struct Texts {
  std::array<std::unordered_set<std::string>, kForms> of;
  void Add(SignatureForm form, const CPEntry* utf8) {
    if (utf8)
      of[static_cast<int>(form)].emplace(reinterpret_cast<const char*>(utf8->value),
                                         utf8->valueLength);
  }
};

// The u2 at `at` in an attribute's body; 0 past its end.
uint16_t BodyU2(const CF::UserDefined& a, uint32_t at) {
  int status = kParseOk;
  const detail::ByteCursor body(a.info, a.infoLength, &status);
  return body.LookU2(at);
}

bool Named(const ClassFile& cf, const CF::Attribute* a, const char* name) {
  if (!a || a->kind != kAttrUserDefined) return false;
  const CPEntry* entry = cf.EntryAt(a->nameIndex, kConstantUtf8);
  return entry &&
         std::string_view(reinterpret_cast<const char*>(entry->value), entry->valueLength) == name;
}

const CPEntry* Utf8(const ClassFile& cf, uint32_t index) {
  return cf.EntryAt(index, kConstantUtf8);
}

// The Signature among `attributes`, as `form`.
void AddSignatures(const ClassFile& cf, const DArray& attributes, SignatureForm form, Texts* t) {
  for (int32_t i = 0; i < attributes._count; ++i) {
    const auto* a = static_cast<const CF::Attribute*>(attributes._items[i]);
    if (Named(cf, a, "Signature"))
      t->Add(form, Utf8(cf, BodyU2(*static_cast<const CF::UserDefined*>(a), 0)));
  }
}

// A Record's components: descriptor and Signature each.
void AddRecord(const ClassFile& cf, const CF::UserDefined& record, Texts* t) {
  int status = kParseOk;
  detail::ByteCursor in(record.info, record.infoLength, &status);
  for (uint16_t n = in.ReadU2(); n > 0 && in.Ok(); --n) {
    in.ReadU2();  // name
    t->Add(SignatureForm::kFieldDescriptor, Utf8(cf, in.ReadU2()));
    for (uint16_t k = in.ReadU2(); k > 0 && in.Ok(); --k) {
      const CPEntry* name = Utf8(cf, in.ReadU2());
      const uint32_t length = in.ReadU4();
      if (name && length == 2 &&
          std::string_view(reinterpret_cast<const char*>(name->value), name->valueLength) ==
              "Signature")
        t->Add(SignatureForm::kFieldSignature, Utf8(cf, in.LookU2(0)));
      in.Skip(length);
    }
  }
}

void AddCode(const ClassFile& cf, const CF::Code& code, Texts* t) {
  for (int32_t i = 0; i < code.attributes._count; ++i) {
    const auto* a = static_cast<const CF::Attribute*>(code.attributes._items[i]);
    if (a && a->kind == kAttrLocalVariableTable) {
      const DArray& table = static_cast<const CF::LocalVariableTable*>(a)->local_variable_table;
      for (int32_t k = 0; k < table._count; ++k)
        t->Add(SignatureForm::kFieldDescriptor,
               Utf8(cf, static_cast<const LocalVariableEntry*>(table._items[k])->descriptor_index));
    } else if (Named(cf, a, "LocalVariableTypeTable")) {
      const auto* types = static_cast<const CF::UserDefined*>(a);
      const uint16_t count = BodyU2(*types, 0);
      for (uint32_t k = 0; k < count; ++k)
        t->Add(SignatureForm::kFieldSignature, Utf8(cf, BodyU2(*types, 2 + 10 * k + 6)));
    }
  }
}

void AddMembers(const ClassFile& cf, const DArray& members, bool methods, Texts* t) {
  for (int32_t i = 0; i < members._count; ++i) {
    const auto* m = static_cast<const MemberInfo*>(members._items[i]);
    if (!m) continue;
    t->Add(methods ? SignatureForm::kMethodDescriptor : SignatureForm::kFieldDescriptor,
           Utf8(cf, m->descriptor_index));
    AddSignatures(cf, m->attributes,
                  methods ? SignatureForm::kMethodSignature : SignatureForm::kFieldSignature, t);
    for (int32_t k = 0; methods && k < m->attributes._count; ++k) {
      const auto* a = static_cast<const CF::Attribute*>(m->attributes._items[k]);
      if (a && a->kind == kAttrCode) AddCode(cf, *static_cast<const CF::Code*>(a), t);
    }
  }
}

void AddPool(const ClassFile& cf, Texts* t) {
  for (int32_t i = 1; i < cf.constant_pool._count; ++i) {
    const auto* e = static_cast<const CPEntry*>(cf.constant_pool._items[i]);
    if (!e || !e->data) continue;
    int status = kParseOk;
    const detail::ByteCursor stored(e->data, e->dataLength, &status);
    if (e->tag == kConstantNameAndType) {
      const CPEntry* d = Utf8(cf, stored.LookU2(3));
      if (d && d->valueLength > 0)
        t->Add(
            d->value[0] == '(' ? SignatureForm::kMethodDescriptor : SignatureForm::kFieldDescriptor,
            d);
    } else if (e->tag == kConstantMethodType) {
      t->Add(SignatureForm::kMethodDescriptor, Utf8(cf, stored.LookU2(1)));
    }
  }
}

// One corpus part a test, so that the parts run side by side.
class DecodeCorpus : public ::testing::TestWithParam<const char*> {
 protected:
  // The part's files, every `step`-th of every CorpusStep()-th; empty
  // (the test skipped) without a corpus.
  std::vector<std::string> Files(size_t step = 1) const {
    const std::string dir = CorpusDir(GetParam());
    return dir.empty() ? std::vector<std::string>()
                       : Sample(ClassFilesUnder(dir), CorpusStep() * step);
  }
};

TEST_P(DecodeCorpus, EverySignatureAndDescriptorParsesWritesBackAndShowsAsToday) {
  const std::vector<std::string> files = Files();
  if (files.empty()) GTEST_SKIP() << "no corpus part " << GetParam();
  Texts texts;
  for (const std::string& file : files) {
    ClassFile cf(45, 3);
    if (ParseBytes(cf, ReadFile(file)) != kParseOk) continue;
    AddSignatures(cf, cf.attributes, SignatureForm::kClassSignature, &texts);
    for (int32_t i = 0; i < cf.attributes._count; ++i) {
      const auto* a = static_cast<const CF::Attribute*>(cf.attributes._items[i]);
      if (Named(cf, a, "Record")) AddRecord(cf, *static_cast<const CF::UserDefined*>(a), &texts);
    }
    AddMembers(cf, cf.fields, false, &texts);
    AddMembers(cf, cf.methods, true, &texts);
    AddPool(cf, &texts);
  }
  SignatureTree tree;
  for (int form = 0; form < kForms; ++form) {
    const auto f = static_cast<SignatureForm>(form);
    EXPECT_FALSE(texts.of[form].empty()) << "form " << form;
    for (const std::string& text : texts.of[form]) {
      std::string written;
      // A Signature, which the JVM never checks, could lie; none of the
      // corpus does.
      if (tree.Parse(text, f) == kParseOk) WriteSignature(tree, &written);
      EXPECT_EQ(written, text) << "form " << form << ", refused at " << tree.ErrorOffset();
      EXPECT_EQ(signature_rendering::Library(text, f, &tree), signature_rendering::Today(text, f))
          << text;
      written.clear();
      if (tree.Status() == kParseOk) WriteSignature(tree, &written);
      EXPECT_EQ(written, text) << "under the listing's rules";
    }
    std::cout << GetParam() << ", form " << form << ": " << texts.of[form].size()
              << " distinct texts\n";
  }
}

std::string Describe(uint16_t index) {
  return index % 5 == 0 ? std::string() : "Thing #" + std::to_string(index);
}

// The listing layer's listing of `code`, then the reader's, equal in text
// and counts.
bool SameListing(const uint8_t* code, uint32_t length, std::string* why) {
  const ReaderListing listed = ListingLayerCode(code, length);
  const ReaderListing remade = ListWithReader(code, length, "      ", Describe);
  const std::string a = WithoutOperandComments(listed.text);
  const std::string b = WithoutOperandComments(remade.text);
  if (a == b && remade.undefinedOpcodes == listed.undefinedOpcodes &&
      remade.truncated == listed.truncated)
    return true;
  *why = "listed:\n" + a + "\nremade:\n" + b;
  return false;
}

// A third of the classes: each code is listed as a class of its own.
TEST_P(DecodeCorpus, CodeListingRemadeFromTheReaderEqualsTheListingLayers) {
  const std::vector<std::string> files = Files(3);
  if (files.empty()) GTEST_SKIP() << "no corpus part " << GetParam();
  std::mt19937 random(17);
  uint64_t methods = 0, bytes = 0, failures = 0;
  for (const std::string& file : files) {
    ClassFile cf(45, 3);
    if (ParseBytes(cf, ReadFile(file)) != kParseOk) continue;
    for (int32_t i = 0; i < cf.methods._count && failures < 5; ++i) {
      const auto* m = static_cast<const MemberInfo*>(cf.methods._items[i]);
      for (int32_t k = 0; m && k < m->attributes._count; ++k) {
        const auto* a = static_cast<const CF::Attribute*>(m->attributes._items[k]);
        if (!a || a->kind != kAttrCode) continue;
        const auto& code = *static_cast<const CF::Code*>(a);
        std::string why;
        ++methods;
        bytes += code.code_length;
        if (!SameListing(code.code, code.code_length, &why)) {
          ++failures;
          ADD_FAILURE() << file << ", method " << i << "\n" << why;
        }
        // One method in 16 again, cut short and with a byte changed.
        if (code.code_length < 2 || random() % 16) continue;
        std::vector<uint8_t> changed(code.code, code.code + code.code_length);
        const uint32_t at = random() % code.code_length;
        changed[at] = static_cast<uint8_t>(random());
        changed.resize(at + 1 + random() % (code.code_length - at));
        if (!SameListing(changed.data(), static_cast<uint32_t>(changed.size()), &why)) {
          ++failures;
          ADD_FAILURE() << file << ", method " << i << " changed at " << at << "\n" << why;
        }
      }
    }
  }
  std::cout << GetParam() << ": " << methods << " code attributes, " << bytes << " bytes\n";
  EXPECT_GT(methods, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpora, DecodeCorpus, ::testing::Values("jdk17", "jdk25", "jars"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
