// SPDX-License-Identifier: Apache-2.0
#include "attribute_decoders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classfile.h"
#include "cursor.h"
#include "json.h"
#include "signature.h"
#include "text.h"

namespace zobr::cli {

namespace {

// Turns the body of one class-file attribute into a text listing, a JSON form or both, with
// indexes resolved to names through a PoolText. DecodeAttribute builds a Decoder for a single body
// and calls Run, which picks a decoding method by attribute name and afterwards checks that the
// body was used up exactly. The methods read through the shared cursor _in in file order, so a
// read left out or moved shifts everything after it. JSON brackets are remembered in _open, which
// lets Run close what a truncated body left open. Annotations are walked again from copies of the
// cursor to make their source form, and Record components go back through DecodeAttribute with a
// fresh Decoder each.
std::string Index(uint32_t index) { return "#" + std::to_string(index); }

// Hexadecimal without a prefix or padding, so flags 0x8020 come out as "8020" and 0 as "0". Eight
// digits and the terminator are the longest result, well within the buffer.
std::string HexNumber(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Names of access-flag bits of the module attributes and of parameters.
struct Bit {
  uint16_t bit;
  const char* name;
};

// The tables are separate because one bit has different names in different places: 0x0020 is
// ACC_OPEN on the module itself but ACC_TRANSITIVE on a requires entry.
const Bit kModuleFlags[] = {
    {0x0020, "ACC_OPEN"}, {0x1000, "ACC_SYNTHETIC"}, {0x8000, "ACC_MANDATED"}};
const Bit kRequiresFlags[] = {{0x0020, "ACC_TRANSITIVE"},
                              {0x0040, "ACC_STATIC_PHASE"},
                              {0x1000, "ACC_SYNTHETIC"},
                              {0x8000, "ACC_MANDATED"}};
const Bit kExportsFlags[] = {{0x1000, "ACC_SYNTHETIC"}, {0x8000, "ACC_MANDATED"}};

// Joins the names of the set bits in table order. With kRequiresFlags, 0x8060 gives
// "ACC_TRANSITIVE ACC_STATIC_PHASE ACC_MANDATED". A bit that the table lacks is dropped here
// without notice, so callers that want to show it compute the remainder themselves, as Words does.
// Keep the default separator for text that goes to Flags, which splits at spaces.
template <size_t N>
std::string BitNames(uint16_t flags, const Bit (&bits)[N], const char* separator = " ") {
  std::string out;
  for (const Bit& b : bits)
    if (flags & b.bit) out += (out.empty() ? "" : separator) + std::string(b.name);
  return out;
}

// The decoders share one cursor over the attribute body; every reader
// checks it once per structure, as the model's readers do.
class Decoder {
 public:
  // Either of out and json may be null, and the writing helpers then do nothing for that side. The
  // pool and the indent are held by reference, so both have to outlive the Decoder.
  Decoder(const uint8_t* info, uint32_t length, const PoolText& pool, const std::string& indent,
          TextSink* out, JsonWriter* json)
      : _in(info, length, &_status), _pool(pool), _indent(indent), _out(out), _json(json) {}

  // Returns false only for a name it has no branch for, before anything has been read or written,
  // so the caller can still print a line of its own. A malformed body of a known attribute still
  // returns true, with the problem reported in the output and to the pool.
  bool Run(const std::string& name) {
    if (name == "Signature") {
      const uint16_t index = _in.ReadU2();
      Line(WithComment(_indent + "Signature: " + Index(index), _pool.Utf8(index)));
      Ref("signature", index, _pool.Utf8(index));
    } else if (name == "NestHost") {
      const uint16_t index = _in.ReadU2();
      Line(WithComment(_indent + "NestHost: " + Index(index), _pool.ClassName(index)));
      Ref("host_class", index, _pool.ClassName(index));
    } else if (name == "NestMembers" || name == "PermittedSubclasses") {
      Line(_indent + name + ":");
      ClassList(_indent + "  ");
    } else if (name == "EnclosingMethod") {
      const uint16_t owner = _in.ReadU2();
      const uint16_t method = _in.ReadU2();
      // A method index of 0 means that no method is named: the text then shows only the class
      // after "#5.#0", and the JSON gets null instead of a reference. Both indexes are read into
      // locals beforehand, which fixes the order of the two reads.
      Line(WithComment(
          _indent + "EnclosingMethod: " + Index(owner) + "." + Index(method),
          _pool.ClassName(owner) + (method ? "." + _pool.NameAndType(method) : std::string())));
      Ref("class", owner, _pool.ClassName(owner));
      OptionalRef("method", method, method ? _pool.NameAndType(method) : "");
    } else if (name == "Deprecated") {
      // Nothing is read, so a body that is not empty falls through to the check at the end of Run;
      // a length of 3 is reported as "3 bytes left over".
      Line(_indent + "Deprecated: true");
    } else if (name == "SourceDebugExtension") {
      SourceDebugExtension();
    } else if (name == "BootstrapMethods") {
      BootstrapMethods();
    } else if (name == "MethodParameters") {
      MethodParameters();
    } else if (name == "LocalVariableTypeTable") {
      LocalVariableTypeTable();
    } else if (name == "StackMapTable") {
      StackMapTable();
    } else if (name == "RuntimeVisibleAnnotations" || name == "RuntimeInvisibleAnnotations") {
      Line(_indent + name + ":");
      Annotations(_indent + "  ");
    } else if (name == "RuntimeVisibleParameterAnnotations" ||
               name == "RuntimeInvisibleParameterAnnotations") {
      Line(_indent + name + ":");
      ParameterAnnotations();
    } else if (name == "RuntimeVisibleTypeAnnotations" ||
               name == "RuntimeInvisibleTypeAnnotations") {
      Line(_indent + name + ":");
      TypeAnnotations();
    } else if (name == "AnnotationDefault") {
      Line(_indent + "AnnotationDefault:");
      if (_json) _json->Key("default_value");
      // Taken before ElementValue moves _in, because the source form below starts again from the
      // first byte of the value.
      const Mark mark(_in);
      const Pieces toOut = [this](const std::string& text) { _out->Write(text); };
      Write(_indent + "  default_value: ");
      ElementValue(_in, FirstWalk(toOut), 0);
      // In JSON the source form has already been added by ElementValue itself, so this second walk
      // is for the listing alone. The test also protects toOut, which uses _out without checking
      // it.
      if (_out) {
        Write("\n" + _indent + "    ");
        SourceAgain(mark, toOut, 0, false);
        Write("\n");
      }
    } else if (name == "Record") {
      Record();
    } else if (name == "Module") {
      Module();
    } else if (name == "ModulePackages") {
      Line(_indent + "ModulePackages:");
      const uint16_t count = _in.ReadU2();
      Open("packages");
      for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
        const uint16_t index = _in.ReadU2();
        // The loop condition was tested before this read, so it has to be tested again here;
        // otherwise an index cut off by the end of the body would be listed as an entry.
        if (!_in.Ok()) break;
        Line(WithComment(_indent + "  " + Index(index),
                         Dotted(_pool.Named(index, kConstantPackage))));
        RefValue(index, _pool.Named(index, kConstantPackage));
      }
      Close();
    } else if (name == "ModuleMainClass") {
      const uint16_t index = _in.ReadU2();
      Line(WithComment(_indent + "ModuleMainClass: " + Index(index),
                       Dotted(_pool.Named(index, kConstantClass))));
      Ref("main_class", index, _pool.Named(index, kConstantClass));
    } else if (name == "ModuleTarget") {
      const uint16_t index = _in.ReadU2();
      Line(_indent + "ModuleTarget:");
      Line(WithComment(_indent + "  target_platform: " + Index(index), _pool.Utf8(index)));
      Ref("target_platform", index, _pool.Utf8(index));
    } else if (name == "ModuleResolution") {
      const uint16_t flags = _in.ReadU2();
      static const Bit kResolution[] = {{0x0001, "DO_NOT_RESOLVE_BY_DEFAULT"},
                                        {0x0002, "WARN_DEPRECATED"},
                                        {0x0004, "WARN_DEPRECATED_FOR_REMOVAL"},
                                        {0x0008, "WARN_INCUBATING"}};
      const std::string names = BitNames(flags, kResolution);
      // The mask covers the four bits of the table. Flags 0x0012 give the name WARN_DEPRECATED and
      // leave 0x0010, which is added to the text line as a hex number; the JSON names hold only
      // the known bits, beside the full value. A bit added to kResolution has to be added to this
      // mask too.
      const uint16_t unknown = flags & ~0x000Fu;
      Line(_indent + "ModuleResolution:");
      Line(WithComment(_indent + "  " + HexNumber(flags),
                       names + (unknown ? (names.empty() ? "" : " ") + Hex16(unknown) : "")));
      Flags("flags", flags, names);
    } else if (name == "ModuleHashes") {
      ModuleHashes();
    } else {
      return false;
    }
    // An array left open by a structure that ended early is closed, so the
    // document stays well formed whatever the bytes.
    while (!_open.empty()) Close();
    std::string malformed;
    // A failed read is tested first, because the count of remaining bytes says nothing useful once
    // decoding stopped in the middle of a structure. Decoders that meet an unknown tag skip to the
    // end of the body, so the bytes they gave up on are not reported a second time as left over.
    if (!_in.Ok())
      malformed = "the attribute ends inside a structure";
    else if (_in.Remaining() != 0)
      malformed = std::to_string(_in.Remaining()) + " bytes left over";
    if (!malformed.empty()) {
      Line(_indent + "  <malformed " + name + ": " + malformed + ">");
      // This comes after the loop that empties _open, because the key belongs to the object the
      // caller has open around this attribute. Written any earlier, it could land inside an array.
      if (_json) _json->Key("malformed").String(malformed);
      _pool.Malformed();
    }
    return true;
  }

 private:
  void Line(const std::string& text) {
    if (!_out) return;
    _out->Write(text);
    _out->Put('\n');
  }
  void Write(const std::string& text) {
    if (_out) _out->Write(text);
  }
  // The listing was given up (its sink abandoned): loops stop early, for
  // nothing they make is kept.
  bool Stopped() const { return (_out && _out->Abandoned()) || (_json && _json->Abandoned()); }

  // The JSON side: references as {"index": N, "value": TEXT}, flags as
  // {"value": N, "names": [...]}; nothing at all in text mode.
  void RefValue(uint32_t index, const std::string& value) {
    if (_json) _json->Object().Key("index").Number(index).Key("value").String(value).EndObject();
  }
  void Ref(const char* key, uint32_t index, const std::string& value) {
    if (!_json) return;
    _json->Key(key);
    RefValue(index, value);
  }
  // A reference that 0 leaves out, as null.
  void OptionalRef(const char* key, uint32_t index, const std::string& value) {
    if (!_json) return;
    if (index == 0)
      _json->Key(key).Null();
    else
      Ref(key, index, value);
  }
  // Splits names at spaces, so "ACC_OPEN ACC_MANDATED" becomes two strings and an empty text an
  // empty array. The numeric value is written in full, so bits without a name are still visible in
  // the JSON.
  void Flags(const char* key, uint32_t value, const std::string& names) {
    if (!_json) return;
    _json->Key(key).Object().Key("value").Number(value).Key("names").Array();
    size_t start = 0;
    while (start < names.size()) {
      size_t end = names.find(' ', start);
      if (end == std::string::npos) end = names.size();
      if (end > start) _json->String(names.substr(start, end - start));
      start = end + 1;
    }
    _json->EndArray().EndObject();
  }
  void Number(const char* key, int64_t value) {
    if (_json) _json->Key(key).Number(value);
  }
  void Text(const char* key, const std::string& value) {
    if (_json) _json->Key(key).String(value);
  }
  // Arrays and objects opened by the decoders, kept so that Run can close
  // what a body that ends early left open.
  void Open(const char* key) {
    // In text mode nothing is pushed, so the matching Close finds an empty stack and does nothing.
    // Decoders can therefore pair Open and Close without asking which output is in use.
    if (!_json) return;
    // A null key is for an array that is itself an element of another array, where a key would not
    // be valid JSON.
    if (key) _json->Key(key);
    _json->Array();
    _open.push_back(']');
  }
  void OpenObject() {
    if (!_json) return;
    _json->Object();
    _open.push_back('}');
  }
  // Ends the innermost open array or object; the bracket kept on the stack says which it is. Since
  // callers do not name what they close, a missing or extra call shows up as a wrong bracket
  // further out.
  void Close() {
    if (!_json || _open.empty()) return;
    _json->End(_open.back());
    _open.pop_back();
  }

  // Changes the internal form of a name to the source form, java/lang to java.lang. The parameter
  // is a copy, so the caller's text is not altered.
  static std::string Dotted(std::string name) {
    for (char& c : name)
      if (c == '/') c = '.';
    return name;
  }

  // Reads a count and that many class indexes. The heading is left to Run, because two attributes
  // with different names share this layout.
  void ClassList(const std::string& indent) {
    const uint16_t count = _in.ReadU2();
    Open("classes");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint16_t index = _in.ReadU2();
      if (!_in.Ok()) break;
      Line(WithComment(indent + Index(index), _pool.ClassName(index)));
      RefValue(index, _pool.ClassName(index));
    }
    Close();
  }

  void SourceDebugExtension() {
    Line(_indent + "SourceDebugExtension:");
    // The body has no length field of its own: the text is all that remains, which is why this
    // attribute never has bytes left over.
    const uint32_t length = _in.Remaining();
    const uint8_t* bytes = _in.ReadBytes(length);
    const std::string text = EscapeText(bytes, length);
    Text("text", text);
    // EscapeText writes a line break as "\n"; the listing breaks lines there.
    size_t start = 0;
    while (start < text.size()) {
      // Looks for the two characters backslash and n, not for a real line feed, since the text is
      // already escaped. For a\nb the match is at 1, "a" is written, and the next search starts at
      // 3 with "b".
      size_t end = text.find("\\n", start);
      while (end != std::string::npos && end > 0 && text[end - 1] == '\\') {
        // an escaped backslash followed by 'n' is text, not a line break
        size_t slashes = 0;
        for (size_t k = end; k > start && text[k - 1] == '\\'; --k) ++slashes;
        // An even number of backslashes in front means they pair up among themselves, and the
        // match is a real line break. With an odd number, the backslash that was found is the
        // second half of an escaped pair: in x\\ny the match at 2 has one backslash before it, so
        // the search goes on.
        if (slashes % 2 == 0) break;
        end = text.find("\\n", end + 1);
      }
      if (end == std::string::npos) end = text.size();
      Line(_indent + "  " + text.substr(start, end - start));
      // Steps over both characters of the break. When no break was found, end is the size of the
      // text, so start passes it and the loop ends; a text that ends in a break gets no empty line
      // after it.
      start = end + 2;
    }
  }

  void BootstrapMethods() {
    const uint16_t count = _in.ReadU2();
    Line(_indent + "BootstrapMethods:");
    const std::string more = _indent + "  ";
    Open("bootstrap_methods");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint16_t handle = _in.ReadU2();
      const uint16_t arguments = _in.ReadU2();
      if (!_in.Ok()) break;
      // An entry of the expected kind is described in full, with what it refers to. Any other
      // index goes through Named together with the kind that was expected here.
      const std::string method = _pool.Tag(handle) == kConstantMethodHandle
                                     ? _pool.Describe(handle)
                                     : _pool.Named(handle, kConstantMethodHandle);
      // The number in front is the position in the table, which is how dynamic constants in the
      // pool refer to a bootstrap method, so it must stay the plain loop index from 0.
      Line(WithComment(more + std::to_string(i) + ": " + Index(handle), method));
      OpenObject();
      Ref("method_handle", handle, method);
      // The heading is left out of the listing when there are no arguments, while the JSON below
      // has an arguments array even when it is empty.
      if (arguments > 0) Line(more + "  arguments:");
      Open("arguments");
      for (uint32_t k = 0; k < arguments && _in.Ok() && !Stopped(); ++k) {
        const uint16_t argument = _in.ReadU2();
        if (!_in.Ok()) break;
        Line(WithComment(more + "    " + Index(argument), _pool.Describe(argument)));
        RefValue(argument, _pool.Describe(argument));
      }
      // Ends the arguments array, and the next call ends the object of this method. The inner loop
      // leaves with break rather than return, so both calls are reached after a truncated argument
      // too.
      Close();
      Close();
    }
    Close();
  }

  void MethodParameters() {
    // This count is a single byte, unlike the two-byte counts of most tables here; reading two
    // would take the first byte of the first parameter's name index.
    const uint8_t count = _in.ReadU1();
    Line(_indent + "MethodParameters:");
    Line(_indent + "  Name                           Flags");
    Open("parameters");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint16_t name = _in.ReadU2();
      const uint16_t flags = _in.ReadU2();
      if (!_in.Ok()) break;
      std::string row = _indent + "  " + (name ? _pool.Utf8(name) : "<no name>");
      static const Bit kParameterFlags[] = {
          {0x0010, "final"}, {0x1000, "synthetic"}, {0x8000, "mandated"}};
      std::string words = BitNames(flags, kParameterFlags);
      // 0x9010 is the union of the three bits in kParameterFlags, so what remains are bits without
      // a name. They are added as one hex number, and the mask has to change along with the table.
      const uint16_t unknown = flags & ~0x9010u;
      if (unknown) words += (words.empty() ? "" : " ") + Hex16(unknown);
      if (!words.empty()) {
        // Pads to column 33 after the indent, where the words sit under the Flags heading. A name
        // "id" takes 4 characters with its two leading spaces and gets 29 more; a name that
        // already reaches the column gets one space, so the two never run together. A row without
        // flags is not padded.
        row.append(row.size() < _indent.size() + 33 ? _indent.size() + 33 - row.size() : 1, ' ');
        row += words;
      }
      Line(row);
      OpenObject();
      OptionalRef("name", name, name ? _pool.Utf8(name) : "");
      Flags("flags", flags, words);
      Close();
    }
    Close();
  }

  void LocalVariableTypeTable() {
    const uint16_t count = _in.ReadU2();
    Line(_indent + "LocalVariableTypeTable:");
    const std::string more = _indent + "  ";
    Line(more + "Start  Length  Slot  Name   Signature");
    Open("local_variable_types");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint16_t start = _in.ReadU2();
      const uint16_t length = _in.ReadU2();
      const uint16_t name = _in.ReadU2();
      const uint16_t signature = _in.ReadU2();
      const uint16_t slot = _in.ReadU2();
      if (!_in.Ok()) break;
      char numbers[48];
      // The widths add up to 21 characters: 5, 1, 7, 1, 5 and 2. Each value is at most 65535, five
      // digits, so the columns cannot grow and the buffer is large enough.
      std::snprintf(numbers, sizeof numbers, "%5u %7u %5u  ", start, length, slot);
      std::string row = more + numbers + _pool.Utf8(name);
      // The signature starts 27 characters after the indent, which leaves 6 for the name. "pts" is
      // followed by 3 spaces; a name of 6 or more characters is followed by one.
      row.append(row.size() < more.size() + 27 ? more.size() + 27 - row.size() : 1, ' ');
      Line(row + _pool.Utf8(signature));
      OpenObject();
      Number("start_pc", start);
      Number("length", length);
      Ref("name", name, _pool.Utf8(name));
      Ref("signature", signature, _pool.Utf8(signature));
      Number("index", slot);
      Close();
    }
    Close();
  }

  // One verification_type_info.
  std::string VerificationType() {
    const uint8_t tag = _in.ReadU1();
    switch (tag) {
      case 0: return "top";
      case 1: return "int";
      case 2: return "float";
      case 3: return "double";
      case 4: return "long";
      case 5: return "null";
      case 6: return "this";
      // Tags 7 and 8 are followed by two more bytes, a class index or a code offset, while the
      // others stand alone. An entry is thus 3 bytes or 1, and only its tag tells which.
      case 7: return "class " + _pool.ClassName(_in.ReadU2());
      case 8: return "uninitialized " + std::to_string(_in.ReadU2());
      default:
        // A tag that could not be read because the body ended is not an unknown tag. Run reports
        // that case, so counting it here as well would count it twice.
        if (_in.Ok()) {
          _pool.Malformed();
          // Nothing after an unknown tag can be placed, so the rest of the
          // table is not read.
          _in.Skip(_in.Remaining());
        }
        return "<unknown verification type " + std::to_string(tag) + ">";
    }
  }

  // A line `prefix` + a list of verification types, written a type at a
  // time (a full frame can name one long class 65,535 times); in JSON an
  // array under `key`.
  void TypesLine(const std::string& prefix, uint32_t count, const char* key) {
    // With no types the line is just "[]"; with two it reads "[ int, float ]". The first type
    // brings its own leading space and each later one a comma, so nothing has to be known about
    // the next type in advance.
    Write(prefix + (count == 0 ? "[]" : "["));
    Open(key);
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const std::string type = VerificationType();
      Write((i ? ", " : " ") + type);
      if (_json) _json->String(type);
    }
    Close();
    Write(count == 0 ? "\n" : " ]\n");
  }

  void StackMapTable() {
    const uint16_t count = _in.ReadU2();
    Line(_indent + "StackMapTable: number_of_entries = " + std::to_string(count));
    const std::string more = _indent + "  ", inner = _indent + "    ";
    Open("entries");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint8_t type = _in.ReadU1();
      if (!_in.Ok()) break;
      // The chain relies on its order: each test assumes that the smaller values are already
      // taken. 64 to 127 is one range, 128 to 246 is reserved, 248 to 250 is chop and 252 to 254
      // is append.
      const char* kind = type < 64     ? "same"
                         : type < 128  ? "same_locals_1_stack_item"
                         : type < 247  ? "reserved"
                         : type == 247 ? "same_locals_1_stack_item_frame_extended"
                         : type < 251  ? "chop"
                         : type == 251 ? "same_frame_extended"
                         : type < 255  ? "append"
                                       : "full_frame";
      Line(more + "frame_type = " + std::to_string(type) + " /* " + kind + " */");
      OpenObject();
      Number("frame_type", type);
      Text("kind", kind);
      if (type < 128) {
        // Below 128 the offset is part of the type byte and nothing more is stored for it. Type 70
        // is a one-item frame with offset_delta 70 - 64 = 6. The listing leaves the reader to work
        // this out, while the JSON states it.
        Number("offset_delta", type < 64 ? type : type - 64);
        if (type >= 64) TypesLine(inner + "stack = ", 1, "stack");
      } else if (type < 247) {
        // No frame type is defined here, so nothing after it can be placed.
        _pool.Malformed();
        _in.Skip(_in.Remaining());
      } else {
        // From 247 on, every frame type starts with an explicit two-byte offset. It has to be read
        // before the branches below, including for types 248 to 251, which have nothing after it.
        const uint16_t delta = _in.ReadU2();
        Line(inner + "offset_delta = " + std::to_string(delta));
        Number("offset_delta", delta);
        if (type == 247) {
          TypesLine(inner + "stack = ", 1, "stack");
        } else if (type > 251 && type < 255) {
          // The number of added locals is held in the type itself: 252 adds 1, 253 adds 2 and 254
          // adds 3.
          TypesLine(inner + "locals = ", type - 251u, "locals");
        } else if (type == 255) {
          const uint16_t locals = _in.ReadU2();
          TypesLine(inner + "locals = ", locals, "locals");
          // The stack count lies behind the locals, whose size is known only after each one has
          // been decoded, so it cannot be read together with the locals count above.
          const uint16_t stack = _in.ReadU2();
          TypesLine(inner + "stack = ", stack, "stack");
        }
      }
      Close();
    }
    Close();
  }

  // Annotations nest through their element values; past this depth the
  // rest of the attribute is not read, so no input can exhaust the stack.
  static constexpr int kMaxDepth = 64;

  // What one walk over an annotation or element value makes: the raw form
  // "#43(#44=s#45)", the source-like form "fx.Info(value=\"pts\")", the
  // JSON objects. Either form can be far longer than the attribute (an
  // array of thousands of elements naming one long string), so no form is
  // ever held: the first walk writes the raw form and the JSON and counts
  // what is malformed, and the source form is made by walking the same
  // bytes again (from a copy of the cursor), straight into the listing or
  // the JSON string that shows it.
  struct Walk {
    const Pieces* raw = nullptr;     // null: not made
    const Pieces* source = nullptr;  // null: not made
    bool json = false;               // the JSON objects, to _json
    bool count = false;              // Malformed() for what is malformed
    // The top-level annotation of a text listing: the source form one
    // element a line, each line starting with *lines + "    ".
    const std::string* lines = nullptr;
  };

  // The first walk over an annotation or element value: the raw form to
  // `toOut` where text is made, the JSON where it is, and what is malformed
  // counted; the source form comes from a second walk over the same bytes.
  Walk FirstWalk(const Pieces& toOut) const {
    Walk first;
    // Only the address of toOut is kept, so the callback must live until the walk is over. Callers
    // name it in a local variable for this reason.
    first.raw = _out ? &toOut : nullptr;
    first.json = _json != nullptr;
    first.count = true;
    return first;
  }

  // A null target means that this walk does not make that form, so callers can pass w.raw or
  // w.source without asking. The text argument is built in either case, which is why pool lookups
  // needed for one form alone are mostly guarded by the caller.
  static void Put(const Pieces* to, const std::string& text) {
    if (to) (*to)(text);
  }

  // The cursor at `in`, as a copy that reads the same bytes again.
  struct Mark {
    // Keeps the position and the number of bytes left, so a second walk stops at the same end as
    // the first. It points into the attribute's bytes without copying them.
    explicit Mark(const detail::ByteCursor& in) : at(in.Position()), left(in.Remaining()) {}
    const uint8_t* at;
    uint32_t left;
  };

  // The source form of what starts at `mark`, walked again into `to`.
  void SourceAgain(const Mark& mark, const Pieces& to, int depth, bool annotation,
                   const std::string* lines = nullptr) {
    // The second walk has a status of its own, so a failed read in it does not reach _status, from
    // which Run judges the attribute. The Walk below also leaves raw, json and count unset, so the
    // JSON objects are not written twice and no malformed value is counted twice.
    int status = kParseOk;
    detail::ByteCursor again(mark.at, mark.left, &status);
    Walk walk;
    walk.source = &to;
    walk.lines = lines;
    if (annotation)
      Annotation(again, walk, depth);
    else
      ElementValueBody(again, walk, depth);
  }

  // The JSON "source" key of what starts at `mark`, with `prefix` in front.
  void JsonSource(const Mark& mark, int depth, bool annotation, const char* prefix) {
    // Between BeginString and EndString only pieces of this one string may be written. That holds
    // because the walk made by SourceAgain has json off and so opens no objects and writes no
    // keys.
    _json->Key("source").BeginString();
    _json->Piece(prefix);
    const Pieces piece = [this](const std::string& text) { _json->Piece(text); };
    SourceAgain(mark, piece, depth, annotation);
    _json->EndString();
  }

  // One annotation. In JSON an object: {"type", "elements": [{"name",
  // "value"}], "source"}, with the target of a type annotation in front
  // when `targetType` is given.
  void Annotation(detail::ByteCursor& in, const Walk& w, int depth, int targetType = -1,
                  const std::string& target = "") {
    const Mark mark(in);
    if (w.json) {
      OpenObject();
      // A target type of 0 is a real one, the type parameter of a class, so -1 is the value that
      // marks an ordinary annotation.
      if (targetType >= 0) {
        Number("target_type", targetType);
        Text("target", target);
      }
    }
    const uint16_t type = in.ReadU2();
    const uint16_t pairs = in.ReadU2();
    Put(w.raw, Index(type) + "(");
    const std::string typeName = _pool.Utf8(type);
    if (w.json) Ref("type", type, typeName);
    std::string javaType;
    // A type text that does not parse as a field descriptor is shown as it stands, so a damaged
    // annotation still says what it names.
    Put(w.source, JavaFieldType(typeName, &javaType) ? javaType : typeName);
    // In the layout with one element a line, the parenthesis is written together with the first
    // element, because a line break follows it. Without elements neither layout writes any
    // parentheses in the source form, while the raw form has them in every case.
    if (!w.lines && pairs > 0) Put(w.source, "(");
    if (w.json) Open("elements");
    // Declared outside the loop because the closing text depends on whether an element was
    // reached, not on what the count promised.
    uint32_t i = 0;
    for (; i < pairs && in.Ok() && !Stopped(); ++i) {
      const uint16_t name = in.ReadU2();
      if (w.json) {
        OpenObject();
        Ref("name", name, _pool.Utf8(name));
        _json->Key("value");
      }
      Put(w.raw, (i ? "," : "") + Index(name) + "=");
      if (w.source) {
        // For one element and an indent of two spaces this gives "fx.Info(", then value="pts" on a
        // line six spaces in, then the closing parenthesis four spaces in. Here line breaks
        // separate the elements; the compact layout uses commas.
        if (w.lines)
          Put(w.source, (i ? "" : "(\n") + *w.lines + "    " + _pool.Utf8(name) + "=");
        else
          Put(w.source, (i ? "," : "") + _pool.Utf8(name) + "=");
      }
      ElementValue(in, w, depth + 1);
      if (w.lines) Put(w.source, "\n");
      if (w.json) Close();
    }
    if (w.json) Close();
    Put(w.raw, ")");
    if (w.lines)
      Put(w.source, i ? *w.lines + "  )\n" : "\n");
    else if (pairs > 0)
      Put(w.source, ")");
    if (w.json) {
      // Annotation does not write an "@" in front of itself, so the prefix adds it here. The key
      // can only follow the Close above, which ends the elements array and returns to the
      // annotation's object.
      JsonSource(mark, depth, true, "@");
      Close();
    }
  }

  // One element_value; in JSON an object {"tag", the value's own keys,
  // "source"}.
  void ElementValue(detail::ByteCursor& in, Walk w, int depth) {
    const Mark mark(in);
    // The object is opened before the body is read, so the key the caller has just written gets a
    // value even when the tag turns out to be missing or the nesting too deep.
    if (w.json) OpenObject();
    // Only the top level lays its elements out a line each.
    w.lines = nullptr;
    ElementValueBody(in, w, depth);
    if (w.json) {
      // Every level makes its own source string by walking its bytes again, so a deeply nested
      // value is read again for each level around it. kMaxDepth limits this repetition along with
      // the recursion.
      JsonSource(mark, depth, false, "");
      Close();
    }
  }

  void ElementValueBody(detail::ByteCursor& in, const Walk& w, int depth) {
    // Depth 64 is still decoded and 65 is not. Each element of an array or annotation adds one,
    // and every recursion passes through here, so this is the only test needed. The source walk
    // begins at the same depth as the first walk, which makes both forms stop at the same value.
    if (depth > kMaxDepth) {
      Put(w.raw, "<nested too deep>");
      Put(w.source, "<nested too deep>");
      if (w.count) _pool.Malformed();
      in.Skip(in.Remaining());
      return;
    }
    const uint8_t tag = in.ReadU1();
    if (!in.Ok()) return;
    const std::string tagText(1, static_cast<char>(tag));
    if (w.json) Text("tag", tagText);
    switch (tag) {
      case 'B':
      case 'C':
      case 'I':
      case 'S':
      case 'Z': {
        const uint16_t index = in.ReadU2();
        Put(w.raw, tagText + Index(index));
        // These five kinds are all stored as an Integer constant; only the tag tells a byte, char,
        // int, short or boolean apart, so the tag decides below how the number is written.
        const std::string value = _pool.Constant(index, kConstantInteger);
        if (w.json) Ref("constant", index, value);
        if (!w.source) return;
        if (tag == 'B') {
          Put(w.source, "(byte) " + value);
        } else if (tag == 'S') {
          Put(w.source, "(short) " + value);
        } else if (tag == 'Z') {
          // Any number other than 0 and 1 is shown as it is, rather than being passed off as true.
          Put(w.source, value == "0" ? "false" : value == "1" ? "true" : value);
        } else if (tag == 'C') {
          char* end = nullptr;
          const long code = std::strtol(value.c_str(), &end, 10);
          if (end && *end == 0 && code >= 0x20 && code < 0x7F && code != '\'' && code != '\\') {
            Put(w.source, "'" + std::string(1, static_cast<char>(code)) + "'");
          } else if (end && *end == 0) {
            char escape[16];
            // The mask keeps the value to four hex digits, which both the escape form and the size
            // of the buffer depend on.
            std::snprintf(escape, sizeof escape, "'\\u%04lx'", code & 0xFFFF);
            Put(w.source, escape);
          } else {
            Put(w.source, value);
          }
        } else {
          Put(w.source, value);
        }
        return;
      }
      case 'D':
      case 'F':
      case 'J': {
        const uint16_t index = in.ReadU2();
        Put(w.raw, tagText + Index(index));
        const std::string value = _pool.Constant(index, tag == 'D'   ? kConstantDouble
                                                        : tag == 'F' ? kConstantFloat
                                                                     : kConstantLong);
        if (w.json) Ref("constant", index, value);
        Put(w.source, value);
        return;
      }
      case 's': {
        const uint16_t index = in.ReadU2();
        Put(w.raw, tagText + Index(index));
        if (w.json) Ref("constant", index, _pool.Utf8(index));
        // The index leads straight to a Utf8 entry, not to a String constant, so the text is
        // looked up with Utf8 and not with Constant as for the numeric kinds.
        if (w.source) Put(w.source, "\"" + Quoted(_pool.Utf8(index)) + "\"");
        return;
      }
      case 'e': {
        const uint16_t type = in.ReadU2();
        const uint16_t name = in.ReadU2();
        Put(w.raw, tagText + Index(type) + "." + Index(name));
        if (w.json) {
          Ref("type", type, _pool.Utf8(type));
          Ref("name", name, _pool.Utf8(name));
        }
        // The type is written as the pool has it, in descriptor form, not turned into a Java name
        // as Annotation does for its own type. The class case below does the same.
        if (w.source) Put(w.source, _pool.Utf8(type) + "." + _pool.Utf8(name));
        return;
      }
      case 'c': {
        const uint16_t index = in.ReadU2();
        Put(w.raw, tagText + Index(index));
        if (w.json) Ref("class", index, _pool.Utf8(index));
        if (w.source) Put(w.source, "class " + _pool.Utf8(index));
        return;
      }
      case '@': {
        Put(w.raw, "@");
        Put(w.source, "@");
        if (w.json) _json->Key("annotation");
        // The depth is passed on unchanged, since Annotation adds one for each of its elements. An
        // annotation inside an annotation therefore costs one level, not two.
        Annotation(in, w, depth);
        return;
      }
      case '[': {
        const uint16_t count = in.ReadU2();
        Put(w.raw, "[");
        Put(w.source, "[");
        if (w.json) Open("values");
        for (uint32_t i = 0; i < count && in.Ok() && !Stopped(); ++i) {
          if (i) {
            Put(w.raw, ",");
            Put(w.source, ",");
          }
          ElementValue(in, w, depth + 1);
        }
        if (w.json) Close();
        Put(w.raw, "]");
        Put(w.source, "]");
        return;
      }
      default:
        Put(w.raw, "<unknown element tag " + std::to_string(tag) + ">");
        Put(w.source, "<unknown element tag " + std::to_string(tag) + ">");
        // The first walk alone has count set, so the unknown tag is counted once although the
        // source walk meets it again. The skip moves whichever cursor is being walked; in a source
        // walk that is the copy.
        if (w.count) _pool.Malformed();
        in.Skip(in.Remaining());
        return;
    }
  }

  // A string element value in Java's quoting: the text is already escaped
  // for the listing; only the double quote needs its backslash.
  static std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"') out += '\\';
      out += c;
    }
    return out;
  }

  // One annotation as a numbered entry: the raw line, then the source form
  // (one element a line).
  void AnnotationEntry(const std::string& indent, uint32_t number, int targetType = -1,
                       const std::string& target = "") {
    // For a type annotation the target has already been read by then, so the mark is at the
    // annotation itself and the second walk never sees the target bytes.
    const Mark mark(_in);
    const Pieces toOut = [this](const std::string& text) { _out->Write(text); };
    Write(indent + std::to_string(number) + ": ");
    Annotation(_in, FirstWalk(toOut), 0, targetType, target);
    if (!_out) return;
    // Completes the raw line, which for a type annotation ends with its target, as in "0:
    // #43(#44=s#45): FIELD". The source form follows on the next line.
    Write((targetType >= 0 ? ": " + target : "") + "\n");
    Write(indent + "  ");
    SourceAgain(mark, toOut, 0, true, &indent);
  }

  void Annotations(const std::string& indent) {
    const uint16_t count = _in.ReadU2();
    // At the top level the array needs a key. Called from ParameterAnnotations, it is an element
    // of the open parameters array and must not have one; _open being empty tells the two apart.
    Open(_json && _open.empty() ? "annotations" : nullptr);
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) AnnotationEntry(indent, i);
    Close();
  }

  void ParameterAnnotations() {
    // The number of parameters is one byte, while the number of annotations that follows for each
    // parameter is two.
    const uint8_t parameters = _in.ReadU1();
    Open("parameters");
    for (uint32_t p = 0; p < parameters && _in.Ok() && !Stopped(); ++p) {
      Line(_indent + "  parameter " + std::to_string(p) + ":");
      Annotations(_indent + "    ");
    }
    Close();
  }

  // The target_info and type_path of a type annotation, as javap words them.
  std::string TypeTarget(int* targetType) {
    const uint8_t type = _in.ReadU1();
    *targetType = type;
    std::string out;
    // Each call moves the cursor. C++ does not fix the order in which the operands of + are
    // evaluated, so where a target has several fields, all but the last are first read into
    // variables of their own; two calls in one expression could swap the values.
    auto u1 = [this] { return std::to_string(_in.ReadU1()); };
    auto u2 = [this] { return std::to_string(_in.ReadU2()); };
    switch (type) {
      case 0x00: out = "CLASS_TYPE_PARAMETER, param_index=" + u1(); break;
      case 0x01: out = "METHOD_TYPE_PARAMETER, param_index=" + u1(); break;
      case 0x10: out = "CLASS_EXTENDS, type_index=" + u2(); break;
      case 0x11: {
        const std::string param = u1();
        out = "CLASS_TYPE_PARAMETER_BOUND, param_index=" + param + ", bound_index=" + u1();
        break;
      }
      case 0x12: {
        const std::string param = u1();
        out = "METHOD_TYPE_PARAMETER_BOUND, param_index=" + param + ", bound_index=" + u1();
        break;
      }
      case 0x13: out = "FIELD"; break;
      case 0x14: out = "METHOD_RETURN"; break;
      case 0x15: out = "METHOD_RECEIVER"; break;
      case 0x16: out = "METHOD_FORMAL_PARAMETER, param_index=" + u1(); break;
      case 0x17: out = "THROWS, type_index=" + u2(); break;
      case 0x40:
      case 0x41: {
        out = type == 0x40 ? "LOCAL_VARIABLE" : "RESOURCE_VARIABLE";
        const uint16_t count = _in.ReadU2();
        for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
          const std::string start = u2();
          const std::string length = u2();
          const std::string index = u2();
          out += ", {start_pc=" + start + ", length=" + length + ", index=" + index + "}";
        }
        break;
      }
      case 0x42: out = "EXCEPTION_PARAMETER, exception_index=" + u2(); break;
      case 0x43: out = "INSTANCEOF, offset=" + u2(); break;
      case 0x44: out = "NEW, offset=" + u2(); break;
      case 0x45: out = "CONSTRUCTOR_REFERENCE, offset=" + u2(); break;
      case 0x46: out = "METHOD_REFERENCE, offset=" + u2(); break;
      case 0x47:
      case 0x48:
      case 0x49:
      case 0x4A:
      case 0x4B: {
        static const char* const kNames[] = {
            "CAST", "CONSTRUCTOR_INVOCATION_TYPE_ARGUMENT", "METHOD_INVOCATION_TYPE_ARGUMENT",
            "CONSTRUCTOR_REFERENCE_TYPE_ARGUMENT", "METHOD_REFERENCE_TYPE_ARGUMENT"};
        const std::string offset = u2();
        // The names are in the order of the type values, so 0x49 picks entry 2,
        // METHOD_INVOCATION_TYPE_ARGUMENT. A case added to this group needs its name at the same
        // distance from 0x47.
        out = std::string(kNames[type - 0x47]) + ", offset=" + offset + ", type_index=" + u1();
        break;
      }
      default:
        // The size of the target depends on its type, so after an unknown one neither the path nor
        // the annotation can be found.
        _pool.Malformed();
        _in.Skip(_in.Remaining());
        return "<unknown target type " + Hex16(type) + ">";
    }
    const uint8_t steps = _in.ReadU1();
    if (steps > 0) {
      out += ", location=[";
      for (uint32_t i = 0; i < steps && _in.Ok() && !Stopped(); ++i) {
        const uint8_t kind = _in.ReadU1();
        // Each step is two bytes, and the second one is read even for the kinds that do not use
        // it. The steps (0, 0) and (3, 1) give "ARRAY, TYPE_ARGUMENT(1)".
        const uint8_t argument = _in.ReadU1();
        static const char* const kKinds[] = {"ARRAY", "INNER_TYPE", "WILDCARD"};
        out += i ? ", " : "";
        if (kind < 3)
          out += kKinds[kind];
        else if (kind == 3)
          out += "TYPE_ARGUMENT(" + std::to_string(argument) + ")";
        else
          out += "<unknown path kind " + std::to_string(kind) + ">";
      }
      out += "]";
    }
    return out;
  }

  void TypeAnnotations() {
    const uint16_t count = _in.ReadU2();
    Open("annotations");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      int targetType = 0;
      // The target comes before the annotation in the file but after the raw form in the listing,
      // so it is read here and handed on as text.
      const std::string target = TypeTarget(&targetType);
      if (!_in.Ok()) break;
      AnnotationEntry(_indent + "  ", i, targetType, target);
    }
    Close();
  }

  // Record components carry attributes of their own, listed with the same
  // decoders one level further in.
  void Record() {
    Line(_indent + "Record:");
    const uint16_t count = _in.ReadU2();
    const std::string more = _indent + "  ";
    Open("components");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint16_t name = _in.ReadU2();
      const uint16_t descriptor = _in.ReadU2();
      const uint16_t attributes = _in.ReadU2();
      if (!_in.Ok()) break;
      std::string type;
      const std::string d = _pool.Utf8(descriptor);
      // The declaration line comes first and shows the generic type, but the Signature is
      // somewhere among the attributes listed below it. The lookup works on a copy of the cursor,
      // so those attributes are still there for NestedAttributes to read.
      const std::string signature = ComponentSignature(attributes);
      // The type comes from the signature when there is one that parses, else from the descriptor,
      // and else it is the descriptor's raw text, so the declaration has something to show for
      // damaged input too.
      if (signature.empty() || !ParseFieldSignature(signature, &type))
        if (!JavaFieldType(d, &type)) type = d;
      Line(more + type + " " + _pool.Utf8(name) + ";");
      Line(WithComment(more + "  descriptor: " + Index(descriptor), d));
      OpenObject();
      Text("declaration", type + " " + _pool.Utf8(name) + ";");
      Ref("name", name, _pool.Utf8(name));
      Ref("descriptor", descriptor, d);
      Open("attributes");
      NestedAttributes(attributes, more + "  ");
      Close();
      Close();
    }
    Close();
  }

  // The text of the Signature among the `count` attributes at the front of
  // the cursor, read on a copy; empty when there is none.
  std::string ComponentSignature(uint32_t count) const {
    int status = kParseOk;
    detail::ByteCursor probe(_in.Position(), _in.Remaining(), &status);
    for (uint32_t k = 0; k < count && probe.Ok(); ++k) {
      const uint16_t name = probe.ReadU2();
      const uint32_t length = probe.ReadU4();
      detail::ByteCursor body = probe.Window(length);
      // Only a two-byte body can hold a signature index, and the name entry is checked to be Utf8
      // before its text is compared. A match whose index is not a Utf8 entry is passed over, and
      // the search goes on with the next attribute.
      if (probe.Ok() && length == 2 && _pool.Tag(name) == kConstantUtf8 &&
          _pool.Utf8(name) == "Signature") {
        const uint16_t index = body.ReadU2();
        if (_pool.Tag(index) == kConstantUtf8) return _pool.Utf8(index);
      }
    }
    return "";
  }

  void NestedAttributes(uint32_t count, const std::string& indent) {
    for (uint32_t k = 0; k < count && _in.Ok() && !Stopped(); ++k) {
      const uint16_t name = _in.ReadU2();
      const uint32_t length = _in.ReadU4();
      // The body gets a window of its own and _in moves past it as a whole, so the next attribute
      // is found by the stated length, however much of this one the nested decoder understands.
      detail::ByteCursor body = _in.Window(length);
      if (!_in.Ok()) break;
      const std::string attributeName = _pool.Utf8(name);
      const uint8_t* bytes = body.ReadBytes(length);
      // The nested Decoder starts with an empty _open, so it closes only what it opened itself.
      // Its keys, "malformed" among them, land in this object, which stays open until the Close
      // below.
      OpenObject();
      Text("name", attributeName);
      Number("length", length);
      // A component holds no Record of its own; one that claims to is not
      // followed, so nesting cannot grow with the input.
      if (attributeName == "Record" ||
          !DecodeAttribute(attributeName, bytes, length, _pool, indent, _out, _json))
        Line(indent + attributeName + ": length " + std::to_string(length));
      Close();
    }
  }

  void Module() {
    Line(_indent + "Module:");
    const std::string more = _indent + "  ", inner = _indent + "    ";
    const uint16_t name = _in.ReadU2();
    const uint16_t flags = _in.ReadU2();
    const uint16_t version = _in.ReadU2();
    // The three fields are checked together before anything but the heading is written, so a
    // truncated header yields no half-read module line.
    if (!_in.Ok()) return;
    Line(
        WithComment(more + Index(name) + "," + HexNumber(flags),
                    "\"" + _pool.Named(name, kConstantModule) + "\"" + Words(flags, kModuleFlags)));
    Version(more, version);
    Ref("module", name, _pool.Named(name, kConstantModule));
    Flags("flags", flags, BitNames(flags, kModuleFlags));
    OptionalRef("version", version, version ? _pool.Utf8(version) : "");
    const uint16_t requires = _in.ReadU2();
    Line(WithComment(more + std::to_string(requires), "requires"));
    Open("requires");
    for (uint32_t i = 0; i < requires && _in.Ok() && !Stopped(); ++i) {
      const uint16_t module = _in.ReadU2();
      const uint16_t requiresFlags = _in.ReadU2();
      const uint16_t requiresVersion = _in.ReadU2();
      // Leaving with the requires array open is allowed here: control goes straight back to Run,
      // which closes it, and none of the later sections is attempted.
      if (!_in.Ok()) return;
      Line(WithComment(inner + Index(module) + "," + HexNumber(requiresFlags),
                       "\"" + _pool.Named(module, kConstantModule) + "\"" +
                           Words(requiresFlags, kRequiresFlags)));
      Version(inner, requiresVersion);
      OpenObject();
      Ref("module", module, _pool.Named(module, kConstantModule));
      Flags("flags", requiresFlags, BitNames(requiresFlags, kRequiresFlags));
      OptionalRef("version", requiresVersion, requiresVersion ? _pool.Utf8(requiresVersion) : "");
      Close();
    }
    Close();
    // The sections follow one another without any marker, so the order of these calls is the order
    // in the file: requires, exports, opens, uses, provides.
    Targets(more, "exports", "to", kConstantModule, true);
    Targets(more, "opens", "to", kConstantModule, true);
    const uint16_t uses = _in.ReadU2();
    Line(WithComment(more + std::to_string(uses), "uses"));
    Open("uses");
    for (uint32_t i = 0; i < uses && _in.Ok() && !Stopped(); ++i) {
      const uint16_t index = _in.ReadU2();
      if (!_in.Ok()) break;
      Line(WithComment(inner + Index(index), _pool.Named(index, kConstantClass)));
      RefValue(index, _pool.Named(index, kConstantClass));
    }
    Close();
    Targets(more, "provides", "with", kConstantClass, false);
  }

  // Like BitNames, but nothing is lost: bits that the table lacks follow as one hex number. With
  // kModuleFlags, 0x0021 gives ACC_OPEN and then the number for 0x0001. A result that is not empty
  // starts with a space, so callers can append it directly to a name.
  template <size_t N>
  static std::string Words(uint16_t flags, const Bit (&bits)[N]) {
    std::string names = BitNames(flags, bits);
    uint32_t known = 0;
    for (const Bit& b : bits) known |= b.bit;
    if (flags & ~known) names += (names.empty() ? "" : " ") + Hex16(flags & ~known);
    return names.empty() ? "" : " " + names;
  }

  void Version(const std::string& indent, uint16_t version) {
    // Index 0 stands for no version, so it is printed bare and not looked up in the pool.
    if (version == 0)
      Line(indent + "#0");
    else
      Line(WithComment(indent + Index(version), _pool.Utf8(version)));
  }

  // exports and opens (a package, flags and the modules it goes to) and
  // provides (a service and its implementations).
  void Targets(const std::string& more, const char* what, const char* to, uint32_t targetTag,
               bool hasFlags) {
    const uint16_t count = _in.ReadU2();
    Line(WithComment(more + std::to_string(count), what));
    const std::string inner = more + "  ";
    Open(what);
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint16_t index = _in.ReadU2();
      // A provides entry has no flags field. Reading one there would take the number of
      // implementations for flags and shift all that follows.
      const uint16_t flags = hasFlags ? _in.ReadU2() : 0;
      const uint16_t targets = _in.ReadU2();
      if (!_in.Ok()) return;
      OpenObject();
      Ref(hasFlags ? "package" : "service", index,
          _pool.Named(index, hasFlags ? kConstantPackage : kConstantClass));
      if (hasFlags) Flags("flags", flags, BitNames(flags, kExportsFlags));
      Open(to);
      const std::string subject = _pool.Named(index, hasFlags ? kConstantPackage : kConstantClass);
      std::string comment = subject + (hasFlags ? Words(flags, kExportsFlags) : "");
      // The subject line gives the number of targets, as in "fx/api to ... 2", and each target
      // then has a line of its own below it. A package with no targets gets no such ending.
      if (targets > 0) comment += std::string(" ") + to + " ... " + std::to_string(targets);
      Line(WithComment(inner + Index(index) + (hasFlags ? "," + HexNumber(flags) : ""), comment));
      for (uint32_t k = 0; k < targets && _in.Ok() && !Stopped(); ++k) {
        const uint16_t target = _in.ReadU2();
        if (!_in.Ok()) return;
        const std::string targetName = _pool.Named(target, targetTag);
        Line(WithComment(
            inner + "  " + Index(target),
            std::string("... ") + to + " " +
                (targetTag == kConstantModule ? "\"" + targetName + "\"" : targetName)));
        RefValue(target, targetName);
      }
      // Ends the array of targets, and the next call ends the object of this entry.
      Close();
      Close();
    }
    Close();
  }

  void ModuleHashes() {
    Line(_indent + "ModuleHashes:");
    const uint16_t algorithm = _in.ReadU2();
    Line(WithComment(_indent + "  algorithm: " + Index(algorithm), _pool.Utf8(algorithm)));
    Ref("algorithm", algorithm, _pool.Utf8(algorithm));
    const uint16_t count = _in.ReadU2();
    Line(WithComment(_indent + "  " + std::to_string(count), "hashes"));
    Open("hashes");
    for (uint32_t i = 0; i < count && _in.Ok() && !Stopped(); ++i) {
      const uint16_t module = _in.ReadU2();
      const uint16_t length = _in.ReadU2();
      const uint8_t* hash = _in.ReadBytes(length);
      // A null pointer means that the stated length runs past the body, so this has to come before
      // the loop that indexes the hash. The open hashes array is closed by Run.
      if (!hash) return;
      std::string hex;
      for (uint32_t k = 0; k < length; ++k) {
        char two[4];
        // Always two digits, so a byte 0x0a is "0a" and the text is exactly twice as long as the
        // hash.
        std::snprintf(two, sizeof two, "%02x", hash[k]);
        hex += two;
      }
      Line(WithComment(_indent + "  " + Index(module), _pool.Named(module, kConstantModule)));
      Line(_indent + "  hash_length: " + std::to_string(length));
      Line(_indent + "  hash: [" + hex + "]");
      OpenObject();
      Ref("module", module, _pool.Named(module, kConstantModule));
      Text("hash", hex);
      Close();
    }
    Close();
  }

  // Has to stay in front of _in: members are initialized in the order of declaration, and the
  // cursor is given the address of this status. A copied Decoder would have a cursor still
  // reporting to the original's status.
  int _status = kParseOk;
  detail::ByteCursor _in;
  const PoolText& _pool;
  const std::string& _indent;
  TextSink* _out;
  JsonWriter* _json;
  // The closing brackets still owed, innermost last. Empty in text mode, and empty again before
  // Run writes its report on a malformed body.
  std::vector<char> _open;
};

}  // namespace

// Uses a new Decoder for each attribute, so neither a failed read nor an open bracket carries over
// to the next one. A false result means that the name is not handled and nothing was written; the
// caller then decides what to show, as NestedAttributes does with a line giving the length.
bool DecodeAttribute(const std::string& name, const uint8_t* info, uint32_t length,
                     const PoolText& pool, const std::string& indent, TextSink* out,
                     JsonWriter* json) {
  return Decoder(info, length, pool, indent, out, json).Run(name);
}

}  // namespace zobr::cli
