// SPDX-License-Identifier: Apache-2.0
// The references view: every constant-pool index a parsed class holds
// outside its pool, with what it must name and where it sits, for the jobs
// that check or rewrite them (renaming classes, checking references against
// an API).
//
// VisitReferences walks the class header, the interfaces, every field and
// method, every attribute (the model's own kinds through their objects, the
// rest through the decode views over their bytes, a record component's
// attributes included) and every attribute nested in a Code, and calls the
// visitor once per index, in file order within each attribute. It allocates
// nothing and changes nothing.
//
// Not covered here: the operands of the instructions inside a Code's code
// array (ldc, invokes, field accesses, new, ...), which belong to the
// instruction reader; the visitor's CodeBody is called for each Code so that
// a caller can walk them there.
#pragma once

#include <cstdint>

#include "attribute_names.h"
#include "attributes.h"
#include "classfile.h"
#include "cursor.h"
#include "members.h"

namespace zobr {

// What an index names beyond its tag.
enum class RefRole : uint8_t {
  kConstant,          // a constant of the tag, no text role (NameAndType, MethodHandle, numbers)
  kLoadable,          // any loadable constant (tag 0): a bootstrap argument
  kClass,             // a Class entry: its Utf8 is a class name (or array descriptor)
  kModule,            // a Module entry
  kPackage,           // a Package entry
  kFieldDescriptor,   // Utf8: a field descriptor ("Ljava/lang/String;")
  kMethodDescriptor,  // Utf8: a method descriptor
  kReturnDescriptor,  // Utf8: a field descriptor or "V" (an element value of tag 'c')
  kClassSignature,    // Utf8: a class signature
  kMethodSignature,   // Utf8: a method signature
  kFieldSignature,    // Utf8: a field signature (fields, locals, record components)
  kMemberName,        // Utf8: a field's or method's name
  kName,           // Utf8: another unqualified name (locals, parameters, elements, inner classes)
  kAttributeName,  // Utf8: an attribute's name
  kText,           // Utf8: plain text (source file, strings, versions, platforms)
};
const char* RefRoleName(RefRole role);

enum class RefHolder : uint8_t { kClass, kField, kMethod };

// Where an index sits.
struct RefSite {
  RefHolder holder;
  int32_t number;      // the field's or method's number, as written; -1 for the class
  MemberInfo* member;  // null for the class
  // The attribute that holds the index; null for the class header, an
  // interface entry and a member's own name and descriptor.
  CF::Attribute* attribute;
  // The Code that `attribute` is nested in; null when it is not.
  CF::Code* code;
  AttributeId id;  // attribute's id (kUnknown without an attribute)
  // The index's first byte, counted from the first byte of the attribute's
  // body (behind attribute_length) as its bytes lay it out. 0 for the class
  // header, interfaces and a member's name and descriptor, whose place in
  // the file the model does not keep (`field` names them).
  uint32_t offset;
};

struct Reference {
  uint16_t index;
  // The tag it must name; 0 for kLoadable, and for a ConstantValue whose
  // field's descriptor names no constant type.
  uint8_t tag;
  RefRole role;
  bool optional;  // 0 is allowed here and means "none"
  RefSite site;
  // Where to rewrite it: the model's own field that holds the index, or the
  // two big-endian bytes inside a UserDefined's info; for an
  // ExceptionIndexTable (which keeps indices in its list's slots) neither,
  // and `slot` is the slot. After a rewrite the holder builds anew only
  // when asked (CF::Attribute::Build, MemberInfo::Build).
  uint16_t* field;
  uint8_t* stored;
  int32_t slot;
};

// Sets the index a reference designates to `index`, through `field`,
// `stored` or `slot`. The attribute's built bytes are not remade.
void SetReference(const Reference& reference, uint16_t index);

class ReferenceVisitor {
 public:
  virtual ~ReferenceVisitor() = default;
  virtual void Visit(const Reference& reference) = 0;
  // An attribute held as bytes that could not be read whole (a cut or
  // malformed body, bytes left over): its references before `offset` (in
  // the body) were visited, `status` says what stopped the reading.
  virtual void Malformed(const RefSite& site, int status, uint32_t offset) {
    (void)site;
    (void)status;
    (void)offset;
  }
  // Each Code attribute, for the instruction operands this view leaves to
  // the instruction reader.
  virtual void CodeBody(const CF::Code& code, const RefSite& site) {
    (void)code;
    (void)site;
  }
};

// Visits every index outside the pool, as described above; returns the
// number of attributes reported through Malformed.
uint32_t VisitReferences(ClassFile& cf, ReferenceVisitor& visitor);

// The references of one attribute body held as bytes, read with the view
// that `id`'s row names, as VisitReferences reads a UserDefined's; `cf` is
// the class whose pool names the nested attributes. `site` is copied into
// every reference (its offset set); its holder tells which Signature role
// applies, its member the type of a ConstantValue. `stored`, when the bytes
// may be rewritten, is where offset 0 of the cursor's offsets stands (the
// body's first byte for a cursor from BodyOf); null otherwise. Attributes
// nested in the body (a Code's, a record component's) are read one level
// deep: a Code or Record among them is named but not entered. True when the
// body was read whole; otherwise the cursor's status and Offset() say why
// and where.
bool VisitBodyReferences(const ClassFile& cf, AttributeId id, detail::ByteCursor& body,
                         uint8_t* stored, const RefSite& site, ReferenceVisitor& visitor);

}  // namespace zobr
