// SPDX-License-Identifier: Apache-2.0
// The JSON listing, schema zobr-dump/2 (docs/dump-json.md): the walk's
// scopes as objects and arrays, its keys as theirs. What the walk gives as
// typed values stays typed: numbers, flags as a value and its names,
// references as what they name, instructions with their operands.
#include <cmath>
#include <cstring>

#include "format.h"
#include "listing_printers.h"

namespace zobr {

using K = ListingKey;

namespace {

// A float or double constant: its number as Java writes it, which JSON
// reads as the same value; the three that JSON has no number for as text.
void WriteFloating(JsonWriter& json, bool isFloat, uint64_t bits) {
  double value;
  JavaNumberText text;
  // A float sits in the low 32 bits of `bits`, a double takes all 64; memcpy gives the same bits
  // their floating type without an aliasing cast.
  if (isFloat) {
    const auto word = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &word, sizeof f);
    value = f;
    // The text is made from the float itself, not from the widened double: 0.1f reads 0.1, where
    // its double would read 0.10000000149011612. Widening is exact, so one finiteness test below
    // serves both kinds.
    text = JavaFloatText(f);
  } else {
    std::memcpy(&value, &bits, sizeof value);
    text = JavaDoubleText(value);
  }
  if (std::isfinite(value))
    json.RawNumber(text.text);
  else
    json.Word(text.text);
}

// An invalid part becomes null, which a reader can tell from an empty text (""). A valid part
// whose bytes do not decode still shows, as the writer's {"bytes": hex} object.
void WriteText(JsonWriter& json, const Utf8Part& part) {
  if (part.valid)
    json.Text(part.text.bytes, part.text.length, TextForm::kModifiedUtf8);
  else
    json.Null();
}

}  // namespace

JsonPrinter::JsonPrinter(TextSink& out, std::string_view path)
    : _out(out), _json(out), _path(path) {
  _frames.reserve(32);
}

// Items of an array take no key, so the key is dropped when the innermost frame is a list. An
// empty stack means the class's own object, which has no frame, and there the key is written.
void JsonPrinter::Key(K key) {
  if (_frames.empty() || !_frames.back().list) _json.Key(ListingKeyName(key));
}

// Opens the root object without pushing a frame; Key relies on that.
void JsonPrinter::BeginClass() {
  _json.Object();
  _json.Key("schema").Word("zobr-dump/2");
  _json.Key("path").Text(_path.data(), _path.size(), TextForm::kUtf8);
}

// To be called with every scope closed, since its keys go straight into the root object.
void JsonPrinter::EndClass(const ListingProblems& problems) {
  _json.Key("problems").Object();
  _json.Key("invalid_references").Array();
  // The vector is indexed by pool index, so what is written is the position of each flagged entry:
  // flags at 3 and 7 give [3,7]. With a count of zero the scan is skipped and the array stays
  // empty.
  if (problems.invalidReferenceCount)
    for (uint32_t i = 0; i < problems.invalidReferences.size(); ++i)
      if (problems.invalidReferences[i]) _json.Number(i);
  _json.EndArray();
  _json.Key("undefined_opcodes").Number(problems.undefinedOpcodes);
  _json.Key("truncated_instructions").Number(problems.truncatedInstructions);
  _json.Key("malformed_attributes").Number(problems.malformedAttributes);
  _json.EndObject();
  // Read this late, the count is final: after it just the root's bracket is written, and no
  // container can be elided any more.
  _json.Key("elided_values").Unsigned(_json.Elided());
  _json.EndObject();
  _out.Put('\n');
}

void JsonPrinter::BeginObject(K key) {
  // The key belongs to the surrounding scope, so it has to be written before the new frame is
  // pushed. The same order holds in BeginList, whose own frame would otherwise suppress its key.
  Key(key);
  _json.Object();
  // The frame's values in order: is it a list, is it an attribute, has it been found damaged, and
  // the damage report.
  _frames.push_back({false, false, false, {}});
}

void JsonPrinter::EndObject() {
  _frames.pop_back();
  _json.EndObject();
}

void JsonPrinter::BeginList(K key, uint32_t) {
  Key(key);
  _json.Array();
  _frames.push_back({true, false, false, {}});
}

void JsonPrinter::EndList() {
  _frames.pop_back();
  _json.EndArray();
}

void JsonPrinter::Number(K key, int64_t value) {
  Key(key);
  _json.Number(value);
}

void JsonPrinter::Word(K key, const char* word) {
  Key(key);
  if (word)
    _json.Word(word);
  else
    _json.Null();
}

void JsonPrinter::Text(K key, ClassText text) {
  Key(key);
  _json.Text(text.bytes, text.length, TextForm::kModifiedUtf8);
}

void JsonPrinter::BeginText(K key, bool unicode) {
  // Whether the text decodes must be known before its first piece, because the opening differs: a
  // plain string when `unicode` is true, an object with hex bytes when not. TextPiece calls
  // follow, then EndText.
  Key(key);
  _json.BeginText(unicode);
}

void JsonPrinter::TextPiece(ClassText piece) {
  _json.TextPiece(piece.bytes, piece.length, TextForm::kModifiedUtf8);
}

void JsonPrinter::TextPiece(const char* ascii) { _json.TextPiece(ascii); }

void JsonPrinter::EndText() { _json.EndText(); }

void JsonPrinter::Reference(K key, const PoolRef* ref) {
  Key(key);
  if (ref)
    Ref(*ref, false);
  else
    _json.Null();
}

// A reference as what its entry names; a pool entry with the indices it
// holds too.
void JsonPrinter::Ref(const PoolRef& ref, bool entry) {
  _json.Object().Key("index").Number(ref.index);
  // An invalid index ends here, as {"index":5,"tag":null} for a pool entry and
  // {"index":5,"invalid":true} for a reference to one.
  if (!ref.valid) {
    if (entry)
      _json.Key("tag").Null();
    else
      _json.Key("invalid").Bool(true);
    _json.EndObject();
    return;
  }
  _json.Key("tag").Word(LayoutOfTag(ref.tag).name);
  // The class and the name-and-type are checked apart, so one bad half leaves the other readable.
  // An invalid name-and-type makes both name and descriptor null; a valid one with a bad Utf8
  // behind it loses just that text.
  const auto parts = [&](bool withClass) {
    if (withClass) {
      _json.Key("class");
      if (ref.classValid)
        WriteText(_json, ref.className);
      else
        _json.Null();
    }
    _json.Key("name");
    if (ref.natValid)
      WriteText(_json, ref.name);
    else
      _json.Null();
    _json.Key("descriptor");
    if (ref.natValid)
      WriteText(_json, ref.descriptor);
    else
      _json.Null();
  };
  switch (ref.tag) {
    case kConstantUtf8:
      _json.Key("value");
      WriteText(_json, ref.text);
      break;
    // The cast to 32 bits first restores the sign: bits 0xFFFFFFFF come out as -1, not 4294967295.
    case kConstantInteger: _json.Key("value").Number(static_cast<int32_t>(ref.bits)); break;
    case kConstantLong: _json.Key("value").Number(static_cast<int64_t>(ref.bits)); break;
    case kConstantFloat:
    case kConstantDouble:
      _json.Key("value");
      WriteFloating(_json, ref.tag == kConstantFloat, ref.bits);
      break;
    case kConstantClass:
    case kConstantModule:
    case kConstantPackage:
      // The raw index is written whether or not the text it leads to is valid, so a pool entry
      // with a null name still shows where it points.
      if (entry) _json.Key("name_index").Number(ref.text.index);
      _json.Key("name");
      WriteText(_json, ref.text);
      break;
    case kConstantString:
      if (entry) _json.Key("string_index").Number(ref.text.index);
      _json.Key("value");
      WriteText(_json, ref.text);
      break;
    case kConstantMethodType:
      if (entry) _json.Key("descriptor_index").Number(ref.text.index);
      _json.Key("descriptor");
      WriteText(_json, ref.text);
      break;
    case kConstantFieldref:
    case kConstantMethodref:
    case kConstantInterfaceMethodref:
      if (entry) {
        _json.Key("class_index").Number(ref.classIndex);
        _json.Key("name_and_type_index").Number(ref.natIndex);
      }
      parts(true);
      break;
    case kConstantNameAndType:
      if (entry) {
        _json.Key("name_index").Number(ref.name.index);
        _json.Key("descriptor_index").Number(ref.descriptor.index);
      }
      parts(false);
      break;
    case kConstantDynamic:
    case kConstantInvokeDynamic:
      // Written for references as well as pool entries: it counts into the BootstrapMethods
      // attribute, not the pool, and the name and descriptor do not imply it.
      _json.Key("bootstrap_method_attr_index").Number(ref.bootstrap);
      if (entry) _json.Key("name_and_type_index").Number(ref.natIndex);
      parts(false);
      break;
    case kConstantMethodHandle:
      _json.Key("reference_kind").Number(ref.referenceKind);
      if (entry) _json.Key("reference_index").Number(ref.memberIndex);
      // The member the handle points at is nested in the shape an ordinary reference has: index,
      // tag, class, name, descriptor. Its parts are read from the same PoolRef, which is why
      // `parts` serves here too.
      _json.Key("reference").Object().Key("index").Number(ref.memberIndex);
      if (ref.memberValid) {
        _json.Key("tag").Word(LayoutOfTag(ref.memberTag).name);
        parts(true);
      } else {
        _json.Key("invalid").Bool(true);
      }
      _json.EndObject();
      break;
    default: break;
  }
  _json.EndObject();
}

void JsonPrinter::Flags(K key, uint16_t value, const FlagTable& table) {
  Key(key);
  // 0x0021 with names for both bits gives {"value":33,"names":["ACC_PUBLIC","ACC_SUPER"]}. A set
  // bit the table has no name for shows in the value alone.
  _json.Object().Key("value").Number(value).Key("names").Array();
  for (uint32_t i = 0; i < table.count; ++i)
    if (value & table.names[i].bit) _json.Word(table.names[i].name);
  _json.EndArray().EndObject();
}

void JsonPrinter::Bytes(K key, const uint8_t* bytes, uint32_t length) {
  Key(key);
  _json.Hex(bytes, length);
}

void JsonPrinter::PoolEntry(const PoolRef& entry) { Ref(entry, true); }

void JsonPrinter::BeginAttribute(const AttributeHead& head) {
  // No key is written for the object, so an attribute has to begin inside a list.
  _json.Object().Key("name");
  // The name comes from the known kind first, then from the pool's text, and is null when neither
  // can give one.
  if (head.kind)
    _json.Word(head.kind);
  else if (head.name && head.name->valid)
    _json.Text(head.name->text.text.bytes, head.name->text.text.length, TextForm::kModifiedUtf8);
  else
    _json.Null();
  if (head.bytes) {
    _json.Key("length").Number(head.length);
    _json.Key("decoded").Bool(head.decoded);
  }
  // Marked as an attribute, so that Damaged can find it from any depth below.
  _frames.push_back({false, true, false, {}});
}

void JsonPrinter::EndAttribute() {
  // Copied before the pop, which destroys the frame; the damage is still needed to write
  // "malformed" as the object's last key.
  const Frame frame = _frames.back();
  _frames.pop_back();
  if (frame.damaged) {
    _json.Key("malformed").Object();
    _json.Key("reason").Word(DamageWord(frame.damage.damage));
    _json.Key("offset").Number(frame.damage.offset);
    _json.Key("value").Number(frame.damage.value);
    _json.EndObject();
  }
  _json.EndObject();
}

void JsonPrinter::Damaged(const DamageReport& report) {
  // Said once, at the end of the attribute it was found in: where it was
  // found may be inside a list.
  for (size_t i = _frames.size(); i-- > 0;) {
    // The search runs from the innermost frame outwards, past the lists and objects of the
    // attribute being read.
    if (!_frames[i].attribute) continue;
    // The first report is kept; a later one in the same attribute does not replace it.
    if (!_frames[i].damaged) {
      _frames[i].damaged = true;
      _frames[i].damage = report;
    }
    // Stops at the nearest attribute: damage in a LineNumberTable marks that table, not the Code
    // around it.
    return;
  }
}

void JsonPrinter::Instruction(const zobr::Instruction& insn, const PoolRef* ref) {
  _json.Object().Key("pc").Number(insn.pc);
  // For a widened instruction this is the mnemonic of what is widened: "iinc" with "wide":true,
  // where the text listing has iinc_w.
  _json.Key("opcode").Word(OpcodeInfoOf(insn.operation).mnemonic);
  if (insn.Wide()) _json.Key("wide").Bool(true);
  switch (insn.shape) {
    case OperandShape::kByte:
    case OperandShape::kShort: _json.Key("value").Number(insn.value); break;
    case OperandShape::kLocal: _json.Key("local").Number(insn.local); break;
    case OperandShape::kIinc:
      _json.Key("local").Number(insn.local);
      _json.Key("increment").Number(insn.value);
      break;
    case OperandShape::kBranch:
    case OperandShape::kBranchWide:
      // Both the distance and the place it leads to: a branch at pc 10 with offset -4 has target
      // 6.
      _json.Key("offset").Number(insn.offset);
      _json.Key("target").Number(insn.Target());
      break;
    case OperandShape::kInvokeInterface: _json.Key("count").Number(insn.value); break;
    case OperandShape::kMultiANewArray: _json.Key("dimensions").Number(insn.value); break;
    case OperandShape::kNewArray: {
      _json.Key("atype").Number(insn.value);
      const char* type = ArrayTypeName(static_cast<uint8_t>(insn.value));
      // Null when the code names no element type; atype above keeps the number in that case.
      _json.Key("element_type");
      if (type)
        _json.Word(type);
      else
        _json.Null();
      break;
    }
    case OperandShape::kTableSwitch:
    case OperandShape::kLookupSwitch:
      // The two switches share all but the bounds: a lookupswitch has no low and high, and its
      // matches are in the cases.
      if (insn.shape == OperandShape::kTableSwitch) {
        _json.Key("low").Number(insn.low);
        _json.Key("high").Number(insn.high);
      }
      _json.Key("default").Number(insn.Target());
      _json.Key("cases").Array();
      // Stopped() ends a long table early; the array and the object are still closed below, so the
      // brackets stay paired.
      for (uint32_t i = 0; i < insn.count && !Stopped(); ++i) {
        const SwitchCase c = insn.Case(i);
        _json.Object().Key("match").Number(c.match).Key("target").Number(c.target).EndObject();
      }
      _json.EndArray();
      break;
    default: break;
  }
  // Shapes with a pool operand write no index in the switch above; it is shown as the reference's
  // index.
  if (ref) {
    _json.Key("reference");
    Ref(*ref, false);
  }
  _json.EndObject();
}

void JsonPrinter::BadCode(const zobr::Instruction& insn, CodeError error, const uint8_t* rest,
                          uint32_t restLength) {
  _json.Object().Key("pc").Number(insn.pc);
  _json.Key("opcode");
  // Null when the opcode has no mnemonic, as with an undefined one; the byte values can be read in
  // "bytes" below.
  if (const char* name = OpcodeInfoOf(insn.opcode).mnemonic)
    _json.Word(name);
  else
    _json.Null();
  // Every error not named here is written as "truncated", so a new CodeError needs its own arm.
  const char* word = error == CodeError::kUndefinedOpcode ? "undefined_opcode"
                     : error == CodeError::kNotWidenable  ? "not_widenable"
                     : error == CodeError::kLowAboveHigh  ? "low_above_high"
                     : error == CodeError::kNegativePairs ? "negative_pairs"
                                                          : "truncated";
  _json.Key("error").Word(word);
  // The bounds are shown for the one error that is about them.
  if (error == CodeError::kLowAboveHigh) {
    _json.Key("low").Number(insn.low);
    _json.Key("high").Number(insn.high);
  }
  _json.Key("bytes").Hex(rest, restLength);
  _json.EndObject();
}

}  // namespace zobr
