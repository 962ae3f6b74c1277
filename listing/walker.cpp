// SPDX-License-Identifier: Apache-2.0
// The listing walk: the class in file order, the selection applied, every
// reference resolved and every damage counted here, so that each printer
// sees the same values and a listing's problems do not depend on it.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "annotations.h"
#include "attributes.h"
#include "class_attributes.h"
#include "classfile.h"
#include "decode.h"
#include "json_writer.h"
#include "listing.h"
#include "member_attributes.h"
#include "members.h"
#include "model_access.h"
#include "module_attributes.h"
#include "signatures.h"
#include "stack_map.h"

namespace zobr {

using K = ListingKey;

namespace {

// The class file format reuses bits between classes, fields and methods: 0x0080 means varargs on a
// method but transient on a field. So kAccVarargs may be tested on method flags alone, and
// kAccInterface and kAccModule on the class's own flags.
constexpr uint16_t kAccPublic = 0x0001;
constexpr uint16_t kAccPrivate = 0x0002;
constexpr uint16_t kAccProtected = 0x0004;
constexpr uint16_t kAccStatic = 0x0008;
constexpr uint16_t kAccVarargs = 0x0080;
constexpr uint16_t kAccInterface = 0x0200;
constexpr uint16_t kAccAbstract = 0x0400;
constexpr uint16_t kAccModule = 0x8000;

// The length is compared first, because a ClassText carries its length and need not end in a zero
// byte; memcmp then reads no further than either text reaches.
bool Same(ClassText text, const char* word) {
  const size_t length = std::strlen(word);
  return text.length == length && std::memcmp(text.bytes, word, length) == 0;
}

// Gives a view, not a copy: the result points into `text`, so the string must neither change nor
// go away while the view is in use. Passing a temporary is fine only within the one call that uses
// it.
ClassText TextOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())};
}

std::string_view ViewOf(ClassText text) {
  return {reinterpret_cast<const char*>(text.bytes), text.length};
}

// Where a composed text goes: to the printer, or only measured for whether
// every piece decodes (the JSON printer must know before the first).
class Pieces {
 public:
  // A composer writes to this interface and does not know which of the two sinks it has. It may be
  // run once against each, so what it writes must not depend on the sink, except that it may break
  // off when Stopped() is true.
  virtual ~Pieces() = default;
  virtual void Put(ClassText text) = 0;
  virtual void Put(const char* ascii) = 0;
  virtual bool Stopped() const = 0;
};

class PrinterPieces : public Pieces {
 public:
  explicit PrinterPieces(ListingPrinter& printer) : _printer(printer) {}
  void Put(ClassText text) override {
    // Composers hand over empty pieces freely, for instance the empty run before the slash in "/a"
    // or a type parameter list that turned out empty. They are dropped here, so the printer sees
    // no empty piece.
    if (text.length) _printer.TextPiece(text);
  }
  void Put(const char* ascii) override {
    if (*ascii) _printer.TextPiece(ascii);
  }
  bool Stopped() const override { return _printer.Stopped(); }

 private:
  ListingPrinter& _printer;
};

class UnicodeCheck : public Pieces {
 public:
  void Put(ClassText text) override {
    // The answer is sticky: once a piece fails to decode, later ones are not examined and
    // Stopped() turns true, so the loops that ask can end early. Literal pieces are plain ASCII
    // and need no test, hence the empty overload below.
    if (_unicode) _unicode = DecodesToUnicode(text.bytes, text.length, TextForm::kModifiedUtf8);
  }
  void Put(const char*) override {}
  bool Stopped() const override { return !_unicode; }
  bool Unicode() const { return _unicode; }

 private:
  bool _unicode = true;
};

}  // namespace

const char* ReferenceKindName(uint32_t kind) {
  static const char* const kKinds[] = {
      "REF_getField",      "REF_getStatic",        "REF_putField",
      "REF_putStatic",     "REF_invokeVirtual",    "REF_invokeStatic",
      "REF_invokeSpecial", "REF_newInvokeSpecial", "REF_invokeInterface"};
  // Kinds run from 1 to 9 and the table from 0, so kind 6 reads kKinds[5], REF_invokeStatic. Kind
  // 0 or anything above 9 gives a null pointer, not an empty string, and the caller has to test
  // for it.
  return kind >= 1 && kind <= 9 ? kKinds[kind - 1] : nullptr;
}

const char* ListingKeyName(ListingKey key) {
  // The names come from the same macro list as the keys, so the table order follows the list order
  // and the key's number can serve as the index. kCount or a value beyond it gives an empty
  // string.
  static const char* const kNames[] = {
#define ZOBR_LISTING_KEY_NAME(id, name) name,
      ZOBR_LISTING_KEYS(ZOBR_LISTING_KEY_NAME)
#undef ZOBR_LISTING_KEY_NAME
  };
  const auto i = static_cast<uint32_t>(key);
  return i < static_cast<uint32_t>(ListingKey::kCount) ? kNames[i] : "";
}

const char* DamageWord(Damage damage) {
  switch (damage) {
    case Damage::kEndsEarly: return "ends_early";
    case Damage::kLeftOver: return "bytes_left_over";
    case Damage::kVerificationType: return "unknown_verification_type";
    case Damage::kFrameType: return "reserved_frame_type";
    case Damage::kElementTag: return "unknown_element_tag";
    case Damage::kTooDeep: return "nested_too_deep";
    case Damage::kTargetType: return "unknown_target_type";
  }
  // Reached when the value is none of the enumerators above, which a cast from a number could
  // produce; the result is then empty, not null.
  return "";
}

std::string ListingProblems::Summary() const {
  std::string out;
  // Adds one part, with a comma only when something stands before it, and skips counts of zero.
  // Two bad references and one undefined opcode give "2 invalid references, 1 undefined opcode";
  // with no problems at all the summary is empty.
  auto add = [&out](size_t count, const char* one, const char* many) {
    if (count == 0) return;
    out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? one : many);
  };
  add(invalidReferenceCount, "invalid reference", "invalid references");
  add(undefinedOpcodes, "undefined opcode", "undefined opcodes");
  add(truncatedInstructions, "truncated instruction", "truncated instructions");
  add(malformedAttributes, "malformed attribute", "malformed attributes");
  return out;
}

namespace {

// One walk over one class. Run() picks the parts, each part sends its values to the printer as
// nested objects and lists, and pool indices pass through Resolve() so that bad ones are recorded
// in the problems. Attributes the model has parsed are read from its structures, while those held
// as bytes go through Body(), Decode() and Finish(). Every Begin call must be matched by its End,
// even after the printer has stopped or the bytes ran out, so loops break instead of returning
// from inside an open scope.
class Walker {
 public:
  Walker(const ClassFile& cf, uint64_t size, const ListingSelection& selection,
         ListingPrinter& printer, ListingProblems& problems)
      : _cf(cf), _size(size), _selection(selection), _p(printer), _problems(problems) {}

  void Run();

 private:
  class Elements;

  // --- The pool, as far as a listing resolves it ---

  const CPEntry* Entry(uint32_t index) const {
    // Slot 0 is reserved by the class file format, and _count is one more than the highest index,
    // so with a count of 10 the indices 1 to 9 pass. A slot without data also gives null; Pool()
    // relies on this to notice the second slot of a long or double.
    if (index == 0 || index >= static_cast<uint32_t>(_cf.constant_pool._count)) return nullptr;
    const auto* entry = static_cast<const CPEntry*>(_cf.constant_pool._items[index]);
    return entry && entry->data ? entry : nullptr;
  }
  void Invalid(uint32_t index) { _problems.Invalid(static_cast<uint16_t>(index)); }
  Utf8Part Utf8(uint32_t index) {
    Utf8Part part;
    // The index is stored before the lookup, so that a part which does not resolve can still be
    // shown by its number, as PutUtf8 does.
    part.index = static_cast<uint16_t>(index);
    const CPEntry* entry = _cf.EntryAt(index, kConstantUtf8);
    if (!entry) {
      Invalid(index);
      return part;
    }
    part.valid = true;
    part.text = {entry->value, entry->valueLength};
    return part;
  }
  void NameAndType(uint32_t index, PoolRef* ref) {
    ref->natIndex = static_cast<uint16_t>(index);
    const CPEntry* nat = _cf.EntryAt(index, kConstantNameAndType);
    if (!nat) return Invalid(index);
    ref->natValid = true;
    // In the NameAndType layout the name index is at byte 0 and the descriptor index at byte 2.
    // Each is resolved by itself, so a bad name still leaves a usable descriptor, and the other
    // way round.
    ref->name = Utf8(nat->U2At(0));
    ref->descriptor = Utf8(nat->U2At(2));
  }
  // A Fieldref, Methodref or InterfaceMethodref's class and NameAndType.
  void MemberParts(const CPEntry* member, PoolRef* ref) {
    // The class and the NameAndType are resolved independently: a bad class index is recorded and
    // the name and descriptor are still filled in. MemberParts serves both direct member
    // references and the member behind a method handle.
    ref->classIndex = member->U2At(0);
    if (const CPEntry* owner = _cf.EntryAt(ref->classIndex, kConstantClass)) {
      ref->classValid = true;
      ref->className = Utf8(owner->U2At(0));
    } else {
      Invalid(ref->classIndex);
    }
    NameAndType(member->U2At(2), ref);
  }
  static bool IsMemberTag(uint32_t tag) {
    return tag == kConstantFieldref || tag == kConstantMethodref ||
           tag == kConstantInterfaceMethodref;
  }
  // Index `index` where the place asks for tag `expect` (0: any entry).
  PoolRef Resolve(uint32_t index, uint32_t expect) {
    PoolRef ref;
    ref.index = static_cast<uint16_t>(index);
    const CPEntry* entry = expect ? _cf.EntryAt(index, expect) : Entry(index);
    if (!entry) {
      Invalid(index);
      return ref;
    }
    ref.tag = static_cast<uint8_t>(entry->tag);
    ref.valid = true;
    switch (entry->tag) {
      case kConstantUtf8:
        ref.text.index = ref.index;
        ref.text.valid = true;
        ref.text.text = {entry->value, entry->valueLength};
        break;
      case kConstantInteger:
      // The raw 32 or 64 bits are kept without regard to type. Whoever shows the value turns them
      // into an integer or a floating-point number by the tag, as PutConstantValue does.
      case kConstantFloat: ref.bits = entry->U4(); break;
      case kConstantLong:
      case kConstantDouble: ref.bits = entry->U8(); break;
      case kConstantClass:
      case kConstantString:
      case kConstantMethodType:
      case kConstantModule:
      case kConstantPackage: ref.text = Utf8(entry->U2At(0)); break;
      case kConstantFieldref:
      case kConstantMethodref:
      case kConstantInterfaceMethodref: MemberParts(entry, &ref); break;
      // Looks the same index up once more, so a NameAndType listed on its own fills the same
      // fields as one reached through a member, with natIndex equal to the entry's own index.
      case kConstantNameAndType: NameAndType(index, &ref); break;
      case kConstantDynamic:
      case kConstantInvokeDynamic:
        // The bootstrap number is a position in the BootstrapMethods attribute, not a pool index,
        // so it is kept as a number and not resolved here.
        ref.bootstrap = entry->U2At(0);
        NameAndType(entry->U2At(2), &ref);
        break;
      case kConstantMethodHandle: {
        ref.referenceKind = static_cast<uint8_t>(entry->U2At(0));
        ref.memberIndex = entry->U2At(2);
        const CPEntry* member = Entry(ref.memberIndex);
        // The member is fetched without asking for one kind, because a handle may name a field, a
        // method or an interface method. Any other kind is recorded as invalid, even though the
        // entry itself exists.
        if (member && IsMemberTag(member->tag)) {
          ref.memberValid = true;
          ref.memberTag = static_cast<uint8_t>(member->tag);
          MemberParts(member, &ref);
        } else {
          Invalid(ref.memberIndex);
        }
        break;
      }
      default: break;
    }
    return ref;
  }
  void Ref(K key, uint32_t index, uint32_t expect) {
    const PoolRef ref = Resolve(index, expect);
    _p.Reference(key, &ref);
  }
  // A reference that 0 leaves out.
  void OptionalRef(K key, uint32_t index, uint32_t expect) {
    // In these places the class file format gives 0 the meaning "none", for example the catch type
    // of a handler that catches everything. It is passed on as a null reference and not recorded
    // as a problem; any other index is resolved in the usual way.
    if (index == 0) return _p.Reference(key, nullptr);
    Ref(key, index, expect);
  }

  // --- Declarations ---

  // A class name with '.' for '/', in pieces.
  static void Dotted(ClassText name, Pieces& out) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < name.length; ++i) {
      if (name.bytes[i] != '/') continue;
      out.Put(ClassText{name.bytes + start, i - start});
      out.Put(".");
      start = i + 1;
    }
    out.Put(ClassText{name.bytes + start, name.length - start});
  }
  void PutInvalid(uint32_t index, Pieces& out) {
    // The longest text, with an index of ten digits, has 21 characters and the ending zero, so 24
    // bytes are enough.
    char text[24];
    std::snprintf(text, sizeof text, "<invalid #%u>", index);
    out.Put(text);
  }
  void PutUtf8(const Utf8Part& part, Pieces& out) {
    if (part.valid)
      out.Put(part.text);
    else
      PutInvalid(part.index, out);
  }
  // The name of Class entry `index`, dotted.
  void PutClassName(uint32_t index, Pieces& out) {
    const PoolRef ref = Resolve(index, kConstantClass);
    // Two things can be wrong, and the number shown tells which: the index asked for when it is
    // not a Class entry, or the index of the name when the Class exists but its name is no Utf8.
    if (!ref.valid) return PutInvalid(index, out);
    if (!ref.text.valid) return PutInvalid(ref.text.index, out);
    Dotted(ref.text.text, out);
  }
  // Writes the words in table order, each with a space after it, so whatever follows can be added
  // directly. Bits whose table row has no source word are passed over here; the Flags events still
  // carry the whole value.
  void PutModifiers(uint16_t flags, const FlagTable& table, Pieces& out) {
    for (uint32_t i = 0; i < table.count; ++i)
      if ((flags & table.names[i].bit) && table.names[i].modifier) {
        out.Put(table.names[i].modifier);
        out.Put(" ");
      }
  }
  // The text of the first Signature of `attributes` held as bytes, when it
  // is laid out as one; nothing is counted, for the attribute's own listing
  // resolves it.
  bool SignatureText(const DArray& attributes, ClassText* text) const {
    const auto* a =
        AttributeAs<CF::UserDefined>(FindAttribute(attributes, AttributeId::kSignature));
    // A Signature body is one two-byte index, high byte first: the bytes 01 02 name entry 258. Any
    // other length makes this return false, and the caller then falls back to the descriptor or to
    // the raw class references.
    if (!a || a->infoLength != 2) return false;
    const CPEntry* entry = _cf.EntryAt(uint32_t{a->info[0]} << 8 | a->info[1], kConstantUtf8);
    if (!entry) return false;
    *text = {entry->value, entry->valueLength};
    return true;
  }
  bool Parse(ClassText text, SignatureForm form) {
    // The result goes into the shared _tree and replaces what the last parse left there. Node
    // numbers must therefore be used before the next Parse, and a failed call must be followed by
    // a successful one before the tree is read.
    return _tree.Parse(ViewOf(text), form, SignatureRules::kListing) == kParseOk;
  }
  void PutJava(uint32_t node, Pieces& out) {
    // _render is shared scratch, and the piece handed over points into it. The next use clears it,
    // so a sink has to be done with the text before Put returns.
    _render.clear();
    AppendJava(_tree, node, &_render);
    out.Put(TextOf(_render));
  }
  bool IsInterface() const { return (_cf.access_flags & kAccInterface) != 0; }
  // In the brief forms a member is its declaration plus what was asked for: the descriptor, the
  // code, the line tables. Headers, flags and the full attribute lists are left out.
  bool Brief() const { return _selection.codeOnly || _selection.declarationsOnly; }
  // A type that is java.lang.Object and nothing more.
  bool PlainObject(uint32_t node) const {
    const SignatureNode& n = _tree.Node(node);
    return n.kind == SignatureNode::kClass && n.size == 1 && _tree.Name(node) == "java/lang/Object";
  }
  // The tree's type parameters, bounds of plain java.lang.Object left out
  // where the selection leaves them out.
  void PutTypeParameters(Pieces& out) {
    _render.clear();
    // With Object bounds hidden the list is composed by hand: T bounded by java.lang.Object and U
    // bounded by java.lang.Number come out as "T, U extends java.lang.Number" between angle
    // brackets.
    if (_selection.ObjectBoundsShown()) {
      AppendJavaTypeParameters(_tree, &_render);
    } else if (!_tree.TypeParameters().empty()) {
      _render += '<';
      bool firstParameter = true;
      for (uint32_t parameter : _tree.TypeParameters()) {
        if (!firstParameter) _render += ", ";
        firstParameter = false;
        _render.append(_tree.Name(parameter));
        // This tells whether a bound has been written, not whether one was seen. When a plain
        // Object bound is skipped, the next bound still gets " extends " and not " & ".
        bool firstBound = true;
        for (uint32_t bound : _tree.Children(parameter)) {
          if (PlainObject(bound)) continue;
          _render += firstBound ? " extends " : " & ";
          firstBound = false;
          AppendJava(_tree, bound, &_render);
        }
      }
      _render += '>';
    }
    out.Put(TextOf(_render));
  }
  void PutConstantValue(const MemberInfo& field, const Utf8Part& descriptor, Pieces& out);

  void ClassDeclaration(Pieces& out);
  void MemberDeclaration(const MemberInfo& member, bool field, Pieces& out);
  void ComponentDeclaration(const RecordComponent& component, const ClassText* signature,
                            Pieces& out);
  // A composed text under `key`, measured first when the printer asks.
  template <typename Compose>
  void Composed(K key, Compose compose) {
    // `compose` runs twice when the printer asks for the check, first against the measuring sink
    // and then for real, so it must yield the same pieces both times. Without the check the text
    // is announced as decodable and composed once.
    bool unicode = true;
    if (_p.NeedsUnicodeCheck()) {
      UnicodeCheck check;
      compose(static_cast<Pieces&>(check));
      unicode = check.Unicode();
    }
    _p.BeginText(key, unicode);
    PrinterPieces pieces(_p);
    compose(static_cast<Pieces&>(pieces));
    _p.EndText();
  }

  // --- The parts of the class ---

  void Header();
  void Pool();
  void Interfaces();
  bool Selected(const MemberInfo& member, bool field);
  void Members(bool field);
  // Which attributes of a list are walked: every one, Code alone, or the
  // line and local variable tables alone.
  enum class Only : uint8_t { kAll, kCode, kLineTables };
  void Attributes(const DArray& list, Only only);
  void Attribute(const CF::Attribute& attribute);
  void Code(const CF::Code& code);
  void UserDefined(const CF::UserDefined& attribute);
  // The body of an attribute held as bytes, `name` its name.
  void Body(AttributeId id, const PoolRef& name, const uint8_t* bytes, uint32_t length);
  void Decode(AttributeId id, detail::ByteCursor& in);
  // What is wrong with a body once its view is done.
  void Finish(detail::ByteCursor& in, uint32_t length);
  void Damaged(Damage damage, uint32_t value, const detail::ByteCursor& in, uint32_t length,
               bool count = true) {
    // With `count` false the damage is shown but not counted; the second walk over an annotation
    // uses this, since the first has already counted the same damage. The offset reported is where
    // the cursor stands at the time of the call, so nothing may be read between finding the damage
    // and reporting it.
    if (count) ++_problems.malformedAttributes;
    _p.Damaged(DamageReport{damage, value, in.Offset(), length});
  }

  void IndexList(K key, detail::ByteCursor& in, uint32_t expect);
  void BootstrapMethods(detail::ByteCursor& in);
  void MethodParameters(detail::ByteCursor& in);
  void LocalVariableTypes(detail::ByteCursor& in);
  void StackMap(detail::ByteCursor& in, uint32_t length);
  void VerificationTypes(StackMapView& view, K key, uint32_t count, bool stack,
                         detail::ByteCursor& in, uint32_t length);
  void Annotations(detail::ByteCursor& in, uint32_t length);
  void ParameterAnnotations(detail::ByteCursor& in, uint32_t length);
  void TypeAnnotations(detail::ByteCursor& in, uint32_t length);
  void TypeTarget(const TypeAnnotation& target);
  void DefaultValue(detail::ByteCursor& in, uint32_t length);
  // One top-level annotation (or AnnotationDefault's value) at `in`:
  // `walk` reads it for what it holds, counting what is damaged; when the
  // printer shows it, a second walk over the same bytes gives its
  // source-like form.
  template <typename Walk>
  void Annotation(detail::ByteCursor& in, uint32_t length, bool value, Walk walk,
                  const TypeAnnotation* target = nullptr);
  void Record(detail::ByteCursor& in);
  void Module(detail::ByteCursor& in);
  void ModuleTargets(ModuleView& view, ModuleSection section, K key);
  void ModuleHashes(detail::ByteCursor& in);

  const ClassFile& _cf;
  uint64_t _size;
  const ListingSelection& _selection;
  // The printer, the selection and the problems belong to the caller and are held by reference, so
  // a Walker must not outlive the call that made it.
  ListingPrinter& _p;
  ListingProblems& _problems;
  // Kept from one declaration to the next, so that a walk allocates for
  // them only while they grow.
  SignatureTree _tree;
  std::string _render;
  std::string _escaped;
};

// Events of one annotation or element value walk, as printer scopes: an
// annotation is its type and its elements (pairs of a name and a value),
// a value its tag and what the tag holds.
class Walker::Elements : public ElementVisitor {
 public:
  Elements(Walker& walker, const detail::ByteCursor& in, uint32_t length, bool count)
      : _w(walker), _in(in), _length(length), _count(count) {}

  void BeginAnnotation(const AnnotationHeader& header) override {
    // A nested annotation is the value of an '@' element, whose object is
    // open; the top-level one's scope is the caller's.
    _began = true;
    // The flag set by the '@' value is used up here at once. Left set, it would make the next
    // annotation look nested, and EndAnnotation would then close an object that was not opened.
    const bool nested = _annotationValue;
    _annotationValue = false;
    if (nested) _w._p.BeginObject(K::kAnnotation);
    Push({false, false, nested});
    _w.Ref(K::kType, header.type_index, kConstantUtf8);
    _w._p.BeginList(K::kElements, header.num_element_value_pairs);
  }
  void Pair(uint16_t name, uint32_t) override {
    _w._p.BeginObject(K::kElement);
    _w.Ref(K::kName, name, kConstantUtf8);
    _w._p.BeginObject(K::kValue);
    // From here two objects are open, the element and its value. ValueDone closes both together
    // once the value is complete.
    Top().pairOpen = true;
  }
  void EndAnnotation() override {
    Frame& frame = Top();
    // A pair whose value never came: the walk stopped there.
    if (frame.pairOpen) {
      MissingValue();
      ValueDone();
    }
    // Taken before Pop, because afterwards Top() is the enclosing frame, which is the one
    // ValueDone has to see when it closes the '@' value around this annotation.
    const bool nested = frame.nested;
    Pop();
    _w._p.EndList();
    if (nested) {
      _w._p.EndObject();
      ValueDone();
    }
  }
  void Value(const ElementValue& value) override {
    _began = true;
    // Values in an array have no name, so each needs an object of its own. In a pair that object
    // was opened by Pair, and for an annotation default by the caller.
    if (!Empty() && Top().array) _w._p.BeginObject(K::kEntry);
    if (!IsElementTag(value.tag)) {
      _reported = true;
      // Reported inside the value that has the bad tag, and then the value is closed as usual so
      // that the printer's scopes stay balanced. _reported keeps MissingValue from adding a second
      // report as the walk unwinds.
      _w.Damaged(Damage::kElementTag, value.tag, _in, _length, _count);
      return ValueDone();
    }
    const char tag[2] = {static_cast<char>(value.tag), 0};
    _w._p.Word(K::kTag, tag);
    switch (value.tag) {
      case 'e':
        _w.Ref(K::kType, value.type_name_index, kConstantUtf8);
        _w.Ref(K::kName, value.const_name_index, kConstantUtf8);
        return ValueDone();
      case 'c': _w.Ref(K::kClass, value.class_info_index, kConstantUtf8); return ValueDone();
      case '@':  // its annotation follows
        // The value is not complete yet: its object stays open until the nested annotation ends,
        // and EndAnnotation calls ValueDone for it.
        _annotationValue = true;
        return;
      case '[':
        _w._p.BeginList(K::kValues, value.num_values);
        Push({true, false, false});
        return;
      default:
        // The pool kind depends on the tag. In the class file format 's' names a Utf8, while 'I',
        // 'B', 'C', 'S' and 'Z' all name an Integer, so an entry of the wrong kind is recorded as
        // invalid.
        _w.Ref(K::kConstant, value.const_value_index, ElementConstantTag(value.tag));
        return ValueDone();
    }
  }
  void EndArray() override {
    // Must come before Pop, because MissingValue looks at the top frame to decide whether the
    // report needs an array entry around it.
    if (!_in.Ok()) MissingValue();
    Pop();
    _w._p.EndList();
    ValueDone();
  }
  bool Continue() override { return !_w._p.Stopped(); }
  // Whether the walk delivered anything: an annotation's type or a value.
  bool Began() const { return _began; }

 private:
  struct Frame {
    bool array;
    // True between Pair and the end of its value. If it is still true when the annotation ends,
    // the walk broke off before the value and two objects are waiting to be closed.
    bool pairOpen;
    bool nested;  // an annotation inside an '@' value
  };
  // Every annotation and array value opens a frame; the walk goes no deeper
  // than kMaxElementDepth values, so the frames fit in the visitor itself.
  void Push(const Frame& frame) { _stack[_depth++] = frame; }
  void Pop() { --_depth; }
  bool Empty() const { return _depth == 0; }
  Frame& Top() { return _stack[_depth - 1]; }

  // A value is complete: its object closes, and the pair around it.
  void ValueDone() {
    // No frame means that the value is the whole of an annotation default. Its object was opened
    // by the caller, which closes it as well.
    if (Empty()) return;
    Frame& frame = Top();
    if (frame.array) {
      _w._p.EndObject();
    } else if (frame.pairOpen) {
      frame.pairOpen = false;
      _w._p.EndObject();  // the value
      _w._p.EndObject();  // the pair
    }
  }
  // Where a value should be and the walk went no deeper: said once, at the
  // innermost place.
  void MissingValue() {
    // Only excessive depth is reported here. Bytes that end too soon are left to Finish(), which
    // reports them once for the whole attribute.
    if (_reported || _in.Status() != kParseTooDeep) return;
    _reported = true;
    const bool array = Top().array;
    if (array) _w._p.BeginObject(K::kEntry);
    _w.Damaged(Damage::kTooDeep, 0, _in, _length, _count);
    if (array) _w._p.EndObject();
  }

  Walker& _w;
  // Held by reference to the cursor that the walk reads, so the status and offset seen here are
  // those of the moment of the call.
  const detail::ByteCursor& _in;
  uint32_t _length;
  bool _count;
  bool _reported = false;
  bool _annotationValue = false;  // the next annotation is an '@' value
  bool _began = false;
  Frame _stack[2 * kMaxElementDepth + 4];
  int _depth = 0;
};

void Walker::Run() {
  // Naming a method or a field narrows the listing. With "run" as the one method and no fields
  // asked for, `whole` is false: the class declaration and the matching methods are written, but
  // no header, pool, interfaces, fields or class attributes.
  const bool selecting = !_selection.methods.empty() || !_selection.fields.empty();
  const bool whole = !Brief() && !_selection.poolOnly && !selecting;
  _p.BeginClass();
  if (!_selection.poolOnly)
    Composed(K::kDeclaration, [this](Pieces& out) { ClassDeclaration(out); });
  if (whole) Header();
  if (_selection.poolOnly || (whole && _selection.pool)) Pool();
  if (!_selection.poolOnly) {
    if (whole) Interfaces();
    // With names given, a kind of member is walked only if a name of that kind was given; without
    // names both kinds are.
    if (!selecting || !_selection.fields.empty()) Members(true);
    if (!selecting || !_selection.methods.empty()) Members(false);
    if (whole) Attributes(_cf.attributes, Only::kAll);
  }
  // The problems go to the printer last, since every part above may still add to them.
  _p.EndClass(_problems);
}

void Walker::ClassDeclaration(Pieces& out) {
  const uint16_t flags = _cf.access_flags;
  if (flags & kAccModule) {
    const auto* module =
        AttributeAs<CF::UserDefined>(FindAttribute(_cf.attributes, AttributeId::kModule));
    // The first three two-byte values of the Module attribute are all that the declaration needs,
    // hence 6 bytes. With the attribute shorter or absent, the declaration falls back to the
    // class's own name below.
    if (module && module->infoLength >= 6) {
      // module_name_index, module_flags, module_version_index
      int status = kParseOk;
      detail::ByteCursor in(module->info, module->infoLength, &status);
      const uint16_t name = in.ReadU2();
      const uint16_t moduleFlags = in.ReadU2();
      const uint16_t version = in.ReadU2();
      // 0x0020 is the open flag of a module in the class file format.
      if (moduleFlags & 0x0020) out.Put("open ");
      out.Put("module ");
      const PoolRef ref = Resolve(name, kConstantModule);
      if (!ref.valid)
        PutInvalid(name, out);
      else
        PutUtf8(ref.text, out);
      // Version index 0 means that the module records no version, so neither "@" nor an invalid
      // mark is written.
      if (version) {
        out.Put("@");
        PutUtf8(Utf8(version), out);
      }
      return;
    }
    out.Put("module ");
    PutClassName(_cf.this_class, out);
    return;
  }
  const bool isInterface = IsInterface();
  // An interface also carries the abstract bit, and the word would be redundant before
  // "interface", so the bit is masked out: 0x0601 becomes 0x0201. The flags in the header keep the
  // full value.
  PutModifiers(isInterface ? flags & ~kAccAbstract : flags, kClassFlags, out);
  out.Put(isInterface ? "interface " : "class ");
  PutClassName(_cf.this_class, out);
  ClassText signature;
  // The generic signature is preferred because it has the type parameters and arguments. One that
  // does not parse has written nothing yet, so control can fall through to the plain superclass
  // and interface references.
  if (SignatureText(_cf.attributes, &signature) &&
      Parse(signature, SignatureForm::kClassSignature)) {
    PutTypeParameters(out);
    // In a signature an interface has java.lang.Object as its superclass, which source code does
    // not write, so interfaces skip this part.
    if (!isInterface && (_selection.ObjectBoundsShown() || !PlainObject(_tree.Superclass()))) {
      out.Put(" extends ");
      PutJava(_tree.Superclass(), out);
    }
    const SignatureNodes interfaces = _tree.Interfaces();
    if (!interfaces.empty()) {
      out.Put(isInterface ? " extends " : " implements ");
      _render.clear();
      AppendJavaList(_tree, interfaces, ", ", &_render);
      out.Put(TextOf(_render));
    }
    return;
  }
  // Index 0 is the mark of java.lang.Object itself, which has no superclass. For other classes a
  // plain Object superclass is left out, while an unreadable one is not taken for Object and so is
  // shown as invalid.
  if (!isInterface && _cf.super_class != 0) {
    const PoolRef super = Resolve(_cf.super_class, kConstantClass);
    const bool object =
        super.valid && super.text.valid && Same(super.text.text, "java/lang/Object");
    if (!object) {
      out.Put(" extends ");
      PutClassName(_cf.super_class, out);
    }
  }
  bool first = true;
  // The qualification is needed: inside Walker the bare name would find the member function
  // Interfaces(), which hides the free one.
  for (const InterfaceEntry* entry : zobr::Interfaces(_cf)) {
    if (out.Stopped()) return;
    // The names are joined by a comma without a space here, while the list taken from a signature
    // uses a comma and a space. Output that is compared as text depends on the difference.
    out.Put(first ? (isInterface ? " extends " : " implements ") : ",");
    PutClassName(entry->interfaceIndex, out);
    first = false;
  }
}

void Walker::MemberDeclaration(const MemberInfo& member, bool field, Pieces& out) {
  const Utf8Part name = Utf8(member.name_index);
  const Utf8Part descriptor = Utf8(member.descriptor_index);
  const uint16_t flags = member.access_flags;
  ClassText signature;
  const bool hasSignature = SignatureText(member.attributes, &signature);
  const auto unreadable = [&] {
    PutUtf8(name, out);
    out.Put(" (unreadable descriptor)");
  };
  if (field) {
    // The Signature is tried first and the descriptor serves when it is absent or does not parse.
    // Whichever succeeds last is what _tree holds for PutJava below. If neither parses, the name
    // alone is written, without modifiers or a value.
    if (!(hasSignature && Parse(signature, SignatureForm::kFieldSignature)) &&
        !(descriptor.valid && Parse(descriptor.text, SignatureForm::kFieldDescriptor)))
      return unreadable();
    PutModifiers(flags, kFieldFlags, out);
    PutJava(_tree.Type(), out);
    out.Put(" ");
    PutUtf8(name, out);
    if (_selection.constantValues) PutConstantValue(member, descriptor, out);
    out.Put(";");
    return;
  }
  // A static initializer has no name, parameters or result in source form, so it is written as a
  // fixed text and its descriptor is not parsed.
  if (name.valid && Same(name.text, "<clinit>")) return out.Put("static {};");
  if (!(descriptor.valid && Parse(descriptor.text, SignatureForm::kMethodDescriptor)))
    return unreadable();
  // The generic signature gives the types when it reads; its exceptions
  // then replace the attribute's.
  const bool generic = hasSignature && Parse(signature, SignatureForm::kMethodSignature);
  // Trying the signature has used the shared tree, so when it fails the descriptor, already known
  // to parse, is parsed again to put the plain types back.
  if (!generic) Parse(descriptor.text, SignatureForm::kMethodDescriptor);
  PutModifiers(flags, kMethodFlags, out);
  // A body in an interface that is neither static nor private is a
  // default method.
  const bool init = name.valid && Same(name.text, "<init>");
  // A public method of an interface with flags 0x0001 has none of the three bits set and is listed
  // as "public default"; with 0x0401 it is abstract and gets no such word.
  if (IsInterface() && !(flags & (kAccAbstract | kAccStatic | kAccPrivate)) && !init)
    out.Put("default ");
  if (!_tree.TypeParameters().empty()) {
    PutTypeParameters(out);
    out.Put(" ");
  }
  // A constructor is shown in source form: the name of the class stands where the result type and
  // the method name would be.
  if (init) {
    PutClassName(_cf.this_class, out);
  } else {
    PutJava(_tree.Result(), out);
    out.Put(" ");
    PutUtf8(name, out);
  }
  out.Put("(");
  const SignatureNodes parameters = _tree.Parameters();
  uint32_t left = parameters.size();
  for (uint32_t node : parameters) {
    _render.clear();
    AppendJava(_tree, node, &_render);
    // Only the last parameter of a varargs method changes, and only if it is an array: "int[]"
    // becomes "int...", and "int[][]" becomes "int[]...". The size test makes sure that something
    // stands before the brackets.
    if (--left == 0 && (flags & kAccVarargs) && _render.size() > 2 &&
        _render.compare(_render.size() - 2, 2, "[]") == 0)
      _render.replace(_render.size() - 2, 2, "...");
    out.Put(TextOf(_render));
    if (left) out.Put(", ");
  }
  out.Put(")");
  const auto* throws = AttributeAs<CF::ExceptionIndexTable>(
      FindAttribute(member.attributes, AttributeId::kExceptions));
  // The throws clause hangs on the Exceptions attribute. Without it nothing is written, even if
  // the generic signature lists exceptions of its own.
  if (!throws) return out.Put(";");
  out.Put(" throws ");
  const SignatureNodes exceptions = generic ? _tree.Exceptions() : SignatureNodes();
  if (!exceptions.empty()) {
    _render.clear();
    AppendJavaList(_tree, exceptions, ", ", &_render);
    out.Put(TextOf(_render));
  }
  // The attribute's references are resolved all the same, so that a bad
  // one is counted.
  const DArray& table = throws->exception_index_table;
  for (int32_t k = 0; k < table._count && !out.Stopped(); ++k) {
    // The table keeps each class index in the pointer slot itself, so the slot is converted back
    // to a number and must not be followed as an address.
    const auto index = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(table._items[k]));
    if (!exceptions.empty()) {
      Resolve(index, kConstantClass);
      continue;
    }
    if (k) out.Put(", ");
    PutClassName(index, out);
  }
  out.Put(";");
}

// " = 42", " = \"text\"": the value as javap's -constants shows it, by the
// field's descriptor (a char, a boolean) and the entry's kind; nothing for
// a field without a ConstantValue or one naming no constant.
void Walker::PutConstantValue(const MemberInfo& field, const Utf8Part& descriptor, Pieces& out) {
  const auto* constant =
      AttributeAs<CF::ConstantValue>(FindAttribute(field.attributes, AttributeId::kConstantValue));
  if (!constant) return;
  // Any kind of entry is accepted at this point: the switch on the tag decides how it is shown,
  // and kinds without a constant form write nothing, not even the " = ".
  const PoolRef ref = Resolve(constant->constantvalue_index, 0);
  if (!ref.valid) {
    out.Put(" = ");
    return PutInvalid(ref.index, out);
  }
  // Only one-character descriptors matter here, to tell boolean and char apart from the other
  // types stored as Integer entries. Anything longer or invalid leaves 0, and the number is then
  // shown in decimal: the bits 65 give 'A' for type C, true for Z and 65 for I.
  const char type = descriptor.valid && descriptor.text.length == 1
                        ? static_cast<char>(descriptor.text.bytes[0])
                        : 0;
  std::string value;
  switch (ref.tag) {
    case kConstantInteger: {
      const auto v = static_cast<int32_t>(ref.bits);
      if (type == 'Z') {
        value = v ? "true" : "false";
      } else if (type == 'C') {
        // Java's escapes for a char literal; \uXXXX outside printable ASCII.
        const auto unit = static_cast<uint16_t>(v);
        value = "'";
        switch (unit) {
          case '\b': value += "\\b"; break;
          case '\t': value += "\\t"; break;
          case '\n': value += "\\n"; break;
          case '\f': value += "\\f"; break;
          case '\r': value += "\\r"; break;
          case '\'': value += "\\'"; break;
          case '\\': value += "\\\\"; break;
          default:
            if (unit >= 0x20 && unit < 0x7F) {
              value += static_cast<char>(unit);
            } else {
              // The escape is exactly six characters, a backslash, 'u' and four hex digits, with
              // no ending zero; this is why it is appended by length.
              char escape[6];
              UnicodeEscape(unit, escape);
              value.append(escape, 6);
            }
        }
        value += "'";
      } else {
        value = std::to_string(v);
      }
      break;
    }
    case kConstantLong: value = std::to_string(static_cast<int64_t>(ref.bits)) + "l"; break;
    case kConstantFloat: {
      const auto bits = static_cast<uint32_t>(ref.bits);
      float v;
      // The bits are copied into the float, not converted: 0x3F800000 must come out as 1.0, while
      // a cast would give 1065353216.
      std::memcpy(&v, &bits, sizeof v);
      value = JavaFloat(v) + "f";
      break;
    }
    case kConstantDouble: {
      double v;
      std::memcpy(&v, &ref.bits, sizeof v);
      value = JavaDouble(v) + "d";
      break;
    }
    case kConstantString: {
      if (!ref.text.valid) {
        out.Put(" = ");
        return PutInvalid(ref.text.index, out);
      }
      // The listing's escapes, and the quote a string literal escapes.
      value = "\"";
      // EscapeText does not escape the double quote, which does not matter elsewhere in a listing
      // but would end the literal here, so a backslash is put before it.
      for (char c : EscapeText(ref.text.text.bytes, ref.text.text.length)) {
        if (c == '"') value += '\\';
        value += c;
      }
      value += "\"";
      break;
    }
    default: return;
  }
  out.Put(" = ");
  // The text is composed in full before the first piece goes out, so the cases that end in an
  // invalid mark or in nothing can return without leaving half a value behind.
  out.Put(value.c_str());
}

void Walker::ComponentDeclaration(const RecordComponent& component, const ClassText* signature,
                                  Pieces& out) {
  const Utf8Part descriptor = Utf8(component.descriptor_index);
  // The generic type is used when it parses, then the descriptor. If both fail, the descriptor is
  // written as it stands, or as an invalid mark when its index is bad.
  if ((signature && Parse(*signature, SignatureForm::kFieldSignature)) ||
      (descriptor.valid && Parse(descriptor.text, SignatureForm::kFieldDescriptor)))
    PutJava(_tree.Type(), out);
  else
    PutUtf8(descriptor, out);
  out.Put(" ");
  PutUtf8(Utf8(component.name_index), out);
  out.Put(";");
}

void Walker::Header() {
  // Counts the slots that hold an item, not the length of the list, so the numbers in the header
  // leave out empty slots.
  const auto count = [](const DArray& list) {
    uint32_t n = 0;
    for (int32_t i = 0; i < list._count; ++i) n += list._items[i] != nullptr;
    return n;
  };
  _p.BeginObject(K::kHeader);
  _p.Number(K::kSize, static_cast<int64_t>(_size));
  _p.Number(K::kMagic, _cf.magic);
  _p.Number(K::kMinorVersion, _cf.minor_version);
  _p.Number(K::kMajorVersion, _cf.major_version);
  _p.Flags(K::kAccessFlags, _cf.access_flags, kClassFlags);
  Ref(K::kThisClass, _cf.this_class, kConstantClass);
  OptionalRef(K::kSuperClass, _cf.super_class, kConstantClass);
  _p.Number(K::kInterfacesCount, count(_cf.interfaces));
  _p.Number(K::kFieldsCount, count(_cf.fields));
  _p.Number(K::kMethodsCount, count(_cf.methods));
  _p.Number(K::kAttributesCount, count(_cf.attributes));
  _p.EndObject();
}

void Walker::Pool() {
  const int32_t count = _cf.constant_pool._count;
  _p.Number(K::kConstantPoolCount, count);
  // The count announced is the number of slots from 1 up, including the second slots of longs and
  // doubles. The entries that follow can therefore be fewer than announced.
  _p.BeginList(K::kConstantPool, count > 0 ? static_cast<uint32_t>(count - 1) : 0);
  for (int32_t i = 1; i < count && !_p.Stopped(); ++i) {
    const CPEntry* entry = Entry(static_cast<uint32_t>(i));
    if (!entry) {
      // The second slot of an 8-byte constant holds nothing of its own.
      const CPEntry* before = Entry(static_cast<uint32_t>(i - 1));
      // With a Long at index 5, slot 6 is empty and belongs to it, so nothing is listed for 6. An
      // empty slot after any other kind is listed as an entry without a value, so the gap stays
      // visible.
      if (before && TakesTwoSlots(before->tag)) continue;
      PoolRef empty;
      empty.index = static_cast<uint16_t>(i);
      _p.PoolEntry(empty);
      continue;
    }
    _p.PoolEntry(Resolve(static_cast<uint32_t>(i), 0));
  }
  _p.EndList();
}

void Walker::Interfaces() {
  uint32_t count = 0;
  for (const InterfaceEntry* entry : zobr::Interfaces(_cf)) count += entry != nullptr;
  _p.BeginList(K::kInterfaces, count);
  for (const InterfaceEntry* entry : zobr::Interfaces(_cf)) {
    if (_p.Stopped()) break;
    Ref(K::kEntry, entry->interfaceIndex, kConstantClass);
  }
  _p.EndList();
}

// javap's visibility (the least access listed: package by default) and the names asked
// for, compared with the names as the listing shows them. Each name that
// names the member is marked in the problems' `selections`, as listed or as
// left out for being private.
bool Walker::Selected(const MemberInfo& member, bool field) {
  const uint16_t flags = member.access_flags;
  // If a damaged class sets more than one access bit, public wins over protected and protected
  // over private. No bit at all means package access.
  const ListingAccess level = flags & kAccPublic      ? ListingAccess::kPublic
                              : flags & kAccProtected ? ListingAccess::kProtected
                              : flags & kAccPrivate   ? ListingAccess::kPrivate
                                                      : ListingAccess::kPackage;
  // The comparison needs ListingAccess to be ordered from public, the lowest, to private, the
  // highest: with the limit at protected, package and private members are hidden. Asking for
  // private members lifts the limit altogether.
  const bool hidden = !_selection.privateMembers && level > _selection.access;
  const std::vector<std::string>& wanted = field ? _selection.fields : _selection.methods;
  // Without names the access level alone decides, and no name or descriptor is resolved for the
  // test.
  if (wanted.empty()) return !hidden;
  // A member left out is looked at without counting its references: the
  // listing does not show them.
  const auto shown = [&](uint16_t index) -> std::string {
    if (hidden) {
      const CPEntry* entry = _cf.EntryAt(index, kConstantUtf8);
      return entry ? EscapeText(entry->value, entry->valueLength) : "";
    }
    const Utf8Part part = Utf8(index);
    if (!part.valid) return "<invalid #" + std::to_string(part.index) + ">";
    return EscapeText(part.text.bytes, part.text.length);
  };
  const std::string name = shown(member.name_index);
  const std::string descriptor = shown(member.descriptor_index);
  // The marks hold the method names first and the field names after them. With two method names
  // and one field name, the first field name has mark 2.
  const size_t first = field ? _selection.methods.size() : 0;
  std::vector<uint8_t>& marks = _problems.selections;
  // Members are tested more than once, in both passes of Members(). Resizing to the same size
  // keeps the marks already set, and taking the larger value below makes repeated marking
  // harmless.
  marks.resize(_selection.methods.size() + _selection.fields.size());
  bool match = false;
  for (size_t k = 0; k < wanted.size(); ++k) {
    const std::string& w = wanted[k];
    // A method may be asked for by name alone, which matches all its overloads, or by name and
    // descriptor together: "run()V" matches the name "run" followed by "()V". Comparing the two
    // parts in place avoids building the joined string.
    const bool named = w == name || (!field && w.size() == name.size() + descriptor.size() &&
                                     w.compare(0, name.size(), name) == 0 &&
                                     w.compare(name.size(), descriptor.size(), descriptor) == 0);
    if (!named) continue;
    match = true;
    const uint8_t mark =
        hidden ? ListingProblems::kSelectedPrivate : ListingProblems::kSelectedListed;
    marks[first + k] = std::max(marks[first + k], mark);
  }
  // A hidden member stays out even when it is named. The mark set above is how the caller can tell
  // that the name did match something.
  return match && !hidden;
}

void Walker::Members(bool field) {
  const DArray& list = field ? _cf.fields : _cf.methods;
  uint32_t selected = 0;
  // The list has to be opened with its count, so the members are tested once for counting and
  // again for listing. Both passes must use the same test, or the count announced would be wrong.
  for (int32_t i = 0; i < list._count; ++i) {
    const auto* member = static_cast<const MemberInfo*>(list._items[i]);
    if (member && Selected(*member, field)) ++selected;
  }
  _p.BeginList(field ? K::kFields : K::kMethods, selected);
  int32_t number = 0;
  for (int32_t i = 0; i < list._count && !_p.Stopped(); ++i) {
    const auto* member = static_cast<const MemberInfo*>(list._items[i]);
    if (!member) continue;
    // Hidden members keep their numbers, as zobr check counts them.
    const int32_t shown = number++;
    if (!Selected(*member, field)) continue;
    _p.BeginObject(K::kEntry);
    _p.Number(K::kNumber, shown);
    Composed(K::kDeclaration, [&](Pieces& out) { MemberDeclaration(*member, field, out); });
    if (!Brief()) {
      Ref(K::kDescriptor, member->descriptor_index, kConstantUtf8);
      Ref(K::kName, member->name_index, kConstantUtf8);
      _p.Flags(K::kAccessFlags, member->access_flags, field ? kFieldFlags : kMethodFlags);
    } else if (_selection.descriptors) {
      Ref(K::kDescriptor, member->descriptor_index, kConstantUtf8);
    }
    if (!Brief())
      Attributes(member->attributes, Only::kAll);
    else if (_selection.codeOnly)
      Attributes(member->attributes, Only::kCode);
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::Attributes(const DArray& list, Only only) {
  const auto listed = [only](const CF::Attribute* a) {
    switch (only) {
      case Only::kCode: return a->kind == kAttrCode;
      case Only::kLineTables:
        return a->kind == kAttrLineNumberTable || a->kind == kAttrLocalVariableTable;
      case Only::kAll: break;
    }
    return true;
  };
  uint32_t count = 0;
  // Counted with the same filter that the second loop applies, so the count announced covers the
  // attributes listed and not the whole list.
  for (const CF::Attribute* a : ItemRange<CF::Attribute>(list)) count += listed(a);
  _p.BeginList(K::kAttributes, count);
  for (const CF::Attribute* a : ItemRange<CF::Attribute>(list)) {
    if (_p.Stopped()) break;
    if (listed(a)) Attribute(*a);
  }
  _p.EndList();
}

// One attribute through the visit of its class, which the kind table picks
// (CF::Accept); a kind that names no class is said so, never cast.
void Walker::Attribute(const CF::Attribute& attribute) {
  // For attributes that the model has parsed into classes of their own. Each Visit opens the
  // attribute, writes its fields and closes it again; Code and the attributes held as bytes are
  // passed to Walker's methods, which do their own opening and closing.
  struct Visitor : CF::AttributeVisitor {
    explicit Visitor(Walker& walker) : w(walker) {}
    AttributeHead Head(AttributeId id) const {
      // A parsed attribute carries no pool entry for its name here, so the head gets the fixed
      // name of its id and a null reference. Body() does the reverse for attributes held as bytes.
      return AttributeHead{id, AttributeIdName(id),     nullptr, false, true,
                           0,  static_cast<int32_t>(id)};
    }
    void Visit(const CF::SourceFile& a) override {
      w._p.BeginAttribute(Head(AttributeId::kSourceFile));
      w.Ref(K::kSourceFile, a.sourcefile_index, kConstantUtf8);
      w._p.EndAttribute();
    }
    void Visit(const CF::ConstantValue& a) override {
      w._p.BeginAttribute(Head(AttributeId::kConstantValue));
      w.Ref(K::kValue, a.constantvalue_index, 0);
      w._p.EndAttribute();
    }
    void Visit(const CF::Code& a) override { w.Code(a); }
    void Visit(const CF::ExceptionIndexTable& a) override {
      w._p.BeginAttribute(Head(AttributeId::kExceptions));
      const DArray& table = a.exception_index_table;
      w._p.BeginList(K::kExceptions, static_cast<uint32_t>(table._count));
      for (int32_t i = 0; i < table._count; ++i)
        w.Ref(K::kEntry, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(table._items[i])),
              kConstantClass);
      w._p.EndList();
      w._p.EndAttribute();
    }
    void Visit(const CF::LineNumberTable& a) override {
      w._p.BeginAttribute(Head(AttributeId::kLineNumberTable));
      const DArray& table = a.line_number_table;
      w._p.BeginList(K::kLineNumbers, static_cast<uint32_t>(table._count));
      for (int32_t i = 0; i < table._count; ++i) {
        const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table._items[i]));
        w._p.BeginObject(K::kEntry);
        w._p.Number(K::kStartPc, v >> 16);
        w._p.Number(K::kLineNumber, v & 0xFFFF);
        w._p.EndObject();
      }
      w._p.EndList();
      w._p.EndAttribute();
    }
    void Visit(const CF::LocalVariableTable& a) override {
      w._p.BeginAttribute(Head(AttributeId::kLocalVariableTable));
      w._p.BeginList(K::kLocalVariables, static_cast<uint32_t>(a.local_variable_table._count));
      for (const LocalVariableEntry* e : Variables(a)) {
        w._p.BeginObject(K::kEntry);
        w._p.Number(K::kStartPc, e->start_pc);
        w._p.Number(K::kLength, e->length);
        w.Ref(K::kName, e->name_index, kConstantUtf8);
        w.Ref(K::kDescriptor, e->descriptor_index, kConstantUtf8);
        w._p.Number(K::kIndex, e->index);
        w._p.EndObject();
      }
      w._p.EndList();
      w._p.EndAttribute();
    }
    void Visit(const CF::InnerClasses& a) override {
      w._p.BeginAttribute(Head(AttributeId::kInnerClasses));
      w._p.BeginList(K::kClasses, static_cast<uint32_t>(a.classes._count));
      for (const InnerClassEntry* e : Entries(a)) {
        w._p.BeginObject(K::kEntry);
        w.Ref(K::kInnerClass, e->inner_class_info_index, kConstantClass);
        // The format uses 0 for a class that is not a member of another, such as a local or
        // anonymous one, and a name index of 0 for an anonymous class. Neither is a bad reference.
        w.OptionalRef(K::kOuterClass, e->outer_class_info_index, kConstantClass);
        w.OptionalRef(K::kInnerName, e->inner_name_index, kConstantUtf8);
        w._p.Flags(K::kAccessFlags, e->inner_class_access_flags, kInnerClassFlags);
        w._p.EndObject();
      }
      w._p.EndList();
      w._p.EndAttribute();
    }
    void Visit(const CF::Synthetic&) override {
      w._p.BeginAttribute(Head(AttributeId::kSynthetic));
      w._p.EndAttribute();
    }
    void Visit(const CF::UserDefined& a) override { w.UserDefined(a); }
    Walker& w;
  } visit(*this);
  // Accept returns false when the kind matches no class. The attribute is still listed, with its
  // kind number and nothing else, so that the count announced by Attributes() holds.
  if (!CF::Accept(attribute, visit)) {
    AttributeHead head{AttributeId::kUnknown, nullptr, nullptr, false, false, 0, attribute.kind};
    _p.BeginAttribute(head);
    _p.EndAttribute();
  }
}

void Walker::Code(const CF::Code& code) {
  AttributeHead head{AttributeId::kCode, "Code", nullptr, false, true, 0, kAttrCode};
  _p.BeginAttribute(head);
  _p.Number(K::kMaxStack, code.max_stack);
  _p.Number(K::kMaxLocals, code.max_locals);
  _p.Number(K::kCodeLength, code.code_length);
  // The length of an instruction depends on its opcode, so their number is not known before they
  // are read and 0 is passed in its place. A printer must not take it for an empty list.
  _p.BeginList(K::kInstructions, 0);
  int status = kParseOk;
  // Without code bytes the cursor gets length 0, so a null pointer is not read, whatever
  // code_length says.
  detail::ByteCursor bytes(code.code, code.code ? code.code_length : 0, &status);
  CodeReader reader(bytes);
  zobr::Instruction insn;
  bool stopped = false;
  // The printer is asked first, so no instruction is decoded after a stop, and the outcome is
  // kept: an ending caused by the printer must not be taken for bad code below.
  while (!(stopped = _p.Stopped()) && reader.Next(&insn)) {
    switch (insn.shape) {
      case OperandShape::kPoolByte:
      case OperandShape::kPool:
      case OperandShape::kInvokeInterface:
      case OperandShape::kInvokeDynamic:
      case OperandShape::kMultiANewArray: {
        // These shapes carry a pool index as operand. It is resolved without asking for a kind, so
        // an entry that exists but does not suit the opcode is shown as it is and not recorded as
        // invalid.
        const PoolRef ref = Resolve(insn.index, 0);
        _p.Instruction(insn, &ref);
        break;
      }
      default: _p.Instruction(insn, nullptr); break;
    }
  }
  const CodeError error = reader.Error();
  if (!stopped && error != CodeError::kNone) {
    // A wide prefix before an opcode that has no wide form counts with the undefined opcodes. The
    // other errors count as a truncated instruction. Decoding ends at the first error, so a method
    // adds at most one to either count.
    if (error == CodeError::kUndefinedOpcode || error == CodeError::kNotWidenable)
      ++_problems.undefinedOpcodes;
    else
      ++_problems.truncatedInstructions;
    // Hands over everything from the failing instruction to the end of the code: with a length of
    // 10 and the failure at 7, that is 3 bytes.
    _p.BadCode(insn, error, code.code + insn.pc, code.code_length - insn.pc);
  }
  _p.EndList();
  _p.BeginList(K::kExceptionTable, static_cast<uint32_t>(code.exception_table._count));
  for (const ExceptionTableEntry* e : Handlers(code)) {
    _p.BeginObject(K::kEntry);
    _p.Number(K::kStartPc, e->start_pc);
    _p.Number(K::kEndPc, e->end_pc);
    _p.Number(K::kHandlerPc, e->handler_pc);
    OptionalRef(K::kCatchType, e->catch_type, kConstantClass);
    _p.EndObject();
  }
  _p.EndList();
  if (!Brief())
    Attributes(code.attributes, Only::kAll);
  else if (_selection.lineTables)
    Attributes(code.attributes, Only::kLineTables);
  _p.EndAttribute();
}

void Walker::UserDefined(const CF::UserDefined& attribute) {
  const PoolRef name = Resolve(attribute.nameIndex, kConstantUtf8);
  const AttributeId id =
      name.valid ? AttributeIdAt(_cf, attribute.nameIndex) : AttributeId::kUnknown;
  Body(id, name, attribute.info, attribute.infoLength);
}

void Walker::Body(AttributeId id, const PoolRef& name, const uint8_t* bytes, uint32_t length) {
  // The model reads its own kinds; of the names it keeps as bytes the walk
  // decodes those past them (a Signature, a StackMapTable, ...). A Record
  // inside a record component is not followed, so that nesting cannot grow
  // with the input.
  const bool decoded = id >= AttributeId::kDeprecated;
  AttributeHead head{id, nullptr, &name, true, decoded, length, kAttrUserDefined};
  _p.BeginAttribute(head);
  if (decoded) {
    // The cursor reports its failures into this variable, so every attribute starts with a clean
    // state and damage in one does not stop the next.
    int status = kParseOk;
    detail::ByteCursor in(bytes, length, &status);
    Decode(id, in);
    Finish(in, length);
  }
  _p.EndAttribute();
}

void Walker::Finish(detail::ByteCursor& in, uint32_t length) {
  // An unknown tag or a value nested too deep was said where it stood, and
  // nothing after it could be read.
  if (in.Status() == kParseBadTag || in.Status() == kParseTooDeep) return;
  // A Signature body of 4 bytes leaves 2 unread and is reported with the value 2. A body of 1 byte
  // fails at its first read and ends early. The failure is tested first, because the bytes
  // remaining after it say nothing.
  if (!in.Ok())
    Damaged(Damage::kEndsEarly, 0, in, length);
  else if (in.Remaining() != 0)
    Damaged(Damage::kLeftOver, in.Remaining(), in, length);
}

void Walker::Decode(AttributeId id, detail::ByteCursor& in) {
  // Taken before anything is read, so it is the length of the whole body, against which damage
  // reports set their offset.
  const uint32_t length = in.Remaining();
  switch (id) {
    case AttributeId::kSignature: return Ref(K::kSignature, in.ReadU2(), kConstantUtf8);
    case AttributeId::kNestHost: return Ref(K::kHostClass, in.ReadU2(), kConstantClass);
    case AttributeId::kNestMembers:
    case AttributeId::kPermittedSubclasses: return IndexList(K::kClasses, in, kConstantClass);
    case AttributeId::kEnclosingMethod: {
      // Both indices are read before either is resolved, in the order of the bytes. A method index
      // of 0 means that the class is not directly enclosed by a method.
      const uint16_t owner = in.ReadU2();
      const uint16_t method = in.ReadU2();
      Ref(K::kClass, owner, kConstantClass);
      return OptionalRef(K::kMethod, method, kConstantNameAndType);
    }
    case AttributeId::kDeprecated: return;
    case AttributeId::kSourceDebugExtension: {
      const uint8_t* bytes;
      uint32_t size;
      ReadBytesAttribute(in, &bytes, &size);
      return _p.Text(K::kText, ClassText{bytes, size});
    }
    case AttributeId::kBootstrapMethods: return BootstrapMethods(in);
    case AttributeId::kMethodParameters: return MethodParameters(in);
    case AttributeId::kLocalVariableTypeTable: return LocalVariableTypes(in);
    case AttributeId::kStackMapTable: return StackMap(in, length);
    case AttributeId::kRuntimeVisibleAnnotations:
    case AttributeId::kRuntimeInvisibleAnnotations: return Annotations(in, length);
    case AttributeId::kRuntimeVisibleParameterAnnotations:
    case AttributeId::kRuntimeInvisibleParameterAnnotations:
      return ParameterAnnotations(in, length);
    case AttributeId::kRuntimeVisibleTypeAnnotations:
    case AttributeId::kRuntimeInvisibleTypeAnnotations: return TypeAnnotations(in, length);
    case AttributeId::kAnnotationDefault: return DefaultValue(in, length);
    case AttributeId::kRecord: return Record(in);
    case AttributeId::kModule: return Module(in);
    case AttributeId::kModulePackages: return IndexList(K::kPackages, in, kConstantPackage);
    case AttributeId::kModuleMainClass: return Ref(K::kMainClass, in.ReadU2(), kConstantClass);
    case AttributeId::kModuleTarget: return Ref(K::kTargetPlatform, in.ReadU2(), kConstantUtf8);
    case AttributeId::kModuleResolution: return _p.Flags(K::kFlags, in.ReadU2(), kResolutionFlags);
    case AttributeId::kModuleHashes: return ModuleHashes(in);
    default: return;
  }
}

void Walker::IndexList(K key, detail::ByteCursor& in, uint32_t expect) {
  IndexListView view(in);
  // The count comes from the bytes and may promise more than they hold. The loop ends when the
  // view has no more, and Finish() then reports the early end.
  _p.BeginList(key, view.Count());
  uint16_t index;
  while (!_p.Stopped() && view.Next(&index)) Ref(K::kEntry, index, expect);
  _p.EndList();
}

void Walker::BootstrapMethods(detail::ByteCursor& in) {
  BootstrapMethodsView view(in);
  _p.BeginList(K::kBootstrapMethods, view.Count());
  BootstrapMethod method;
  while (!_p.Stopped() && view.Next(&method)) {
    _p.BeginObject(K::kEntry);
    Ref(K::kMethodHandle, method.bootstrap_method_ref, kConstantMethodHandle);
    _p.BeginList(K::kArguments, method.num_bootstrap_arguments);
    uint16_t argument;
    while (!_p.Stopped() && view.NextArgument(&argument)) Ref(K::kEntry, argument, 0);
    _p.EndList();
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::MethodParameters(detail::ByteCursor& in) {
  MethodParametersView view(in);
  _p.BeginList(K::kParameters, view.Count());
  MethodParameter parameter;
  while (!_p.Stopped() && view.Next(&parameter)) {
    _p.BeginObject(K::kEntry);
    OptionalRef(K::kName, parameter.name_index, kConstantUtf8);
    _p.Flags(K::kFlags, parameter.access_flags, kParameterFlags);
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::LocalVariableTypes(detail::ByteCursor& in) {
  LocalVariableView view(in);
  _p.BeginList(K::kLocalVariableTypes, view.Count());
  LocalVariable v;
  while (!_p.Stopped() && view.Next(&v)) {
    _p.BeginObject(K::kEntry);
    _p.Number(K::kStartPc, v.start_pc);
    _p.Number(K::kLength, v.length);
    Ref(K::kName, v.name_index, kConstantUtf8);
    Ref(K::kSignature, v.descriptor_index, kConstantUtf8);
    _p.Number(K::kIndex, v.index);
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::StackMap(detail::ByteCursor& in, uint32_t length) {
  StackMapView view(in);
  _p.BeginList(K::kEntries, view.Count());
  StackMapFrame frame;
  // Once reading has stopped (a verification type that names nothing
  // included), nothing after can be placed.
  while (!_p.Stopped() && in.Ok()) {
    // Next fails both at the regular end and on damage. Only a bad tag gets an entry of its own;
    // an early end is left to Finish().
    if (!view.Next(&frame)) {
      // A frame type no frame has: nothing after it can be placed.
      if (in.Status() == kParseBadTag) {
        _p.BeginObject(K::kEntry);
        _p.Number(K::kFrameType, frame.frame_type);
        _p.Word(K::kKind, FrameKindName(frame.kind));
        Damaged(Damage::kFrameType, frame.frame_type, in, length);
        _p.EndObject();
      }
      break;
    }
    _p.BeginObject(K::kEntry);
    _p.Number(K::kFrameType, frame.frame_type);
    _p.Word(K::kKind, FrameKindName(frame.kind));
    _p.Number(K::kOffsetDelta, frame.offset_delta);
    // A full frame states its locals and stack completely, so its lists are shown even when empty.
    // For the other kinds an empty list would say nothing and is left out.
    if (frame.locals > 0 || frame.kind == FrameKind::kFull)
      VerificationTypes(view, K::kLocals, frame.locals, false, in, length);
    uint16_t stack = frame.stack;
    // In a full frame the stack count is stored after the locals, so BeginStack can read it only
    // once VerificationTypes has gone through them. The other kinds imply their count, which the
    // frame already holds.
    if (frame.kind == FrameKind::kFull ? view.BeginStack(&stack) : stack > 0)
      VerificationTypes(view, K::kStack, stack, true, in, length);
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::VerificationTypes(StackMapView& view, K key, uint32_t count, bool stack,
                               detail::ByteCursor& in, uint32_t length) {
  _p.BeginList(key, count);
  VerificationType type;
  for (uint32_t i = 0; i < count && !_p.Stopped(); ++i) {
    if (!(stack ? view.NextStack(&type) : view.NextLocal(&type))) {
      // A bad tag is reported inside the list where it stands. Finish() stays silent on that
      // status, so the damage is counted once.
      if (in.Status() == kParseBadTag) Damaged(Damage::kVerificationType, type.tag, in, length);
      break;
    }
    _p.BeginObject(K::kEntry);
    _p.Number(K::kTag, type.tag);
    static const char* const kItems[] = {
        "Top",  "Integer",           "Float",  "Double",       "Long",
        "Null", "UninitializedThis", "Object", "Uninitialized"};
    // The tag is the index: 3 is Double and 4 is Long. There is no range test at this point,
    // because an unknown tag has left through the break above; a new tag in the view needs a name
    // here.
    _p.Word(K::kItem, kItems[type.tag]);
    if (type.tag == kItemObject) Ref(K::kClass, type.cpool_index, kConstantClass);
    if (type.tag == kItemUninitialized) _p.Number(K::kOffset, type.pc);
    _p.EndObject();
  }
  _p.EndList();
}

template <typename Walk>
void Walker::Annotation(detail::ByteCursor& in, uint32_t length, bool value, Walk walk,
                        const TypeAnnotation* target) {
  // The place is noted before the first walk moves the cursor. For a type annotation the target
  // and path have been read by now, so the second walk starts at the annotation itself.
  const uint8_t* at = in.Position();
  const uint32_t offset = in.Offset();
  const uint32_t left = in.Remaining();
  bool began;
  {
    Elements elements(*this, in, length, true);
    walk(elements);
    began = elements.Began();
  }
  // The target is written after the type and elements although its bytes come first; it was read
  // before this call and has waited in `target`.
  if (target) TypeTarget(*target);
  // An annotation cut before its type was read has no form to show again.
  if (!began || _p.Stopped() || !_p.Shows(K::kSource)) return;
  // The source-like form, from the same bytes again; what it meets was
  // counted by the first walk.
  int status = kParseOk;
  // The starting offset is handed on so that damage met again is reported at the same offset as in
  // the first walk. The status is a fresh one, since the first may have ended in an error. `left`
  // reaches to the end of the body, but the walk ends after one annotation or value.
  detail::ByteCursor again(at, left, &status, offset);
  Elements elements(*this, again, length, false);
  _p.BeginObject(K::kSource);
  if (value)
    WalkElementValue(again, elements);
  else
    WalkAnnotation(again, elements);
  _p.EndObject();
}

void Walker::Annotations(detail::ByteCursor& in, uint32_t length) {
  AnnotationsView view(in);
  _p.BeginList(K::kAnnotations, view.Count());
  // All conditions are tested before the entry is opened, so no empty entry follows the last
  // annotation or a failed one.
  while (!_p.Stopped() && !view.AllDelivered() && in.Ok()) {
    _p.BeginObject(K::kEntry);
    Annotation(in, length, false, [&](Elements& elements) { view.Next(elements); });
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::ParameterAnnotations(detail::ByteCursor& in, uint32_t length) {
  ParameterAnnotationsView view(in);
  _p.BeginList(K::kParameterAnnotations, view.Count());
  uint16_t count;
  while (!_p.Stopped() && view.NextParameter(&count)) {
    _p.BeginList(K::kAnnotations, count);
    // The inner loop also watches the cursor, because `count` is what the bytes claim and the
    // annotations behind it may be cut off.
    for (uint32_t i = 0; i < count && !_p.Stopped() && in.Ok(); ++i) {
      _p.BeginObject(K::kEntry);
      Annotation(in, length, false, [&](Elements& elements) { view.NextAnnotation(elements); });
      _p.EndObject();
    }
    _p.EndList();
  }
  _p.EndList();
}

void Walker::TypeAnnotations(detail::ByteCursor& in, uint32_t length) {
  TypeAnnotationsView view(in);
  _p.BeginList(K::kAnnotations, view.Count());
  TypeAnnotation target;
  while (!_p.Stopped() && in.Ok()) {
    if (!view.Next(&target)) {
      // A target type that names nothing: nothing after it can be placed.
      if (in.Status() == kParseBadTag) {
        _p.BeginObject(K::kEntry);
        _p.Number(K::kTargetType, target.target_type);
        Damaged(Damage::kTargetType, target.target_type, in, length);
        _p.EndObject();
      }
      break;
    }
    _p.BeginObject(K::kEntry);
    Annotation(
        in, length, false, [&](Elements& elements) { view.Walk(elements); }, &target);
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::TypeTarget(const TypeAnnotation& t) {
  _p.Number(K::kTargetType, t.target_type);
  _p.Word(K::kTarget, TargetTypeName(t.target_type));
  // The target type alone does not say which fields were filled in; `info` does, and only the
  // fields of that form may be read. The path after the switch is common to all forms.
  switch (t.info) {
    case TargetInfo::kTypeParameter:
      _p.Number(K::kTypeParameterIndex, t.type_parameter_index);
      break;
    case TargetInfo::kSupertype: _p.Number(K::kSupertypeIndex, t.supertype_index); break;
    case TargetInfo::kTypeParameterBound:
      _p.Number(K::kTypeParameterIndex, t.type_parameter_index);
      _p.Number(K::kBoundIndex, t.bound_index);
      break;
    case TargetInfo::kFormalParameter:
      _p.Number(K::kFormalParameterIndex, t.formal_parameter_index);
      break;
    case TargetInfo::kThrows: _p.Number(K::kThrowsTypeIndex, t.throws_type_index); break;
    case TargetInfo::kLocalVar:
      _p.BeginList(K::kTable, t.table_length);
      for (uint32_t i = 0; i < t.table_length && !_p.Stopped(); ++i) {
        const LocalVarTarget v = t.LocalVar(i);
        _p.BeginObject(K::kEntry);
        _p.Number(K::kStartPc, v.start_pc);
        _p.Number(K::kLength, v.length);
        _p.Number(K::kIndex, v.index);
        _p.EndObject();
      }
      _p.EndList();
      break;
    case TargetInfo::kCatch: _p.Number(K::kExceptionTableIndex, t.exception_table_index); break;
    case TargetInfo::kOffset: _p.Number(K::kOffset, t.bytecode_offset); break;
    case TargetInfo::kTypeArgument:
      _p.Number(K::kOffset, t.bytecode_offset);
      _p.Number(K::kTypeArgumentIndex, t.type_argument_index);
      break;
    case TargetInfo::kEmpty:
    case TargetInfo::kUnknown: break;
  }
  _p.BeginList(K::kTypePath, t.path_length);
  for (uint32_t i = 0; i < t.path_length && !_p.Stopped(); ++i) {
    const TypePathStep step = t.PathStep(i);
    _p.BeginObject(K::kEntry);
    _p.Number(K::kKind, step.type_path_kind);
    _p.Number(K::kTypeArgumentIndex, step.type_argument_index);
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::DefaultValue(detail::ByteCursor& in, uint32_t length) {
  _p.BeginObject(K::kDefaultValue);
  // The value has no annotation around it, so `value` is passed as true: the second walk then
  // reads an element value, where WalkAnnotation would take the tag for a type index.
  Annotation(in, length, true, [&](Elements& elements) { WalkElementValue(in, elements); });
  _p.EndObject();
}

void Walker::Record(detail::ByteCursor& in) {
  RecordView view(in);
  _p.BeginList(K::kComponents, view.Count());
  RecordComponent component;
  while (!_p.Stopped() && view.Next(&component)) {
    // The component's type comes from its Signature when it has one: the
    // first of its attributes so named and laid out as one, found on a copy.
    ClassText signature;
    bool hasSignature = false;
    {
      // The declaration is written before the attributes, yet its type may come from one of them.
      // The probe looks ahead with a cursor and status of its own, so neither its position nor its
      // failures touch `in`.
      int status = kParseOk;
      detail::ByteCursor probe(in.Position(), in.Remaining(), &status);
      AttributeListView attributes(probe, component.attributes_count);
      RawAttribute raw;
      while (!hasSignature && attributes.Next(&raw)) {
        // Attributes of another length or name are passed over without a record; the listing of
        // the attributes below resolves every name and records the bad ones.
        if (raw.length != 2 || AttributeIdAt(_cf, raw.name_index) != AttributeId::kSignature)
          continue;
        const CPEntry* entry =
            _cf.EntryAt(uint32_t{raw.bytes[0]} << 8 | raw.bytes[1], kConstantUtf8);
        if (entry) {
          signature = {entry->value, entry->valueLength};
          hasSignature = true;
        }
      }
    }
    _p.BeginObject(K::kEntry);
    Composed(K::kDeclaration, [&](Pieces& out) {
      ComponentDeclaration(component, hasSignature ? &signature : nullptr, out);
    });
    Ref(K::kName, component.name_index, kConstantUtf8);
    Ref(K::kDescriptor, component.descriptor_index, kConstantUtf8);
    // This reads from the real cursor, which the probe has left at the start of the component's
    // attributes. Going through them also brings it to the next component.
    AttributeListView& attributes = view.Attributes();
    _p.BeginList(K::kAttributes, attributes.Count());
    RawAttribute raw;
    while (!_p.Stopped() && attributes.Next(&raw)) {
      const PoolRef name = Resolve(raw.name_index, kConstantUtf8);
      AttributeId id = name.valid ? AttributeIdAt(_cf, raw.name_index) : AttributeId::kUnknown;
      if (id == AttributeId::kRecord) id = AttributeId::kUnknown;
      Body(id, name, raw.bytes, raw.length);
    }
    _p.EndList();
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::Module(detail::ByteCursor& in) {
  ModuleView view(in);
  // The view reads the header when it is made. If that failed, its fields are not shown, and
  // Finish() reports the early end.
  if (!in.Ok()) return;
  Ref(K::kModule, view.header.module_name_index, kConstantModule);
  _p.Flags(K::kFlags, view.header.module_flags, kModuleFlags);
  OptionalRef(K::kVersion, view.header.module_version_index, kConstantUtf8);
  uint16_t count;
  // The sections follow each other in the bytes as requires, exports, opens, uses and provides,
  // and each starts where the last one ended. They have to be walked in this order, and a failure
  // ends the method so that no list is opened for a section that could not be reached.
  if (!view.Begin(ModuleSection::kRequires, &count)) return;
  _p.BeginList(K::kRequires, count);
  ModuleRequires requires;
  while (!_p.Stopped() && view.NextRequires(&requires)) {
    _p.BeginObject(K::kEntry);
    Ref(K::kModule, requires.requires_index, kConstantModule);
    _p.Flags(K::kFlags, requires.requires_flags, kRequiresFlags);
    OptionalRef(K::kVersion, requires.requires_version_index, kConstantUtf8);
    _p.EndObject();
  }
  _p.EndList();
  if (!in.Ok()) return;
  ModuleTargets(view, ModuleSection::kExports, K::kExports);
  if (!in.Ok()) return;
  ModuleTargets(view, ModuleSection::kOpens, K::kOpens);
  if (!in.Ok() || !view.Begin(ModuleSection::kUses, &count)) return;
  _p.BeginList(K::kUses, count);
  uint16_t index;
  while (!_p.Stopped() && view.NextUses(&index)) Ref(K::kEntry, index, kConstantClass);
  _p.EndList();
  if (!in.Ok()) return;
  ModuleTargets(view, ModuleSection::kProvides, K::kProvides);
}

void Walker::ModuleTargets(ModuleView& view, ModuleSection section, K key) {
  uint16_t count;
  if (!view.Begin(section, &count)) return;
  // Exports, opens and provides share one shape, an index with a list of targets. Provides differs
  // in that it has no flags and names classes, while the other two name a package and the modules
  // it is open to.
  const bool provides = section == ModuleSection::kProvides;
  _p.BeginList(key, count);
  // Qualified because the member function of the same name hides the type inside Walker.
  zobr::ModuleTargets entry;
  while (!_p.Stopped() && view.NextTargets(&entry)) {
    _p.BeginObject(K::kEntry);
    Ref(provides ? K::kService : K::kPackage, entry.index,
        provides ? kConstantClass : kConstantPackage);
    if (!provides) _p.Flags(K::kFlags, entry.flags, kExportsFlags);
    _p.BeginList(provides ? K::kWith : K::kTo, entry.count);
    uint16_t target;
    while (!_p.Stopped() && view.NextTarget(&target))
      Ref(K::kEntry, target, provides ? kConstantClass : kConstantModule);
    _p.EndList();
    _p.EndObject();
  }
  _p.EndList();
}

void Walker::ModuleHashes(detail::ByteCursor& in) {
  ModuleHashesView view(in);
  // The algorithm index stands before the table and has been read by the view's constructor, so it
  // is written before the list is opened.
  Ref(K::kAlgorithm, view.algorithm_index, kConstantUtf8);
  _p.BeginList(K::kHashes, view.Count());
  ModuleHash hash;
  while (!_p.Stopped() && view.Next(&hash)) {
    _p.BeginObject(K::kEntry);
    Ref(K::kModule, hash.module_name_index, kConstantModule);
    _p.Number(K::kLength, hash.hash_length);
    // The hash is handed over as raw bytes with its own length, since each row states its length
    // separately.
    _p.Bytes(K::kHash, hash.hash, hash.hash_length);
    _p.EndObject();
  }
  _p.EndList();
}

}  // namespace

void ListClass(const ClassFile& cf, uint64_t fileSize, const ListingSelection& selection,
               ListingPrinter& printer, ListingProblems* problems) {
  // `problems` must not be null. The walk adds to the counts it finds there, so pass a fresh
  // object to get the problems of this class alone. The Walker is a temporary and keeps nothing
  // after the call.
  Walker(cf, fileSize, selection, printer, *problems).Run();
}

}  // namespace zobr
