// Interfaces, fields and methods, and the sections of ClassFile::Parse
// behind super_class.
#include "members.h"

#include <gtest/gtest.h>

#include <vector>

#include "attribute_helpers.h"
#include "attributes.h"
#include "classfile.h"
#include "fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Attr(uint16_t name, const Bytes& body) {
  ByteWriter w;
  w.U2(name).U4(static_cast<uint32_t>(body.size())).Raw(body);
  return w.bytes;
}

Bytes Member(uint16_t flags, uint16_t name, uint16_t descriptor, const std::vector<Bytes>& attrs) {
  ByteWriter w;
  w.U2(flags).U2(name).U2(descriptor).U2(static_cast<uint32_t>(attrs.size()));
  for (const Bytes& a : attrs) w.Raw(a);
  return w.bytes;
}

template <typename M>
Bytes BuiltOf(M& member) {
  member.Build();
  return member.built ? Bytes(member.built, member.built + member.builtLength) : Bytes();
}

template <typename M>
int ReadMember(M& member, const Bytes& bytes, size_t* consumed) {
  int status = kParseOk;
  ByteCursor cursor(bytes.data(), static_cast<uint32_t>(bytes.size()), &status);
  member.Read(cursor);
  *consumed = static_cast<size_t>(cursor.Position() - bytes.data());
  return status;
}

template <typename T>
T* Item(const DArray& list, int i) {
  return static_cast<T*>(list._items[i]);
}

// --- fields and methods ----------------------------------------------------

template <typename M>
class Members : public ::testing::Test {
 protected:
  static M* New(ClassFile& cf);
};
template <>
FieldInfo* Members<FieldInfo>::New(ClassFile& cf) {
  return cf.NewField();
}
template <>
MethodInfo* Members<MethodInfo>::New(ClassFile& cf) {
  return cf.NewMethod();
}
using MemberTypes = ::testing::Types<FieldInfo, MethodInfo>;
TYPED_TEST_SUITE(Members, MemberTypes);

// Nine attributes: the list grows past its first block of 8 slots and keeps
// the file's order; the method builds back to its bytes.
TYPED_TEST(Members, NineAttributesInFileOrder) {
  ClassFixture f;
  const uint16_t code = f.pool.Utf8("Code"), exceptions = f.pool.Utf8("Exceptions"),
                 synthetic = f.pool.Utf8("Synthetic"), signature = f.pool.Utf8("Signature"),
                 deprecated = f.pool.Utf8("Deprecated"),
                 annotations = f.pool.Utf8("RuntimeVisibleAnnotations");
  ClassFile cf(45, 3);
  ASSERT_EQ(ParseBytes(cf, f.Bytes()), kParseOk);
  const std::vector<Bytes> attrs = {
      Attr(code, {0, 1, 0, 1, 0, 0, 0, 1, 0xB1, 0, 0, 0, 0}),
      Attr(signature, {0, 2}),
      Attr(exceptions, {0, 1, 0, 5}),
      Attr(deprecated, {}),
      Attr(synthetic, {}),
      Attr(annotations, {0, 0}),
      Attr(signature, {0, 3}),
      Attr(deprecated, {}),
      Attr(exceptions, {0, 2, 0, 5, 0, 6}),
  };
  const AttrKind kinds[] = {3, 9, 4, 9, 8, 9, 9, 9, 4};
  const Bytes wire = Member(0x0001, 1, 2, attrs);
  TypeParam* m = TestFixture::New(cf);
  size_t consumed = 0;
  ASSERT_EQ(ReadMember(*m, wire, &consumed), kParseOk);
  EXPECT_EQ(consumed, wire.size());
  ASSERT_EQ(m->attributes._count, 9);
  EXPECT_EQ(m->attributes._max, 16) << "not reserved: 8 slots, then doubled";
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Item<CF::Attribute>(m->attributes, i)->kind, kinds[i]) << i;
    EXPECT_EQ(BuiltBytes(*Item<CF::Attribute>(m->attributes, i)), attrs[i]) << i;
  }
  EXPECT_EQ(BuiltOf(*m), wire);
}

}  // namespace
