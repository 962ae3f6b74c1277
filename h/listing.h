// SPDX-License-Identifier: Apache-2.0
// The listing layer: one walk over a parsed class that calls a printer with
// typed values, and the printers (listing_printers.h) that turn them into
// text for people or JSON for programs.
//
//   ClassFile cf(45, 3);
//   cf.Parse(bytes, size);
//   TextSink out(stdout);
//   TextPrinter printer(out, "Hello.class");
//   ListingProblems problems;
//   ListClass(cf, size, ListingSelection(), printer, &problems);
//
// The walk applies the selection once, for every printer alike, and
// resolves every constant-pool reference itself: a printer gets what an
// index names, never the pool, so what a listing finds damaged (invalid
// references, undefined opcodes, truncated code, malformed attributes) and
// what it shows do not depend on the printer. Texts arrive as the class
// file holds them (modified UTF-8 bytes inside the model); numbers as
// numbers; flags as a value and the table of the names that apply;
// instructions decoded (instructions.h). The walk reads the attributes the
// model keeps as bytes through the decode layer's views, so it never reads
// past an attribute; it allocates nothing per element it lists.
//
// The events nest: every Begin is matched by its End, also when reading
// stops early. Scopes are named by a ListingKey: the key of an object or
// list inside an object, or the kind of an item inside a list.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "attribute_names.h"
#include "instructions.h"
#include "java_text.h"

namespace zobr {

class ClassFile;

// The least access a member may have to be listed, as javap's -public,
// -protected, -package (its default) and -private choose.
enum class ListingAccess : uint8_t { kPublic, kProtected, kPackage, kPrivate };

// What a listing shows, chosen by its caller (zobr dump's options).
struct ListingSelection {
  bool codeOnly = false;          // declarations and Code only: no header, pool or other attributes
  bool declarationsOnly = false;  // declarations only, as javap with no option (codeOnly wins)
  bool privateMembers = false;    // private fields and methods too (as access kPrivate)
  ListingAccess access = ListingAccess::kPackage;
  bool pool = true;       // the constant pool, with the rest
  bool poolOnly = false;  // the constant pool and nothing else
  // What the brief views (codeOnly, declarationsOnly) add, as javap's -s
  // and -l: each member's descriptor; the Code's LineNumberTable and
  // LocalVariableTable (with codeOnly).
  bool descriptors = false;
  bool lineTables = false;
  // A field's ConstantValue after its declaration, in Java's notation
  // ("int ANSWER = 42;", "String NAME = \"x\";"), as javap's -constants.
  bool constantValues = false;
  // In the brief views a bound or superclass of plain java.lang.Object is
  // left out of declarations, as javap leaves it out unless verbose.
  bool ObjectBoundsShown() const { return !codeOnly && !declarationsOnly; }
  // Only the methods named ("run", or "run()V" for one overload) and the
  // fields named; with either, the header, pool, interfaces and class
  // attributes are left out.
  std::vector<std::string> methods;
  std::vector<std::string> fields;
};

// What a walk found damaged.
struct ListingProblems {
  std::bitset<65536> invalidReferences;  // pool indices that named no fitting entry
  uint32_t invalidReferenceCount = 0;    // how many bits are set
  uint32_t undefinedOpcodes = 0;         // code holding an opcode the JVM does not define
  uint32_t truncatedInstructions = 0;    // code ending inside an instruction, or a bad switch
  uint32_t malformedAttributes = 0;      // attributes not laid out as their names say
  // For each name of the selection's methods and then of its fields, what
  // it named: nothing (0), only members left out for being private, or a
  // member listed; empty when the selection names no member.
  enum : uint8_t { kSelectedPrivate = 1, kSelectedListed = 2 };
  std::vector<uint8_t> selections;

  void Invalid(uint16_t index) {
    if (!invalidReferences[index]) {
      invalidReferences[index] = true;
      ++invalidReferenceCount;
    }
  }
  bool Any() const {
    return invalidReferenceCount || undefinedOpcodes || truncatedInstructions ||
           malformedAttributes;
  }
  // "2 invalid references, 1 undefined opcode"
  std::string Summary() const;
};

// A text as the class file holds it: modified UTF-8, inside the model.
struct ClassText {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
};

// A pool index that must name a CONSTANT_Utf8, resolved.
struct Utf8Part {
  uint16_t index = 0;
  bool valid = false;  // names a Utf8 entry; `text` is its text
  ClassText text;
};

// A pool index, resolved as far as the listing shows it: whether it names
// an entry of the kind its place needs, and what that entry names, its own
// indices resolved in turn. Only the fields of `tag` are meaningful.
struct PoolRef {
  uint16_t index = 0;
  uint8_t tag = 0;     // the tag of the entry there; 0 when the index names no entry
  bool valid = false;  // the entry is of the kind the place asks for
  // Utf8: its text (`text.index` is `index`). Class, Module, Package: the
  // name; String: the value; MethodType: the descriptor.
  Utf8Part text;
  uint64_t bits = 0;  // Integer, Float (the low 32 bits), Long, Double
  // Fieldref, Methodref, InterfaceMethodref (and a MethodHandle's member):
  // the Class and its name.
  uint16_t classIndex = 0;
  bool classValid = false;
  Utf8Part className;
  // NameAndType, and the NameAndType of a member, Dynamic or InvokeDynamic.
  uint16_t natIndex = 0;
  bool natValid = false;
  Utf8Part name;
  Utf8Part descriptor;
  uint16_t bootstrap = 0;  // Dynamic, InvokeDynamic: bootstrap_method_attr_index
  // MethodHandle: the reference kind and the member it names (its parts in
  // the member fields above).
  uint8_t referenceKind = 0;
  uint16_t memberIndex = 0;
  uint8_t memberTag = 0;
  bool memberValid = false;  // a Fieldref, Methodref or InterfaceMethodref
};

// "REF_invokeStatic" for reference kinds 1 to 9; null for any other.
const char* ReferenceKindName(uint32_t kind);

// The scopes and keys of a listing. Their names are the keys of the JSON
// printer's documents (docs/dump-json.md); kEntry is the item of a list,
// whose kind the list's own key says.
#define ZOBR_LISTING_KEYS(X)                         \
  X(kDeclaration, "declaration")                     \
  X(kHeader, "header")                               \
  X(kSize, "size")                                   \
  X(kMagic, "magic")                                 \
  X(kMinorVersion, "minor_version")                  \
  X(kMajorVersion, "major_version")                  \
  X(kAccessFlags, "access_flags")                    \
  X(kThisClass, "this_class")                        \
  X(kSuperClass, "super_class")                      \
  X(kInterfacesCount, "interfaces_count")            \
  X(kFieldsCount, "fields_count")                    \
  X(kMethodsCount, "methods_count")                  \
  X(kAttributesCount, "attributes_count")            \
  X(kConstantPoolCount, "constant_pool_count")       \
  X(kConstantPool, "constant_pool")                  \
  X(kInterfaces, "interfaces")                       \
  X(kFields, "fields")                               \
  X(kMethods, "methods")                             \
  X(kEntry, "entry")                                 \
  X(kNumber, "number")                               \
  X(kDescriptor, "descriptor")                       \
  X(kName, "name")                                   \
  X(kAttributes, "attributes")                       \
  X(kSourceFile, "sourcefile")                       \
  X(kValue, "value")                                 \
  X(kMaxStack, "max_stack")                          \
  X(kMaxLocals, "max_locals")                        \
  X(kCodeLength, "code_length")                      \
  X(kInstructions, "instructions")                   \
  X(kExceptionTable, "exception_table")              \
  X(kStartPc, "start_pc")                            \
  X(kEndPc, "end_pc")                                \
  X(kHandlerPc, "handler_pc")                        \
  X(kCatchType, "catch_type")                        \
  X(kExceptions, "exceptions")                       \
  X(kLineNumbers, "line_numbers")                    \
  X(kLineNumber, "line_number")                      \
  X(kLocalVariables, "local_variables")              \
  X(kLength, "length")                               \
  X(kIndex, "index")                                 \
  X(kClasses, "classes")                             \
  X(kInnerClass, "inner_class")                      \
  X(kOuterClass, "outer_class")                      \
  X(kInnerName, "inner_name")                        \
  X(kSignature, "signature")                         \
  X(kHostClass, "host_class")                        \
  X(kClass, "class")                                 \
  X(kMethod, "method")                               \
  X(kText, "text")                                   \
  X(kBootstrapMethods, "bootstrap_methods")          \
  X(kMethodHandle, "method_handle")                  \
  X(kArguments, "arguments")                         \
  X(kParameters, "parameters")                       \
  X(kFlags, "flags")                                 \
  X(kLocalVariableTypes, "local_variable_types")     \
  X(kEntries, "entries")                             \
  X(kFrameType, "frame_type")                        \
  X(kKind, "kind")                                   \
  X(kOffsetDelta, "offset_delta")                    \
  X(kLocals, "locals")                               \
  X(kStack, "stack")                                 \
  X(kTag, "tag")                                     \
  X(kItem, "item")                                   \
  X(kOffset, "offset")                               \
  X(kAnnotations, "annotations")                     \
  X(kAnnotation, "annotation")                       \
  X(kParameterAnnotations, "parameter_annotations")  \
  X(kType, "type")                                   \
  X(kElements, "elements")                           \
  X(kElement, "element")                             \
  X(kConstant, "constant")                           \
  X(kValues, "values")                               \
  X(kDefaultValue, "default_value")                  \
  X(kTargetType, "target_type")                      \
  X(kTarget, "target")                               \
  X(kTypeParameterIndex, "type_parameter_index")     \
  X(kBoundIndex, "bound_index")                      \
  X(kSupertypeIndex, "supertype_index")              \
  X(kFormalParameterIndex, "formal_parameter_index") \
  X(kThrowsTypeIndex, "throws_type_index")           \
  X(kExceptionTableIndex, "exception_table_index")   \
  X(kTypeArgumentIndex, "type_argument_index")       \
  X(kTable, "table")                                 \
  X(kTypePath, "type_path")                          \
  X(kComponents, "components")                       \
  X(kModule, "module")                               \
  X(kVersion, "version")                             \
  X(kRequires, "requires")                           \
  X(kExports, "exports")                             \
  X(kOpens, "opens")                                 \
  X(kPackage, "package")                             \
  X(kTo, "to")                                       \
  X(kUses, "uses")                                   \
  X(kProvides, "provides")                           \
  X(kService, "service")                             \
  X(kWith, "with")                                   \
  X(kPackages, "packages")                           \
  X(kMainClass, "main_class")                        \
  X(kTargetPlatform, "target_platform")              \
  X(kAlgorithm, "algorithm")                         \
  X(kHashes, "hashes")                               \
  X(kHash, "hash")                                   \
  X(kSource, "source")

enum class ListingKey : uint16_t {
#define ZOBR_LISTING_KEY_ENUM(id, name) id,
  ZOBR_LISTING_KEYS(ZOBR_LISTING_KEY_ENUM)
#undef ZOBR_LISTING_KEY_ENUM
      kCount
};
// The key's name, as the JSON printer writes it ("max_stack").
const char* ListingKeyName(ListingKey key);

// One attribute, as its scope begins.
struct AttributeHead {
  AttributeId id;       // kUnknown for a name the library does not know
  const char* kind;     // the model's own kinds: their name; null for one kept as bytes
  const PoolRef* name;  // one kept as bytes (CF::UserDefined): its name; null otherwise
  bool bytes;           // kept as bytes: `length` is its body's length
  bool decoded;         // the walk decodes its body (false: only name and length are shown)
  uint32_t length;
  int32_t modelKind;  // the model's kind (CF::Attribute::kind)
};

// What the walk found wrong inside an attribute, where it found it.
enum class Damage : uint8_t {
  kEndsEarly,         // the body ends inside a structure
  kLeftOver,          // bytes stand behind what the body holds (`value`: how many)
  kVerificationType,  // a verification type tag past 8 (`value`); the rest is not read
  kFrameType,         // a reserved stack map frame type (`value`); the rest is not read
  kElementTag,        // an element_value tag the format does not define (`value`)
  kTooDeep,           // element values nested past the bound (annotations.h)
  kTargetType,        // a type annotation's target_type that names nothing (`value`)
};
struct DamageReport {
  Damage damage;
  uint32_t value;
  // Where reading stopped, counted from the attribute body's first byte,
  // and how many bytes of the body there are.
  uint32_t offset;
  uint32_t length;
};
// "the attribute ends inside a structure", "bytes left over", ...; the
// JSON printer's word for it ("ends_early").
const char* DamageWord(Damage damage);

// What a listing is written through. The walk calls it in the order the
// class file lays things out; every printer sees the same calls. Each call
// does nothing unless a printer overrides it, so a printer of one's own
// takes only what it wants (examples/listing.cpp).
class ListingPrinter {
 public:
  virtual ~ListingPrinter() = default;

  virtual void BeginClass() {}
  // The end of the listing, with all that the walk found damaged.
  virtual void EndClass(const ListingProblems& /*problems*/) {}

  virtual void BeginObject(ListingKey /*key*/) {}
  virtual void EndObject() {}
  // `count`: the items the class file says follow (fewer may come when
  // reading stops early).
  virtual void BeginList(ListingKey /*key*/, uint32_t /*count*/) {}
  virtual void EndList() {}

  virtual void Number(ListingKey /*key*/, int64_t /*value*/) {}
  // A word from the format's own vocabulary: a tag name, a frame kind.
  virtual void Word(ListingKey /*key*/, const char* /*word*/) {}
  virtual void Text(ListingKey /*key*/, ClassText /*text*/) {}
  // A text the walk composes in pieces (a declaration naming 65,535
  // interfaces). `unicode`: whether every piece decodes to Unicode.
  virtual void BeginText(ListingKey /*key*/, bool /*unicode*/) {}
  virtual void TextPiece(ClassText /*piece*/) {}
  virtual void TextPiece(const char* /*ascii*/) {}
  virtual void EndText() {}
  // A reference that 0 leaves out is given as `ref` null.
  virtual void Reference(ListingKey /*key*/, const PoolRef* /*ref*/) {}
  virtual void Flags(ListingKey /*key*/, uint16_t /*value*/, const FlagTable& /*table*/) {}
  // Bytes that are no text (a module's hash).
  virtual void Bytes(ListingKey /*key*/, const uint8_t* /*bytes*/, uint32_t /*length*/) {}

  // One slot of the constant pool: the entry as a reference to itself, tag
  // 0 for a slot that holds nothing. The second slot of an 8-byte
  // constant, which holds nothing of its own, is left out.
  virtual void PoolEntry(const PoolRef& /*entry*/) {}

  virtual void BeginAttribute(const AttributeHead& /*head*/) {}
  virtual void EndAttribute() {}

  // One instruction; `ref` is its pool operand resolved, when it has one.
  // The cases of a switch are read through insn.Case while the call lasts.
  virtual void Instruction(const zobr::Instruction& /*insn*/, const PoolRef* /*ref*/) {}
  // Code the reader stopped on (instructions.h: CodeError), with the bytes
  // from the instruction's first to the end of the code.
  virtual void BadCode(const zobr::Instruction& /*insn*/, CodeError /*error*/,
                       const uint8_t* /*rest*/, uint32_t /*restLength*/) {}

  virtual void Damaged(const DamageReport& /*report*/) {}

  // Whether the printer shows `key`, for renderings that cost a second walk
  // (kSource: an annotation's source-like form). The walk asks once.
  virtual bool Shows(ListingKey /*key*/) const { return false; }
  // True when pieced texts need their `unicode` answer (BeginText).
  virtual bool NeedsUnicodeCheck() const { return false; }
  // True once whatever the printer writes is lost (its sink abandoned): the
  // walk stops early.
  virtual bool Stopped() const { return false; }
};

// Walks `cf` (parsed, from a file of `fileSize` bytes) with `selection`
// into `printer`, and adds what it found damaged to `*problems`.
void ListClass(const ClassFile& cf, uint64_t fileSize, const ListingSelection& selection,
               ListingPrinter& printer, ListingProblems* problems);

}  // namespace zobr
