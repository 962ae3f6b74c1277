// SPDX-License-Identifier: Apache-2.0
#include "references.h"

#include <cstring>

#include "annotations.h"
#include "class_attributes.h"
#include "decode.h"
#include "format.h"
#include "member_attributes.h"
#include "model_access.h"
#include "module_attributes.h"
#include "stack_map.h"

namespace zobr {

const char* RefRoleName(RefRole role) {
  switch (role) {
    case RefRole::kConstant: return "constant";
    case RefRole::kLoadable: return "loadable constant";
    case RefRole::kClass: return "class";
    case RefRole::kModule: return "module";
    case RefRole::kPackage: return "package";
    case RefRole::kFieldDescriptor: return "field descriptor";
    case RefRole::kMethodDescriptor: return "method descriptor";
    case RefRole::kReturnDescriptor: return "return descriptor";
    case RefRole::kClassSignature: return "class signature";
    case RefRole::kMethodSignature: return "method signature";
    case RefRole::kFieldSignature: return "field signature";
    case RefRole::kMemberName: return "member name";
    case RefRole::kName: return "name";
    case RefRole::kAttributeName: return "attribute name";
    case RefRole::kText: return "text";
  }
  // Every case above returns, so this serves only a role value that matches none of them.
  return "constant";
}

// Stores a new pool index wherever the reference was found: in a model field, in raw body bytes,
// or in a slot of an Exceptions list. A reference with none of these, such as one from a body
// walked with a null stored pointer, is left unchanged.
void SetReference(const Reference& reference, uint16_t index) {
  if (reference.field) {
    *reference.field = index;
  } else if (reference.stored) {
    // Class file values are big-endian, so 0x1234 is stored as 0x12 and then 0x34.
    reference.stored[0] = static_cast<uint8_t>(index >> 8);
    reference.stored[1] = static_cast<uint8_t>(index);
  } else if (reference.slot >= 0 && reference.site.attribute &&
             reference.site.attribute->kind == kAttrExceptions) {
    // The items of this list are the indexes themselves cast to pointers, so they must not be
    // dereferenced. The slot is compared with the current count before writing.
    DArray& list =
        static_cast<CF::ExceptionIndexTable*>(reference.site.attribute)->exception_index_table;
    if (reference.slot < list._count)
      list._items[reference.slot] = reinterpret_cast<void*>(static_cast<uintptr_t>(index));
  }
}

namespace {

// The pool tag a ConstantValue must name for a field of `descriptor`.
uint8_t ConstantTagFor(const char* descriptor) {
  // A result of 0 names no particular tag. It is also the answer when there is no member to take a
  // descriptor from.
  if (!descriptor) return 0;
  if (std::strcmp(descriptor, "Ljava/lang/String;") == 0) return kConstantString;
  // Past the String case only one-character descriptors qualify, so an array such as "[I" gives 0.
  if (descriptor[0] == 0 || descriptor[1] != 0) return 0;
  switch (descriptor[0]) {
    // The pool has no separate constants for the small integral types and boolean; they share
    // Integer with int.
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z': return kConstantInteger;
    case 'J': return kConstantLong;
    case 'F': return kConstantFloat;
    case 'D': return kConstantDouble;
    default: return 0;
  }
}

// Derives the role from the holder because a Signature attribute looks the same on a class, a
// method and a field. Record components need another answer, which WalkBodyIn() sets itself.
RefRole SignatureRoleOf(RefHolder holder) {
  return holder == RefHolder::kClass    ? RefRole::kClassSignature
         : holder == RefHolder::kMethod ? RefRole::kMethodSignature
                                        : RefRole::kFieldSignature;
}

// One body held as bytes being walked: where its references go.
struct BodyWalk {
  // The walk borrows the visitor and the site by reference, so it must not outlive the call that
  // built it.
  ReferenceVisitor& visitor;
  const RefSite& site;
  uint8_t* stored;  // offset 0 of the cursor's offsets, null when not rewritable
  // Not constant during a walk: the record case changes it while it visits components and then
  // puts it back.
  RefRole signatureRole;
  const char* fieldDescriptor;  // for a ConstantValue held as bytes

  // Builds a reference for an index held as bytes. The offset must count from the same origin as
  // stored, also inside nested bodies, because stored + offset is where SetReference() writes the
  // two bytes.
  void Emit(uint16_t index, uint32_t tag, RefRole role, uint32_t offset, bool optional = false) {
    Reference r;
    r.index = index;
    r.tag = static_cast<uint8_t>(tag);
    r.role = role;
    r.optional = optional;
    r.site = site;
    // Changes the copy inside the reference, so the shared site keeps its own offset.
    r.site.offset = offset;
    // With no field and slot -1, the stored bytes are the only place SetReference() can write to.
    r.field = nullptr;
    r.stored = stored ? stored + offset : nullptr;
    r.slot = -1;
    visitor.Visit(r);
  }
};

// Element values and annotations: their types, names and constants.
class ElementReferences : public ElementVisitor {
 public:
  explicit ElementReferences(BodyWalk& walk) : _walk(walk) {}
  void BeginAnnotation(const AnnotationHeader& header) override {
    _walk.Emit(header.type_index, kConstantUtf8, RefRole::kFieldDescriptor, header.offset);
  }
  void Pair(uint16_t name, uint32_t offset) override {
    _walk.Emit(name, kConstantUtf8, RefRole::kName, offset);
  }
  // An element value starts with its one-byte tag, so the first index is at offset + 1. An enum
  // value has a second index two bytes later, at offset + 3.
  void Value(const ElementValue& v) override {
    switch (v.tag) {
      case 'e':
        _walk.Emit(v.type_name_index, kConstantUtf8, RefRole::kFieldDescriptor, v.offset + 1);
        _walk.Emit(v.const_name_index, kConstantUtf8, RefRole::kName, v.offset + 3);
        break;
      case 'c':
        // A class value is a return descriptor and not a field descriptor because void.class,
        // written "V", is allowed here.
        _walk.Emit(v.class_info_index, kConstantUtf8, RefRole::kReturnDescriptor, v.offset + 1);
        break;
      case 's': _walk.Emit(v.const_value_index, kConstantUtf8, RefRole::kText, v.offset + 1); break;
      default:
        // A zero from ElementConstantTag() means that the tag has no constant index to report
        // here.
        if (const uint32_t tag = ElementConstantTag(v.tag))
          _walk.Emit(v.const_value_index, tag, RefRole::kConstant, v.offset + 1);
        break;
    }
  }

 private:
  BodyWalk& _walk;
};

bool WalkBodyIn(const ClassFile& cf, AttributeId id, detail::ByteCursor& in, BodyWalk& w,
                bool nestedBodies);

// A counted list of attribute_info inside a body (a Code's, a record
// component's): each name, and each body when `bodies` (one level only).
void WalkNestedAttributes(AttributeListView& list, const ClassFile& cf, BodyWalk& w, bool bodies) {
  RawAttribute a;
  while (list.Next(&a)) {
    // Emitted before the filter below, so the name is reported even when the body is not entered.
    w.Emit(a.name_index, kConstantUtf8, RefRole::kAttributeName, a.offset);
    const AttributeId id = AttributeIdAt(cf, a.name_index);
    // Code and Record bodies hold attribute lists of their own and are not entered from here. The
    // recursive call passes false for nestedBodies, which limits the depth to one level.
    if (!bodies || id == AttributeId::kCode || id == AttributeId::kRecord) continue;
    // The nested body is read through its own status: a malformed one is
    // that attribute's fault, and the enclosing list goes on.
    int status = kParseOk;
    detail::ByteCursor body = a.Body(&status);
    WalkBodyIn(cf, id, body, w, false);
  }
}

void IndexList(detail::ByteCursor& in, BodyWalk& w, uint32_t tag, RefRole role) {
  IndexListView list(in);
  uint16_t index;
  uint32_t at;
  while (list.Next(&index, &at)) w.Emit(index, tag, role, at);
}

bool WalkBodyIn(const ClassFile& cf, AttributeId id, detail::ByteCursor& in, BodyWalk& w,
                bool nestedBodies) {
  // A nested body begins somewhere inside its parent, so indexes at fixed positions are reported
  // relative to this offset instead of 0.
  const uint32_t start = in.Offset();
  // The choice is made by layout and not by id, since several attributes share one layout. Where
  // the meaning differs, the case looks at the id again.
  switch (AttributeRowOf(id).reader) {
    case AttributeReader::kNone:
    case AttributeReader::kBytes:
      // A null pointer with no bytes is a valid empty body too.
      in.Skip(in.Remaining());
      return in.Ok();
    case AttributeReader::kEmpty: break;
    case AttributeReader::kFlags: in.ReadU2(); break;
    case AttributeReader::kIndex: {
      const uint16_t index = in.ReadU2();
      // Nothing is emitted for an index that could not be read. The break leads to FinishBody(),
      // which decides the result.
      if (!in.Ok()) break;
      switch (id) {
        case AttributeId::kSourceFile:
        case AttributeId::kModuleTarget: w.Emit(index, kConstantUtf8, RefRole::kText, start); break;
        case AttributeId::kConstantValue:
          // The expected tag depends on the field's type: a member with descriptor "J" must refer
          // to a Long. Without a member descriptor the tag is 0.
          w.Emit(index, ConstantTagFor(w.fieldDescriptor), RefRole::kConstant, start);
          break;
        case AttributeId::kSignature: w.Emit(index, kConstantUtf8, w.signatureRole, start); break;
        default: w.Emit(index, kConstantClass, RefRole::kClass, start); break;
      }
      break;
    }
    case AttributeReader::kIndexList:
      if (id == AttributeId::kModulePackages)
        IndexList(in, w, kConstantPackage, RefRole::kPackage);
      else
        IndexList(in, w, kConstantClass, RefRole::kClass);
      break;
    case AttributeReader::kCode: {
      CodeView code(in);
      ExceptionTableEntry handler;
      uint32_t at;
      // Three two-byte code positions precede catch_type, hence at + 6. It is optional because 0
      // stands for a handler that catches everything.
      while (code.NextHandler(&handler, &at))
        w.Emit(handler.catch_type, kConstantClass, RefRole::kClass, at + 6, true);
      // The nested list follows the handler table, so it can be read only if the rows before it
      // were intact.
      if (in.Ok()) WalkNestedAttributes(code.Attributes(), cf, w, nestedBodies);
      break;
    }
    case AttributeReader::kLineNumbers: {
      LineNumberView lines(in);
      LineNumber line;
      // Line numbers hold no pool indexes. The rows are still read so that the cursor reaches the
      // end of the table before FinishBody().
      while (lines.Next(&line)) {
      }
      break;
    }
    case AttributeReader::kLocalVariables: {
      // Both variable tables have the same row layout; only the role of the second index differs,
      // a signature in one and a descriptor in the other.
      const RefRole type = id == AttributeId::kLocalVariableTypeTable ? RefRole::kFieldSignature
                                                                      : RefRole::kFieldDescriptor;
      LocalVariableView locals(in);
      LocalVariable local;
      while (locals.Next(&local)) {
        w.Emit(local.name_index, kConstantUtf8, RefRole::kName, local.offset + 4);
        w.Emit(local.descriptor_index, kConstantUtf8, type, local.offset + 6);
      }
      break;
    }
    case AttributeReader::kInnerClasses: {
      InnerClassesView classes(in);
      InnerClass entry;
      while (classes.Next(&entry)) {
        w.Emit(entry.inner_class_info_index, kConstantClass, RefRole::kClass, entry.offset);
        // Outer class and simple name may both be 0: a local or anonymous class has no outer class
        // entry, and an anonymous class has no name.
        w.Emit(entry.outer_class_info_index, kConstantClass, RefRole::kClass, entry.offset + 2,
               true);
        w.Emit(entry.inner_name_index, kConstantUtf8, RefRole::kName, entry.offset + 4, true);
      }
      break;
    }
    case AttributeReader::kEnclosingMethod: {
      EnclosingMethod method;
      ReadEnclosingMethod(in, &method);
      // Left-over bytes mean that both indexes were read but more data follows. They are still
      // emitted, and the body is then reported as malformed by the return below.
      if (!in.Ok() && in.Status() != kParseLeftOver) return false;
      w.Emit(method.class_index, kConstantClass, RefRole::kClass, start);
      // Optional, because a class declared in an initializer, for example, has no enclosing
      // method.
      w.Emit(method.method_index, kConstantNameAndType, RefRole::kConstant, start + 2, true);
      return in.Ok();
    }
    case AttributeReader::kBootstrapMethods: {
      BootstrapMethodsView methods(in);
      BootstrapMethod method;
      // The arguments belong to the method just read, so they are walked before the next call to
      // Next(). They carry tag 0 because several kinds of constant can be loaded as an argument.
      while (methods.Next(&method)) {
        w.Emit(method.bootstrap_method_ref, kConstantMethodHandle, RefRole::kConstant,
               method.offset);
        uint16_t argument;
        uint32_t at;
        while (methods.NextArgument(&argument, &at)) w.Emit(argument, 0, RefRole::kLoadable, at);
      }
      break;
    }
    case AttributeReader::kMethodParameters: {
      MethodParametersView parameters(in);
      MethodParameter parameter;
      while (parameters.Next(&parameter))
        w.Emit(parameter.name_index, kConstantUtf8, RefRole::kName, parameter.offset, true);
      break;
    }
    case AttributeReader::kStackMapTable: {
      StackMapView frames(in);
      StackMapFrame frame;
      VerificationType type;
      uint16_t stack;
      // Each frame is read in layout order: locals, then BeginStack(), then the stack items. Only
      // Object items carry a pool index, which sits one byte after the item's tag.
      while (frames.Next(&frame)) {
        while (frames.NextLocal(&type))
          if (type.tag == kItemObject)
            w.Emit(type.cpool_index, kConstantClass, RefRole::kClass, type.offset + 1);
        // Without a stack there is no known position for the next frame, so the walk over the
        // frames ends.
        if (!frames.BeginStack(&stack)) break;
        while (frames.NextStack(&type))
          if (type.tag == kItemObject)
            w.Emit(type.cpool_index, kConstantClass, RefRole::kClass, type.offset + 1);
      }
      break;
    }
    case AttributeReader::kAnnotations: {
      ElementReferences elements(w);
      AnnotationsView annotations(in);
      while (annotations.Next(elements)) {
      }
      break;
    }
    case AttributeReader::kParameterAnnotations: {
      ElementReferences elements(w);
      ParameterAnnotationsView parameters(in);
      uint16_t count;
      // The outer loop steps through the parameters and the inner one through the annotations of
      // the current parameter. The visitor emits the references, so both bodies stay empty.
      while (parameters.NextParameter(&count))
        while (parameters.NextAnnotation(elements)) {
        }
      break;
    }
    case AttributeReader::kTypeAnnotations: {
      ElementReferences elements(w);
      TypeAnnotationsView annotations(in);
      TypeAnnotation target;
      // Next() reads only the target part. Walk() must follow it to consume the annotation itself,
      // otherwise the following Next() would start in the wrong place.
      while (annotations.Next(&target))
        if (!annotations.Walk(elements)) break;
      break;
    }
    case AttributeReader::kElementValue: {
      ElementReferences elements(w);
      WalkElementValue(in, elements);
      break;
    }
    case AttributeReader::kRecord: {
      RecordView record(in);
      RecordComponent component;
      // A Signature inside a component is a field signature, although the site still names the
      // class as holder. The old role is saved here and restored after the loop, because the walk
      // object is shared with the caller.
      const RefRole outer = w.signatureRole;
      w.signatureRole = RefRole::kFieldSignature;
      while (record.Next(&component)) {
        w.Emit(component.name_index, kConstantUtf8, RefRole::kName, component.offset);
        w.Emit(component.descriptor_index, kConstantUtf8, RefRole::kFieldDescriptor,
               component.offset + 2);
        // A component's attributes follow its two indexes directly, so they are walked before the
        // next component is read.
        WalkNestedAttributes(record.Attributes(), cf, w, nestedBodies);
      }
      w.signatureRole = outer;
      break;
    }
    case AttributeReader::kModule: {
      ModuleView module(in);
      if (!in.Ok()) break;
      w.Emit(module.header.module_name_index, kConstantModule, RefRole::kModule, start);
      // The version comes after the name and the flags, two bytes each, hence start + 4. It is
      // optional because a module need not record one.
      w.Emit(module.header.module_version_index, kConstantUtf8, RefRole::kText, start + 4, true);
      uint16_t count;
      if (module.Begin(ModuleSection::kRequires, &count)) {
        ModuleRequires requires;
        while (module.NextRequires(&requires)) {
          w.Emit(requires.requires_index, kConstantModule, RefRole::kModule, requires.offset);
          w.Emit(requires.requires_version_index, kConstantUtf8, RefRole::kText,
                 requires.offset + 4, true);
        }
      }
      // The order matters: Begin() only moves forward, so a section listed too late would be
      // refused and the loop would end.
      const ModuleSection sections[] = {ModuleSection::kExports, ModuleSection::kOpens,
                                        ModuleSection::kUses, ModuleSection::kProvides};
      for (ModuleSection section : sections) {
        if (!module.Begin(section, &count)) break;
        if (section == ModuleSection::kUses) {
          uint16_t index;
          uint32_t at;
          while (module.NextUses(&index, &at)) w.Emit(index, kConstantClass, RefRole::kClass, at);
          continue;
        }
        // Provides pairs a service class with implementing classes, while exports and opens pair a
        // package with the modules that may use it. Entry and targets therefore both change their
        // tag and role.
        const bool provides = section == ModuleSection::kProvides;
        ModuleTargets entry;
        while (module.NextTargets(&entry)) {
          w.Emit(entry.index, provides ? kConstantClass : kConstantPackage,
                 provides ? RefRole::kClass : RefRole::kPackage, entry.offset);
          uint16_t target;
          uint32_t at;
          while (module.NextTarget(&target, &at))
            w.Emit(target, provides ? kConstantClass : kConstantModule,
                   provides ? RefRole::kClass : RefRole::kModule, at);
        }
      }
      break;
    }
    case AttributeReader::kModuleHashes: {
      ModuleHashesView hashes(in);
      if (!in.Ok()) break;
      w.Emit(hashes.algorithm_index, kConstantUtf8, RefRole::kText, start);
      ModuleHash hash;
      while (hashes.Next(&hash))
        w.Emit(hash.module_name_index, kConstantModule, RefRole::kModule, hash.offset);
      break;
    }
  }
  // Common end for the cases that break, including those that stopped early on a failed read. The
  // cursor's state decides whether the body counts as well formed.
  return FinishBody(in);
}

// The walk over the model's objects.
class ModelWalk {
 public:
  ModelWalk(ClassFile& cf, ReferenceVisitor& visitor) : _cf(cf), _visitor(visitor) {}

  // Visits the class's own indexes first, then fields, methods and class attributes. The result
  // counts the bodies kept as bytes that turned out malformed; such a body does not stop the walk.
  uint32_t Run() {
    RefSite site{RefHolder::kClass, -1, nullptr, nullptr, nullptr, AttributeId::kUnknown, 0};
    Field(site, &_cf.this_class, kConstantClass, RefRole::kClass);
    // Optional, since java.lang.Object has no superclass and stores 0.
    Field(site, &_cf.super_class, kConstantClass, RefRole::kClass, true);
    for (InterfaceEntry* entry : Interfaces(_cf))
      Field(site, &entry->interfaceIndex, kConstantClass, RefRole::kClass);
    Members(_cf.fields, RefHolder::kField);
    Members(_cf.methods, RefHolder::kMethod);
    AttributeList(_cf.attributes, site, nullptr);
    return _malformed;
  }

 private:
  // Counterpart of BodyWalk::Emit() for indexes already decoded into the model. The reference
  // points at the model's own field, so SetReference() changes the model directly and the field
  // must still exist at that time.
  void Field(const RefSite& site, uint16_t* field, uint32_t tag, RefRole role,
             bool optional = false, uint32_t offset = 0) {
    Reference r;
    r.index = *field;
    r.tag = static_cast<uint8_t>(tag);
    r.role = role;
    r.optional = optional;
    r.site = site;
    r.site.offset = offset;
    r.field = field;
    r.stored = nullptr;
    r.slot = -1;
    _visitor.Visit(r);
  }

  void Members(DArray& list, RefHolder holder) {
    int32_t number = 0;
    for (MemberInfo* member : ItemRange<MemberInfo>(list)) {
      // Members are numbered from 0 within their own list, so a field and a method can share a
      // number; the holder tells them apart.
      RefSite site{holder, number++, member, nullptr, nullptr, AttributeId::kUnknown, 0};
      Field(site, &member->name_index, kConstantUtf8, RefRole::kMemberName);
      Field(site, &member->descriptor_index, kConstantUtf8,
            holder == RefHolder::kMethod ? RefRole::kMethodDescriptor : RefRole::kFieldDescriptor);
      AttributeList(member->attributes, site, member);
    }
  }

  void AttributeList(DArray& list, const RefSite& holder, MemberInfo* member,
                     CF::Code* code = nullptr) {
    for (CF::Attribute* attribute : ItemRange<CF::Attribute>(list)) {
      // Each attribute gets its own copy of the site, so its id and pointer do not leak into the
      // next one. A non-null code marks attributes that sit inside a Code attribute.
      RefSite site = holder;
      site.attribute = attribute;
      site.code = code;
      site.id = AttributeIdOf(*attribute);
      Attribute(*attribute, site, member);
    }
  }

  void Attribute(CF::Attribute& attribute, RefSite& site, MemberInfo* member) {
    // The name first, as the header lays it out (before the body's offset 0).
    Field(site, &attribute.nameIndex, kConstantUtf8, RefRole::kAttributeName);
    // Kinds decoded into the model report their fields one by one, and attributes kept as bytes go
    // through the body walk. For the remaining kinds only the name above is reported.
    switch (attribute.kind) {
      case kAttrSourceFile:
        Field(site, &static_cast<CF::SourceFile&>(attribute).sourcefile_index, kConstantUtf8,
              RefRole::kText);
        break;
      case kAttrConstantValue:
        Field(site, &static_cast<CF::ConstantValue&>(attribute).constantvalue_index,
              ConstantTagFor(member ? MemberDescriptor(*member) : nullptr), RefRole::kConstant);
        break;
      case kAttrCode: Code(static_cast<CF::Code&>(attribute), site, member); break;
      case kAttrExceptions: {
        DArray& list = static_cast<CF::ExceptionIndexTable&>(attribute).exception_index_table;
        // These indexes have no uint16_t to point at, so the reference carries the slot number and
        // SetReference() finds the item through the attribute. Offsets skip the two-byte count:
        // slot 2 is at 2 + 2 * 2 = 6.
        for (int32_t i = 0; i < list._count; ++i) {
          Reference r;
          r.index = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(list._items[i]));
          r.tag = kConstantClass;
          r.role = RefRole::kClass;
          r.optional = false;
          r.site = site;
          r.site.offset = 2 + 2 * static_cast<uint32_t>(i);
          r.field = nullptr;
          r.stored = nullptr;
          r.slot = i;
          _visitor.Visit(r);
        }
        break;
      }
      case kAttrLocalVariableTable: {
        // Offsets are computed from the layout, a two-byte count and then 10-byte rows. The
        // descriptor of the second row is at 2 + 10 + 6 = 18.
        uint32_t i = 0;
        for (LocalVariableEntry* e : Variables(static_cast<CF::LocalVariableTable&>(attribute))) {
          Field(site, &e->name_index, kConstantUtf8, RefRole::kName, false, 2 + 10 * i + 4);
          Field(site, &e->descriptor_index, kConstantUtf8, RefRole::kFieldDescriptor, false,
                2 + 10 * i + 6);
          ++i;
        }
        break;
      }
      case kAttrInnerClasses: {
        uint32_t i = 0;
        for (InnerClassEntry* e : Entries(static_cast<CF::InnerClasses&>(attribute))) {
          // Rows are 8 bytes long after the two-byte count, so the second entry starts at 10 and
          // its name index is at 14.
          const uint32_t at = 2 + 8 * i++;
          Field(site, &e->inner_class_info_index, kConstantClass, RefRole::kClass, false, at);
          Field(site, &e->outer_class_info_index, kConstantClass, RefRole::kClass, true, at + 2);
          Field(site, &e->inner_name_index, kConstantUtf8, RefRole::kName, true, at + 4);
        }
        break;
      }
      case kAttrUserDefined: {
        CF::UserDefined& bytes = static_cast<CF::UserDefined&>(attribute);
        // The cursor reports into this variable, which must therefore live as long as the cursor
        // does.
        int status = kParseOk;
        detail::ByteCursor body = BodyOf(bytes, &status);
        // Passing the attribute's own bytes makes its references rewritable in place. References
        // emitted before a failure have already reached the visitor when Malformed() is called.
        if (!VisitBodyReferences(_cf, site.id, body, bytes.info, site, _visitor)) {
          _visitor.Malformed(site, status, body.Offset());
          ++_malformed;
        }
        break;
      }
      default: break;
    }
  }

  // The visitor is given the code body before the handlers and nested attributes, so it meets the
  // instructions first.
  void Code(CF::Code& code, const RefSite& site, MemberInfo* member) {
    _visitor.CodeBody(code, site);
    // Offset of the first handler row: max_stack, max_locals, code_length, the code itself and the
    // handler count. With 5 bytes of code this is 15, and the first catch_type is at 21.
    const uint32_t table = 2 + 2 + 4 + code.code_length + 2;
    uint32_t i = 0;
    for (ExceptionTableEntry* e : Handlers(code))
      Field(site, &e->catch_type, kConstantClass, RefRole::kClass, true, table + 8 * i++ + 6);
    RefSite nested = site;
    // Passing the code along marks the nested attributes as belonging to it, while member still
    // gives them the method's descriptor.
    AttributeList(code.attributes, nested, member, &code);
  }

  ClassFile& _cf;
  ReferenceVisitor& _visitor;
  uint32_t _malformed = 0;
};

}  // namespace

// Walks a single body held as bytes, with signature role and descriptor taken from the site. A
// null stored pointer still reports the references, but they cannot be rewritten. Attributes
// nested directly in the body are entered as well, one level deep.
bool VisitBodyReferences(const ClassFile& cf, AttributeId id, detail::ByteCursor& body,
                         uint8_t* stored, const RefSite& site, ReferenceVisitor& visitor) {
  const char* descriptor = site.member ? MemberDescriptor(*site.member) : nullptr;
  BodyWalk walk{visitor, site, stored, SignatureRoleOf(site.holder), descriptor};
  return WalkBodyIn(cf, id, body, walk, true);
}

// Returns how many bodies were reported through Malformed(); 0 means none were.
uint32_t VisitReferences(ClassFile& cf, ReferenceVisitor& visitor) {
  return ModelWalk(cf, visitor).Run();
}

}  // namespace zobr
