// SPDX-License-Identifier: Apache-2.0
// Attribute objects of scope CF, their kinds, and the entry records of the
// attribute tables.
//
// Every attribute is read from and built into the whole attribute_info wire
// form: u2 attribute_name_index, u4 attribute_length, then the body. Built
// bytes are made on demand: Size and Bytes build only while none are held,
// setters and Read never discard them, and an explicit Build replaces them
// (the earlier block is given back). An attribute's blocks come from its
// owner ClassFile's allocator pair; the slot blocks of its lists from the
// global allocator.
//
// Reading: Read always starts at the attribute's first byte and, on success,
// leaves the cursor exactly 6 + attribute_length bytes further on. Fields are
// taken from the stream as the format lays them out; a structure that runs
// past the bytes the cursor covers fails the read with kParseShort, an
// allocation with kParseNoMemory, both recorded on the cursor.
//
// Tables hold at most 65535 entries (their u2 count): an add operation
// refuses the 65536th entry and reports it.
#pragma once

#include <cstdint>

#include "cursor.h"
#include "darray.h"

namespace zobr {

class ClassFile;

typedef int32_t AttrKind;
enum : AttrKind {
  kAttrInvalid = 0,
  kAttrSourceFile = 1,
  kAttrConstantValue = 2,
  kAttrCode = 3,
  kAttrExceptions = 4,
  kAttrLineNumberTable = 5,
  kAttrLocalVariableTable = 6,
  kAttrInnerClasses = 7,
  kAttrSynthetic = 8,
  kAttrUserDefined = 9,
};
// The number of kinds, 0 to 9; the kind table in attribute.cpp has a row for
// each.
constexpr int32_t kAttrKindCount = 10;

// The kind of an attribute name; 9 for every name but the eight known ones.
AttrKind AttrKindOf(const char* name);
// The same for a name given as `length` bytes (not zero-terminated), read as
// the zero-terminated text a CONSTANT_Utf8 entry holds: up to its first
// zero byte.
AttrKind AttrKindOfText(const uint8_t* text, uint32_t length);
// The kind of the attribute at the cursor, from the name its u2
// attribute_name_index designates in `owner`'s pool. An index that names
// slot 0, a slot past the pool, an empty slot or an entry that is not
// CONSTANT_Utf8 (or bytes too short to hold the index) yields 9, so the
// attribute is kept as uninterpreted bytes. The cursor does not move.
AttrKind AttrKindAt(const detail::ByteCursor& cursor, ClassFile* owner);
// The name the kind-name table gives a kind ("Invalid" ... "UserDefined";
// "Invalid" for a number that is no kind).
const char* AttrKindName(AttrKind kind);
// True for the known kinds that a Code attribute reads as their own class
// (LineNumberTable, LocalVariableTable); it keeps every other nested
// attribute as UserDefined bytes.
bool AttrKindNestsInCode(AttrKind kind);

struct LocalVariableEntry {
  uint16_t start_pc;
  uint16_t length;
  uint16_t name_index;
  uint16_t descriptor_index;
  uint16_t index;
};

struct InnerClassEntry {
  uint16_t inner_class_info_index;
  uint16_t outer_class_info_index;
  uint16_t inner_name_index;
  uint16_t inner_class_access_flags;
};

struct ExceptionTableEntry {
  uint16_t start_pc;
  uint16_t end_pc;
  uint16_t handler_pc;
  uint16_t catch_type;
};

namespace CF {

class Attribute {
 public:
  // With `internName` nonzero the kind's name is interned in `owner`'s pool
  // and its index becomes nameIndex (0 when it could not be interned).
  Attribute(AttrKind kind, ClassFile* owner, int internName);
  virtual ~Attribute();

  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;

  virtual void Read(detail::ByteCursor& cursor) = 0;
  // Makes the complete wire form. On failure (no memory, a count or size the
  // format cannot hold) built is null and builtLength 0.
  virtual void Build() = 0;
  // The base version gives back the built bytes; nothing else changes
  // (builtLength is meaningful only while built is held).
  virtual void Clear();

  // Build while no bytes are held, then the length (0 when building failed).
  uint32_t Size();
  // Build while no bytes are held, then the bytes (null when building failed).
  const uint8_t* Bytes();

  // Makes an empty attribute object of `kind` for `owner`: kinds 1 to 8 get
  // their own class, every other number a UserDefined. Null without memory.
  static Attribute* Create(AttrKind kind, ClassFile* owner);

  ClassFile* owner;
  AttrKind kind;
  uint16_t nameIndex;
  uint8_t* built;
  uint32_t builtLength;

  // For the classes' own Read and Build.
  //
  // Takes a block of `size` bytes for the built form, giving back an earlier
  // one first, writes the 6-byte header and returns where the body goes.
  // Null, with no bytes held, when the block cannot be had or `size` does
  // not fit the u4 attribute_length.
  uint8_t* BeginBuild(uint64_t size);
  void ReleaseBuilt();
  // Consumes the whole attribute at `cursor` (failing with kParseShort when
  // it does not lie inside the cursor's bytes) and returns a cursor at its
  // body, bounded by the enclosing bytes, not by attribute_length.
  // Inline: every attribute read starts with it.
  static detail::ByteCursor TakeAttribute(detail::ByteCursor& cursor, uint32_t* bodyLength,
                                          uint16_t* streamName) {
    detail::ByteCursor body = cursor;
    *streamName = body.ReadU2();
    *bodyLength = body.ReadU4();
    // The whole attribute must lie inside the bytes before any of it is used.
    cursor.Skip(6);
    cursor.Skip(*bodyLength);
    return body;
  }
};

class SourceFile : public Attribute {
 public:
  explicit SourceFile(ClassFile* owner);
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  bool Set(const char* text);

  uint16_t sourcefile_index;
};

class ConstantValue : public Attribute {
 public:
  explicit ConstantValue(ClassFile* owner);
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  // tag 3: int, 4: double (narrowed to float), 5: int64_t, 6: double. Any
  // other tag, or a constant that could not be interned, changes nothing and
  // returns false.
  bool Set(int tag, ...);

  uint16_t constantvalue_index;
};

class Synthetic : public Attribute {
 public:
  explicit Synthetic(ClassFile* owner);
  ~Synthetic() override;
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  void Clear() override;
};

class UserDefined : public Attribute {
 public:
  explicit UserDefined(ClassFile* owner);
  ~UserDefined() override;
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  void Clear() override;
  // Interns the name and copies `length` body bytes; an earlier body is
  // given back. False, with nothing changed, when memory ran out.
  bool Set(const char* name, const uint8_t* source, uint32_t length);

  uint8_t* info;
  uint32_t infoLength;
};

class ExceptionIndexTable : public Attribute {
 public:
  explicit ExceptionIndexTable(ClassFile* owner);
  ~ExceptionIndexTable() override;
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;

  DArray exception_index_table;  // the u2 class indices, held in the slots
};

class LineNumberTable : public Attribute {
 public:
  explicit LineNumberTable(ClassFile* owner);
  ~LineNumberTable() override;
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  bool AddLine(uint16_t start_pc, uint16_t line_number);

  DArray line_number_table;  // start_pc << 16 | line_number, in the slots
};

class LocalVariableTable : public Attribute {
 public:
  explicit LocalVariableTable(ClassFile* owner);
  ~LocalVariableTable() override;
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  bool AddVariable(uint16_t start_pc, uint16_t length, uint16_t name_index,
                   uint16_t descriptor_index, uint16_t index);
  bool AddVariable(uint16_t start_pc, uint16_t length, const char* name, const char* descriptor,
                   uint16_t index);

  DArray local_variable_table;  // LocalVariableEntry pointers
};

class InnerClasses : public Attribute {
 public:
  explicit InnerClasses(ClassFile* owner);
  ~InnerClasses() override;
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  bool AddInnerClass(uint16_t inner_class_info_index, uint16_t outer_class_info_index,
                     uint16_t inner_name_index, uint16_t inner_class_access_flags);

  DArray classes;  // InnerClassEntry pointers
};

class Code : public Attribute {
 public:
  explicit Code(ClassFile* owner);
  ~Code() override;
  // Everything a Code attribute holds, its nested attributes included, must
  // lie inside its own attribute_length, as the JVM requires. Nested
  // attributes other than LineNumberTable and LocalVariableTable are kept as
  // UserDefined objects, in file order.
  void Read(detail::ByteCursor& cursor) override;
  void Build() override;
  // Releases the code, the handlers and the nested attributes, leaving an
  // empty Code (code_length 0, both lists empty) that can be used again.
  void Clear() override;

  bool AddHandler(uint16_t start_pc, uint16_t end_pc, uint16_t handler_pc, uint16_t catch_type);
  // False, with nothing changed, when memory runs out or code_length would
  // pass what its u4 can hold.
  bool AppendCode(const uint8_t* bytes, uint16_t count);
  // Kinds 5 and 6 make a nested table; every other kind gives null and an
  // empty slot, which Build and Clear skip.
  Attribute* NewAttribute(AttrKind kind);

  uint16_t max_stack;
  uint16_t max_locals;
  uint32_t code_length;
  uint8_t* code;
  DArray exception_table;  // ExceptionTableEntry pointers
  DArray attributes;       // nested Attribute pointers

 private:
  bool AppendNested(Attribute* attribute);
  Attribute* NewUserDefined();
};

// Dispatch on an attribute's class, driven by the kind table: Accept calls
// the Visit of the class that the attribute's kind names. Every class has a
// pure Visit here, so a dispatch that forgets a class added later fails to
// compile instead of casting it to another. `kind` is the one its class's
// constructor set; a kind that names no class (a caller overwrote it) makes
// Accept return false and call nothing.
class AttributeVisitor {
 public:
  virtual ~AttributeVisitor() = default;
  virtual void Visit(const SourceFile& attribute) = 0;
  virtual void Visit(const ConstantValue& attribute) = 0;
  virtual void Visit(const Code& attribute) = 0;
  virtual void Visit(const ExceptionIndexTable& attribute) = 0;
  virtual void Visit(const LineNumberTable& attribute) = 0;
  virtual void Visit(const LocalVariableTable& attribute) = 0;
  virtual void Visit(const InnerClasses& attribute) = 0;
  virtual void Visit(const Synthetic& attribute) = 0;
  virtual void Visit(const UserDefined& attribute) = 0;
};
bool Accept(const Attribute& attribute, AttributeVisitor& visitor);

// Destroys every attribute object of `list` (empty slots skipped), gives
// each back through `owner`'s pair and leaves the list with _count 0.
void DestroyAttributes(ClassFile* owner, DArray& list);
// Reads one attribute at the cursor with `create`'s object and appends it to
// `list`; failures are recorded on the cursor.
void ReadAttributeInto(detail::ByteCursor& cursor, ClassFile* owner, DArray& list);
// The sum of the built sizes of the non-empty slots of `list`, and their
// number; false when any of them failed to build or the sum passes 2^32 - 1.
bool SizeAttributes(DArray& list, uint64_t* total, uint32_t* count);
// Copies the built bytes of the non-empty slots, in order; returns the end.
uint8_t* WriteAttributes(DArray& list, uint8_t* out);

}  // namespace CF

}  // namespace zobr
