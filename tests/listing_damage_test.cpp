// SPDX-License-Identifier: Apache-2.0
// What the listing shows of attributes that are not laid out as their names
// say: what could be read, one mark where reading stopped, one damage
// counted, and the same damage in the JSON; never a value of a read that
// failed, nor a structure made up behind the place reading stopped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classfile.h"
#include "fixture.h"
#include "json_writer.h"
#include "listing_printers.h"
#include "strict_json.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct DamageCase {
  const char* what;
  const char* attribute;
  // The body, given the indices of a Utf8 "La/A;", a Utf8 "v" and the
  // class's own Class entry.
  std::function<Bytes(uint16_t type, uint16_t v, uint16_t self)> body;
  std::vector<std::string> shown;  // lines (or parts of lines) the text holds
  std::vector<std::string> absent;
  uint32_t malformed;
  const char* reason;  // the JSON's malformed.reason
};

ByteWriter& Nested(ByteWriter& w, uint16_t type, uint16_t v, int levels) {
  for (int i = 0; i < levels; ++i) w.U2(type).U2(1).U2(v).U1('@');
  return w.U2(type).U2(0);
}

const DamageCase kCases[] = {
    {"a verification type that names nothing, inside a full frame",
     "StackMapTable",
     [](uint16_t, uint16_t, uint16_t self) {
       // two frames: a full one whose second local has tag 9, then a same
       return ByteWriter().U2(2).U1(255).U2(3).U2(2).U1(7).U2(self).U1(9).U1(0).U1(1).bytes;
     },
     {"frame_type = 255 /* full_frame */", "locals = [ class a/B, <unknown verification type 9> ]"},
     {"stack =", "frame_type = 1 ", "top", "ends inside"},
     1,
     "unknown_verification_type"},
    {"a frame type no frame has",
     "StackMapTable",
     [](uint16_t, uint16_t, uint16_t) { return ByteWriter().U2(2).U1(200).U1(0).bytes; },
     {"frame_type = 200 /* reserved */"},
     {"frame_type = 0 ", "ends inside"},
     1,
     "reserved_frame_type"},
    {"an element tag that names nothing, then another annotation",
     "RuntimeVisibleAnnotations",
     [](uint16_t type, uint16_t v, uint16_t) {
       return ByteWriter().U2(2).U2(type).U2(1).U2(v).U1('x').U2(type).U2(0).bytes;
     },
     {"0: #1(#2=<unknown element tag 120>)"},
     {"1: ", "#0", "ends inside"},
     1,
     "unknown_element_tag"},
    {"a type annotation's target type that names nothing",
     "RuntimeVisibleTypeAnnotations",
     [](uint16_t, uint16_t, uint16_t) { return ByteWriter().U2(1).U1(0x99).U2(0).bytes; },
     {"0: <unknown target type 0x0099>"},
     {"#0", "ends inside"},
     1,
     "unknown_target_type"},
    {"an annotation cut before its type, after one whole",
     "RuntimeVisibleAnnotations",
     [](uint16_t type, uint16_t, uint16_t) {
       return ByteWriter().U2(2).U2(type).U2(0).U1(1).bytes;
     },
     {"0: #1()", "  a.A\n", "1:\n",
      "<malformed RuntimeVisibleAnnotations: the attribute ends inside a structure>"},
     {"#0", "<invalid"},
     1,
     "ends_early"},
    {"element values nested past the bound",
     "RuntimeVisibleAnnotations",
     [](uint16_t type, uint16_t v, uint16_t) {
       ByteWriter w;
       w.U2(1);
       return Nested(w, type, v, 70).bytes;
     },
     {"<nested too deep>"},
     {"ends inside"},
     1,
     "nested_too_deep"},
    {"a Module cut inside an exports entry",
     "Module",
     [](uint16_t, uint16_t v, uint16_t) {
       // the module v (a Utf8 standing in for a Module: invalid, but laid
       // out), no requires, one export to three modules, two given
       return ByteWriter().U2(v).U2(0).U2(0).U2(0).U2(1).U2(v).U2(0).U2(3).U2(v).U2(v).bytes;
     },
     {"// exports", "<malformed Module: the attribute ends inside a structure>"},
     {"// opens", "// uses", "// provides"},
     1,
     "ends_early"},
    {"a Signature with a byte left over",
     "Signature",
     [](uint16_t type, uint16_t, uint16_t) { return ByteWriter().U2(type).U1(0).bytes; },
     {"Signature: #1 ", "// La/A;", "<malformed Signature: 1 bytes left over>"},
     {},
     1,
     "bytes_left_over"},
};

TEST(ListingDamage, WhatWasReadOneMarkOneDamage) {
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ClassFixture f;
    const uint16_t type = f.pool.Utf8("La/A;");
    const uint16_t v = f.pool.Utf8("v");
    f.this_class = f.pool.Class("a/B");
    const Bytes body = c.body(type, v, f.this_class);
    f.attributes.U2(f.pool.Utf8(c.attribute)).U4(static_cast<uint32_t>(body.size())).Raw(body);
    f.attributeCount = 1;
    const Bytes bytes = f.Bytes();
    zobr::ClassFile cf(45, 3);
    ASSERT_EQ(cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size())), zobr::kParseOk);

    zobr::TextSink text, json;
    zobr::ListingProblems textProblems, jsonProblems;
    zobr::TextPrinter textPrinter(text, "B.class");
    zobr::ListClass(cf, bytes.size(), zobr::ListingSelection(), textPrinter, &textProblems);
    zobr::JsonPrinter jsonPrinter(json, "B.class");
    zobr::ListClass(cf, bytes.size(), zobr::ListingSelection(), jsonPrinter, &jsonProblems);

    const std::string listing = text.Text().substr(text.Text().find("Attributes:"));
    for (const std::string& line : c.shown)
      EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    for (const std::string& line : c.absent)
      EXPECT_EQ(listing.find(line), std::string::npos) << line << "\n" << listing;
    EXPECT_EQ(textProblems.malformedAttributes, c.malformed) << listing;
    EXPECT_EQ(jsonProblems.Summary(), textProblems.Summary());
    EXPECT_EQ(ReadStrictJson(json.Text(), zobr::JsonWriter::kMaxDepth).error, "");
    EXPECT_NE(json.Text().find(std::string("\"malformed\":{\"reason\":\"") + c.reason + "\""),
              std::string::npos)
        << json.Text();
  }
}

}  // namespace
