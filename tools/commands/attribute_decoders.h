// SPDX-License-Identifier: Apache-2.0
// Listings of the attributes the object model keeps as uninterpreted bytes
// (CF::UserDefined): annotations of every kind, StackMapTable,
// BootstrapMethods, MethodParameters, LocalVariableTypeTable, Signature,
// Record, Module and its companions, the nest and sealing attributes,
// EnclosingMethod, Deprecated, SourceDebugExtension and the JDK's own
// ModuleHashes, ModuleResolution and ModuleTarget. Each body is read
// through a ByteCursor over exactly the attribute's bytes, so no decoder can
// read past its attribute whatever the bytes say.
#pragma once

#include <cstdint>
#include <string>

#include "text_sink.h"

namespace zobr::cli {

class JsonWriter;

// What the decoders need of the class's constant pool, as text. Every
// reference that does not name an entry of the expected kind comes back as
// "<invalid #N>" and is counted by the implementation.
class PoolText {
 public:
  virtual ~PoolText() = default;
  // The tag of entry `index`, 0 when there is none.
  virtual uint32_t Tag(uint32_t index) const = 0;
  virtual std::string Utf8(uint32_t index) const = 0;
  // The name behind a Class, String, MethodType, Module or Package entry.
  virtual std::string Named(uint32_t index, uint32_t tag) const = 0;
  // A class name as comments show it (array classes quoted).
  virtual std::string ClassName(uint32_t index) const = 0;
  virtual std::string NameAndType(uint32_t index) const = 0;
  // What an entry is and stands for: "class java/lang/String".
  virtual std::string Describe(uint32_t index) const = 0;
  // The value of a numeric or Utf8 constant as javap writes it ("42l",
  // "1.5f"); `tag` is the kind the reference must name.
  virtual std::string Constant(uint32_t index, uint32_t tag) const = 0;
  // Counts a structure that is not laid out as its name says.
  virtual void Malformed() const = 0;
};

// Writes the listing of the attribute called `name` with body
// `info[0..length)` to `out`, every line starting with `indent`, and, when
// `json` is given, the attribute's keys to the JSON object open there (`out`
// may then be null). False, with nothing appended, when `name` is not one
// the decoders know. A body that ends early or leaves bytes over is listed
// as far as it reads, followed by a line (a "malformed" key) that says what
// is wrong, and counted through PoolText::Malformed. Lines that list many
// entries (annotation values, stack map frames) are written in pieces, and
// a listing whose sink is abandoned stops early.
bool DecodeAttribute(const std::string& name, const uint8_t* info, uint32_t length,
                     const PoolText& pool, const std::string& indent, TextSink* out,
                     JsonWriter* json = nullptr);

}  // namespace zobr::cli
