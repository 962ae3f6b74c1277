// SPDX-License-Identifier: Apache-2.0
// The decode layer over every class of the corpus (sampled by
// ZOBR_CORPUS_STEP): every attribute the model keeps as bytes is read whole
// by its view, every reference the references view reports names an entry
// of the tag it must and, for a Utf8, a text of its role's shape, and the
// layout walk passes the whole file in contiguous parts.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "annotations.h"
#include "class_layout.h"
#include "classfile.h"
#include "command.h"
#include "corpus.h"
#include "fixture.h"
#include "format.h"
#include "model_access.h"
#include "references.h"

using namespace zobr;

namespace {

// A field descriptor at `*p`, consumed; false when it is none.
bool FieldType(const char** p, bool allowVoid) {
  // Works on a copy, so the caller's pointer moves only on success. From "[[I)V" it is left at
  // ")V".
  const char* s = *p;
  while (*s == '[') ++s;
  // strchr also finds the zero that ends its set, so the second test is what refuses the end of
  // the text.
  if (std::strchr("BCDFIJSZ", *s) && *s) {
    *p = s + 1;
    return true;
  }
  // s still equals *p only when no '[' was passed, which allows "V" but refuses "[V".
  if (allowVoid && *s == 'V' && s == *p) {
    *p = s + 1;
    return true;
  }
  if (*s != 'L') return false;
  const char* end = std::strchr(s, ';');
  // Refuses a missing ';' and the empty name in "L;". The bytes of the name itself are not
  // checked.
  if (!end || end == s + 1) return false;
  *p = end + 1;
  return true;
}

bool IsFieldDescriptor(const char* text, bool allowVoid = false) {
  // The whole text must be used up: "II" reads one type and then fails on the second I.
  return FieldType(&text, allowVoid) && *text == 0;
}

bool IsMethodDescriptor(const char* text) {
  if (*text++ != '(') return false;
  while (*text && *text != ')')
    if (!FieldType(&text, false)) return false;
  // The loop stops at ')' or at the end of the text, and this tells them apart: "(I" fails here,
  // while "(I)V" goes on to its return type.
  if (*text++ != ')') return false;
  return IsFieldDescriptor(text, true);
}

bool IsLoadableTag(uint32_t tag) {
  switch (tag) {
    case kConstantInteger:
    case kConstantFloat:
    case kConstantLong:
    case kConstantDouble:
    case kConstantClass:
    case kConstantString:
    case kConstantMethodHandle:
    case kConstantMethodType:
    case kConstantDynamic: return true;
    default: return false;
  }
}

// The first problem a reference has, or empty.
std::string Problem(const ClassFile& cf, const Reference& r) {
  // Index 0 means absent for an optional reference, so this must come before the lookups, which
  // would report it.
  if (r.optional && r.index == 0) return "";
  if (r.tag == 0) {
    if (r.role != RefRole::kLoadable) return "";  // a ConstantValue of an odd field
    // A loadable constant has no single tag, so each loadable tag is tried at the index and one
    // match is enough.
    for (uint32_t tag = 1; tag < kTagLimit; ++tag)
      if (IsLoadableTag(tag) && cf.EntryAt(r.index, tag)) return "";
    return "names no loadable constant";
  }
  if (!cf.EntryAt(r.index, r.tag)) return "names no entry of tag " + std::to_string(r.tag);
  if (r.tag != kConstantUtf8) return "";
  // The lookup above has already found a Utf8 at this index, which is why the text is used without
  // a null check.
  const char* text = Utf8At(cf, r.index);
  switch (r.role) {
    case RefRole::kFieldDescriptor:
      return IsFieldDescriptor(text) ? "" : std::string("not a field descriptor: ") + text;
    case RefRole::kReturnDescriptor:
      return IsFieldDescriptor(text, true) ? "" : std::string("not a return type: ") + text;
    case RefRole::kMethodDescriptor:
      return IsMethodDescriptor(text) ? "" : std::string("not a method descriptor: ") + text;
    case RefRole::kMethodSignature:
      // Signatures are judged by their first character only: '<' opens type parameters, '(' the
      // parameter list.
      return text[0] == '(' || text[0] == '<' ? "" : std::string("not a method signature: ") + text;
    case RefRole::kClassSignature:
      return text[0] == 'L' || text[0] == '<' ? "" : std::string("not a class signature: ") + text;
    case RefRole::kFieldSignature:
      return std::strchr("BCDFIJSZL[T", text[0]) && text[0]
                 ? ""
                 : std::string("not a field signature: ") + text;
    case RefRole::kMemberName:
    case RefRole::kName:
    case RefRole::kAttributeName: return text[0] ? "" : "an empty name";
    default: return "";
  }
}

// Totals over all the files one test checks. The tests that ask for certain attributes read the
// map to see that each was met at least once.
struct Tally {
  std::map<AttributeId, uint64_t> attributes;
  uint64_t references = 0;
  uint64_t classes = 0;
};

// Turns what the references walk reports for one class into test failures and adds it to the
// shared tally. It keeps references to the class, path and tally, so all three must outlive it.
class Checker : public ReferenceVisitor {
 public:
  Checker(const ClassFile& cf, const std::string& path, Tally& tally)
      : _cf(cf), _path(path), _tally(tally) {}
  void Visit(const Reference& r) override {
    ++_tally.references;
    // Each attribute is counted through the reference to its name.
    if (r.role == RefRole::kAttributeName) ++_tally.attributes[AttributeIdAt(_cf, r.index)];
    const std::string problem = Problem(_cf, r);
    // Every problem is counted but only the first three of a class are printed, so one badly read
    // class does not flood the log.
    if (!problem.empty() && ++_problems <= 3)
      ADD_FAILURE() << _path << ": #" << r.index << " (" << RefRoleName(r.role) << ") in "
                    << AttributeIdName(r.site.id) << " at " << r.site.offset << ": " << problem;
  }
  void Malformed(const RefSite& site, int status, uint32_t offset) override {
    ADD_FAILURE() << _path << ": " << AttributeIdName(site.id) << " stops with status " << status
                  << " at " << offset;
  }

 private:
  const ClassFile& _cf;
  const std::string& _path;
  Tally& _tally;
  int _problems = 0;
};

// Passes the file in parts that follow one another without a gap.
class Contiguous : public LayoutVisitor {
 public:
  explicit Contiguous(const ClassFile& cf) : _cf(cf) {}
  bool Step(const LayoutStep& step) override {
    // next starts at 0, so the first part must begin the file. A gap stays recorded even though
    // next then follows the new part.
    if (step.offset != next) gap = true;
    next = step.offset + static_cast<uint32_t>(step.size);
    return false;
  }
  bool IsCode(uint16_t nameIndex) override {
    // The walk sees only raw bytes, so the name index is resolved in the parsed model of the same
    // file.
    const char* name = Utf8At(_cf, nameIndex);
    return name && std::strcmp(name, "Code") == 0;
  }
  uint32_t next = 0;
  bool gap = false;

 private:
  const ClassFile& _cf;
};

// The assertions return from this function only, so a caller that goes on afterwards has to look
// at the failure state itself.
void CheckFiles(const std::vector<std::string>& files, Tally* tally) {
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    ClassFile cf(45, 3);
    ASSERT_EQ(ParseBytes(cf, bytes), kParseOk) << path;
    Checker checker(cf, path, *tally);
    EXPECT_EQ(VisitReferences(cf, checker), 0u) << path;
    ASSERT_NE(ThisClassName(cf), nullptr) << path;

    int status = kParseOk;
    // A second, independent pass over the raw bytes; the parsed model serves it only for attribute
    // names.
    detail::ByteCursor file(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
    Contiguous layout(cf);
    EXPECT_EQ(WalkClassLayout(file, layout), LayoutEnd::kEnd) << path;
    EXPECT_FALSE(layout.gap) << path;
    // The absence of gaps does not show that the walk reached the last byte; this does.
    EXPECT_EQ(layout.next, bytes.size()) << path;
    ++tally->classes;
    // Stops at the first class with a failure, since a common fault would otherwise repeat for
    // every file.
    if (::testing::Test::HasFailure()) return;
  }
}

void CheckPart(const std::string& part, Tally* tally) {
  const std::string dir = CorpusDir(part);
  // The skip leaves only this function; the calling test goes on and must ask IsSkipped.
  if (dir.empty()) GTEST_SKIP() << "no corpus part " << part;
  const std::vector<std::string> files = Sample(ClassFilesUnder(dir), CorpusStep());
  ASSERT_FALSE(files.empty()) << dir;
  CheckFiles(files, tally);
}

// The target types of every type annotation of `cf`'s attributes held as
// bytes, each walked whole.
void TypeTargets(const ClassFile& cf, const DArray& list, std::map<int, int>* targets) {
  for (CF::Attribute* attribute : ItemRange<CF::Attribute>(list)) {
    // Annotations inside method bodies hang on the Code attribute's own list, so that list is
    // searched as well.
    if (const CF::Code* code = AttributeAs<CF::Code>(attribute))
      TypeTargets(cf, code->attributes, targets);
    const CF::UserDefined* bytes = AttributeAs<CF::UserDefined>(attribute);
    if (!bytes || AttributeRowOf(AttributeIdOf(*bytes)).reader != AttributeReader::kTypeAnnotations)
      continue;
    int status = kParseOk;
    detail::ByteCursor body = BodyOf(*bytes, &status);
    TypeAnnotationsView view(body);
    TypeAnnotation target;
    // The elements do not matter here, but each annotation must still be walked for the view to
    // reach the next one.
    ElementVisitor unseen;
    while (view.Next(&target) && view.Walk(unseen)) ++(*targets)[target.target_type];
    EXPECT_TRUE(FinishBody(body)) << "status " << status;
  }
}

// Every view of the layer meets real bytes in the JDK's own classes.
TEST(DecodeCorpus, Jdk17) {
  Tally tally;
  CheckPart("jdk17", &tally);
  // A skip or a fatal failure in CheckPart does not end this test, and the tally would then be
  // empty or partial.
  if (HasFailure() || IsSkipped()) return;
  std::cout << tally.classes << " classes, " << tally.references << " references\n";

  // A sampled run may miss the classes that hold a rare attribute, so the minimums apply only to
  // the full corpus.
  if (CorpusStep() > 1) return;
  for (AttributeId id :
       {AttributeId::kStackMapTable, AttributeId::kBootstrapMethods, AttributeId::kRecord,
        AttributeId::kModule, AttributeId::kModulePackages, AttributeId::kModuleHashes,
        AttributeId::kModuleTarget, AttributeId::kModuleResolution, AttributeId::kNestMembers,
        AttributeId::kPermittedSubclasses, AttributeId::kEnclosingMethod,
        AttributeId::kRuntimeVisibleAnnotations, AttributeId::kRuntimeInvisibleAnnotations,
        AttributeId::kAnnotationDefault, AttributeId::kMethodParameters,
        AttributeId::kLocalVariableTypeTable, AttributeId::kSignature, AttributeId::kDeprecated})
    EXPECT_GT(tally.attributes[id], 0u) << AttributeIdName(id) << " never met";
}

// Classes javac compiles here, which hold what the JDK's own classes lack:
// type annotations of most targets, parameter annotations of both kinds,
// annotation defaults of every element kind, a module of every section.
TEST(DecodeCorpus, CompiledClasses) {
  const CommandResult found = RunCommand("command -v javac");
  // Keeps the first line without its newline; with no newline, find gives npos and the whole
  // output is taken.
  std::string javac = found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
  if (javac.empty()) GTEST_SKIP() << "*** SKIPPED: no javac on PATH ***";
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // literal.
  char dirTemplate[] = "/tmp/zobr-decode-XXXXXX";
  const char* made = mkdtemp(dirTemplate);
  ASSERT_NE(made, nullptr);
  const std::string dir = made;
  const std::string source = SourceDir() + "/tests/decode/";
  const CommandResult compiled = RunCommand(
      ShellQuote(javac) + " -g -parameters -d " + ShellQuote(dir) + " " +
      ShellQuote(source + "module-info.java") + " " + ShellQuote(source + "AllAttributes.java") +
      " " + ShellQuote(source + "Task.java"));
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  const std::vector<std::string> files = ClassFilesUnder(dir);
  ASSERT_GE(files.size(), 12u);
  Tally tally;
  CheckFiles(files, &tally);
  std::map<int, int> targets;
  for (const std::string& path : files) {
    ClassFile cf(45, 3);
    // Parsed a second time because CheckFiles does not hand its models back.
    ASSERT_EQ(ParseBytes(cf, ReadFile(path)), kParseOk) << path;
    TypeTargets(cf, cf.attributes, &targets);
    for (FieldInfo* field : Fields(cf)) TypeTargets(cf, field->attributes, &targets);
    for (MethodInfo* method : Methods(cf)) TypeTargets(cf, method->attributes, &targets);
  }
  // Everything needed is in the tallies by now, so the directory goes before the expectations that
  // may fail.
  RunCommand("rm -rf " + ShellQuote(dir));
  for (AttributeId id :
       {AttributeId::kRuntimeVisibleTypeAnnotations, AttributeId::kRuntimeInvisibleTypeAnnotations,
        AttributeId::kRuntimeVisibleParameterAnnotations,
        AttributeId::kRuntimeInvisibleParameterAnnotations, AttributeId::kAnnotationDefault,
        AttributeId::kRecord, AttributeId::kPermittedSubclasses, AttributeId::kModule,
        AttributeId::kMethodParameters, AttributeId::kBootstrapMethods, AttributeId::kStackMapTable,
        AttributeId::kNestMembers, AttributeId::kNestHost, AttributeId::kEnclosingMethod,
        AttributeId::kLocalVariableTypeTable, AttributeId::kDeprecated})
    EXPECT_GT(tally.attributes[id], 0u) << AttributeIdName(id) << " never met";
  // javac writes these targets for the source's annotations.
  for (int type : {0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x17, 0x40, 0x41, 0x42, 0x44,
                   0x45, 0x47, 0x49})
    EXPECT_GT(targets[type], 0) << "target type " << type << " never met";
}

// Only the per-class checks apply here; no attribute is required to turn up.
TEST(DecodeCorpus, Jdk25) {
  Tally tally;
  CheckPart("jdk25", &tally);
}

TEST(DecodeCorpus, Jars) {
  Tally tally;
  CheckPart("jars", &tally);
}

}  // namespace
