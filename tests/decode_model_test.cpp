// SPDX-License-Identifier: Apache-2.0
// Typed access to the model, the table of attribute names, and the
// references view over a small class that holds one of each kind of
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "attribute_names.h"
#include "fixture.h"
#include "model_access.h"
#include "references.h"

namespace {

// An attribute_info: name, length, body.
ByteWriter Attribute(uint16_t name, const ByteWriter& body) {
  ByteWriter w;
  // The length counts the body alone, not the six bytes of name and length before it.
  w.U2(name).U4(static_cast<uint32_t>(body.size())).Raw(body.bytes);
  return w;
}

// Assembles the class in its constructor and keeps the pool indexes the tests compare against.
// Names without a member here are looked up later with FindUtf8. Each count is written apart from
// the bytes it describes, so adding an entry means changing both.
struct Rich {
  ClassFixture f = ClassFixture::Named("a/B");
  uint16_t runnable, name, descriptor, integer, mName, mDescriptor, exception, text, classSignature,
      methodSignature, local, localType, inner, innerName, handle, string, utf8Code, utf8Lines;
  std::vector<uint8_t> bytes;

  Rich() {
    PoolWriter& p = f.pool;
    runnable = p.Class("java/lang/Runnable");
    name = p.Utf8("f");
    descriptor = p.Utf8("I");
    integer = p.Integer(5);
    mName = p.Utf8("m");
    mDescriptor = p.Utf8("()V");
    exception = p.Class("java/io/IOException");
    text = p.Utf8("B.java");
    classSignature = p.Utf8("<T:Ljava/lang/Object;>Ljava/lang/Object;");
    methodSignature = p.Utf8("()TT;");
    local = p.Utf8("x");
    localType = p.Utf8("Ljava/lang/String;");
    inner = p.Class("a/B$C");
    innerName = p.Utf8("C");
    string = p.String("s");
    handle = p.Raw({15, 6, 0, 0});  // a MethodHandle; what it names does not matter here
    utf8Code = p.Utf8("Code");
    utf8Lines = p.Utf8("LineNumberTable");
    const uint16_t constantValue = p.Utf8("ConstantValue"), exceptions = p.Utf8("Exceptions"),
                   signature = p.Utf8("Signature"), stackMap = p.Utf8("StackMapTable"),
                   locals = p.Utf8("LocalVariableTable"), sourceFile = p.Utf8("SourceFile"),
                   innerClasses = p.Utf8("InnerClasses"), bootstrap = p.Utf8("BootstrapMethods");

    f.interfaceCount = 1;
    f.interfaces.U2(runnable);

    f.fieldCount = 1;
    // Flags, name and descriptor, then an attribute count of 1 for the ConstantValue that follows.
    f.fields.U2(0x18)
        .U2(name)
        .U2(descriptor)
        .U2(1)
        .Raw(Attribute(constantValue, ByteWriter().U2(integer)).bytes);

    ByteWriter code;
    // Stack and locals sizes, a four-byte code length of 1, then the single instruction: nine
    // bytes in all.
    code.U2(1).U2(1).U4(1).U1(0xB1);             // return
    // The handler count is at offset 9 and the entry at 11. After three two-byte positions the
    // caught class lies at 17, the offset the references test expects.
    code.U2(1).U2(0).U2(1).U2(1).U2(exception);  // one handler
    // Three attributes follow inside Code; this count must match them.
    code.U2(3);
    code.Raw(Attribute(utf8Lines, ByteWriter().U2(1).U2(0).U2(7)).bytes);
    // Count at 0, start at 2, length at 4, then the name at 6 and the descriptor at 8.
    code.Raw(Attribute(locals, ByteWriter().U2(1).U2(0).U2(1).U2(local).U2(localType).U2(0)).bytes);
    // Count at 0, frame type at 2, verification tag at 3, so the class index is at the odd offset
    // 4 minus nothing: two bytes from 4.
    code.Raw(Attribute(stackMap, ByteWriter().U2(1).U1(64).U1(7).U2(exception)).bytes);
    f.methodCount = 1;
    // The trailing 3 counts the method's own attributes: Code, Exceptions and Signature. Those
    // nested in Code are not among them.
    f.methods.U2(1).U2(mName).U2(mDescriptor).U2(3);
    f.methods.Raw(Attribute(utf8Code, code).bytes);
    f.methods.Raw(Attribute(exceptions, ByteWriter().U2(1).U2(exception)).bytes);
    f.methods.Raw(Attribute(signature, ByteWriter().U2(methodSignature)).bytes);

    f.attributeCount = 4;
    f.attributes.Raw(Attribute(sourceFile, ByteWriter().U2(text)).bytes);
    f.attributes.Raw(Attribute(signature, ByteWriter().U2(classSignature)).bytes);
    f.attributes.Raw(
        Attribute(innerClasses, ByteWriter().U2(1).U2(inner).U2(f.this_class).U2(innerName).U2(9))
            .bytes);
    // One bootstrap method: its handle at offset 2, the argument count at 4 and the two arguments
    // at 6 and 8.
    f.attributes.Raw(
        Attribute(bootstrap, ByteWriter().U2(1).U2(handle).U2(2).U2(string).U2(integer)).bytes);
    // Has to come last, since the bytes are taken from the pool and sections as they stand at this
    // point.
    bytes = f.Bytes();
  }
};

TEST(TypedAccess, RangesNamesAndAttributes) {
  Rich rich;
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, rich.bytes), kParseOk);
  EXPECT_STREQ(ThisClassName(cf), "a/B");
  EXPECT_STREQ(SuperClassName(cf), "java/lang/Object");
  std::vector<std::string> names;
  for (InterfaceEntry* entry : Interfaces(cf)) names.push_back(InterfaceName(cf, *entry));
  for (FieldInfo* field : Fields(cf)) names.push_back(MemberName(*field));
  for (MethodInfo* method : Methods(cf))
    names.push_back(std::string(MemberName(*method)) + MemberDescriptor(*method));
  // Yields the class's own attributes only, so the field's ConstantValue and the method's Code do
  // not appear in the expected list.
  for (CF::Attribute* attribute : Attributes(cf)) names.push_back(AttributeName(*attribute));
  EXPECT_EQ(names, (std::vector<std::string>{"java/lang/Runnable", "f", "m()V", "SourceFile",
                                             "Signature", "InnerClasses", "BootstrapMethods"}));

  MethodInfo* method = *Methods(cf).begin();
  CF::Code* code = AttributeAs<CF::Code>(FindAttribute(*method, "Code"));
  ASSERT_NE(code, nullptr);
  // The cast hides the static type, so the null result has to come from the kind the attribute
  // itself carries.
  EXPECT_EQ(AttributeAs<CF::UserDefined>(static_cast<CF::Attribute*>(code)), nullptr);
  // The model keeps a StackMapTable as plain bytes, while a LineNumberTable has a type of its own.
  EXPECT_NE(AttributeAs<CF::UserDefined>(FindAttribute(*code, "StackMapTable")), nullptr);
  EXPECT_NE(AttributeAs<CF::LineNumberTable>(FindAttribute(*code, "LineNumberTable")), nullptr);
  // The search covers only the holder's own list, and the Code attribute is not inside itself.
  EXPECT_EQ(FindAttribute(*code, "Code"), nullptr);
  // Lookup by name and by id must give the very same object, here the class's Signature and not
  // the method's.
  EXPECT_EQ(FindAttribute(cf, "Signature"), FindAttribute(cf.attributes, AttributeId::kSignature));
  EXPECT_EQ(FindAttribute(cf, "Record"), nullptr);
  uint32_t handlers = 0;
  for (ExceptionTableEntry* handler : Handlers(*code))
    handlers += handler->catch_type == rich.exception;
  EXPECT_EQ(handlers, 1u);

  // A class file with no Class entry in this_class names nothing.
  ClassFile empty(45, 3);
  EXPECT_EQ(ThisClassName(empty), nullptr);
  EXPECT_TRUE(Methods(empty).empty());
}

TEST(TypedAccess, RangesSkipEmptySlots) {
  DArray list(4);
  int a = 1, b = 2;
  // Nulls stand first, between and last, so starting, advancing and ending the range each have to
  // skip one.
  ASSERT_TRUE(list.Append(nullptr));
  ASSERT_TRUE(list.Append(&a));
  ASSERT_TRUE(list.Append(nullptr));
  ASSERT_TRUE(list.Append(&b));
  ASSERT_TRUE(list.Append(nullptr));
  std::vector<int> seen;
  for (int* item : ItemRange<int>(list)) seen.push_back(*item);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  // Only the leading null is now within the count. The address of a is still in slot 1, so the
  // range is empty only if it stops at the count.
  list._count = 1;
  EXPECT_TRUE(ItemRange<int>(list).empty());
}

TEST(AttributeNames, OneTableForModelAndViews) {
  for (uint32_t i = 1; i < kAttributeRowCount; ++i) {
    const AttributeRow& row = kAttributeRows[i];
    EXPECT_EQ(AttributeIdOf(row.name), row.id) << row.name;
    // The model's kinds are unchanged by the rows it does not read.
    EXPECT_EQ(AttrKindOf(row.name), row.modelKind) << row.name;
    // A name must match in full. For "Code", both "Codex" and, through the explicit length below,
    // "Cod" must be unknown.
    const std::string longer = std::string(row.name) + "x";
    EXPECT_EQ(AttributeIdOf(longer.c_str()), AttributeId::kUnknown);
    EXPECT_EQ(AttributeIdOf(row.name, static_cast<uint32_t>(std::strlen(row.name)) - 1),
              AttributeId::kUnknown);
  }
  EXPECT_EQ(AttributeIdOf(""), AttributeId::kUnknown);
  EXPECT_EQ(AttributeIdOf("signature"), AttributeId::kUnknown);
  EXPECT_EQ(AttrKindName(kAttrUserDefined), std::string("UserDefined"));
  // An id with no row must give an empty text, not null.
  EXPECT_STREQ(AttributeIdName(static_cast<AttributeId>(200)), "");
}

// Puts a reference on one line so that whole walks can be compared as text, such as
// "method0/Code/LocalVariableTable@6 name tag1 #12". A trailing "?" marks an optional reference.
std::string Describe(const Reference& r) {
  static const char* const kHolders[] = {"class", "field", "method"};
  // The holder's enum value is the index here, so the order of the names must follow the enum.
  std::string out = kHolders[static_cast<int>(r.site.holder)];
  // A negative number means the holder is the class itself, which gets none.
  if (r.site.number >= 0) out += std::to_string(r.site.number);
  if (r.site.code) out += "/Code";
  if (r.site.attribute) out += std::string("/") + AttributeName(*r.site.attribute);
  out += "@" + std::to_string(r.site.offset) + " " + RefRoleName(r.role) + " tag" +
         std::to_string(r.tag) + " #" + std::to_string(r.index) + (r.optional ? "?" : "");
  return out;
}

// Records a walk for later comparison. references and lines grow together, so one position names
// the same reference in both.
class Collect : public ReferenceVisitor {
 public:
  void Visit(const Reference& r) override {
    references.push_back(r);
    lines.push_back(Describe(r));
  }
  void Malformed(const RefSite& site, int status, uint32_t offset) override {
    malformed.push_back(std::string(AttributeName(*site.attribute)) + " " + std::to_string(status) +
                        "@" + std::to_string(offset));
  }
  // Summed over the Code bodies reported; the fixture's one method with its one-byte body gives 1.
  void CodeBody(const CF::Code& code, const RefSite&) override { codeLengths += code.code_length; }
  std::vector<Reference> references;
  std::vector<std::string> lines, malformed;
  uint32_t codeLengths = 0;
};

TEST(References, EveryIndexOutsideThePoolWithItsRoleAndPlace) {
  Rich rich;
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, rich.bytes), kParseOk);
  Collect collect;
  // The result is the number of malformed bodies, so 0 means each was read to its end.
  EXPECT_EQ(VisitReferences(cf, collect), 0u);
  auto n = [](uint16_t i) { return std::to_string(i); };
  // The order is part of what is tested: the class's own indexes, fields, methods, then class
  // attributes. Offsets within attributes count from the start of the body, after the six-byte
  // header. LineNumberTable gives only its name, as its entries hold no pool index.
  const std::vector<std::string> expected = {
      "class@0 class tag7 #" + n(rich.f.this_class),
      "class@0 class tag7 #" + n(rich.f.super_class) + "?",
      "class@0 class tag7 #" + n(rich.runnable),
      "field0@0 member name tag1 #" + n(rich.name),
      "field0@0 field descriptor tag1 #" + n(rich.descriptor),
      "field0/ConstantValue@0 attribute name tag1 #" +
          std::to_string(cf.FindUtf8("ConstantValue")->index),
      "field0/ConstantValue@0 constant tag3 #" + n(rich.integer),
      "method0@0 member name tag1 #" + n(rich.mName),
      "method0@0 method descriptor tag1 #" + n(rich.mDescriptor),
      "method0/Code@0 attribute name tag1 #" + n(rich.utf8Code),
      "method0/Code@17 class tag7 #" + n(rich.exception) + "?",
      "method0/Code/LineNumberTable@0 attribute name tag1 #" + n(rich.utf8Lines),
      "method0/Code/LocalVariableTable@0 attribute name tag1 #" +
          std::to_string(cf.FindUtf8("LocalVariableTable")->index),
      "method0/Code/LocalVariableTable@6 name tag1 #" + n(rich.local),
      "method0/Code/LocalVariableTable@8 field descriptor tag1 #" + n(rich.localType),
      "method0/Code/StackMapTable@0 attribute name tag1 #" +
          std::to_string(cf.FindUtf8("StackMapTable")->index),
      "method0/Code/StackMapTable@4 class tag7 #" + n(rich.exception),
      "method0/Exceptions@0 attribute name tag1 #" +
          std::to_string(cf.FindUtf8("Exceptions")->index),
      "method0/Exceptions@2 class tag7 #" + n(rich.exception),
      "method0/Signature@0 attribute name tag1 #" + std::to_string(cf.FindUtf8("Signature")->index),
      "method0/Signature@0 method signature tag1 #" + n(rich.methodSignature),
      "class/SourceFile@0 attribute name tag1 #" + std::to_string(cf.FindUtf8("SourceFile")->index),
      "class/SourceFile@0 text tag1 #" + n(rich.text),
      "class/Signature@0 attribute name tag1 #" + std::to_string(cf.FindUtf8("Signature")->index),
      "class/Signature@0 class signature tag1 #" + n(rich.classSignature),
      "class/InnerClasses@0 attribute name tag1 #" +
          std::to_string(cf.FindUtf8("InnerClasses")->index),
      "class/InnerClasses@2 class tag7 #" + n(rich.inner),
      "class/InnerClasses@4 class tag7 #" + n(rich.f.this_class) + "?",
      "class/InnerClasses@6 name tag1 #" + n(rich.innerName) + "?",
      "class/BootstrapMethods@0 attribute name tag1 #" +
          std::to_string(cf.FindUtf8("BootstrapMethods")->index),
      "class/BootstrapMethods@2 constant tag15 #" + n(rich.handle),
      "class/BootstrapMethods@6 loadable constant tag0 #" + n(rich.string),
      "class/BootstrapMethods@8 loadable constant tag0 #" + n(rich.integer),
  };
  EXPECT_EQ(collect.lines, expected);
  EXPECT_EQ(collect.codeLengths, 1u);
  EXPECT_TRUE(collect.malformed.empty());
}

// Each way of holding an index can be rewritten through the reference, and
// the next walk sees the new index.
TEST(References, RewritesReachTheModel) {
  Rich rich;
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, rich.bytes), kParseOk);
  Collect before;
  VisitReferences(cf, before);
  // The stored references still lead to the places in the model they came from, so they can be
  // written through after the walk. Attribute names are left alone because they say how a body is
  // to be read.
  for (const Reference& r : before.references)
    if (r.role != RefRole::kAttributeName) SetReference(r, static_cast<uint16_t>(r.index + 1000));
  Collect after;
  VisitReferences(cf, after);
  // The shifted indexes lie far beyond this small pool, so the second walk must report them
  // without needing the entries to exist.
  ASSERT_EQ(after.references.size(), before.references.size());
  for (size_t i = 0; i < before.references.size(); ++i) {
    const uint32_t shift = before.references[i].role == RefRole::kAttributeName ? 0 : 1000;
    EXPECT_EQ(after.references[i].index, before.references[i].index + shift) << after.lines[i];
  }
}

TEST(References, AMalformedBodyIsReportedAndTheRestGoesOn) {
  ClassFixture f = ClassFixture::Named("a/B");
  const uint16_t stackMap = f.pool.Utf8("StackMapTable"), nest = f.pool.Utf8("NestMembers");
  f.attributeCount = 2;
  // A same_locals_1 frame whose verification type is cut after its tag.
  f.attributes.Raw(Attribute(stackMap, ByteWriter().U2(2).U1(64).U1(7).U2(3).U1(64).U1(7)).bytes);
  f.attributes.Raw(Attribute(nest, ByteWriter().U2(1).U2(f.this_class)).bytes);
  ClassFile cf(45, 3);
  // Parsing succeeds because the declared length fits the bytes; the broken frame shows only when
  // the body is decoded.
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  Collect collect;
  EXPECT_EQ(VisitReferences(cf, collect), 1u);
  // The count fills bytes 0 and 1, the first frame 2 to 5, and the second frame's type is at 6.
  // Its verification type starts at 7, and that start is the offset reported, not the end of the
  // body at 8.
  EXPECT_EQ(collect.malformed, (std::vector<std::string>{"StackMapTable 4@7"}));
  // The first frame was whole, so its class was already reported before the second one failed.
  EXPECT_NE(
      std::find(collect.lines.begin(), collect.lines.end(), "class/StackMapTable@4 class tag7 #3"),
      collect.lines.end());
  // NestMembers comes after the broken attribute, so its reference being last shows that the walk
  // went on.
  EXPECT_EQ(collect.lines.back(),
            "class/NestMembers@2 class tag7 #" + std::to_string(f.this_class));
}

}  // namespace
