// SPDX-License-Identifier: Apache-2.0
// The text listing's layout. The walk's calls arrive in file order; the
// printer keeps a scope for each object and list it is inside (its key, the
// attribute around it, the indent of its lines) and writes each line from
// what the call and its scope say. One part's lines are found by the call
// that makes them: an attribute's heading in BeginAttribute, a line that
// shows one reference (SourceFile, Signature, NestHost, ...) in Reference's
// switch on the attribute, a list's title (Exception table, StackMapTable's
// count, a module's requires) in BeginList, a row whose values come in
// another order than the line shows them (a local variable, an inner class,
// a handler, a verification type) in EndObject by the list it stands in,
// and an instruction in Instruction. Nothing is made whole but a row's few
// numbers and references; every text goes to the sink as it comes.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "format.h"
#include "listing_printers.h"
#include "signatures.h"

namespace zobr {

using K = ListingKey;
using A = AttributeId;

struct TextPrinter::Scope {
  K key;
  bool list = false;
  A attribute = A::kUnknown;  // the innermost attribute around
  uint32_t indent = 0;        // where the scope's lines start
  uint32_t count = 0;         // a list: the items the class file says it holds
  uint32_t items = 0;         // a list: the items begun
  bool source = false;        // inside an annotation's source-like form
  bool annotation = false;    // holds an annotation's type and elements
  bool lines = false;         // that annotation's source form puts an element a line
  // An attribute's own scope.
  bool isAttribute = false;
  const AttributeHead* head = nullptr;
  // A row's values, held until its line is written.
  PoolRef refs[3];
  bool has[3] = {};
  int64_t numbers[4] = {};
  uint16_t flags = 0;
  const FlagTable* table = nullptr;
  char tag = 0;  // an element value's tag
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
};

namespace {

const char* const kDescribeKinds[] = {
    nullptr, "Utf8",         nullptr,      "int",     "float",           "long",        "double",
    "class", "String",       "Field",      "Method",  "InterfaceMethod", "NameAndType", nullptr,
    nullptr, "MethodHandle", "MethodType", "Dynamic", "InvokeDynamic",   "Module",      "Package"};

const char* JavaVersion(int64_t major, int64_t minor) {
  static const char* const kOld[] = {"Java 1.1", "Java 1.2", "Java 1.3", "Java 1.4"};
  if (major == 45) return minor < 3 ? "Java 1.0" : "Java 1.1";
  if (major >= 46 && major <= 48) return kOld[major - 45];
  return nullptr;
}

bool StartsWith(ClassText text, char c) { return text.length > 0 && text.bytes[0] == c; }

// How many parameters a method descriptor names (a long or double counts
// one, as javap's args_size counts them before the receiver); -1 when
// `ref` names no method descriptor. `tree`: the printer's, reused.
int64_t ParameterCount(SignatureTree& tree, const PoolRef& ref) {
  if (!ref.valid) return -1;
  const std::string_view descriptor(reinterpret_cast<const char*>(ref.text.text.bytes),
                                    ref.text.text.length);
  return tree.Parse(descriptor, SignatureForm::kMethodDescriptor, SignatureRules::kListing) ==
                 kParseOk
             ? int64_t{tree.Parameters().size()}
             : -1;
}

}  // namespace

// The writing of lines, and the renderings of what an index names.
struct TextPrinter::Layout {
  TextPrinter& p;

  void W(const char* text, size_t length) {
    p._out.Write(text, length);
    p._column += length;
  }
  void W(const char* text) { W(text, std::strlen(text)); }
  void W(std::string_view text) { W(text.data(), text.size()); }
  void C(char c) {
    p._out.Put(c);
    ++p._column;
  }
  void N(int64_t value) {
    char text[24];
    W(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%" PRId64, value)));
  }
  void Index(uint32_t index) {
    C('#');
    N(index);
  }
  void NL() {
    p._out.Put('\n');
    p._column = 0;
  }
  void Spaces(size_t n) {
    static const char kSpaces[] =
        "                                                                ";
    while (n > 0) {
      const size_t piece = n < 64 ? n : 64;
      W(kSpaces, piece);
      n -= piece;
    }
  }
  void Start(uint32_t indent) { Spaces(indent); }
  // Spaces up to `column`, at least one.
  void Pad(size_t column) { Spaces(p._column < column ? column - p._column : 1); }
  void Comment(size_t column = 40) {
    Pad(column);
    W("// ", 3);
  }
  void Escaped(ClassText text) {
    p._column += WriteEscapedText(p._out, text.bytes, text.length, p._characters);
  }
  // A class name with '.' for '/'.
  void Dotted(ClassText text) {
    uint32_t start = 0;
    for (uint32_t i = 0; i <= text.length; ++i) {
      if (i < text.length && text.bytes[i] != '/') continue;
      Escaped(ClassText{text.bytes + start, i - start});
      if (i < text.length) C('.');
      start = i + 1;
    }
  }
  // A text with a backslash before each double quote: a string element
  // value in Java's quoting.
  void Quoted(ClassText text) {
    uint32_t start = 0;
    for (uint32_t i = 0; i <= text.length; ++i) {
      if (i < text.length && text.bytes[i] != '"') continue;
      Escaped(ClassText{text.bytes + start, i - start});
      if (i < text.length) W("\\\"", 2);
      start = i + 1;
    }
  }
  void Invalid(uint32_t index) {
    W("<invalid #", 10);
    N(index);
    C('>');
  }
  void Hex4(uint32_t value) {
    char text[16];
    W(text, static_cast<size_t>(std::snprintf(text, sizeof text, "0x%04x", value)));
  }
  void HexNumber(uint32_t value) {
    char text[16];
    W(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%x", value)));
  }
  void HexBytes(const uint8_t* bytes, uint32_t length, const char* separator) {
    static const char kHex[] = "0123456789abcdef";
    for (uint32_t i = 0; i < length; ++i) {
      if (i) W(separator);
      const char pair[2] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 0xF]};
      W(pair, 2);
    }
  }

  // --- What an index names ---

  void Utf8(const Utf8Part& part) {
    if (part.valid)
      Escaped(part.text);
    else
      Invalid(part.index);
  }
  // A Utf8 the place asks for.
  void Utf8(const PoolRef& ref) {
    if (!ref.valid) return Invalid(ref.index);
    Utf8(ref.text);
  }
  // What a Class, String, MethodType, Module or Package names.
  void Named(const PoolRef& ref) {
    if (!ref.valid) return Invalid(ref.index);
    Utf8(ref.text);
  }
  void DottedNamed(const PoolRef& ref) {
    if (!ref.valid) return Invalid(ref.index);
    if (!ref.text.valid) return Invalid(ref.text.index);
    Dotted(ref.text.text);
  }
  // A class name in a comment; an array class is quoted, as javap does, so
  // that its descriptor reads as one word.
  void ClassName(const Utf8Part& name) {
    if (!name.valid) return Invalid(name.index);
    const bool array = StartsWith(name.text, '[');
    if (array) C('"');
    Escaped(name.text);
    if (array) C('"');
  }
  void ClassName(const PoolRef& ref) {
    if (!ref.valid) return Invalid(ref.index);
    ClassName(ref.text);
  }
  // Member names that are no Java identifier, <init> and <clinit>, quoted;
  // so is an invalid one, which the listing shows as <invalid #N>.
  void MemberName(const Utf8Part& name) {
    const bool quoted = !name.valid || StartsWith(name.text, '<');
    if (quoted) C('"');
    Utf8(name);
    if (quoted) C('"');
  }
  // A Class entry as javap writes one it names outside a comment: "class
  // a/B".
  void ClassEntry(const PoolRef& ref) {
    if (!ref.valid) return Invalid(ref.index);
    W("class ", 6);
    ClassName(ref.text);
  }
  void NameAndType(const PoolRef& ref) {
    if (!ref.natValid) return Invalid(ref.natIndex);
    MemberName(ref.name);
    C(':');
    Utf8(ref.descriptor);
  }
  void MemberParts(const PoolRef& ref) {
    if (ref.classValid)
      ClassName(ref.className);
    else
      Invalid(ref.classIndex);
    C('.');
    NameAndType(ref);
  }
  void Literal(const PoolRef& ref) {
    switch (ref.tag) {
      case kConstantInteger: return N(static_cast<int32_t>(ref.bits));
      case kConstantFloat: {
        const auto bits = static_cast<uint32_t>(ref.bits);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        const JavaNumberText text = JavaFloatText(v);
        W(text.text, text.length);
        return C('f');
      }
      case kConstantLong: N(static_cast<int64_t>(ref.bits)); return C('l');
      case kConstantDouble: {
        double v;
        std::memcpy(&v, &ref.bits, sizeof v);
        const JavaNumberText text = JavaDoubleText(v);
        W(text.text, text.length);
        return C('d');
      }
      case kConstantUtf8: return Escaped(ref.text.text);
      default: return;
    }
  }
  // What an entry stands for, as the pool listing comments it.
  void Resolved(const PoolRef& ref) {
    switch (ref.tag) {
      case kConstantClass: return ClassName(ref.text);
      case kConstantString:
      case kConstantMethodType:
      case kConstantModule:
      case kConstantPackage: return Utf8(ref.text);
      case kConstantFieldref:
      case kConstantMethodref:
      case kConstantInterfaceMethodref: return MemberParts(ref);
      case kConstantNameAndType: return NameAndType(ref);
      case kConstantDynamic:
      case kConstantInvokeDynamic:
        Index(ref.bootstrap);
        C(':');
        return NameAndType(ref);
      case kConstantMethodHandle: {
        const char* kind = ReferenceKindName(ref.referenceKind);
        W(kind ? kind : "<invalid kind>");
        C(' ');
        if (!ref.memberValid) return Invalid(ref.memberIndex);
        return MemberParts(ref);
      }
      default: return Literal(ref);
    }
  }
  // An operand's comment: what the entry is, then what it stands for.
  void Describe(const PoolRef& ref) {
    if (!ref.valid) return Invalid(ref.index);
    const char* kind = ref.tag < 21 ? kDescribeKinds[ref.tag] : nullptr;
    W(kind ? kind : "?");
    C(' ');
    Resolved(ref);
  }
  void Constant(const PoolRef& ref) {
    if (!ref.valid) return Invalid(ref.index);
    Literal(ref);
  }

  // "ACC_PUBLIC, ACC_SUPER": the names of the bits set, then the bits no
  // name covers as one number.
  void FlagNames(uint16_t flags, const FlagTable& table, const char* separator) {
    bool first = true;
    for (uint32_t i = 0; i < table.count; ++i) {
      if (!(flags & table.names[i].bit)) continue;
      if (!first) W(separator);
      W(table.names[i].name);
      first = false;
    }
    const uint16_t rest = flags & ~table.Known();
    if (rest) {
      if (!first) W(separator);
      Hex4(rest);
    }
  }
  // The access flags as their lines show them: "flags: (0x0021) ACC_PUBLIC, ACC_SUPER".
  void AccessFlags(uint16_t flags, const FlagTable& table) {
    W("flags: (", 8);
    Hex4(flags);
    C(')');
    if (flags) C(' ');
    FlagNames(flags, table, ", ");
  }
  // Module flags as a comment's tail: " ACC_OPEN ACC_SYNTHETIC", nothing
  // when none is set.
  void Words(uint16_t flags, const FlagTable& table) {
    if (!flags) return;
    C(' ');
    FlagNames(flags, table, " ");
  }

  // A module's line (the Module itself, or a requires) and its version's:
  // "#N,FLAGS // "name" ACC_...", then "#V // version" or "#0".
  void ModuleLines(uint32_t indent, const PoolRef& module, uint16_t flags, const FlagTable& table,
                   const PoolRef* version) {
    Start(indent);
    Index(module.index);
    C(',');
    HexNumber(flags);
    Comment();
    C('"');
    Named(module);
    C('"');
    Words(flags, table);
    NL();
    Start(indent);
    if (!version) {
      W("#0", 2);
      return NL();
    }
    Index(version->index);
    Comment();
    Utf8(*version);
    NL();
  }

  // --- Scopes ---

  Scope& Top() { return p._scopes.back(); }
  Scope* Parent(size_t up = 1) {
    return p._scopes.size() > up ? &p._scopes[p._scopes.size() - 1 - up] : nullptr;
  }
  // The innermost attribute's scope; null outside every attribute.
  Scope* AttributeScope() {
    for (size_t i = p._scopes.size(); i-- > 0;)
      if (p._scopes[i].isAttribute) return &p._scopes[i];
    return nullptr;
  }
  uint32_t In() {
    const Scope* a = AttributeScope();
    return a ? a->indent : 0;
  }
  // The attribute's name, as its heading and its <malformed> line show it.
  void AttributeName(const AttributeHead& head) {
    if (head.kind) return W(head.kind);
    Utf8(*head.name);
  }
  // A line "PREFIX#N // COMMENT" at the scope's attribute indent.
  template <typename Render>
  void RefLine(uint32_t indent, const char* prefix, const PoolRef& ref, Render render) {
    Start(indent);
    W(prefix);
    Index(ref.index);
    Comment();
    render(ref);
    NL();
  }
};

TextPrinter::TextPrinter(TextSink& out, std::string_view title, TextCharacters characters,
                         std::string_view subtitle)
    : _out(out), _title(title), _subtitle(subtitle), _characters(characters) {
  _scopes.reserve(32);
}

TextPrinter::~TextPrinter() = default;

void TextPrinter::BeginClass() {
  Layout l{*this};
  l.W("Classfile ", 10);
  l.W(_title);
  l.NL();
  if (!_subtitle.empty()) l.W(_subtitle);
}

void TextPrinter::EndClass(const ListingProblems&) {}

// --- Texts: declarations, and the text of a SourceDebugExtension ---

void TextPrinter::BeginText(K key, bool) {
  Layout l{*this};
  // A record component is declared on a line of its own; the class and its
  // members behind what their scope began.
  if (key == K::kDeclaration && !_scopes.empty() && l.Parent() && l.Parent()->key == K::kComponents)
    l.Start(l.In() + 2);
}

void TextPrinter::TextPiece(ClassText piece) { Layout{*this}.Escaped(piece); }

void TextPrinter::TextPiece(const char* ascii) { Layout{*this}.W(ascii); }

void TextPrinter::EndText() { Layout{*this}.NL(); }

void TextPrinter::Text(K key, ClassText text) {
  Layout l{*this};
  if (key != K::kText) return;
  // SourceDebugExtension: its lines, each escaped on its own.
  const uint32_t indent = l.In() + 2;
  uint32_t start = 0;
  while (start < text.length) {
    uint32_t end = start;
    while (end < text.length && text.bytes[end] != '\n') ++end;
    l.Start(indent);
    l.Escaped(ClassText{text.bytes + start, end - start});
    l.NL();
    start = end + 1;
  }
}

// --- Scopes ---

void TextPrinter::BeginObject(K key) {
  Layout l{*this};
  Scope scope;
  scope.key = key;
  if (!_scopes.empty()) {
    scope.attribute = l.Top().attribute;
    scope.indent = l.Top().indent;
    scope.source = l.Top().source;
  }
  Scope* parent = _scopes.empty() ? nullptr : &l.Top();
  if (parent && parent->list) ++parent->items;
  const K within = parent ? parent->key : K::kCount;
  if (key == K::kSource) {
    // The source-like form of an annotation entry or a default value, on
    // the line after its raw form.
    scope.source = true;
    l.NL();
    if (parent && parent->key == K::kDefaultValue) {
      l.Start(l.In() + 4);
    } else {
      l.Start(parent->indent + 2);
      scope.annotation = true;
      scope.lines = true;
      scope.indent = parent->indent;
    }
  } else if (within == K::kAnnotations && key == K::kEntry) {
    // An annotation entry: its number, its raw form behind.
    scope.annotation = true;
    scope.indent = parent->indent;
    l.Start(scope.indent);
    l.N(parent->items - 1);
    l.C(':');
  } else if (key == K::kDefaultValue) {
    l.Start(l.In() + 2);
    l.W("default_value: ");
  } else if (key == K::kAnnotation) {
    scope.annotation = true;
  } else if (within == K::kValues && key == K::kEntry) {
    // An element of an array value.
    if (parent->items > 1) l.C(',');
  } else if (within == K::kElements) {
    scope.indent = parent->indent;
  }
  _scopes.push_back(scope);
}

void TextPrinter::EndObject() {
  Layout l{*this};
  Scope scope = l.Top();
  _scopes.pop_back();
  Scope* parent = _scopes.empty() ? nullptr : &l.Top();
  const K within = parent ? parent->key : K::kCount;
  const uint32_t in = l.In();
  switch (within) {
    case K::kLineNumbers:
      l.Start(in + 2);
      l.W("line ", 5);
      l.N(scope.numbers[1]);
      l.W(": ", 2);
      l.N(scope.numbers[0]);
      return l.NL();
    case K::kLocalVariables:
    case K::kLocalVariableTypes: {
      // start_pc, length, slot; name and descriptor (or signature)
      char numbers[48];
      const int n = std::snprintf(
          numbers, sizeof numbers, "%5u %7u %5u  ", static_cast<unsigned>(scope.numbers[0]),
          static_cast<unsigned>(scope.numbers[1]), static_cast<unsigned>(scope.numbers[2]));
      l.Start(in + 2);
      l.W(numbers, static_cast<size_t>(n));
      l.Utf8(scope.refs[0]);
      l.Pad(in + 2 + 27);
      l.Utf8(scope.refs[1]);
      return l.NL();
    }
    case K::kClasses: {
      if (scope.attribute != A::kInnerClasses) return;
      // javap's "static #5= #3 of #1; // B=class a/A$B of class a/A": the
      // modifiers the flags make, the inner name, the class, the outer
      // class. Where the flags hold a bit no modifier shows (interface,
      // synthetic, annotation, enum, abstract on an interface), the comment
      // ends with them all.
      const uint16_t flags = scope.flags;
      // An interface is abstract without saying so (ACC_INTERFACE, ACC_ABSTRACT).
      const uint16_t modifiers = flags & 0x0200 ? flags & ~0x0400 : flags;
      uint16_t shown = 0;
      l.Start(in + 2);
      for (uint32_t i = 0; i < kInnerClassFlags.count; ++i) {
        const FlagName& name = kInnerClassFlags.names[i];
        if (!(modifiers & name.bit) || !name.modifier) continue;
        l.W(name.modifier);
        l.C(' ');
        shown |= name.bit;
      }
      if (scope.has[2]) {
        l.Index(scope.refs[2].index);
        l.W("= ", 2);
      }
      l.Index(scope.refs[0].index);
      if (scope.has[1]) {
        l.W(" of ", 4);
        l.Index(scope.refs[1].index);
      }
      l.C(';');
      l.Comment(in + 42);
      if (scope.has[2]) {
        l.Utf8(scope.refs[2]);
        l.C('=');
      }
      l.ClassEntry(scope.refs[0]);
      if (scope.has[1]) {
        l.W(" of ", 4);
        l.ClassEntry(scope.refs[1]);
      }
      if (flags & ~shown) {
        l.W(", ", 2);
        l.AccessFlags(flags, kInnerClassFlags);
      }
      return l.NL();
    }
    case K::kExceptionTable: {
      char numbers[48];
      const int n = std::snprintf(
          numbers, sizeof numbers, "  %5u %5u %5u   ", static_cast<unsigned>(scope.numbers[0]),
          static_cast<unsigned>(scope.numbers[1]), static_cast<unsigned>(scope.numbers[2]));
      l.Start(in + 2);
      l.W(numbers, static_cast<size_t>(n));
      if (scope.has[0]) {
        l.W("Class ");
        l.Named(scope.refs[0]);
      } else {
        l.W("any");
      }
      return l.NL();
    }
    case K::kLocals:
    case K::kStack: {
      // A verification type, as javap words it.
      static const char* const kWords[] = {"top", "int", "float", "double", "long", "null", "this"};
      l.W(parent->items > 1 ? ", " : " ");
      const int64_t tag = scope.numbers[0];
      if (tag < 7) {
        l.W(kWords[tag]);
      } else if (tag == 7) {
        l.W("class ");
        l.ClassName(scope.refs[0]);
      } else {
        l.W("uninitialized ");
        l.N(scope.numbers[1]);
      }
      return;
    }
    case K::kTable:
      l.W(", {start_pc=");
      l.N(scope.numbers[0]);
      l.W(", length=");
      l.N(scope.numbers[1]);
      l.W(", index=");
      l.N(scope.numbers[2]);
      l.C('}');
      return;
    case K::kTypePath: {
      static const char* const kKinds[] = {"ARRAY", "INNER_TYPE", "WILDCARD"};
      if (parent->items > 1) l.W(", ", 2);
      const int64_t kind = scope.numbers[0];
      if (kind < 3) {
        l.W(kKinds[kind]);
      } else if (kind == 3) {
        l.W("TYPE_ARGUMENT(");
        l.N(scope.numbers[1]);
        l.C(')');
      } else {
        l.W("<unknown path kind ");
        l.N(kind);
        l.C('>');
      }
      return;
    }
    case K::kElements:
      // A pair laid out a line each ends its line.
      if (parent->lines) l.NL();
      return;
    case K::kAnnotations:
      // An annotation entry cut short before its form: its line ends here.
      if (_column > 0) l.NL();
      return;
    default:
      // A default value's source form ends its line; an annotation's ends
      // with its last element's.
      if (scope.key == K::kSource && !scope.annotation) l.NL();
      return;
  }
}

void TextPrinter::BeginList(K key, uint32_t count) {
  Layout l{*this};
  Scope scope;
  scope.key = key;
  scope.list = true;
  scope.count = count;
  Scope* parent = _scopes.empty() ? nullptr : &l.Top();
  if (parent) {
    scope.attribute = parent->attribute;
    scope.indent = parent->indent;
    scope.source = parent->source;
    scope.lines = parent->lines;
    if (parent->list) ++parent->items;
  }
  const uint32_t in = l.In();
  const char* title = nullptr;
  switch (key) {
    case K::kInterfaces: title = "Interfaces:"; break;
    case K::kFields: title = "Fields:"; break;
    case K::kMethods: title = "Methods:"; break;
    case K::kAttributes:
      if (!parent) {
        title = "Attributes:";
        scope.indent = 2;
      } else if (parent->isAttribute) {
        scope.indent = in + 2;  // a Code's own attributes
      } else if (parent->key == K::kEntry && l.Parent() && l.Parent()->key == K::kComponents) {
        scope.indent = in + 4;  // a record component's
      } else {
        scope.indent = 4;  // a member's
      }
      break;
    case K::kExceptionTable:
      if (count > 0) {
        l.Start(in + 2);
        l.W("Exception table:");
        l.NL();
        l.Start(in + 2);
        l.W("   from    to  target type");
        l.NL();
      }
      break;
    case K::kEntries:
      if (scope.attribute == A::kStackMapTable) {
        l.Start(in);
        l.W("StackMapTable: number_of_entries = ");
        l.N(count);
        l.NL();
      }
      break;
    case K::kLocals:
    case K::kStack:
      l.Start(in + 4);
      l.W(key == K::kLocals ? "locals = " : "stack = ");
      l.W(count == 0 ? "[]" : "[");
      break;
    case K::kArguments:
      l.Start(in + 4);
      l.W("Method arguments:");
      l.NL();
      break;
    case K::kExceptions:
      l.Start(in + 2);
      l.W("throws");
      _indices.clear();
      _indices.reserve(count);
      break;
    case K::kAnnotations:
      if (parent && parent->key == K::kParameterAnnotations) {
        l.Start(in + 2);
        l.W("parameter ");
        l.N(parent->items - 1);
        l.C(':');
        l.NL();
        scope.indent = in + 4;
      } else {
        scope.indent = in + 2;
      }
      break;
    case K::kElements:
      if (!scope.source)
        l.C('(');
      else if (!scope.lines && count > 0)
        l.C('(');
      break;
    case K::kRequires:
    case K::kExports:
    case K::kOpens:
    case K::kUses:
    case K::kProvides:
    case K::kHashes:
      l.Start(in + 2);
      l.N(count);
      l.Comment();
      l.W(ListingKeyName(key));
      l.NL();
      break;
    case K::kTo:
    case K::kWith: {
      // The exports, opens or provides entry's own line, with how many
      // modules or classes it names.
      const Scope& entry = *parent;
      l.Start(in + 4);
      l.Index(entry.refs[0].index);
      if (key == K::kTo) {
        l.C(',');
        l.HexNumber(entry.flags);
      }
      l.Comment();
      l.Named(entry.refs[0]);
      if (key == K::kTo) l.Words(entry.flags, kExportsFlags);
      if (count > 0) {
        l.W(key == K::kTo ? " to ... " : " with ... ");
        l.N(count);
      }
      l.NL();
      break;
    }
    case K::kTypePath:
      if (count > 0) l.W(", location=[");
      break;
    default: break;
  }
  if (title && count > 0) {
    l.W(title);
    l.NL();
  }
  _scopes.push_back(scope);
}

void TextPrinter::EndList() {
  Layout l{*this};
  const Scope scope = l.Top();
  _scopes.pop_back();
  switch (scope.key) {
    case K::kLocals:
    case K::kStack:
      if (scope.count > 0) l.W(" ]");
      return l.NL();
    case K::kElements:
      if (!scope.source) return l.C(')');
      if (scope.lines) {
        if (scope.items == 0) return l.NL();
        l.Start(scope.indent + 2);
        l.C(')');
        return l.NL();
      }
      if (scope.count > 0) l.C(')');
      return;
    case K::kValues: return l.C(']');
    case K::kExceptions:
      if (scope.items > 0) {
        l.Comment(l.In() + 42);
        for (size_t i = 0; i < _indices.size(); ++i) {
          if (i) l.W(", ", 2);
          l.Index(_indices[i]);
        }
      }
      return l.NL();
    case K::kTypePath:
      if (scope.count > 0) l.C(']');
      return;
    default: return;
  }
}

// --- Numbers, words, flags ---

void TextPrinter::Number(K key, int64_t value) {
  Layout l{*this};
  Scope* top = _scopes.empty() ? nullptr : &l.Top();
  const K within = top ? top->key : K::kCount;
  if (within == K::kHeader) {
    switch (key) {
      case K::kSize:
        l.W("  size: ");
        l.N(value);
        l.W(" bytes");
        return l.NL();
      case K::kMagic: {
        char text[32];
        l.W(text, static_cast<size_t>(std::snprintf(text, sizeof text, "  magic: 0x%08x",
                                                    static_cast<uint32_t>(value))));
        return l.NL();
      }
      case K::kMinorVersion:
        _minor = value;
        l.W("  minor version: ");
        l.N(value);
        return l.NL();
      case K::kMajorVersion:
        l.W("  major version: ");
        l.N(value);
        if (const char* old = JavaVersion(value, _minor)) {
          l.W(" (");
          l.W(old);
          l.C(')');
        } else if (value >= 49 && value < 1000) {
          l.W(" (Java ");
          l.N(value - 44);
          if (value >= 56 && _minor == 0xFFFF) l.W(", preview features");
          l.C(')');
        }
        return l.NL();
      case K::kInterfacesCount: _counts[0] = value; return;
      case K::kFieldsCount: _counts[1] = value; return;
      case K::kMethodsCount: _counts[2] = value; return;
      case K::kAttributesCount:
        l.W("  interfaces: ");
        l.N(_counts[0]);
        l.W(", fields: ");
        l.N(_counts[1]);
        l.W(", methods: ");
        l.N(_counts[2]);
        l.W(", attributes: ");
        l.N(value);
        return l.NL();
      default: return;
    }
  }
  if (key == K::kConstantPoolCount) {
    l.W("Constant pool (count ");
    l.N(value);
    l.W("):");
    l.NL();
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%" PRId64, value);
    _poolWidth = static_cast<uint32_t>(n + 3 > 5 ? n + 3 : 5);
    return;
  }
  if (key == K::kNumber) {
    // A member: "  field 3: " and its declaration behind.
    const Scope* list = l.Parent();
    l.W(list && list->key == K::kFields ? "  field " : "  method ");
    l.N(value);
    return l.W(": ", 2);
  }
  if (!top) return;
  if (top->isAttribute && top->attribute == A::kCode) {
    if (key == K::kMaxStack) top->numbers[0] = value;
    if (key == K::kMaxLocals) top->numbers[1] = value;
    if (key != K::kCodeLength) return;
    l.Start(l.In() + 2);
    l.W("stack=");
    l.N(top->numbers[0]);
    l.W(", locals=");
    l.N(top->numbers[1]);
    l.W(", args_size=");
    // The method's row holds its descriptor and flags (Code is found in
    // methods only).
    const Scope* method = l.Parent(2);
    const int64_t count =
        method && method->has[1] ? ParameterCount(l.p._tree, method->refs[1]) : -1;
    if (count < 0)
      l.W("<invalid descriptor>");
    else
      l.N(count + ((method->flags & 0x0008 /* ACC_STATIC */) ? 0 : 1));
    l.W(", code_length=");
    l.N(value);
    return l.NL();
  }
  const Scope* list = l.Parent();
  const K row = list ? list->key : K::kCount;
  if (row == K::kEntries) {
    // A stack map frame: its type, and its delta on a line of its own
    // where the type does not say it.
    if (key == K::kFrameType) top->numbers[0] = value;
    if (key == K::kOffsetDelta && top->numbers[0] >= 247) {
      l.Start(l.In() + 4);
      l.W("offset_delta = ");
      l.N(value);
      l.NL();
    }
    return;
  }
  if (top->annotation && !top->source && top->attribute != A::kAnnotationDefault) {
    // A type annotation's target, behind its raw form.
    const char* name = nullptr;
    switch (key) {
      case K::kTypeParameterIndex:
      case K::kFormalParameterIndex: name = "param_index"; break;
      case K::kBoundIndex: name = "bound_index"; break;
      case K::kSupertypeIndex:
      case K::kThrowsTypeIndex:
      case K::kTypeArgumentIndex: name = "type_index"; break;
      case K::kExceptionTableIndex: name = "exception_index"; break;
      case K::kOffset: name = "offset"; break;
      default: return;
    }
    l.W(", ", 2);
    l.W(name);
    l.C('=');
    return l.N(value);
  }
  // A row: start_pc, length, index, line_number, an entry's numbers.
  int slot = -1;
  switch (key) {
    case K::kStartPc:
    case K::kTag:
    case K::kKind: slot = 0; break;
    case K::kLength:
    case K::kEndPc:
    case K::kOffset:
    case K::kTypeArgumentIndex: slot = 1; break;
    case K::kIndex:
    case K::kHandlerPc: slot = 2; break;
    case K::kLineNumber: slot = 1; break;
    default: break;
  }
  if (row == K::kLineNumbers && key == K::kLineNumber) slot = 1;
  if (slot >= 0) top->numbers[slot] = value;
}

void TextPrinter::Word(K key, const char* word) {
  Layout l{*this};
  if (_scopes.empty()) return;
  Scope& top = l.Top();
  if (key == K::kKind && l.Parent() && l.Parent()->key == K::kEntries) {
    l.Start(l.In() + 2);
    l.W("frame_type = ");
    l.N(top.numbers[0]);
    l.W(" /* ");
    l.W(word);
    l.W(" */");
    return l.NL();
  }
  if (key == K::kTarget) {
    l.W(": ", 2);
    if (word) l.W(word);
    return;
  }
  if (key != K::kTag || !word) return;
  // An element value's tag: in the raw form the tag letter before its
  // index; in the source form only arrays and annotations show a mark.
  top.tag = word[0];
  if (!top.source || top.tag == '@' || top.tag == '[') l.C(top.tag);
}

void TextPrinter::Flags(K key, uint16_t value, const FlagTable& table) {
  Layout l{*this};
  if (_scopes.empty()) return;
  Scope& top = l.Top();
  const uint32_t in = l.In();
  if (key == K::kAccessFlags &&
      (top.key == K::kHeader || l.Parent()->key == K::kFields || l.Parent()->key == K::kMethods)) {
    top.flags = value;
    l.Start(top.key == K::kHeader ? 2 : 4);
    l.AccessFlags(value, table);
    return l.NL();
  }
  top.flags = value;
  top.table = &table;
  if (top.isAttribute && top.attribute == A::kModuleResolution) {
    l.Start(in + 2);
    l.HexNumber(value);
    l.Comment();
    l.FlagNames(value, table, " ");
    return l.NL();
  }
  if (l.Parent() && l.Parent()->key == K::kParameters) {
    // A method parameter: its name and, from column 33, its flags.
    l.Start(in + 2);
    if (top.has[0])
      l.Utf8(top.refs[0]);
    else
      l.W("<no name>");
    if (value) {
      l.Pad(in + 33);
      l.FlagNames(value, table, " ");
    }
    l.NL();
  }
}

void TextPrinter::Bytes(K key, const uint8_t* bytes, uint32_t length) {
  Layout l{*this};
  if (key != K::kHash) return;
  // A module's hash: the module, the length, the hash.
  const Scope& top = l.Top();
  const uint32_t in = l.In();
  l.RefLine(in + 2, "", top.refs[0], [&](const PoolRef& ref) { l.Named(ref); });
  l.Start(in + 2);
  l.W("hash_length: ");
  l.N(length);
  l.NL();
  l.Start(in + 2);
  l.W("hash: [");
  l.HexBytes(bytes, length, "");
  l.C(']');
  l.NL();
}

// --- References ---

void TextPrinter::Reference(K key, const PoolRef* ref) {
  Layout l{*this};
  Scope* top = _scopes.empty() ? nullptr : &l.Top();
  const K within = top ? top->key : K::kCount;
  const uint32_t in = l.In();
  const auto named = [&](const PoolRef& r) { l.Named(r); };
  const auto utf8 = [&](const PoolRef& r) { l.Utf8(r); };
  const auto describe = [&](const PoolRef& r) { l.Describe(r); };
  const auto dotted = [&](const PoolRef& r) { l.DottedNamed(r); };

  if (within == K::kHeader) {
    if (key == K::kThisClass) return l.RefLine(2, "this_class: ", *ref, named);
    if (!ref) {
      l.W("  super_class: #0 (none)");
      return l.NL();
    }
    return l.RefLine(2, "super_class: ", *ref, named);
  }
  if (within == K::kInterfaces) return l.RefLine(2, "", *ref, named);

  // An annotation, an element value, in their raw or source forms.
  if (top &&
      (top->annotation || top->tag || top->source || top->attribute == A::kAnnotationDefault ||
       within == K::kElement || within == K::kValue || within == K::kDefaultValue)) {
    if (top->annotation && key == K::kType) {
      if (!top->source) {
        if (top->key == K::kEntry) l.C(' ');  // behind an entry's number
        return l.Index(ref->index);
      }
      // The annotation's type in Java's form where the descriptor reads.
      if (ref->valid &&
          _tree.Parse(std::string_view(reinterpret_cast<const char*>(ref->text.text.bytes),
                                       ref->text.text.length),
                      SignatureForm::kFieldDescriptor, SignatureRules::kListing) == kParseOk) {
        _java.clear();
        AppendJava(_tree, _tree.Type(), &_java);
        l.Escaped(ClassText{reinterpret_cast<const uint8_t*>(_java.data()),
                            static_cast<uint32_t>(_java.size())});
        return;
      }
      return l.Utf8(*ref);
    }
    if (within == K::kElement && key == K::kName) {
      const Scope* elements = l.Parent();
      const bool first = elements->items == 1;
      if (!top->source) {
        if (!first) l.C(',');
        l.Index(ref->index);
        return l.C('=');
      }
      if (elements->lines) {
        if (first) {
          l.C('(');
          l.NL();
        }
        l.Start(elements->indent + 4);
      } else if (!first) {
        l.C(',');
      }
      l.Utf8(*ref);
      return l.C('=');
    }
    const char tag = top->tag;
    if (!top->source) {
      // The raw form: the index behind the tag; an enum's two.
      if (key == K::kName && tag == 'e') l.C('.');
      return l.Index(ref->index);
    }
    switch (tag) {
      case 'e':
        if (key == K::kName) l.C('.');
        return l.Utf8(*ref);
      case 'c': l.W("class "); return l.Utf8(*ref);
      case 's':
        l.C('"');
        if (ref->valid)
          l.Quoted(ref->text.text);
        else
          l.Invalid(ref->index);
        return l.C('"');
      case 'B': l.W("(byte) "); return l.Constant(*ref);
      case 'S': l.W("(short) "); return l.Constant(*ref);
      case 'Z':
        if (ref->valid && (ref->bits == 0 || ref->bits == 1))
          return l.W(ref->bits ? "true" : "false");
        return l.Constant(*ref);
      case 'C': {
        if (!ref->valid) return l.Invalid(ref->index);
        const int32_t code = static_cast<int32_t>(ref->bits);
        if (code >= 0x20 && code < 0x7F && code != '\'' && code != '\\') {
          const char quoted[3] = {'\'', static_cast<char>(code), '\''};
          return l.W(quoted, 3);
        }
        const uint32_t unit = static_cast<uint32_t>(code) & 0xFFFF;
        if (unit >= 0x80) {
          // Past ASCII, as the listing shows any text: the unit in
          // modified UTF-8, escaped or shown by the printer's rule.
          uint8_t bytes[3];
          uint32_t n = 2;
          if (unit < 0x800) {
            bytes[0] = static_cast<uint8_t>(0xC0 | unit >> 6);
            bytes[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
          } else {
            bytes[0] = static_cast<uint8_t>(0xE0 | unit >> 12);
            bytes[1] = static_cast<uint8_t>(0x80 | (unit >> 6 & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
            n = 3;
          }
          l.C('\'');
          l.Escaped(ClassText{bytes, n});
          return l.C('\'');
        }
        char escape[16];
        return l.W(escape,
                   static_cast<size_t>(std::snprintf(escape, sizeof escape, "'\\u%04x'",
                                                     static_cast<uint32_t>(code) & 0xFFFF)));
      }
      default: return l.Constant(*ref);
    }
  }

  const Scope* list = l.Parent();
  const K row = list ? list->key : K::kCount;
  const A attribute = top ? top->attribute : A::kUnknown;
  // Rows and entries whose line comes once their values are all there.
  if (top && !top->list && !top->isAttribute) {
    if (attribute == A::kModule) {
      if (key == K::kModule || key == K::kPackage || key == K::kService) {
        top->refs[0] = *ref;
        return;
      }
    }
    if (key == K::kVersion)
      return l.ModuleLines(in + 4, top->refs[0], top->flags, kRequiresFlags, ref);
    if (row == K::kBootstrapMethods && key == K::kMethodHandle) {
      l.Start(in + 2);
      l.N(list->items - 1);
      l.W(": ", 2);
      l.Index(ref->index);
      l.C(' ');
      if (ref->valid)
        l.Resolved(*ref);
      else
        l.Invalid(ref->index);
      return l.NL();
    }
    if (list && list->attribute == A::kRecord && row == K::kComponents) {
      if (key == K::kDescriptor) return l.RefLine(in + 4, "descriptor: ", *ref, utf8);
      return;
    }
    if (row == K::kFields || row == K::kMethods) {
      if (key == K::kDescriptor) {
        top->refs[1] = *ref;
        top->has[1] = true;
        return l.RefLine(4, "descriptor: ", *ref, utf8);
      }
      if (key == K::kName) return l.RefLine(4, "name: ", *ref, utf8);
      return;
    }
    // Values held for the row's line.
    const int slot = key == K::kDescriptor || key == K::kSignature || key == K::kOuterClass ? 1
                     : key == K::kInnerName                                                 ? 2
                                                                                            : 0;
    top->has[slot] = ref != nullptr;
    if (ref) top->refs[slot] = *ref;
    return;
  }

  if (top && top->isAttribute) {
    switch (attribute) {
      case A::kSourceFile: return l.RefLine(in, "SourceFile: ", *ref, utf8);
      case A::kConstantValue: return l.RefLine(in, "ConstantValue: ", *ref, describe);
      case A::kSignature: return l.RefLine(in, "Signature: ", *ref, utf8);
      case A::kNestHost:
        // javap's "NestHost: class a/B", the index behind.
        l.Start(in);
        l.W("NestHost: ");
        l.ClassEntry(*ref);
        l.Comment(in + 40);
        l.Index(ref->index);
        return l.NL();
      case A::kModuleMainClass: return l.RefLine(in, "ModuleMainClass: ", *ref, dotted);
      case A::kModuleTarget: return l.RefLine(in + 2, "target_platform: ", *ref, utf8);
      case A::kModuleHashes: return l.RefLine(in + 2, "algorithm: ", *ref, utf8);
      case A::kEnclosingMethod:
        if (key == K::kClass) {
          top->refs[0] = *ref;
          return;
        }
        // javap's "#3.#4 // a.B.run", the method's descriptor behind its
        // name.
        l.Start(in);
        l.W("EnclosingMethod: ");
        l.Index(top->refs[0].index);
        l.C('.');
        l.Index(ref ? ref->index : 0);
        l.Comment(in + 40);
        l.DottedNamed(top->refs[0]);
        if (ref) {
          l.C('.');
          if (!ref->valid) return l.Invalid(ref->index), l.NL();
          l.Utf8(ref->name);
          l.C(':');
          l.Utf8(ref->descriptor);
        }
        return l.NL();
      case A::kModule:
        if (key == K::kModule) {
          top->refs[0] = *ref;
          return;
        }
        return l.ModuleLines(in + 2, top->refs[0], top->flags, kModuleFlags, ref);
      default: return;
    }
  }

  // The items of a list.
  switch (within) {
    case K::kExceptions:
      // javap's one line "throws a.B, c.D"; the indices come behind it.
      l.W(top->items++ ? ", " : " ");
      l.DottedNamed(*ref);
      _indices.push_back(ref->index);
      return;
    case K::kClasses:
      // NestMembers, PermittedSubclasses: a class a line, as javap lists
      // them, its index behind.
      l.Start(in + 2);
      l.ClassName(*ref);
      l.Comment(in + 42);
      l.Index(ref->index);
      return l.NL();
    case K::kPackages: return l.RefLine(in + 2, "", *ref, dotted);
    case K::kArguments:
      // javap's "#7 what it names", then the kind of entry it is.
      l.Start(in + 6);
      l.Index(ref->index);
      l.C(' ');
      if (!ref->valid) return l.Invalid(ref->index), l.NL();
      l.Resolved(*ref);
      l.Comment(in + 46);
      l.W(ref->tag < 21 && kDescribeKinds[ref->tag] ? kDescribeKinds[ref->tag] : "?");
      return l.NL();
    case K::kUses: return l.RefLine(in + 4, "", *ref, named);
    case K::kTo:
    case K::kWith:
      l.Start(in + 6);
      l.Index(ref->index);
      l.Comment();
      l.W(within == K::kTo ? "... to \"" : "... with ");
      l.Named(*ref);
      if (within == K::kTo) l.C('"');
      return l.NL();
    default: return;
  }
}

// --- The constant pool ---

void TextPrinter::PoolEntry(const PoolRef& e) {
  Layout l{*this};
  char number[24];
  const int n = std::snprintf(number, sizeof number, "#%u", e.index);
  l.Spaces(_poolWidth > static_cast<uint32_t>(n) ? _poolWidth - n : 0);
  l.W(number, static_cast<size_t>(n));
  if (e.tag == 0) {
    l.W(" = (empty)");
    return l.NL();
  }
  l.W(" = ", 3);
  l.W(LayoutOfTag(e.tag).name);
  l.Pad(_poolWidth + 22);
  switch (e.tag) {
    case kConstantClass:
    case kConstantString:
    case kConstantMethodType:
    case kConstantModule:
    case kConstantPackage: l.Index(e.text.index); break;
    case kConstantFieldref:
    case kConstantMethodref:
    case kConstantInterfaceMethodref:
      l.Index(e.classIndex);
      l.C('.');
      l.Index(e.natIndex);
      break;
    case kConstantNameAndType:
      l.Index(e.name.index);
      l.C(':');
      l.Index(e.descriptor.index);
      break;
    case kConstantDynamic:
    case kConstantInvokeDynamic:
      l.Index(e.bootstrap);
      l.C(':');
      l.Index(e.natIndex);
      break;
    case kConstantMethodHandle:
      l.N(e.referenceKind);
      l.C(':');
      l.Index(e.memberIndex);
      break;
    default: l.Literal(e); return l.NL();
  }
  l.Comment(_poolWidth + 37);
  l.Resolved(e);
  l.NL();
}

// --- Attributes ---

void TextPrinter::BeginAttribute(const AttributeHead& head) {
  Layout l{*this};
  Scope scope;
  scope.key = K::kEntry;
  scope.isAttribute = true;
  scope.head = &head;
  scope.attribute = head.id;
  Scope* list = _scopes.empty() ? nullptr : &l.Top();
  if (list) {
    scope.indent = list->indent;
    ++list->items;
  }
  _scopes.push_back(scope);
  const uint32_t in = scope.indent;
  const auto heading = [&](const char* text) {
    l.Start(in);
    l.W(text);
    l.NL();
  };
  if (!head.kind && !head.name) {
    l.Start(in);
    l.W("attribute of unknown kind ");
    l.N(head.modelKind);
    return l.NL();
  }
  if (head.bytes && !head.decoded) {
    l.Start(in);
    l.AttributeName(head);
    l.W(": length ");
    l.N(head.length);
    return l.NL();
  }
  switch (head.id) {
    case A::kCode: return heading("Code:");
    case A::kExceptions: return heading("Exceptions:");
    case A::kLineNumberTable: return heading("LineNumberTable:");
    case A::kLocalVariableTable:
      heading("LocalVariableTable:");
      l.Start(in + 2);
      l.W("Start  Length  Slot  Name   Signature");
      return l.NL();
    case A::kInnerClasses: return heading("InnerClasses:");
    case A::kSynthetic: return heading("Synthetic: true");
    case A::kDeprecated: return heading("Deprecated: true");
    case A::kNestMembers: return heading("NestMembers:");
    case A::kPermittedSubclasses: return heading("PermittedSubclasses:");
    case A::kSourceDebugExtension: return heading("SourceDebugExtension:");
    case A::kBootstrapMethods: return heading("BootstrapMethods:");
    case A::kMethodParameters:
      heading("MethodParameters:");
      l.Start(in + 2);
      l.W("Name                           Flags");
      return l.NL();
    case A::kLocalVariableTypeTable:
      heading("LocalVariableTypeTable:");
      l.Start(in + 2);
      l.W("Start  Length  Slot  Name   Signature");
      return l.NL();
    case A::kRuntimeVisibleAnnotations:
    case A::kRuntimeInvisibleAnnotations:
    case A::kRuntimeVisibleParameterAnnotations:
    case A::kRuntimeInvisibleParameterAnnotations:
    case A::kRuntimeVisibleTypeAnnotations:
    case A::kRuntimeInvisibleTypeAnnotations:
      l.Start(in);
      l.AttributeName(head);
      l.C(':');
      return l.NL();
    case A::kAnnotationDefault: return heading("AnnotationDefault:");
    case A::kRecord: return heading("Record:");
    case A::kModule: return heading("Module:");
    case A::kModulePackages: return heading("ModulePackages:");
    case A::kModuleTarget: return heading("ModuleTarget:");
    case A::kModuleResolution: return heading("ModuleResolution:");
    case A::kModuleHashes: return heading("ModuleHashes:");
    default: return;
  }
}

void TextPrinter::EndAttribute() { _scopes.pop_back(); }

void TextPrinter::Damaged(const DamageReport& report) {
  Layout l{*this};
  switch (report.damage) {
    case Damage::kEndsEarly:
    case Damage::kLeftOver: {
      const Scope* attribute = l.AttributeScope();
      l.Start(l.In() + 2);
      l.W("<malformed ");
      if (attribute) l.AttributeName(*attribute->head);
      if (report.damage == Damage::kEndsEarly) {
        l.W(": the attribute ends inside a structure>");
      } else {
        l.W(": ");
        l.N(report.value);
        l.W(" bytes left over>");
      }
      return l.NL();
    }
    case Damage::kVerificationType:
      l.W(l.Top().items > 0 ? ", " : " ");
      l.W("<unknown verification type ");
      l.N(report.value);
      return l.C('>');
    case Damage::kFrameType: return;
    case Damage::kElementTag:
      l.W("<unknown element tag ");
      l.N(report.value);
      return l.C('>');
    case Damage::kTooDeep: return l.W("<nested too deep>");
    case Damage::kTargetType:
      l.W(" <unknown target type ");
      l.Hex4(report.value);
      l.C('>');
      return l.NL();
  }
}

// --- Code ---

void TextPrinter::Instruction(const zobr::Instruction& insn, const PoolRef* ref) {
  Layout l{*this};
  const uint32_t indent = l.In() + 2;
  char pc[16];
  l.Start(indent);
  l.W(pc, static_cast<size_t>(std::snprintf(pc, sizeof pc, "%5u: ", insn.pc)));
  const size_t start = _column;
  const char* name = OpcodeInfoOf(insn.operation).mnemonic;
  // The mnemonic padded to 13 characters and a space, before the operands;
  // a widened one named as javap names it ("iinc_w").
  const auto padded = [&] {
    l.W(name);
    if (insn.Wide()) l.W("_w", 2);
    if (_column < start + 13) l.Spaces(start + 13 - _column);
    l.C(' ');
  };
  switch (insn.shape) {
    case OperandShape::kNone: l.W(name); break;
    case OperandShape::kByte:
    case OperandShape::kShort:
      padded();
      l.N(insn.value);
      break;
    case OperandShape::kPoolByte:
    case OperandShape::kPool:
      padded();
      l.Index(insn.index);
      break;
    case OperandShape::kLocal:
      padded();
      l.N(insn.local);
      break;
    case OperandShape::kIinc:
      padded();
      l.N(insn.local);
      l.W(", ", 2);
      l.N(insn.value);
      break;
    case OperandShape::kBranch:
    case OperandShape::kBranchWide:
      padded();
      l.N(insn.Target());
      break;
    case OperandShape::kInvokeInterface:
    case OperandShape::kMultiANewArray:
      padded();
      l.Index(insn.index);
      l.W(",  ", 3);
      l.N(insn.value);
      break;
    case OperandShape::kInvokeDynamic:
      padded();
      l.Index(insn.index);
      l.W(",  0", 4);
      break;
    case OperandShape::kNewArray: {
      padded();
      const char* type = ArrayTypeName(static_cast<uint8_t>(insn.value));
      if (type) {
        l.W(type);
      } else {
        l.W("<type ");
        l.N(insn.value);
        l.C('>');
      }
      break;
    }
    case OperandShape::kTableSwitch:
    case OperandShape::kLookupSwitch: {
      padded();
      l.W("{ // ");
      if (insn.shape == OperandShape::kTableSwitch) {
        l.N(insn.low);
        l.W(" to ");
        l.N(insn.high);
      } else {
        l.N(insn.count);
      }
      l.NL();
      char row[64];
      for (uint32_t i = 0; i < insn.count && !Stopped(); ++i) {
        const SwitchCase c = insn.Case(i);
        l.Start(indent);
        l.W(row, static_cast<size_t>(std::snprintf(row, sizeof row, "%*" PRId64 ": %" PRId64, 24,
                                                   int64_t{c.match}, c.target)));
        l.NL();
      }
      l.Start(indent);
      l.W(row, static_cast<size_t>(
                   std::snprintf(row, sizeof row, "%*s: %" PRId64, 24, "default", insn.Target())));
      l.NL();
      l.Start(indent);
      l.W("       }");
      return l.NL();
    }
    default: break;
  }
  if (ref) {
    l.Comment(start + 33);
    l.Describe(*ref);
  }
  l.NL();
}

void TextPrinter::BadCode(const zobr::Instruction& insn, CodeError error, const uint8_t* rest,
                          uint32_t restLength) {
  Layout l{*this};
  char pc[16];
  l.Start(l.In() + 2);
  l.W(pc, static_cast<size_t>(std::snprintf(pc, sizeof pc, "%5u: ", insn.pc)));
  switch (error) {
    case CodeError::kUndefinedOpcode: l.W("<undefined opcode>"); break;
    case CodeError::kNotWidenable: l.W("wide <not a widenable opcode>"); break;
    case CodeError::kLowAboveHigh:
      l.W("tableswitch with low ");
      l.N(insn.low);
      l.W(" above high ");
      l.N(insn.high);
      break;
    default:
      l.W(OpcodeInfoOf(insn.opcode).mnemonic);
      l.W(" <truncated>");
      break;
  }
  l.W("  ", 2);
  l.HexBytes(rest, restLength, " ");
  l.NL();
}

}  // namespace zobr
