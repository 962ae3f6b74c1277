// SPDX-License-Identifier: Apache-2.0
// zobr dump: everything a class file holds, as the object model reads it,
// with every constant-pool reference resolved to its text.
#include "dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "attribute_decoders.h"
#include "attributes.h"
#include "bytecode.h"
#include "classfile.h"
#include "command.h"
#include "inputs.h"
#include "json.h"
#include "members.h"
#include "region.h"
#include "signature.h"
#include "text.h"

namespace zobr::cli {

namespace {

const char kHelp[] =
    "usage: zobr dump [OPTION]... FILE|CLASS...\n"
    "       zobr dump [OPTION]... -cp CLASSPATH [--release N] CLASS...\n"
    "\n"
    "Prints everything a class file holds, in the spirit of 'javap -v -p': the\n"
    "class declared as Java declares it (with its generic signature); the\n"
    "header and versions; every constant-pool entry with what it refers to\n"
    "(#7 = Class #8 // java/lang/Object); the interfaces; each field and\n"
    "method as a Java declaration (generic signature, varargs, throws) with\n"
    "its flags, descriptor and attributes; each method's code as instructions\n"
    "with its limits, exception table, line numbers and local variables; and\n"
    "the class attributes. Every standard attribute is decoded with its\n"
    "references resolved: annotations of every kind, AnnotationDefault,\n"
    "StackMapTable, BootstrapMethods, MethodParameters, LocalVariableTypeTable,\n"
    "Signature, Record, Module, ModulePackages, ModuleMainClass, NestHost,\n"
    "NestMembers, PermittedSubclasses, EnclosingMethod, Deprecated,\n"
    "SourceDebugExtension, and the JDK's ModuleHashes, ModuleResolution and\n"
    "ModuleTarget. Other attributes are shown by name and length. Fields,\n"
    "methods and attributes are numbered from 0, as 'zobr check' reports them.\n"
    "\n"
    "Text is shown as printable ASCII; other characters as \\uXXXX escapes. A\n"
    "directory stands for every *.class file below it, sorted by path; the\n"
    "listings keep the order of the arguments.\n"
    "\n"
    "A FILE is a class file, '-' for standard input, a directory, an archive\n"
    "(.jar, .war, .ear, .zip, .jmod) or a class inside one\n"
    "('app.jar!/com/x/Y.class'), a JDK's runtime image (lib/modules) or a\n"
    "place in one ('jrt:/java.base/java/lang/String.class'), as 'zobr help\n"
    "name' describes. A CLASS is a binary name that names no file\n"
    "(java.lang.String, java/lang/String), found as javap finds it: on the\n"
    "class path when -cp gives one, then in the JDK's runtime image.\n"
    "\n"
    "Options:\n"
    "  -c               declarations and code only: no pool, no other attributes\n"
    "                   (-cp is the class path: give -c -p as two words)\n"
    "  -p, --private    list private members too (default: public, protected\n"
    "                   and package members, as javap)\n"
    "  --method NAME    only the methods called NAME, or NAME(DESCRIPTOR) for one\n"
    "                   overload; may be given more than once; one that lists\n"
    "                   nothing of a FILE is reported\n"
    "  --field NAME     only the fields called NAME; may be given more than once\n"
    "  --no-pool        everything but the constant pool\n"
    "  --constants      the constant pool only\n"
    "  --format text|json\n"
    "                   text (the default) or json: one JSON document per class,\n"
    "                   described in docs/dump-json.md\n"
    "  --lenient        exit 0 even when a class is damaged\n"
    "  -j, --jobs N     read N files at a time (default: one per processor)\n"
    "  -cp, --class-path CLASSPATH\n"
    "                   look each CLASS (com.x.Y) up in the roots of CLASSPATH\n"
    "                   (directories, archives and images, separated by ':')\n"
    "                   before the JDK's image; the first that holds it wins\n"
    "  --release N      in a multi-release jar, the entry for Java release N\n"
    "                   (default: the newest one)\n"
    "  --system DIR     the JDK (its home) whose image CLASS and jrt:/ paths are\n"
    "                   in (default: $JAVA_HOME, else the java on PATH)\n"
    "  --max-size N     refuse files larger than N bytes (K, M, G: times 1024;\n"
    "                   default 64M)\n"
    "  -h, --help       show this help\n"
    "\n"
    "A damaged class is listed as far as it can be: references that name no\n"
    "fitting entry are shown as <invalid #N>, undefined opcodes and truncated\n"
    "instructions as hex, attributes that are not laid out as their names say\n"
    "with a <malformed ...> line; a summary goes to standard error\n"
    "('zobr dump: X.class: 2 invalid references, 1 undefined opcode').\n"
    "\n"
    "Exit status: 0 when every file was dumped and none was damaged, 1 when any\n"
    "could not be read or parsed or was damaged (0 with --lenient), a FILE\n"
    "held no class, a CLASS was not found, or a --method or --field listed\n"
    "nothing; 2 for a usage error.\n";

const char* JavaVersion(uint16_t major, uint16_t minor) {
  static const char* const kOld[] = {"Java 1.1", "Java 1.2", "Java 1.3", "Java 1.4"};
  if (major == 45) return minor < 3 ? "Java 1.0" : "Java 1.1";
  if (major >= 46 && major <= 48) return kOld[major - 45];
  return nullptr;
}

std::string VersionText(uint16_t major, uint16_t minor) {
  std::string text = std::to_string(major);
  if (const char* old = JavaVersion(major, minor)) return text + " (" + old + ")";
  if (major >= 49 && major < 1000) {
    text += " (Java " + std::to_string(major - 44);
    if (major >= 56 && minor == 0xFFFF) text += ", preview features";
    return text + ")";
  }
  return text;
}

const char* TagName(uint32_t tag) { return LayoutOfTag(tag).name; }

const char* ReferenceKind(uint16_t kind) {
  static const char* const kKinds[] = {
      "REF_getField",      "REF_getStatic",        "REF_putField",
      "REF_putStatic",     "REF_invokeVirtual",    "REF_invokeStatic",
      "REF_invokeSpecial", "REF_newInvokeSpecial", "REF_invokeInterface"};
  return kind >= 1 && kind <= 9 ? kKinds[kind - 1] : nullptr;
}

std::string Index(uint32_t index) { return "#" + std::to_string(index); }

class Dumper : public PoolText {
 public:
  Dumper(ClassFile& cf, const DumpOptions& options, DumpProblems* problems, TextSink& out)
      : _cf(cf), _options(options), _problems(problems), _out(out) {}

  void Run(const std::string& path, size_t size) {
    const bool selecting = !_options.methods.empty() || !_options.fields.empty();
    const bool whole = !_options.code && !_options.constantsOnly && !selecting;
    Line("Classfile " + path);
    if (!_options.constantsOnly) {
      ClassDeclaration(_toOut);
      _out.Put('\n');
    }
    if (whole) Header(size);
    if (_options.constantsOnly || (whole && _options.pool)) Pool();
    if (_options.constantsOnly) return;
    if (whole) Interfaces();
    if (!selecting || !_options.fields.empty())
      Members("Fields", "field", _cf.fields, FlagScope::kField);
    if (!selecting || !_options.methods.empty())
      Members("Methods", "method", _cf.methods, FlagScope::kMethod);
    if (whole) AttributeList("Attributes", "", _cf.attributes);
  }

  // The class as one JSON document (docs/dump-json.md).
  void RunJson(const std::string& path, size_t size) {
    JsonWriter j(_out);
    _json = &j;
    const Pieces toJson = [&j](const std::string& text) { j.Piece(text); };
    const bool selecting = !_options.methods.empty() || !_options.fields.empty();
    j.Object();
    j.Key("schema").String("zobr-dump/1");
    j.Key("path").String(path);
    j.Key("size").Number(static_cast<int64_t>(size));
    j.Key("magic").Number(_cf.magic);
    j.Key("minor_version").Number(_cf.minor_version);
    j.Key("major_version").Number(_cf.major_version);
    JsonFlags("access_flags", _cf.access_flags, FlagScope::kClass);
    j.Key("declaration").BeginString();
    ClassDeclaration(toJson);
    j.EndString();
    j.Key("this_class");
    JsonRef(_cf.this_class, Named(_cf.this_class, kConstantClass));
    j.Key("super_class");
    if (_cf.super_class)
      JsonRef(_cf.super_class, Named(_cf.super_class, kConstantClass));
    else
      j.Null();
    j.Key("interfaces").Array();
    for (int32_t i = 0; i < _cf.interfaces._count && !Stopped(); ++i) {
      const auto* entry = static_cast<const InterfaceEntry*>(_cf.interfaces._items[i]);
      if (entry) JsonRef(entry->interfaceIndex, Named(entry->interfaceIndex, kConstantClass));
    }
    j.EndArray();
    if (_options.pool || _options.constantsOnly) JsonPool();
    if (!_options.constantsOnly) {
      if (!selecting || !_options.fields.empty())
        JsonMembers("fields", _cf.fields, FlagScope::kField);
      if (!selecting || !_options.methods.empty())
        JsonMembers("methods", _cf.methods, FlagScope::kMethod);
      if (!selecting && !_options.code) JsonAttributes(_cf.attributes);
    }
    j.Key("problems").Object();
    j.Key("invalid_references").Array();
    for (uint32_t index : _problems->invalidReferences) j.Number(index);
    j.EndArray();
    j.Key("undefined_opcodes").Number(_problems->undefinedOpcodes);
    j.Key("truncated_instructions").Number(_problems->truncatedInstructions);
    j.Key("malformed_attributes").Number(_problems->malformedAttributes);
    j.EndObject();
    j.EndObject();
    _out.Put('\n');
    _json = nullptr;
  }

  uint32_t Tag(uint32_t index) const override {
    const CPEntry* entry = Entry(index);
    return entry ? entry->tag : 0;
  }

  std::string Constant(uint32_t index, uint32_t tag) const override {
    const CPEntry* entry = _cf.EntryAt(index, tag);
    return entry ? Literal(entry) : Invalid(index);
  }

  void Malformed() const override { ++_problems->malformedAttributes; }

 private:
  const CPEntry* Entry(uint32_t index) const {
    if (index == 0 || index >= static_cast<uint32_t>(_cf.constant_pool._count)) return nullptr;
    const CPEntry* entry = static_cast<const CPEntry*>(_cf.constant_pool._items[index]);
    return entry && entry->data ? entry : nullptr;
  }

  std::string Invalid(uint32_t index) const {
    _problems->invalidReferences.insert(index);
    return "<invalid " + Index(index) + ">";
  }

  std::string Utf8(uint32_t index) const override {
    const CPEntry* entry = _cf.EntryAt(index, kConstantUtf8);
    return entry ? EscapeText(entry->value, entry->valueLength) : Invalid(index);
  }

  // The text of an entry that names something through one Utf8 (Class,
  // String, MethodType, Module, Package).
  std::string Named(uint32_t index, uint32_t tag) const override {
    const CPEntry* entry = _cf.EntryAt(index, tag);
    return entry ? Utf8(entry->U2At(0)) : Invalid(index);
  }

  // A class name in a comment; an array class is quoted, as javap does, so
  // that its descriptor reads as one word.
  std::string ClassName(uint32_t index) const override {
    const std::string name = Named(index, kConstantClass);
    return !name.empty() && name[0] == '[' ? "\"" + name + "\"" : name;
  }

  // Member names that are no Java identifier, <init> and <clinit>, quoted.
  static std::string MemberName(const std::string& name) {
    return !name.empty() && name[0] == '<' ? "\"" + name + "\"" : name;
  }

  std::string NameAndType(uint32_t index) const override {
    const CPEntry* entry = _cf.EntryAt(index, kConstantNameAndType);
    if (!entry) return Invalid(index);
    return MemberName(Utf8(entry->U2At(0))) + ":" + Utf8(entry->U2At(2));
  }

  // What an entry stands for, as the pool listing comments it.
  std::string Resolved(const CPEntry* entry) const {
    switch (entry->tag) {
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
      case kConstantInvokeDynamic: return Index(entry->U2At(0)) + ":" + NameAndType(entry->U2At(2));
      case kConstantMethodHandle: {
        const char* kind = ReferenceKind(entry->U2At(0));
        const CPEntry* target = Entry(entry->U2At(2));
        const bool isReference =
            target && (target->tag == kConstantFieldref || target->tag == kConstantMethodref ||
                       target->tag == kConstantInterfaceMethodref);
        return std::string(kind ? kind : "<invalid kind>") + " " +
               (isReference ? Resolved(target) : Invalid(entry->U2At(2)));
      }
      default: return Literal(entry);
    }
  }

  static std::string Literal(const CPEntry* entry) {
    switch (entry->tag) {
      case kConstantInteger: return std::to_string(static_cast<int32_t>(entry->U4()));
      case kConstantFloat: {
        const uint32_t bits = entry->U4();
        float v;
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
  std::string Describe(uint32_t index) const override {
    const CPEntry* entry = Entry(index);
    if (!entry) return Invalid(index);
    static const char* const kKinds[] = {
        nullptr,         "Utf8",   nullptr,  "int",          "float",      "long",
        "double",        "class",  "String", "Field",        "Method",     "InterfaceMethod",
        "NameAndType",   nullptr,  nullptr,  "MethodHandle", "MethodType", "Dynamic",
        "InvokeDynamic", "Module", "Package"};
    const char* kind = entry->tag < 21 ? kKinds[entry->tag] : nullptr;
    return std::string(kind ? kind : "?") + " " + Resolved(entry);
  }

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
        return std::to_string(entry->U2At(0)) + ":" + Index(entry->U2At(2));
      default: return "";
    }
  }

  void Line(const std::string& text) {
    _out.Write(text);
    _out.Put('\n');
  }

  // The listing was given up (its sink abandoned): the loops stop early,
  // for nothing they make is kept.
  bool Stopped() const { return _out.Abandoned(); }

  void Header(size_t size) {
    Line("  size: " + std::to_string(size) + " bytes");
    char magic[16];
    std::snprintf(magic, sizeof magic, "0x%08x", _cf.magic);
    Line(std::string("  magic: ") + magic);
    Line("  minor version: " + std::to_string(_cf.minor_version));
    Line("  major version: " + VersionText(_cf.major_version, _cf.minor_version));
    Line(Flags(_cf.access_flags, FlagScope::kClass, "  "));
    Line(WithComment("  this_class: " + Index(_cf.this_class),
                     Named(_cf.this_class, kConstantClass)));
    if (_cf.super_class == 0)
      Line("  super_class: #0 (none)");
    else
      Line(WithComment("  super_class: " + Index(_cf.super_class),
                       Named(_cf.super_class, kConstantClass)));
    Line("  interfaces: " + std::to_string(Count(_cf.interfaces)) + ", fields: " +
         std::to_string(Count(_cf.fields)) + ", methods: " + std::to_string(Count(_cf.methods)) +
         ", attributes: " + std::to_string(Count(_cf.attributes)));
  }

  static int32_t Count(const DArray& list) {
    int32_t count = 0;
    for (int32_t i = 0; i < list._count; ++i) count += list._items[i] != nullptr;
    return count;
  }

  static std::string Flags(uint16_t flags, FlagScope scope, const std::string& indent) {
    const std::string names = FlagNames(flags, scope);
    return indent + "flags: (" + Hex16(flags) + ")" + (names.empty() ? "" : " " + names);
  }

  void Pool() {
    const int32_t count = _cf.constant_pool._count;
    Line("Constant pool (count " + std::to_string(count) + "):");
    const size_t width = std::max<size_t>(5, std::to_string(count).size() + 3);
    for (int32_t i = 1; i < count && !Stopped(); ++i) {
      const CPEntry* entry = Entry(static_cast<uint32_t>(i));
      std::string number = Index(static_cast<uint32_t>(i));
      number.insert(0, width - std::min(width, number.size()), ' ');
      if (!entry) {
        const CPEntry* before = Entry(static_cast<uint32_t>(i - 1));
        const bool wide = before && TakesTwoSlots(before->tag);
        if (!wide) Line(number + " = (empty)");
        continue;
      }
      std::string text = number + " = " + TagName(entry->tag);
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
    for (int32_t i = 0; i < _cf.interfaces._count && !Stopped(); ++i) {
      const InterfaceEntry* entry = static_cast<const InterfaceEntry*>(_cf.interfaces._items[i]);
      if (!entry) continue;
      Line(WithComment("  " + Index(entry->interfaceIndex),
                       Named(entry->interfaceIndex, kConstantClass)));
    }
  }

  std::string ThisClassName() const {
    std::string name = Named(_cf.this_class, kConstantClass);
    for (char& c : name)
      if (c == '/') c = '.';
    return name;
  }

  static std::string Dotted(std::string name) {
    for (char& c : name)
      if (c == '/') c = '.';
    return name;
  }

  static std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
    return out;
  }

  // The body of the first attribute called `name` that the model keeps as
  // bytes, or null.
  const CF::UserDefined* Find(const DArray& list, const char* name) const {
    for (int32_t i = 0; i < list._count; ++i) {
      const auto* attribute = static_cast<const CF::Attribute*>(list._items[i]);
      if (!attribute || attribute->kind != kAttrUserDefined) continue;
      const CPEntry* entry = _cf.EntryAt(attribute->nameIndex, kConstantUtf8);
      if (entry && entry->valueLength == std::strlen(name) &&
          std::memcmp(entry->value, name, entry->valueLength) == 0)
        return static_cast<const CF::UserDefined*>(attribute);
    }
    return nullptr;
  }

  // The text a Signature attribute names; empty when there is none or it
  // is not laid out as one.
  std::string SignatureOf(const DArray& attributes) const {
    const CF::UserDefined* a = Find(attributes, "Signature");
    if (!a || a->infoLength != 2) return "";
    const CPEntry* entry = _cf.EntryAt(uint32_t{a->info[0]} << 8 | a->info[1], kConstantUtf8);
    return entry ? EscapeText(entry->value, entry->valueLength) : "";
  }

  bool IsInterface() const { return (_cf.access_flags & 0x0200) != 0; }

  // The class as javap declares it: "public final class a.B<T> extends
  // a.C<T> implements a.D", with the generic signature when there is one;
  // the interfaces a piece each, for a class can name 65,535 of them.
  void ClassDeclaration(const Pieces& put) const {
    const uint16_t flags = _cf.access_flags;
    if (flags & 0x8000) {
      const CF::UserDefined* module = Find(_cf.attributes, "Module");
      if (module && module->infoLength >= 6) {
        // module_name_index, module_flags, module_version_index
        const uint8_t* m = module->info;
        const uint32_t version = uint32_t{m[4]} << 8 | m[5];
        put(std::string((m[3] & 0x20) ? "open " : "") + "module " +
            Named(uint32_t{m[0]} << 8 | m[1], kConstantModule) +
            (version ? "@" + Utf8(version) : std::string()));
        return;
      }
      put("module " + ThisClassName());
      return;
    }
    const bool isInterface = IsInterface();
    std::string out = Modifiers(isInterface ? flags & ~0x0400 : flags, FlagScope::kClass);
    out += isInterface ? "interface " : "class ";
    out += ThisClassName();
    JavaClassSignature signature;
    const std::string text = SignatureOf(_cf.attributes);
    if (!text.empty() && ParseClassSignature(text, &signature)) {
      out += signature.typeParameters;
      if (!isInterface) out += " extends " + signature.superclass;
      if (!signature.interfaces.empty())
        out += (isInterface ? " extends " : " implements ") + Joined(signature.interfaces, ", ");
      put(out);
      return;
    }
    if (!isInterface && _cf.super_class != 0) {
      const std::string super = Dotted(Named(_cf.super_class, kConstantClass));
      if (super != "java.lang.Object") out += " extends " + super;
    }
    put(out);
    bool first = true;
    for (int32_t i = 0; i < _cf.interfaces._count && !Stopped(); ++i) {
      const auto* entry = static_cast<const InterfaceEntry*>(_cf.interfaces._items[i]);
      if (!entry) continue;
      put((first ? (isInterface ? " extends " : " implements ") : ",") +
          Dotted(Named(entry->interfaceIndex, kConstantClass)));
      first = false;
    }
  }

  // The member's first Exceptions attribute, or null.
  static const CF::ExceptionIndexTable* Throws(const MemberInfo& member) {
    for (int32_t i = 0; i < member.attributes._count; ++i) {
      const auto* attribute = static_cast<const CF::Attribute*>(member.attributes._items[i]);
      if (attribute && attribute->kind == kAttrExceptions)
        return static_cast<const CF::ExceptionIndexTable*>(attribute);
    }
    return nullptr;
  }

  static std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(", ", start);
      if (end == std::string::npos) end = list.size();
      out.push_back(list.substr(start, end - start));
      start = end + 2;
    }
    return out;
  }

  // The member as javap declares it, with its generic signature, varargs
  // and throws clause, or its bare name when its descriptor is none; the
  // exceptions a piece each, for a method can name 65,535 of them.
  void Declaration(const MemberInfo& member, FlagScope scope, const Pieces& put) const {
    const std::string name = Utf8(member.name_index);
    const std::string descriptor = Utf8(member.descriptor_index);
    const uint16_t flags = member.access_flags;
    std::string modifiers = Modifiers(flags, scope);
    const std::string signature = SignatureOf(member.attributes);
    if (scope == FlagScope::kField) {
      std::string type;
      if (signature.empty() || !ParseFieldSignature(signature, &type)) {
        if (!JavaFieldType(descriptor, &type)) return put(name + " (unreadable descriptor)");
      }
      return put(modifiers + type + " " + name + ";");
    }
    if (name == "<clinit>") return put("static {};");
    JavaMethodSignature generic;
    std::string params, result;
    if (!JavaMethodType(descriptor, &params, &result))
      return put(name + " (unreadable descriptor)");
    std::vector<std::string> parameters = Split(params);
    std::string typeParameters;
    if (!signature.empty() && ParseMethodSignature(signature, &generic)) {
      parameters = generic.parameters;
      result = generic.result;
      typeParameters = generic.typeParameters;
    } else {
      generic.exceptions.clear();
    }
    if ((flags & 0x0080) && !parameters.empty()) {
      std::string& last = parameters.back();
      if (last.size() > 2 && last.compare(last.size() - 2, 2, "[]") == 0)
        last.replace(last.size() - 2, 2, "...");
    }
    // A body in an interface that is neither static nor private is a
    // default method.
    if (IsInterface() && !(flags & (0x0400 | 0x0008 | 0x0002)) && name != "<init>")
      modifiers += "default ";
    std::string out = modifiers;
    if (!typeParameters.empty()) out += typeParameters + " ";
    out += name == "<init>" ? ThisClassName() : result + " " + name;
    out += "(" + Joined(parameters, ", ") + ")";
    const CF::ExceptionIndexTable* throws = Throws(member);
    if (!throws) return put(out + ";");
    put(out + " throws ");
    if (!generic.exceptions.empty()) put(Joined(generic.exceptions, ", "));
    // The generic signature's exceptions replace the attribute's, whose
    // references are resolved all the same, so that a bad one is counted.
    const DArray& table = throws->exception_index_table;
    for (int32_t k = 0; k < table._count && !Stopped(); ++k) {
      const auto index = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(table._items[k]));
      const std::string shown = Dotted(Named(index, kConstantClass));
      if (generic.exceptions.empty()) put((k ? ", " : "") + shown);
    }
    put(";");
  }

  // Whether a member is listed: javap's visibility (private members only
  // with -p) and the --method and --field selections.
  // Each selection that names the member is marked in the problems'
  // `selections`, as listed or as left out for being private.
  bool Selected(const MemberInfo& member, FlagScope scope) const {
    const bool hidden = !_options.privateToo && (member.access_flags & 0x0002);
    const std::vector<std::string>& wanted =
        scope == FlagScope::kField ? _options.fields : _options.methods;
    if (wanted.empty()) return !hidden;
    // A member left out is looked at without counting its references: the
    // listing does not show them.
    const std::string name = hidden ? QuietUtf8(member.name_index) : Utf8(member.name_index);
    const std::string descriptor =
        hidden ? QuietUtf8(member.descriptor_index) : Utf8(member.descriptor_index);
    const size_t first = scope == FlagScope::kField ? _options.methods.size() : 0;
    std::vector<uint8_t>& marks = _problems->selections;
    marks.resize(_options.methods.size() + _options.fields.size());
    bool match = false;
    for (size_t k = 0; k < wanted.size(); ++k) {
      if (wanted[k] != name && (scope != FlagScope::kMethod || wanted[k] != name + descriptor))
        continue;
      match = true;
      const uint8_t mark = hidden ? DumpProblems::kSelectedPrivate : DumpProblems::kSelectedListed;
      marks[first + k] = std::max(marks[first + k], mark);
    }
    return match && !hidden;
  }

  std::string QuietUtf8(uint32_t index) const {
    const CPEntry* entry = _cf.EntryAt(index, kConstantUtf8);
    return entry ? EscapeText(entry->value, entry->valueLength) : "";
  }

  void Members(const char* title, const char* noun, const DArray& list, FlagScope scope) {
    bool titled = false;
    int32_t number = 0;
    for (int32_t i = 0; i < list._count && !Stopped(); ++i) {
      const MemberInfo* member = static_cast<const MemberInfo*>(list._items[i]);
      if (!member) continue;
      const int32_t shown = number++;
      if (!Selected(*member, scope)) continue;
      if (!titled) Line(std::string(title) + ":");
      titled = true;
      _out.Write("  " + std::string(noun) + " " + std::to_string(shown) + ": ");
      Declaration(*member, scope, _toOut);
      _out.Put('\n');
      if (_options.code) {
        for (int32_t k = 0; k < member->attributes._count; ++k) {
          auto* attribute = static_cast<CF::Attribute*>(member->attributes._items[k]);
          if (attribute && attribute->kind == kAttrCode)
            Code(static_cast<CF::Code&>(*attribute), "    ");
        }
        continue;
      }
      Line(WithComment("    descriptor: " + Index(member->descriptor_index),
                       Utf8(member->descriptor_index)));
      Line(WithComment("    name: " + Index(member->name_index), Utf8(member->name_index)));
      Line(Flags(member->access_flags, scope, "    "));
      AttributeList(nullptr, "    ", member->attributes);
    }
  }

  void AttributeList(const char* title, const std::string& indent, const DArray& list) {
    if (title && Count(list) > 0) Line(std::string(title) + ":");
    const std::string inner = title ? "  " : indent;
    for (int32_t i = 0; i < list._count && !Stopped(); ++i) {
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
    if (!DecodeAttribute(name, a.info, a.infoLength, *this, indent, &_out))
      Line(indent + name + ": length " + std::to_string(a.infoLength));
  }

  void JsonRef(uint32_t index, const std::string& value) {
    _json->Object().Key("index").Number(index).Key("value").String(value).EndObject();
  }
  void JsonOptionalRef(const char* key, uint32_t index, const std::string& value) {
    _json->Key(key);
    if (index)
      JsonRef(index, value);
    else
      _json->Null();
  }
  void JsonFlags(const char* key, uint16_t flags, FlagScope scope) {
    _json->Key(key).Object().Key("value").Number(flags).Key("names").Array();
    const std::string names = FlagNames(flags, scope);
    size_t start = 0;
    while (start < names.size()) {
      size_t end = names.find(", ", start);
      if (end == std::string::npos) end = names.size();
      _json->String(names.substr(start, end - start));
      start = end + 2;
    }
    _json->EndArray().EndObject();
  }

  void JsonPool() {
    JsonWriter& j = *_json;
    j.Key("constant_pool").Array();
    for (int32_t i = 1; i < _cf.constant_pool._count && !Stopped(); ++i) {
      const CPEntry* entry = Entry(static_cast<uint32_t>(i));
      if (!entry) continue;
      j.Object().Key("index").Number(i).Key("tag").String(TagName(entry->tag));
      j.Key("operands").Array();
      switch (entry->tag) {
        case kConstantClass:
        case kConstantString:
        case kConstantMethodType:
        case kConstantModule:
        case kConstantPackage: j.Number(entry->U2At(0)); break;
        case kConstantFieldref:
        case kConstantMethodref:
        case kConstantInterfaceMethodref:
        case kConstantNameAndType:
        case kConstantDynamic:
        case kConstantInvokeDynamic:
        case kConstantMethodHandle: j.Number(entry->U2At(0)).Number(entry->U2At(2)); break;
        default: break;
      }
      j.EndArray();
      j.Key("value").String(Operands(entry).empty() ? Literal(entry) : Resolved(entry));
      j.EndObject();
    }
    j.EndArray();
  }

  void JsonMembers(const char* key, const DArray& list, FlagScope scope) {
    JsonWriter& j = *_json;
    j.Key(key).Array();
    int32_t number = 0;
    for (int32_t i = 0; i < list._count && !Stopped(); ++i) {
      const MemberInfo* member = static_cast<const MemberInfo*>(list._items[i]);
      if (!member) continue;
      const int32_t shown = number++;
      if (!Selected(*member, scope)) continue;
      j.Object().Key("number").Number(shown);
      j.Key("declaration").BeginString();
      Declaration(*member, scope, [&j](const std::string& text) { j.Piece(text); });
      j.EndString();
      j.Key("name");
      JsonRef(member->name_index, Utf8(member->name_index));
      j.Key("descriptor");
      JsonRef(member->descriptor_index, Utf8(member->descriptor_index));
      JsonFlags("access_flags", member->access_flags, scope);
      JsonAttributes(member->attributes);
      j.EndObject();
    }
    j.EndArray();
  }

  void JsonAttributes(const DArray& list) {
    _json->Key("attributes").Array();
    for (int32_t i = 0; i < list._count && !Stopped(); ++i) {
      const auto* attribute = static_cast<const CF::Attribute*>(list._items[i]);
      if (!attribute || (_options.code && attribute->kind != kAttrCode)) continue;
      JsonAttribute(*attribute);
    }
    _json->EndArray();
  }

  // One attribute as JSON, dispatched through the kind table as the text
  // listing is.
  void JsonAttribute(const CF::Attribute& attribute) {
    struct Writer : CF::AttributeVisitor {
      explicit Writer(Dumper& dumper) : d(dumper) {}
      void Visit(const CF::SourceFile& a) override {
        d._json->Key("sourcefile");
        d.JsonRef(a.sourcefile_index, d.Utf8(a.sourcefile_index));
      }
      void Visit(const CF::ConstantValue& a) override {
        d._json->Key("value");
        d.JsonRef(a.constantvalue_index, d.Describe(a.constantvalue_index));
      }
      void Visit(const CF::Code& a) override { d.JsonCode(a); }
      void Visit(const CF::ExceptionIndexTable& a) override { d.Json(a); }
      void Visit(const CF::LineNumberTable& a) override { d.Json(a); }
      void Visit(const CF::LocalVariableTable& a) override { d.Json(a); }
      void Visit(const CF::InnerClasses& a) override { d.Json(a); }
      void Visit(const CF::Synthetic&) override {}
      void Visit(const CF::UserDefined& a) override {
        d._json->Key("length").Number(a.infoLength);
        const bool decoded =
            DecodeAttribute(d.AttributeName(a), a.info, a.infoLength, d, "", nullptr, d._json);
        d._json->Key("decoded").Bool(decoded);
      }
      Dumper& d;
    } writer(*this);
    _json->Object().Key("name").String(AttributeName(attribute));
    if (!CF::Accept(attribute, writer)) _json->Key("unknown_kind").Number(attribute.kind);
    _json->EndObject();
  }

  void Json(const CF::ExceptionIndexTable& a) {
    JsonWriter& j = *_json;
    j.Key("exceptions").Array();
    for (int32_t i = 0; i < a.exception_index_table._count; ++i) {
      const auto index =
          static_cast<uint16_t>(reinterpret_cast<uintptr_t>(a.exception_index_table._items[i]));
      JsonRef(index, Named(index, kConstantClass));
    }
    j.EndArray();
  }

  void Json(const CF::LineNumberTable& a) {
    JsonWriter& j = *_json;
    j.Key("line_numbers").Array();
    for (int32_t i = 0; i < a.line_number_table._count; ++i) {
      const auto v =
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.line_number_table._items[i]));
      j.Object().Key("start_pc").Number(v >> 16).Key("line_number").Number(v & 0xFFFF);
      j.EndObject();
    }
    j.EndArray();
  }

  void Json(const CF::LocalVariableTable& a) {
    JsonWriter& j = *_json;
    j.Key("local_variables").Array();
    for (int32_t i = 0; i < a.local_variable_table._count; ++i) {
      const auto* e = static_cast<const LocalVariableEntry*>(a.local_variable_table._items[i]);
      j.Object().Key("start_pc").Number(e->start_pc).Key("length").Number(e->length);
      j.Key("name");
      JsonRef(e->name_index, Utf8(e->name_index));
      j.Key("descriptor");
      JsonRef(e->descriptor_index, Utf8(e->descriptor_index));
      j.Key("index").Number(e->index).EndObject();
    }
    j.EndArray();
  }

  void Json(const CF::InnerClasses& a) {
    JsonWriter& j = *_json;
    j.Key("classes").Array();
    for (int32_t i = 0; i < a.classes._count; ++i) {
      const auto* e = static_cast<const InnerClassEntry*>(a.classes._items[i]);
      j.Object();
      JsonOptionalRef("inner_class", e->inner_class_info_index,
                      Named(e->inner_class_info_index, kConstantClass));
      JsonOptionalRef(
          "outer_class", e->outer_class_info_index,
          e->outer_class_info_index ? Named(e->outer_class_info_index, kConstantClass) : "");
      JsonOptionalRef("inner_name", e->inner_name_index,
                      e->inner_name_index ? Utf8(e->inner_name_index) : "");
      JsonFlags("access_flags", e->inner_class_access_flags, FlagScope::kInnerClass);
      j.EndObject();
    }
    j.EndArray();
  }

  void JsonCode(const CF::Code& code) {
    JsonWriter& j = *_json;
    j.Key("max_stack").Number(code.max_stack).Key("max_locals").Number(code.max_locals);
    j.Key("code_length").Number(code.code_length);
    j.Key("instructions").Array();
    const CodeProblems problems = ListCode(
        code.code, code.code_length, "", [this](uint16_t i) { return Describe(i); }, nullptr, &j);
    _problems->undefinedOpcodes += problems.undefinedOpcodes;
    _problems->truncatedInstructions += problems.truncated;
    j.EndArray();
    j.Key("exception_table").Array();
    for (int32_t i = 0; i < code.exception_table._count; ++i) {
      const auto* e = static_cast<const ExceptionTableEntry*>(code.exception_table._items[i]);
      j.Object().Key("start_pc").Number(e->start_pc).Key("end_pc").Number(e->end_pc);
      j.Key("handler_pc").Number(e->handler_pc);
      JsonOptionalRef("catch_type", e->catch_type,
                      e->catch_type ? Named(e->catch_type, kConstantClass) : "");
      j.EndObject();
    }
    j.EndArray();
    if (!_options.code) JsonAttributes(code.attributes);
  }

  void Code(const CF::Code& code, const std::string& indent) {
    const std::string more = indent + "  ";
    Line(indent + "Code:");
    Line(more + "stack=" + std::to_string(code.max_stack) + ", locals=" +
         std::to_string(code.max_locals) + ", code_length=" + std::to_string(code.code_length));
    const CodeProblems problems = ListCode(
        code.code, code.code_length, more, [this](uint16_t i) { return Describe(i); }, &_out);
    _problems->undefinedOpcodes += problems.undefinedOpcodes;
    _problems->truncatedInstructions += problems.truncated;
    if (code.exception_table._count > 0) {
      Line(more + "Exception table:");
      Line(more + "   from    to  target type");
      for (int32_t i = 0; i < code.exception_table._count; ++i) {
        const auto* e = static_cast<const ExceptionTableEntry*>(code.exception_table._items[i]);
        char numbers[48];
        std::snprintf(numbers, sizeof numbers, "  %5u %5u %5u   ", e->start_pc, e->end_pc,
                      e->handler_pc);
        Line(more + numbers +
             (e->catch_type ? "Class " + Named(e->catch_type, kConstantClass) : "any"));
      }
    }
    if (!_options.code) AttributeList(nullptr, more, code.attributes);
  }

  ClassFile& _cf;
  const DumpOptions& _options;
  DumpProblems* _problems;
  TextSink& _out;
  const Pieces _toOut = [this](const std::string& text) { _out.Write(text); };
  JsonWriter* _json = nullptr;
};

enum : int {
  kOptionJobs = 1,
  kOptionClassPath,
  kOptionRelease,
  kOptionCode,
  kOptionPrivate,
  kOptionMethod,
  kOptionField,
  kOptionNoPool,
  kOptionConstants,
  kOptionLenient,
  kOptionFormat,
};

const std::vector<OptionDef> kDumpOptions = {
    {'j', "jobs", true, kOptionJobs},
    {'c', nullptr, false, kOptionCode},
    {'p', "private", false, kOptionPrivate},
    {0, "method", true, kOptionMethod},
    {0, "field", true, kOptionField},
    {0, "no-pool", false, kOptionNoPool},
    {0, "constants", false, kOptionConstants},
    {0, "lenient", false, kOptionLenient},
    {0, "format", true, kOptionFormat},
    {0, "cp", true, kOptionClassPath},
    {0, "class-path", true, kOptionClassPath},
    {0, "release", true, kOptionRelease},
    kSystemOptionDef,
    kMaxSizeOptionDef,
};

// How much of one class's listing a worker holds while the listings before
// it wait to be written. A longer listing is given up there and made again
// on the writer's thread when its turn comes, written as it is made; so a
// class whose listing is thousands of times its size (one long name that
// 65,535 interfaces name) costs no more than this, whatever -j. It is no
// more than 40 bytes a byte of the class (its path counted too) and 1 KiB,
// so that listings that wait cost memory in proportion to the input however
// many classes wait, and 4 MiB at most. Real classes stay inside it, for
// a listing made again costs the writer's thread its time: of the 61,000
// classes of the JDKs 17 and 25 and Debian's jars none lists more than 22
// bytes a byte as text, 31 as JSON (1 KiB aside), or more than 4 MiB (3
// list more than 2 MiB as text, 4 as JSON).
size_t HeldListingBytes(const Unit& unit) {
  constexpr size_t kMost = size_t{4} << 20;
  const size_t input = unit.bytes.size() + unit.path.size();
  return input >= kMost / 40 ? kMost : std::min(kMost, 40 * input + 1024);
}

// A class whose listing was too long to hold while the listings before it
// waited: made again from the same bytes when its turn to be written comes.
struct ListLater : Pending {
  explicit ListLater(std::unique_ptr<Unit> later) : unit(std::move(later)) {}
  size_t Bytes() const override { return unit->bytes.capacity() + unit->path.capacity(); }
  std::unique_ptr<Unit> unit;
};

// What --method and --field found in the classes of each operand, from the
// threads that list them.
class Selections {
 public:
  Selections(const DumpOptions& options, size_t operands)
      : _count(options.methods.size() + options.fields.size()), _marks(operands) {}
  bool Any() const { return _count > 0; }
  void Add(size_t operand, const std::vector<uint8_t>& marks) {
    if (_count == 0) return;
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<uint8_t>& mine = _marks[operand];
    mine.resize(_count);
    for (size_t k = 0; k < marks.size() && k < _count; ++k) mine[k] = std::max(mine[k], marks[k]);
  }
  // A line for each selection that listed nothing of an operand whose
  // classes were listed; false when there was one.
  bool Report(const std::vector<std::string>& operands, const DumpOptions& options) const {
    bool all = true;
    for (size_t i = 0; i < _marks.size(); ++i) {
      if (_marks[i].empty()) continue;  // no class of it was listed
      for (size_t k = 0; k < _count; ++k) {
        if (_marks[i][k] == DumpProblems::kSelectedListed) continue;
        const bool method = k < options.methods.size();
        const std::string& wanted =
            method ? options.methods[k] : options.fields[k - options.methods.size()];
        const std::string what = std::string(method ? "method" : "field");
        std::fputs(Message(operands[i], _marks[i][k] == DumpProblems::kSelectedPrivate
                                            ? what + " '" + wanted + "' is private: give -p"
                                            : "no " + what + " '" + wanted + "'")
                       .c_str(),
                   stderr);
        all = false;
      }
    }
    return all;
  }

 private:
  size_t _count;
  std::mutex _mutex;
  std::vector<std::vector<uint8_t>> _marks;
};

// Dumps one unit into `sink` (`lead` first when it parses), and sets the
// report's outcome and error text.
void DumpUnit(Unit& unit, const DumpOptions& options, TextSink* sink, const std::string& lead,
              Report* report, Selections* selections) {
  const std::string& path = unit.path;
  if (!unit.Load()) {
    report->err = "zobr: " + path + ": " + unit.error + "\n";
    return;
  }
  std::string error;
  DumpProblems problems;
  if (!DumpClass(path, unit.bytes.data(), unit.bytes.size(), options, sink, &problems, &error,
                 lead)) {
    report->err = "zobr: " + path + ": " + error + "\n";
    return;
  }
  report->outcome = problems.Any() ? 2 : 1;
  if (problems.Any()) report->err = "zobr dump: " + path + ": " + problems.Summary() + "\n";
  if (selections->Any()) {
    problems.selections.resize(options.methods.size() + options.fields.size());
    selections->Add(unit.operand, problems.selections);
  }
}

int RunDump(int argc, char** argv) {
  ParsedArgs args;
  if (!ParseArgs(kDumpCommand, argc, argv, kDumpOptions, &args)) return kExitUsage;
  if (args.Has(kOptionHelp)) return PrintHelp(kDumpCommand);
  int exit;
  if (!MaxSizeOption(args, kDumpCommand, &exit)) return exit;
  DumpOptions options;
  unsigned jobs = DefaultJobs();
  bool lenient = false;
  for (const auto& option : args.options) {
    switch (option.first) {
      case kOptionJobs:
        if (!ParseJobs(option.second, &jobs))
          return UsageError(kDumpCommand, "invalid number of jobs '" + option.second + "'");
        break;
      case kOptionCode: options.code = true; break;
      case kOptionPrivate: options.privateToo = true; break;
      case kOptionMethod: options.methods.push_back(option.second); break;
      case kOptionField: options.fields.push_back(option.second); break;
      case kOptionNoPool: options.pool = false; break;
      case kOptionConstants: options.constantsOnly = true; break;
      case kOptionLenient: lenient = true; break;
      case kOptionFormat:
        if (option.second == "json")
          options.json = true;
        else if (option.second != "text")
          return UsageError(kDumpCommand, "unknown format '" + option.second + "'");
        break;
      default: break;
    }
  }
  if (args.operands.empty()) return UsageError(kDumpCommand, "no FILE given");
  std::vector<std::string> operands;
  std::unique_ptr<ClassPath> classPath;
  bool ok;
  if (!ClassPathOperands(kDumpCommand, args, kOptionClassPath, kOptionRelease, &operands,
                         &classPath, &ok))
    return kExitUsage;

  bool first = true;
  Selections selections(options, operands.size());
  RunInputs(
      operands, jobs,
      [&](Unit& unit, Report& report) {
        TextSink sink(unit.Load() ? HeldListingBytes(unit) : 0);
        DumpUnit(unit, options, &sink, "", &report, &selections);
        if (!sink.Abandoned()) {
          // What waits is counted by its size: it keeps no more room.
          report.out = std::move(sink.Text());
          report.out.shrink_to_fit();
          return;
        }
        // Too long to hold while the listings before it wait: made again
        // when its turn comes, from the same bytes.
        report.err.clear();
        report.pending = std::make_unique<ListLater>(unit.Later());
      },
      [&](Report& report) {
        const bool separate = !first && !options.json;
        if (report.pending) {
          TextSink sink(stdout);
          report.outcome = 0;
          DumpUnit(*static_cast<ListLater&>(*report.pending).unit, options, &sink,
                   separate ? "\n" : "", &report, &selections);
          sink.Flush();
          report.pending.reset();
        } else if (report.outcome != 0 && separate) {
          std::fputc('\n', stdout);
        }
        if (report.outcome == 0) {
          ok = false;
        } else {
          if (report.outcome == 2 && !lenient) ok = false;
          first = false;
        }
        WriteReport(report);
      },
      classPath.get());
  std::fflush(stdout);
  if (!selections.Report(operands, options)) ok = false;
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

std::string DumpProblems::Summary() const {
  std::string out;
  auto add = [&out](size_t count, const char* one, const char* many) {
    if (count == 0) return;
    out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? one : many);
  };
  add(invalidReferences.size(), "invalid reference", "invalid references");
  add(undefinedOpcodes, "undefined opcode", "undefined opcodes");
  add(truncatedInstructions, "truncated instruction", "truncated instructions");
  add(malformedAttributes, "malformed attribute", "malformed attributes");
  return out;
}

bool DumpClass(const std::string& display, const uint8_t* bytes, size_t size,
               const DumpOptions& options, TextSink* out, DumpProblems* problems,
               std::string* error, const std::string& lead) {
  if (size > UINT32_MAX) {
    *error = "too large for a class file";
    return false;
  }
  // One region per class: the model's blocks come from a few chunks and
  // go back at once when the class is done.
  Region region(Region::FirstChunkForClass(size));
  ClassFile cf(45, 3);
  const int parsed = cf.Parse(bytes, static_cast<uint32_t>(size));
  if (parsed != kParseOk) {
    *error = ParseStatusText(parsed);
    return false;
  }
  out->Write(lead);
  Dumper dumper(cf, options, problems, *out);
  if (options.json)
    dumper.RunJson(display, size);
  else
    dumper.Run(display, size);
  return true;
}

bool DumpClass(const std::string& display, const uint8_t* bytes, size_t size,
               const DumpOptions& options, std::string* out, DumpProblems* problems,
               std::string* error) {
  TextSink sink;
  if (!DumpClass(display, bytes, size, options, &sink, problems, error)) return false;
  *out += sink.Text();
  return true;
}

const Command kDumpCommand = {"dump", "list everything a class file holds, like javap -v", kHelp,
                              RunDump};

}  // namespace zobr::cli
