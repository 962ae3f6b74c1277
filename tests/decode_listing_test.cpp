// SPDX-License-Identifier: Apache-2.0
// The decode layer carries everything the listing shows: the code listing
// made again from the instruction reader (this test's own, code_listing.h)
// equal to the listing layer's, and Java's notation from signature trees
// under the listing's rules equal to the oracle's, on code and texts made
// to probe every corner (the corpus test does the same on real classes).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "code_listing.h"
#include "instructions.h"
#include "signature_rendering.h"

using namespace zobr;

namespace {

using Bytes = std::vector<uint8_t>;

std::string Describe(uint16_t index) {
  return index % 5 == 0 ? std::string() : "Thing #" + std::to_string(index);
}

void ExpectSameListing(const Bytes& code, const std::string& what) {
  const ReaderListing listed = ListingLayerCode(code.data(), static_cast<uint32_t>(code.size()));
  const ReaderListing remade =
      ListWithReader(code.data(), static_cast<uint32_t>(code.size()), "      ", Describe);
  EXPECT_EQ(WithoutOperandComments(remade.text), WithoutOperandComments(listed.text)) << what;
  EXPECT_EQ(remade.undefinedOpcodes, listed.undefinedOpcodes) << what;
  EXPECT_EQ(remade.truncated, listed.truncated) << what;
}

// Every defined opcode once with operands, wide forms and both switches at
// each alignment among them.
Bytes EveryOpcode() {
  Bytes code;
  for (uint32_t op = 0; op < kDefinedOpcodes; ++op) {
    const OpcodeInfo& info = OpcodeInfoOf(static_cast<uint8_t>(op));
    if (info.length == 0) continue;
    code.push_back(static_cast<uint8_t>(op));
    for (uint32_t k = 1; k < info.length; ++k) code.push_back(static_cast<uint8_t>(op * 7 + k));
  }
  const Bytes wide = {0xc4, 0x15, 0x01, 0x02, 0xc4, 0x84, 0xff, 0xfe, 0x80,
                      0x01, 0xc4, 0xa9, 0x00, 0x03, 0xc4, 0x3a, 0x12, 0x34};
  code.insert(code.end(), wide.begin(), wide.end());
  for (int k = 0; k < 4; ++k) {
    code.push_back(kOpcodeTableSwitch);
    while (code.size() % 4) code.push_back(0);
    const Bytes table = {0, 0, 0, 9, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0,    1,    0,    0,
                         0, 1, 0, 0, 0,    2,    0,    0,    0, 3, 0xff, 0xff, 0xff, 0x80};
    code.insert(code.end(), table.begin(), table.end());
    code.push_back(kOpcodeLookupSwitch);
    while (code.size() % 4) code.push_back(0);
    const Bytes pairs = {0, 0, 0, 5, 0,    0,    0,    2,    0x80, 0, 0, 0,
                         0, 0, 0, 4, 0x7f, 0xff, 0xff, 0xff, 0,    0, 1, 0};
    code.insert(code.end(), pairs.begin(), pairs.end());
    code.push_back(0x00);  // the next pair of switches one byte further on
    for (int pad = 0; pad < k; ++pad) code.push_back(0x00);
  }
  code.push_back(0xb1);
  return code;
}

TEST(DecodeListing, CodeListingRemadeFromTheReader) {
  const Bytes code = EveryOpcode();
  ExpectSameListing(code, "every opcode");
  // Cut at every length, each ending inside another instruction.
  for (size_t keep = 0; keep < code.size(); ++keep)
    ExpectSameListing(Bytes(code.begin(), code.begin() + keep), "cut at " + std::to_string(keep));
  // Any byte made any other value, at a sample of places: undefined
  // opcodes, wide before anything, switches that cannot be.
  std::mt19937 random(21);
  for (int round = 0; round < 4000; ++round) {
    Bytes changed = code;
    const size_t at = random() % changed.size();
    changed[at] = static_cast<uint8_t>(random());
    if (round % 3 == 0) changed.resize(at + 1 + random() % (changed.size() - at));
    ExpectSameListing(changed,
                      "byte " + std::to_string(at) + " changed, round " + std::to_string(round));
  }
  // Switch tables that cannot be, and one claiming more than the code.
  ExpectSameListing({0xaa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2}, "low above high");
  ExpectSameListing({0xab, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, "negative pairs");
  ExpectSameListing({0xab, 0, 0, 0, 0, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff}, "too many pairs");
  ExpectSameListing({0xaa, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff},
                    "2^32 cases");
  ExpectSameListing({0xc4, 0xc4}, "wide wide");
  ExpectSameListing({0xc4}, "wide alone");
}

// Texts from a small generator of this test's own: well-formed ones of
// each form, names with the odd bytes the listing lets through, deep
// nesting, void where it may not stand; then each changed by a byte or two.
class TextMaker {
 public:
  explicit TextMaker(uint32_t seed) : _random(seed) {}

  std::string Make(SignatureForm form) {
    switch (form) {
      case SignatureForm::kFieldDescriptor: return FieldType();
      case SignatureForm::kMethodDescriptor: {
        std::string out = "(";
        for (uint32_t n = Pick(4); n-- > 0;) out += FieldType();
        return out + ")" + (Pick(3) ? "V" : FieldType());
      }
      case SignatureForm::kFieldSignature: return Reference(0);
      case SignatureForm::kClassSignature: {
        std::string out = TypeParameters() + Reference(0);
        for (uint32_t n = Pick(3); n-- > 0;) out += Reference(0);
        return out;
      }
      case SignatureForm::kMethodSignature: {
        std::string out = TypeParameters() + "(";
        for (uint32_t n = Pick(4); n-- > 0;) out += Type(0);
        out += ")" + (Pick(3) ? std::string("V") : Type(0));
        for (uint32_t n = Pick(3) ? 0 : Pick(3); n-- > 0;) out += "^" + Reference(0);
        return out;
      }
    }
    return "";
  }

  std::string Changed(std::string text) {
    static const char kBytes[] = "LT[;<>.:/*+-^()VIJZBa$\xc3\xa9";
    for (uint32_t n = 1 + Pick(2); n-- > 0;) {
      const size_t at = text.empty() ? 0 : Pick(static_cast<uint32_t>(text.size()));
      const char c = kBytes[Pick(sizeof kBytes - 1)];
      switch (Pick(3)) {
        case 0: text.insert(at, 1, c); break;
        case 1:
          if (!text.empty()) text.erase(at, 1);
          break;
        default:
          if (!text.empty()) text[at] = c;
          break;
      }
    }
    return text;
  }

 private:
  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(_random() % n); }

  std::string Name() {
    static const char* const kNames[] = {"a",    "java/lang/Object",  "b$C", "void", "x/y/", "/z",
                                         "a//b", "\xc3\xa9t\xc3\xa9", "T",   "L",    "p\\q"};
    return kNames[Pick(sizeof kNames / sizeof kNames[0])];
  }
  std::string FieldType() {
    std::string out(Pick(4) ? 0 : Pick(3) + 1, '[');
    if (Pick(9) == 0) out.append(254 + Pick(3), '[');
    static const char kBase[] = "BCDFIJSZ";
    return out + (Pick(2) ? std::string(1, kBase[Pick(8)]) : "L" + Name() + ";");
  }
  std::string Type(int depth) {
    static const char kBase[] = "BCDFIJSZ";
    return Pick(3) ? Reference(depth) : std::string(1, kBase[Pick(8)]);
  }
  std::string Reference(int depth) {
    const uint32_t kind = depth > 6 ? Pick(2) : Pick(4);
    if (kind == 0) return "T" + Name() + ";";
    if (kind == 1 || kind == 2) {
      std::string out = "L" + Name();
      for (uint32_t parts = Pick(3) ? 1 : 2; parts-- > 0;) {
        if (Pick(2)) out += Arguments(depth + 1);
        if (parts) out += "." + Name();
      }
      return out + ";";
    }
    std::string out(1 + (Pick(8) ? Pick(2) : 62 + Pick(4)), '[');
    return out + Type(depth + 1);
  }
  std::string Arguments(int depth) {
    std::string out = "<";
    for (uint32_t n = 1 + Pick(2); n-- > 0;) {
      switch (Pick(4)) {
        case 0: out += "*"; break;
        case 1: out += "+" + Reference(depth); break;
        case 2: out += "-" + Reference(depth); break;
        default: out += Reference(depth); break;
      }
    }
    return out + ">";
  }
  std::string TypeParameters() {
    if (Pick(2)) return "";
    std::string out = "<";
    for (uint32_t n = 1 + Pick(2); n-- > 0;) {
      out += Name() + ":";
      if (Pick(4)) out += Reference(0);
      for (uint32_t b = Pick(2); b-- > 0;) out += ":" + Reference(0);
    }
    return out + ">";
  }

  std::mt19937 _random;
};

TEST(DecodeListing, JavaNotationEqualToTheToolsOnMadeTexts) {
  TextMaker maker(25);
  SignatureTree tree;
  uint32_t accepted = 0;
  const SignatureForm forms[] = {SignatureForm::kFieldDescriptor, SignatureForm::kMethodDescriptor,
                                 SignatureForm::kFieldSignature, SignatureForm::kClassSignature,
                                 SignatureForm::kMethodSignature};
  for (int round = 0; round < 6000; ++round) {
    for (SignatureForm form : forms) {
      const std::string made = maker.Make(form);
      for (const std::string& text : {made, maker.Changed(made)}) {
        const std::string today = signature_rendering::Today(text, form);
        ASSERT_EQ(signature_rendering::Library(text, form, &tree), today)
            << "form " << int(form) << ": " << text;
        if (today == "refused") continue;
        ++accepted;
        std::string written;
        WriteSignature(tree, &written);
        ASSERT_EQ(written, text);
      }
    }
  }
  // Both sides of the line were tried, many times each.
  EXPECT_GT(accepted, 10000u);
  EXPECT_LT(accepted, 50000u);
}

}  // namespace
