// zobr dump: everything a class file holds, as the object model reads it,
// with every constant-pool reference resolved to its text.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "attributes.h"
#include "bytecode.h"
#include "classfile.h"
#include "cli.h"
#include "inputs.h"
#include "members.h"
#include "region.h"
#include "text.h"

namespace zobr::cli {

namespace {

// Lists a parsed class file as text for the dump command. RunDump turns the arguments into
// operands and gives RunInputs two callbacks: one loads a unit, parses it into a ClassFile and has
// a Dumper list it, the other prints the report and settles the exit status. A Dumper walks the
// model from the header and constant pool to the members and attributes; a Code attribute leads
// back into the attribute list for those nested in it. Pool lookups turn a bad index into visible
// text, so one broken reference does not stop the listing. Lines gather in one buffer that goes
// out in pieces, and Run returns what is left in it.
const char kHelp[] =
    "usage: zobr dump [--max-size N] FILE...\n"
    "       zobr dump -cp CLASSPATH [--release N] CLASS...\n"
    "\n"
    "Prints everything a class file holds, in the spirit of 'javap -v': the\n"
    "header and versions; every constant-pool entry with what it refers to\n"
    "(#7 = Class #8 // java/lang/Object); the interfaces; each field and\n"
    "method with its flags, descriptor and attributes; each method's code as\n"
    "instructions with its limits, exception table, line numbers and local\n"
    "variables; and the class attributes. Attributes the model does not\n"
    "interpret are shown by name and length. Fields, methods and attributes\n"
    "are numbered from 0, as 'zobr check' reports them.\n"
    "\n"
    "Text is shown as printable ASCII; other characters as \\uXXXX escapes.\n"
    "\n"
    "A FILE is a class file, '-' for standard input, a directory, an archive\n"
    "(.jar, .war, .ear, .zip, .jmod) or a class inside one\n"
    "('app.jar!/com/x/Y.class'), as 'zobr help name' describes.\n"
    "\n"
    "Options:\n"
    "  -cp, --class-path CLASSPATH\n"
    "                 take each CLASS as a binary name (com.x.Y) and dump the\n"
    "                 class the first root of CLASSPATH holds (directories and\n"
    "                 archives, separated by ':')\n"
    "  --release N    in a multi-release jar, the entry for Java release N\n"
    "                 (default: the newest one)\n"
    "  --max-size N   refuse files larger than N bytes (K, M, G: times 1024;\n"
    "                 default 64M)\n"
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 when every file was dumped, 1 when any could not be read\n"
    "or parsed, 2 for a usage error.\n";

// Covers the releases called 1.x, majors 45 to 48. Null for the others tells VersionText to work
// the number out or leave the major bare.
const char* JavaVersion(uint16_t major, uint16_t minor) {
  static const char* const kOld[] = {"Java 1.1", "Java 1.2", "Java 1.3", "Java 1.4"};
  // Major 45 is shared by two releases, so the minor decides: 45.0 gives Java 1.0, 45.3 gives Java
  // 1.1.
  if (major == 45) return minor < 3 ? "Java 1.0" : "Java 1.1";
  // The table starts at major 45, so 46 reads kOld[1], "Java 1.2", and 48 reads kOld[3], "Java
  // 1.4". The first element only keeps the offsets even, since 45 has returned above.
  if (major >= 46 && major <= 48) return kOld[major - 45];
  return nullptr;
}

std::string VersionText(uint16_t major, uint16_t minor) {
  std::string text = std::to_string(major);
  if (const char* old = JavaVersion(major, minor)) return text + " (" + old + ")";
  // From 49 on the release is the major less 44: 52 gives "52 (Java 8)". A major below 45, or of
  // 1000 and more, is shown as a bare number rather than with an invented release.
  if (major >= 49 && major < 1000) {
    text += " (Java " + std::to_string(major - 44);
    // A minor of 0xFFFF marks preview features only from major 56 (Java 12) on: 65 with 0xFFFF
    // gives "65 (Java 21, preview features)". With an older major it adds nothing.
    if (major >= 56 && minor == 0xFFFF) text += ", preview features";
    return text + ")";
  }
  return text;
}

const char* TagName(uint32_t tag) { return LayoutOfTag(tag).name; }

// The kinds run from 1 to 9, hence the shift by one: 6 gives "REF_invokeStatic". Any other number
// gives null, which the caller must test before making a string of it.
const char* ReferenceKind(uint16_t kind) {
  static const char* const kKinds[] = {
      "REF_getField",      "REF_getStatic",        "REF_putField",
      "REF_putStatic",     "REF_invokeVirtual",    "REF_invokeStatic",
      "REF_invokeSpecial", "REF_newInvokeSpecial", "REF_invokeInterface"};
  return kind >= 1 && kind <= 9 ? kKinds[kind - 1] : nullptr;
}

// Also used for numbers that are no pool index, such as the bootstrap method number of a Dynamic
// entry.
std::string Index(uint32_t index) { return "#" + std::to_string(index); }

class Dumper {
 public:
  explicit Dumper(ClassFile& cf) : _cf(cf) {}

  // Writes the listing to standard output, in pieces; returns its end.
  std::string Run(const std::string& path, size_t size) {
    // The pool comes before everything that cites it, so a reader meets each #n before its uses.
    // Each step appends to _out through Line or directly, so their order here is the order of the
    // listing.
    Header(path, size);
    Pool();
    Interfaces();
    Members("Fields", "field", _cf.fields, FlagScope::kField);
    Members("Methods", "method", _cf.methods, FlagScope::kMethod);
    AttributeList("Attributes", "", _cf.attributes);
    // Moves out the tail that Flush has not written yet, not the whole listing. A Dumper is
    // therefore good for one Run.
    return std::move(_out);
  }

 private:
  const CPEntry* Entry(uint32_t index) const {
    // Slot 0 is never a pool entry, and an index at or past the count lies outside the array. Both
    // checks must come before _items is read.
    if (index == 0 || index >= static_cast<uint32_t>(_cf.constant_pool._count)) return nullptr;
    const CPEntry* entry = static_cast<const CPEntry*>(_cf.constant_pool._items[index]);
    // A slot inside the range can still hold nothing, as the one after a long or double does.
    // Callers get null for that too and need no test of their own.
    return entry && entry->data ? entry : nullptr;
  }

  static std::string Invalid(uint32_t index) { return "<invalid " + Index(index) + ">"; }

  std::string Utf8(uint32_t index) const {
    // The lookup asks for the Utf8 tag, so null comes back as "<invalid #n>" instead of being
    // dereferenced. The text is escaped here, once; callers must not escape it again.
    const CPEntry* entry = _cf.EntryAt(index, kConstantUtf8);
    return entry ? EscapeText(entry->value, entry->valueLength) : Invalid(index);
  }

  // The text of an entry that names something through one Utf8 (Class,
  // String, MethodType, Module, Package).
  std::string Named(uint32_t index, uint32_t tag) const {
    // Two lookups can fail, and the text shows which: a bad `index` is named itself, while a good
    // entry with a bad Utf8 reference names the inner index.
    const CPEntry* entry = _cf.EntryAt(index, tag);
    return entry ? Utf8(entry->U2At(0)) : Invalid(index);
  }

  // A class name in a comment; an array class is quoted, as javap does, so
  // that its descriptor reads as one word.
  std::string ClassName(uint32_t index) const {
    const std::string name = Named(index, kConstantClass);
    // For example, java/lang/String stays as it is and [Ljava/lang/String; gets quotes. The empty
    // test guards the look at the first character.
    return !name.empty() && name[0] == '[' ? "\"" + name + "\"" : name;
  }

  // Member names that are no Java identifier, <init> and <clinit>, quoted.
  static std::string MemberName(const std::string& name) {
    return !name.empty() && name[0] == '<' ? "\"" + name + "\"" : name;
  }

  std::string NameAndType(uint32_t index) const {
    const CPEntry* entry = _cf.EntryAt(index, kConstantNameAndType);
    if (!entry) return Invalid(index);
    // The body holds two indexes of two bytes each, the name at offset 0 and the descriptor at 2.
    // A constructor comes out as "<init>":()V, quotes included.
    return MemberName(Utf8(entry->U2At(0))) + ":" + Utf8(entry->U2At(2));
  }

  // What an entry stands for, as the pool listing comments it.
  std::string Resolved(const CPEntry* entry) const {
    switch (entry->tag) {
      // ClassName and NameAndType look an entry up by pool index, so those cases pass the entry's
      // own index and not the one stored in its body.
      case kConstantClass: return ClassName(entry->index);
      case kConstantString:
      case kConstantMethodType:
      case kConstantModule:
      case kConstantPackage: return Utf8(entry->U2At(0));
      case kConstantFieldref:
      case kConstantMethodref:
      case kConstantInterfaceMethodref:
        return ClassName(entry->U2At(0)) + "." + NameAndType(entry->U2At(2));
      case kConstantNameAndType: return NameAndType(entry->index);
      case kConstantDynamic:
      // The first number selects a row of the BootstrapMethods attribute, not a pool entry, so it
      // is printed and not looked up: "#0:run:()Ljava/lang/Runnable;".
      case kConstantInvokeDynamic: return Index(entry->U2At(0)) + ":" + NameAndType(entry->U2At(2));
      case kConstantMethodHandle: {
        const char* kind = ReferenceKind(entry->U2At(0));
        const CPEntry* target = Entry(entry->U2At(2));
        // Only field and method references are followed. This also bounds the recursion: those
        // cases never call Resolved again, so a handle that points at itself or at another handle
        // ends as "<invalid #n>".
        const bool isReference =
            target && (target->tag == kConstantFieldref || target->tag == kConstantMethodref ||
                       target->tag == kConstantInterfaceMethodref);
        return std::string(kind ? kind : "<invalid kind>") + " " +
               (isReference ? Resolved(target) : Invalid(entry->U2At(2)));
      }
      default: return Literal(entry);
    }
  }

  // Gives the value of an entry that holds it inline, and an empty string for every other tag.
  // Pool uses it when Operands is empty, Resolved as its last resort.
  static std::string Literal(const CPEntry* entry) {
    switch (entry->tag) {
      // The pool stores raw bits, so the cast to a signed type restores the sign: 0xFFFFFFFF is
      // shown as -1.
      case kConstantInteger: return std::to_string(static_cast<int32_t>(entry->U4()));
      case kConstantFloat: {
        const uint32_t bits = entry->U4();
        float v;
        // memcpy reinterprets the bits without breaking the aliasing rules; a plain cast would
        // convert the number instead. Bits 0x3FC00000 give "1.5f".
        std::memcpy(&v, &bits, sizeof v);
        return JavaFloat(v) + "f";
      }
      case kConstantLong: return std::to_string(static_cast<int64_t>(entry->U8())) + "l";
      case kConstantDouble: {
        const uint64_t bits = entry->U8();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return JavaDouble(v) + "d";
      }
      case kConstantUtf8: return EscapeText(entry->value, entry->valueLength);
      default: return "";
    }
  }

  // An operand's comment: what the entry is, then what it stands for.
  std::string Describe(uint32_t index) const {
    const CPEntry* entry = Entry(index);
    if (!entry) return Invalid(index);
    // Indexed by tag number, with null at the numbers that have no name here (0, 2, 13 and 14). A
    // new tag needs its name in the right position and the bound below raised.
    static const char* const kKinds[] = {
        nullptr,         "Utf8",   nullptr,  "int",          "float",      "long",
        "double",        "class",  "String", "Field",        "Method",     "InterfaceMethod",
        "NameAndType",   nullptr,  nullptr,  "MethodHandle", "MethodType", "Dynamic",
        "InvokeDynamic", "Module", "Package"};
    // The bound is the table's length, 21. A tag beyond it, or one with a null name, is shown as
    // "?" rather than read out of range.
    const char* kind = entry->tag < 21 ? kKinds[entry->tag] : nullptr;
    return std::string(kind ? kind : "?") + " " + Resolved(entry);
  }

  // The entry's references as bare numbers, to which Pool adds the resolved text as a comment. An
  // empty result means the entry has no references, and Pool then prints its value instead.
  std::string Operands(const CPEntry* entry) const {
    switch (entry->tag) {
      case kConstantClass:
      case kConstantString:
      case kConstantMethodType:
      case kConstantModule:
      case kConstantPackage: return Index(entry->U2At(0));
      case kConstantFieldref:
      case kConstantMethodref:
      case kConstantInterfaceMethodref: return Index(entry->U2At(0)) + "." + Index(entry->U2At(2));
      case kConstantNameAndType:
      case kConstantDynamic:
      case kConstantInvokeDynamic: return Index(entry->U2At(0)) + ":" + Index(entry->U2At(2));
      case kConstantMethodHandle:
        // The first number is the reference kind, not an index, so it goes without the #: "6:#12".
        return std::to_string(entry->U2At(0)) + ":" + Index(entry->U2At(2));
      default: return "";
    }
  }

  void Line(const std::string& text) {
    _out += text;
    _out += '\n';
    Flush();
  }
  // A listing can be far longer than its file (every reference is shown
  // with the text it leads to): whatever is done goes out as soon as it is
  // a mebibyte, so memory follows the file, not the listing.
  void Flush() {
    // Below 1 MiB nothing is written, which makes the call cheap enough to follow each line.
    // Clearing the buffer invalidates any position in _out that a caller took earlier.
    if (_out.size() < (size_t{1} << 20)) return;
    std::fwrite(_out.data(), 1, _out.size(), stdout);
    _out.clear();
  }

  void Header(const std::string& path, size_t size) {
    Line("Classfile " + path);
    Line("  size: " + std::to_string(size) + " bytes");
    char magic[16];
    std::snprintf(magic, sizeof magic, "0x%08x", _cf.magic);
    Line(std::string("  magic: ") + magic);
    Line("  minor version: " + std::to_string(_cf.minor_version));
    Line("  major version: " + VersionText(_cf.major_version, _cf.minor_version));
    Line(Flags(_cf.access_flags, FlagScope::kClass, "  "));
    Line(WithComment("  this_class: " + Index(_cf.this_class),
                     Named(_cf.this_class, kConstantClass)));
    // Zero is lawful here: java/lang/Object and a module-info have no superclass. Without this
    // case it would be listed as an invalid index.
    if (_cf.super_class == 0)
      Line("  super_class: #0 (none)");
    else
      Line(WithComment("  super_class: " + Index(_cf.super_class),
                       Named(_cf.super_class, kConstantClass)));
    Line("  interfaces: " + std::to_string(Count(_cf.interfaces)) + ", fields: " +
         std::to_string(Count(_cf.fields)) + ", methods: " + std::to_string(Count(_cf.methods)) +
         ", attributes: " + std::to_string(Count(_cf.attributes)));
  }

  // Counts the filled slots only, since a list may have null ones. Members skips the same slots
  // when it numbers, so with a count of 3 the members are 0 to 2.
  static int32_t Count(const DArray& list) {
    int32_t count = 0;
    for (int32_t i = 0; i < list._count; ++i) count += list._items[i] != nullptr;
    return count;
  }

  static std::string Flags(uint16_t flags, FlagScope scope, const std::string& indent) {
    // Gives "flags: (0x0021) ACC_PUBLIC, ACC_SUPER". With no bits set the names are empty and the
    // space before them is dropped too.
    const std::string names = FlagNames(flags, scope);
    return indent + "flags: (" + Hex16(flags) + ")" + (names.empty() ? "" : " " + names);
  }

  void Pool() {
    const int32_t count = _cf.constant_pool._count;
    Line("Constant pool (count " + std::to_string(count) + "):");
    // Room for the # and the digits of the count, with two columns to spare and at least 5: a
    // count of 250 gives width 6, and "#7" is then padded with four spaces.
    const size_t width = std::max<size_t>(5, std::to_string(count).size() + 3);
    // Index 0 is reserved, and the count is one more than the highest index, so the loop runs from
    // 1 to count - 1.
    for (int32_t i = 1; i < count; ++i) {
      const CPEntry* entry = Entry(static_cast<uint32_t>(i));
      std::string number = Index(static_cast<uint32_t>(i));
      // The min keeps the unsigned subtraction from wrapping when a number is wider than the
      // column; it then gets no padding.
      number.insert(0, width - std::min(width, number.size()), ' ');
      if (!entry) {
        const CPEntry* before = Entry(static_cast<uint32_t>(i - 1));
        // A long or double takes two slots, and the second has no entry. That gap is passed over
        // silently; any other empty slot is reported. At i = 1 the lookup of slot 0 gives null, so
        // nothing counts as wide.
        const bool wide = before && TakesTwoSlots(before->tag);
        if (!wide) Line(number + " = (empty)");
        continue;
      }
      std::string text = number + " = " + TagName(entry->tag);
      // Operands and values start at column width + 22, or one space after a longer tag name. The
      // comment starts 15 columns further on, enough for the longest operand pair,
      // "#65535.#65535".
      text.append(text.size() < width + 22 ? width + 22 - text.size() : 1, ' ');
      const std::string operands = Operands(entry);
      if (operands.empty()) {
        Line(text + Literal(entry));
      } else {
        text += operands;
        Line(WithComment(text, Resolved(entry), width + 37));
      }
    }
  }

  void Interfaces() {
    if (Count(_cf.interfaces) == 0) return;
    Line("Interfaces:");
    for (int32_t i = 0; i < _cf.interfaces._count; ++i) {
      const InterfaceEntry* entry = static_cast<const InterfaceEntry*>(_cf.interfaces._items[i]);
      if (!entry) continue;
      Line(WithComment("  " + Index(entry->interfaceIndex),
                       Named(entry->interfaceIndex, kConstantClass)));
    }
  }

  // The class name with dots, for constructor declarations: com/x/Y becomes com.x.Y.
  std::string ThisClassName() const {
    std::string name = Named(_cf.this_class, kConstantClass);
    for (char& c : name)
      if (c == '/') c = '.';
    return name;
  }

  // The member as a Java declaration, or its bare name when its descriptor
  // is none.
  std::string Declaration(const MemberInfo& member, FlagScope scope) const {
    const std::string name = Utf8(member.name_index);
    const std::string descriptor = Utf8(member.descriptor_index);
    const std::string modifiers = Modifiers(member.access_flags, scope);
    // A bad descriptor index yields "<invalid #n>", which does not parse as a type, so it takes
    // the same "unreadable descriptor" way out as malformed text.
    if (scope == FlagScope::kField) {
      std::string type;
      if (!JavaFieldType(descriptor, &type)) return name + " (unreadable descriptor)";
      return modifiers + type + " " + name + ";";
    }
    std::string params, result;
    if (!JavaMethodType(descriptor, &params, &result)) return name + " (unreadable descriptor)";
    // A static initializer has no name, parameters or result in Java, so its modifiers are left
    // out too. The descriptor has been parsed by now, so even <clinit> is reported when that is
    // malformed.
    if (name == "<clinit>") return "static {};";
    if (name == "<init>") return modifiers + ThisClassName() + "(" + params + ");";
    // Modifiers ends each word with a space, so nothing goes between it and the type: "public
    // static " and "void" give "public static void main(java.lang.String[]);".
    return modifiers + result + " " + name + "(" + params + ");";
  }

  void Members(const char* title, const char* noun, const DArray& list, FlagScope scope) {
    if (Count(list) == 0) return;
    Line(std::string(title) + ":");
    // Counts the members shown, apart from the slot index `i`, so that a null slot leaves no gap
    // in the numbering.
    int32_t number = 0;
    for (int32_t i = 0; i < list._count; ++i) {
      const MemberInfo* member = static_cast<const MemberInfo*>(list._items[i]);
      if (!member) continue;
      Line("  " + std::string(noun) + " " + std::to_string(number++) + ": " +
           Declaration(*member, scope));
      Line(WithComment("    descriptor: " + Index(member->descriptor_index),
                       Utf8(member->descriptor_index)));
      Line(WithComment("    name: " + Index(member->name_index), Utf8(member->name_index)));
      Line(Flags(member->access_flags, scope, "    "));
      AttributeList(nullptr, "    ", member->attributes);
    }
  }

  void AttributeList(const char* title, const std::string& indent, const DArray& list) {
    if (title && Count(list) > 0) Line(std::string(title) + ":");
    // With a title the entries are indented by two spaces and `indent` is ignored. Without one, as
    // for members and Code, they sit at the caller's `indent` and no heading is printed.
    const std::string inner = title ? "  " : indent;
    for (int32_t i = 0; i < list._count; ++i) {
      CF::Attribute* attribute = static_cast<CF::Attribute*>(list._items[i]);
      if (attribute) Attribute(*attribute, inner);
    }
  }

  std::string AttributeName(const CF::Attribute& attribute) const {
    return attribute.kind == kAttrUserDefined ? Utf8(attribute.nameIndex)
                                              : AttrKindName(attribute.kind);
  }

  // Shows one attribute through the Show of its class, which the kind table
  // picks (CF::Accept); a kind that names no class is said so, never cast.
  void Attribute(const CF::Attribute& attribute, const std::string& indent) {
    // A local class, so it may call the private Show, Code and Line. It holds references to the
    // Dumper and to `indent`, which is fine because it lives only for this call. Code has its own
    // method because it holds a listing and further attributes.
    struct Shower : CF::AttributeVisitor {
      Shower(Dumper& dumper, const std::string& at) : d(dumper), indent(at) {}
      void Visit(const CF::SourceFile& a) override { d.Show(a, indent); }
      void Visit(const CF::ConstantValue& a) override { d.Show(a, indent); }
      void Visit(const CF::Code& a) override { d.Code(a, indent); }
      void Visit(const CF::ExceptionIndexTable& a) override { d.Show(a, indent); }
      void Visit(const CF::LineNumberTable& a) override { d.Show(a, indent); }
      void Visit(const CF::LocalVariableTable& a) override { d.Show(a, indent); }
      void Visit(const CF::InnerClasses& a) override { d.Show(a, indent); }
      void Visit(const CF::Synthetic&) override { d.Line(indent + "Synthetic: true"); }
      void Visit(const CF::UserDefined& a) override { d.Show(a, indent); }
      Dumper& d;
      const std::string& indent;
    } shower(*this, indent);
    // Accept returns false when it could call no Visit. The kind number is printed so that the
    // attribute does not vanish from the listing.
    if (!CF::Accept(attribute, shower))
      Line(indent + "attribute of unknown kind " + std::to_string(attribute.kind));
  }

  void Show(const CF::SourceFile& a, const std::string& indent) {
    Line(
        WithComment(indent + "SourceFile: " + Index(a.sourcefile_index), Utf8(a.sourcefile_index)));
  }

  void Show(const CF::ConstantValue& a, const std::string& indent) {
    Line(WithComment(indent + "ConstantValue: " + Index(a.constantvalue_index),
                     Describe(a.constantvalue_index)));
  }

  void Show(const CF::ExceptionIndexTable& a, const std::string& indent) {
    const std::string more = indent + "  ";
    Line(indent + "Exceptions:");
    for (int32_t i = 0; i < a.exception_index_table._count; ++i) {
      // The list's item is not a pointer to a record: the class index itself is stored in the
      // pointer's bits. It must be converted back and never dereferenced.
      const auto index =
          static_cast<uint16_t>(reinterpret_cast<uintptr_t>(a.exception_index_table._items[i]));
      Line(WithComment(more + "throws " + Index(index), Named(index, kConstantClass)));
    }
  }

  void Show(const CF::LineNumberTable& a, const std::string& indent) {
    const std::string more = indent + "  ";
    Line(indent + "LineNumberTable:");
    for (int32_t i = 0; i < a.line_number_table._count; ++i) {
      const auto v =
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.line_number_table._items[i]));
      Line(more + "line " + std::to_string(v & 0xFFFF) + ": " + std::to_string(v >> 16));
    }
  }

  void Show(const CF::LocalVariableTable& a, const std::string& indent) {
    const std::string more = indent + "  ";
    Line(indent + "LocalVariableTable:");
    Line(more + "Start  Length  Slot  Name   Signature");
    for (int32_t i = 0; i < a.local_variable_table._count; ++i) {
      const auto* e = static_cast<const LocalVariableEntry*>(a.local_variable_table._items[i]);
      char numbers[48];
      // These three columns and their gaps take 21 characters while the numbers fit. The name then
      // has 6 before the descriptor at column 27, and a longer name is still followed by one
      // space.
      std::snprintf(numbers, sizeof numbers, "%5u %7u %5u  ", e->start_pc, e->length, e->index);
      std::string row = more + numbers + Utf8(e->name_index);
      row.append(row.size() < more.size() + 27 ? more.size() + 27 - row.size() : 1, ' ');
      Line(row + Utf8(e->descriptor_index));
    }
  }

  void Show(const CF::InnerClasses& a, const std::string& indent) {
    const std::string more = indent + "  ";
    Line(indent + "InnerClasses:");
    for (int32_t i = 0; i < a.classes._count; ++i) {
      const auto* e = static_cast<const InnerClassEntry*>(a.classes._items[i]);
      std::string row = more + Index(e->inner_class_info_index) + " " +
                        Named(e->inner_class_info_index, kConstantClass);
      // Zero in either optional index means absent, not invalid: no outer class here, and no
      // simple name, so anonymous, below. Both are tested before any lookup.
      row += e->outer_class_info_index ? ", outer " + Index(e->outer_class_info_index) + " " +
                                             Named(e->outer_class_info_index, kConstantClass)
                                       : ", no outer class";
      row += e->inner_name_index
                 ? ", name " + Index(e->inner_name_index) + " " + Utf8(e->inner_name_index)
                 : ", anonymous";
      Line(row + ", " + Flags(e->inner_class_access_flags, FlagScope::kInnerClass, ""));
    }
  }

  void Show(const CF::UserDefined& a, const std::string& indent) {
    const std::string name = AttributeName(a);
    std::string lines;
    // Decode fills a string of its own, so a body that turns out malformed halfway leaves no stray
    // lines in _out. The attribute then falls back to its name and length.
    if (Decode(name, a.info, a.infoLength, indent, &lines)) {
      _out += lines;
      Flush();
    } else
      Line(indent + name + ": length " + std::to_string(a.infoLength));
  }

  // A few attributes the model keeps as bytes are common in today's classes
  // and simple enough to show resolved. False, with nothing written, when
  // `name` is none of them or its body is not laid out as it should be.
  bool Decode(const std::string& name, const uint8_t* info, uint32_t length,
              const std::string& indent, std::string* lines) const {
    int status = kParseOk;
    detail::ByteCursor in(info, length, &status);
    const std::string more = indent + "  ";
    auto add = [lines](const std::string& line) { *lines += line + "\n"; };
    if (name == "Signature") {
      // Reads are not checked one by one: a read past the end is recorded in the cursor, and the
      // test at the end of the method discards what was built from it.
      const uint16_t index = in.ReadU2();
      add(WithComment(indent + "Signature: " + Index(index), Utf8(index)));
    } else if (name == "NestHost") {
      const uint16_t index = in.ReadU2();
      add(WithComment(indent + "NestHost: " + Index(index), Named(index, kConstantClass)));
    } else if (name == "NestMembers" || name == "PermittedSubclasses") {
      const uint16_t count = in.ReadU2();
      add(indent + name + ":");
      // The count comes from the file and may exceed what the body holds. Testing Ok on each round
      // stops at the first failed read instead of running through as many as 65535 rounds.
      for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        const uint16_t index = in.ReadU2();
        add(WithComment(more + Index(index), Named(index, kConstantClass)));
      }
    } else if (name == "EnclosingMethod") {
      const uint16_t owner = in.ReadU2();
      const uint16_t method = in.ReadU2();
      // Method index 0 means the class is not directly inside a method, so only the owner is named
      // in the comment.
      add(WithComment(
          indent + "EnclosingMethod: " + Index(owner) + "." + Index(method),
          Named(owner, kConstantClass) + (method ? "." + NameAndType(method) : std::string())));
    } else if (name == "Deprecated") {
      add(indent + "Deprecated: true");
    } else if (name == "BootstrapMethods") {
      const uint16_t count = in.ReadU2();
      add(indent + "BootstrapMethods:");
      for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        const uint16_t handle = in.ReadU2();
        const uint16_t arguments = in.ReadU2();
        // The row number `i` is what Dynamic and InvokeDynamic entries give as their first
        // operand, so "#0:" in the pool listing leads to row "0:" here.
        add(WithComment(more + std::to_string(i) + ": " + Index(handle), Describe(handle)));
        if (arguments > 0) add(more + "  arguments:");
        for (uint32_t k = 0; k < arguments && in.Ok(); ++k) {
          const uint16_t argument = in.ReadU2();
          add(WithComment(more + "    " + Index(argument), Describe(argument)));
        }
      }
    } else {
      return false;
    }
    // The body must be used up exactly. NestMembers with a count of 2 needs 6 bytes; with 5 a read
    // fails and with 7 one byte remains, and both are rejected. For Deprecated it demands an empty
    // body.
    if (in.Ok() && in.Remaining() == 0) return true;
    lines->clear();
    return false;
  }

  void Code(const CF::Code& code, const std::string& indent) {
    const std::string more = indent + "  ";
    Line(indent + "Code:");
    Line(more + "stack=" + std::to_string(code.max_stack) + ", locals=" +
         std::to_string(code.max_locals) + ", code_length=" + std::to_string(code.code_length));
    ListCode(
        code.code, code.code_length, more,
        [this](uint16_t i) {
          // Called between the lines of the listing: the lines so far may
          // go, so that even one method's listing is never held whole.
          Flush();
          return Describe(i);
        },
        &_out);
    // The callback runs only for instructions that have an operand to describe, so the lines after
    // the last of them are still to be checked against the limit.
    Flush();
    if (code.exception_table._count > 0) {
      Line(more + "Exception table:");
      Line(more + "   from    to  target type");
      for (int32_t i = 0; i < code.exception_table._count; ++i) {
        const auto* e = static_cast<const ExceptionTableEntry*>(code.exception_table._items[i]);
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, "  %5u %5u %5u   ", e->start_pc, e->end_pc,
                      e->handler_pc);
        // A catch type of 0 catches every exception, as finally blocks use it, so it is shown as
        // "any" and not looked up.
        Line(more + numbers +
             (e->catch_type ? "Class " + Named(e->catch_type, kConstantClass) : "any"));
      }
    }
    // Goes back through Attribute, one level deeper, for what hangs on the code itself, such as
    // line numbers and local variables.
    AttributeList(nullptr, more, code.attributes);
  }

  // Borrowed, so the ClassFile must outlive the Dumper.
  ClassFile& _cf;
  // Text not written yet. Code that appends here directly instead of through Line has to call
  // Flush itself, or the size limit does not hold.
  std::string _out;
};

// Ids that ParseArgs ties to the options and the lookups below use. -cp and --class-path share
// one, so either spelling sets the same option.
enum : int { kOptionClassPath = 1, kOptionRelease };

int RunDump(int argc, char** argv) {
  ParsedArgs args;
  if (!ParseArgs(kDumpCommand, argc, argv,
                 {{0, "cp", true, kOptionClassPath},
                  {0, "class-path", true, kOptionClassPath},
                  {0, "release", true, kOptionRelease},
                  kMaxSizeOptionDef},
                 &args))
    return kExitUsage;
  // Help is handled before the operands are checked, so that "zobr dump --help" works without a
  // FILE.
  if (args.Has(kOptionHelp)) return PrintHelp(kDumpCommand);
  int exit;
  if (!MaxSizeOption(args, kDumpCommand, &exit)) return exit;
  if (args.operands.empty()) return UsageError(kDumpCommand, "no FILE given");
  std::vector<std::string> operands;
  if (!ClassPathOperands(kDumpCommand, args, kOptionClassPath, kOptionRelease, &operands))
    return kExitUsage;

  // A difference in number means some of the names given did not become an operand. The exit
  // status is then 1 from the start, even if every remaining file is dumped.
  int status = operands.size() == args.operands.size() ? kExitOk : kExitFailed;
  bool first = true;
  RunInputs(
      operands, DefaultJobs(),
      [&](Unit& unit, Report& report) {
        const std::string& path = unit.path;
        if (!unit.Load()) {
          report.err = "zobr: " + path + ": " + unit.error + "\n";
          return;
        }
        const std::vector<uint8_t>& bytes = unit.bytes;
        // One region per class: the model's blocks come from a few chunks
        // and go back at once when the class is done.
        Region region(Region::FirstChunkForClass(bytes.size()));
        // Declared after the region, so it is destroyed before it. The other order would give the
        // blocks back while the model still refers to them.
        ClassFile cf(45, 3);
        const int parsed = cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // A Dumper is made only for a class that parsed completely. After a failure the report
        // carries the error text and no listing.
        if (parsed != kParseOk) {
          report.err = "zobr: " + path + ": " + ParseStatusText(parsed) + "\n";
          return;
        }
        report.out = Dumper(cf).Run(path, bytes.size());
        // Set last, on the one path that produced a listing. The early returns above skip it, and
        // the second callback takes anything but 1 as a failure.
        report.outcome = 1;
      },
      [&](Report& report) {
        if (report.outcome != 1) {
          // One failure is enough, and nothing sets the status back, so files dumped later do not
          // hide it.
          status = kExitFailed;
        } else {
          if (!first) std::fputc('\n', stdout);
          first = false;
        }
        WriteReport(report);
      });
  return status;
}

}  // namespace

// Ties the name, the one-line summary, the help text and the function together. RunDump already
// passes this object to the argument helpers, so it is declared in a header, and its name must
// match that declaration.
const Command kDumpCommand = {"dump", "list everything a class file holds, like javap -v", kHelp,
                              RunDump};

}  // namespace zobr::cli
