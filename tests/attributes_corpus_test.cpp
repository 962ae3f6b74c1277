// SPDX-License-Identifier: Apache-2.0
// Every class of the corpus parses, and every field, method and class
// attribute builds back to the bytes it was read from.
//
// The offsets of the members come from a small reader of this file's own,
// written from the class-file format and sharing nothing with the model, so
// a fault in the model's section readers cannot hide itself here.
//
// One difference is expected and checked exactly: an attribute the model
// interprets (every known kind but Synthetic at member and class level; the
// nested LineNumberTable and LocalVariableTable in a Code attribute) writes
// the name index that interning its name finds. A pool that holds the same
// name twice can name the attribute through the other copy; such a member is
// compared against the file's bytes with exactly those name indices replaced.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "attributes.h"
#include "classfile.h"
#include "corpus.h"
#include "fixture.h"
#include "members.h"

using namespace zobr;
using namespace zobr::detail;

namespace {

// An attribute in the file: where its name index stands (from the start of
// the file) and the raw bytes of its name.
struct NameSite {
  size_t offset;
  std::string name;
  bool nested;  // inside a Code attribute
};

struct Span {
  size_t offset = 0;
  size_t length = 0;
  std::vector<NameSite> names;
};

struct Layout {
  std::vector<Span> fields, methods, attributes;
  uint32_t interfaces = 0;
};

// A bounds-checked big-endian reader over the file; any read past the end
// makes `ok` false and yields 0.
class Walker {
 public:
  explicit Walker(const std::vector<uint8_t>& bytes) : b(bytes) {}

  bool duplicateTexts = false;  // the pool holds some Utf8 text twice

  uint32_t U1() { return Has(1) ? b[pos++] : 0; }
  uint32_t U2() { return Has(2) ? (pos += 2, uint32_t{b[pos - 2]} << 8 | b[pos - 1]) : 0; }
  uint32_t U4() {
    const uint32_t high = U2();
    return high << 16 | U2();
  }
  void Skip(uint64_t n) {
    if (Has(n)) pos += n;
  }
  bool Has(uint64_t n) {
    if (ok && n <= b.size() - pos) return true;
    ok = false;
    return false;
  }

  // Walks the whole class file and records the spans of its members.
  bool Walk(Layout* layout) {
    if (U4() != 0xCAFEBABE) return false;
    U2();
    U2();
    const uint32_t count = U2();
    for (uint32_t i = 1; ok && i < count; ++i) {
      const uint32_t tag = U1();
      switch (tag) {
        case 1: {
          const uint32_t length = U2();
          if (Has(length)) {
            utf8[i] = std::string(b.begin() + pos, b.begin() + pos + length);
            if (!texts.insert(utf8[i]).second) duplicateTexts = true;
          }
          Skip(length);
          break;
        }
        case 3:
        case 4:
        case 9:
        case 10:
        case 11:
        case 12:
        case 17:
        case 18: Skip(4); break;
        case 5:
        case 6:
          Skip(8);
          ++i;
          break;
        case 7:
        case 8:
        case 16:
        case 19:
        case 20: Skip(2); break;
        case 15: Skip(3); break;
        default: return false;
      }
    }
    Skip(6);
    layout->interfaces = U2();
    Skip(2 * uint64_t{layout->interfaces});
    for (std::vector<Span>* list : {&layout->fields, &layout->methods}) {
      const uint32_t n = U2();
      for (uint32_t i = 0; ok && i < n; ++i) {
        Span span;
        span.offset = pos;
        Skip(6);
        Attributes(U2(), false, &span.names);
        span.length = pos - span.offset;
        list->push_back(span);
      }
    }
    const uint32_t n = U2();
    for (uint32_t i = 0; ok && i < n; ++i) {
      Span span;
      span.offset = pos;
      Attributes(1, false, &span.names);
      span.length = pos - span.offset;
      layout->attributes.push_back(span);
    }
    return ok;
  }

 private:
  void Attributes(uint32_t n, bool nested, std::vector<NameSite>* names) {
    for (uint32_t i = 0; ok && i < n; ++i) {
      const size_t at = pos;
      const uint32_t nameIndex = U2();
      const uint32_t length = U4();
      const std::string name = utf8.count(nameIndex) ? utf8[nameIndex] : std::string();
      names->push_back(NameSite{at, name, nested});
      const size_t end = pos + length;
      if (!nested && name == "Code" && Has(length)) {
        Skip(4);
        Skip(U4());
        Skip(8 * uint64_t{U2()});
        Attributes(U2(), true, names);
      }
      if (pos > end) ok = false;
      if (ok) pos = end;
    }
  }

  const std::vector<uint8_t>& b;
  size_t pos = 0;
  bool ok = true;
  std::map<uint32_t, std::string> utf8;
  std::set<std::string> texts;
};

// The names whose attribute objects write an interned name index.
bool WritesInternedName(const NameSite& site) {
  static const std::set<std::string> top = {"SourceFile",  "ConstantValue",   "Code",
                                            "Exceptions",  "LineNumberTable", "LocalVariableTable",
                                            "InnerClasses"};
  if (site.nested) return site.name == "LineNumberTable" || site.name == "LocalVariableTable";
  return top.count(site.name) != 0;
}

struct Tally {
  size_t classes = 0, fields = 0, methods = 0, attributes = 0;
  size_t duplicateTexts = 0;                 // classes whose pool holds a text twice
  std::map<std::string, size_t> nestedKept;  // nested in Code, kept as bytes
  size_t exact = 0;
  size_t renamed = 0;  // equal once the interned name indices are put in
  std::map<std::string, size_t> renamedByName;
  std::vector<std::string> renamedExamples;
};

// Compares one member's built bytes with the file, allowing only the
// interned-name substitutions described at the top.
void Compare(ClassFile& cf, const std::vector<uint8_t>& file, const Span& span,
             const uint8_t* built, uint32_t builtLength, const std::string& what,
             const std::string& path, Tally* tally) {
  ASSERT_NE(built, nullptr) << path << ": " << what << " did not build";
  const std::vector<uint8_t> original(file.begin() + span.offset,
                                      file.begin() + span.offset + span.length);
  const std::vector<uint8_t> got(built, built + builtLength);
  if (got == original) {
    ++tally->exact;
    return;
  }
  std::vector<uint8_t> expected = original;
  std::vector<std::string> changed;
  for (const NameSite& site : span.names) {
    if (!WritesInternedName(site)) continue;
    const CPEntry* interned = cf.FindUtf8(site.name.c_str());
    ASSERT_NE(interned, nullptr) << path << ": " << site.name;
    const size_t at = site.offset - span.offset;
    const uint32_t fileIndex = uint32_t{expected[at]} << 8 | expected[at + 1];
    if (fileIndex == static_cast<uint32_t>(interned->index)) continue;
    // The file names the attribute through another copy of the same text.
    const CPEntry* named = cf.EntryAt(fileIndex, kConstantUtf8);
    ASSERT_NE(named, nullptr) << path << ": " << what;
    EXPECT_STREQ(named->Text(), site.name.c_str()) << path << ": " << what;
    expected[at] = static_cast<uint8_t>(interned->index >> 8);
    expected[at + 1] = static_cast<uint8_t>(interned->index);
    changed.push_back(site.name);
  }
  ASSERT_EQ(got, expected) << path << ": " << what << " built bytes differ from the file";
  ASSERT_FALSE(changed.empty());
  ++tally->renamed;
  for (const std::string& name : std::set<std::string>(changed.begin(), changed.end()))
    ++tally->renamedByName[name];
  if (tally->renamedExamples.size() < 5) tally->renamedExamples.push_back(path + " " + what);
}

void CheckPart(const std::string& part) {
  const std::string dir = CorpusDir(part);
  if (dir.empty()) GTEST_SKIP() << "no corpus part " << part;
  const std::vector<std::string> files = Sample(ClassFilesUnder(dir), CorpusStep());
  ASSERT_FALSE(files.empty()) << dir;
  Tally tally;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    Layout layout;
    Walker walker(bytes);
    ASSERT_TRUE(walker.Walk(&layout)) << path << ": the test's own reader failed";
    ClassFile cf(45, 3);
    ASSERT_EQ(ParseBytes(cf, bytes), kParseOk) << path;
    ++tally.classes;
    if (walker.duplicateTexts) ++tally.duplicateTexts;
    ASSERT_EQ(cf.interfaces._count, static_cast<int32_t>(layout.interfaces)) << path;
    ASSERT_EQ(cf.fields._count, static_cast<int32_t>(layout.fields.size())) << path;
    ASSERT_EQ(cf.methods._count, static_cast<int32_t>(layout.methods.size())) << path;
    ASSERT_EQ(cf.attributes._count, static_cast<int32_t>(layout.attributes.size())) << path;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      FieldInfo* field = static_cast<FieldInfo*>(cf.fields._items[i]);
      field->Build();
      Compare(cf, bytes, layout.fields[i], field->built, field->builtLength,
              "field " + std::to_string(i), path, &tally);
      ++tally.fields;
    }
    for (size_t i = 0; i < layout.methods.size(); ++i) {
      MethodInfo* method = static_cast<MethodInfo*>(cf.methods._items[i]);
      for (int32_t a = 0; a < method->attributes._count; ++a) {
        auto* code =
            dynamic_cast<CF::Code*>(static_cast<CF::Attribute*>(method->attributes._items[a]));
        for (int32_t n = 0; code && n < code->attributes._count; ++n) {
          auto* nested = static_cast<CF::Attribute*>(code->attributes._items[n]);
          ASSERT_NE(nested, nullptr) << path;
          if (nested->kind != kAttrUserDefined) continue;
          const CPEntry* name = cf.EntryAt(nested->nameIndex, kConstantUtf8);
          ++tally.nestedKept[name ? name->Text() : "(no name)"];
        }
      }
      method->Build();
      Compare(cf, bytes, layout.methods[i], method->built, method->builtLength,
              "method " + std::to_string(i), path, &tally);
      ++tally.methods;
    }
    for (size_t i = 0; i < layout.attributes.size(); ++i) {
      CF::Attribute* attribute = static_cast<CF::Attribute*>(cf.attributes._items[i]);
      Compare(cf, bytes, layout.attributes[i], attribute->Bytes(), attribute->Size(),
              "class attribute " + std::to_string(i), path, &tally);
      ++tally.attributes;
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout << part << ": " << tally.classes << " classes, " << tally.fields << " fields, "
            << tally.methods << " methods, " << tally.attributes << " class attributes; "
            << tally.exact << " byte-exact, " << tally.renamed
            << " equal only with interned name indices\n";
  for (const auto& entry : tally.renamedByName)
    std::cout << "  duplicate name \"" << entry.first << "\": " << entry.second << " members\n";
  for (const std::string& example : tally.renamedExamples)
    std::cout << "  e.g. " << example << "\n";
  std::cout << "  " << tally.duplicateTexts << " classes hold some Utf8 text twice\n";
  for (const auto& entry : tally.nestedKept)
    std::cout << "  nested in Code, kept as bytes: \"" << entry.first << "\" " << entry.second
              << "\n";
  ::testing::Test::RecordProperty("classes", static_cast<int>(tally.classes));
  ::testing::Test::RecordProperty("renamed", static_cast<int>(tally.renamed));
  EXPECT_EQ(tally.exact + tally.renamed, tally.fields + tally.methods + tally.attributes);
}

TEST(AttributesCorpus, Jdk17MembersBuildBackToTheirBytes) { CheckPart("jdk17"); }
TEST(AttributesCorpus, Jdk25MembersBuildBackToTheirBytes) { CheckPart("jdk25"); }
TEST(AttributesCorpus, JarMembersBuildBackToTheirBytes) { CheckPart("jars"); }

}  // namespace
