// SPDX-License-Identifier: Apache-2.0
// Modified UTF-8 as the text listing shows it, with escapes and with the
// characters a UTF-8 terminal is given: what is shown as itself, what stays
// an escape in both forms.
#include "java_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "text_sink.h"

namespace {

// Checks how modified UTF-8 bytes are rendered in two forms, one that escapes everything outside
// ASCII and one that keeps displayable characters as UTF-8. Each row of a table becomes its own
// parameterized test, which runs the same bytes through both forms as strings, then through the
// sink writer, whose text and returned count must agree with the UTF-8 column.
struct TextCase {
  const char* what;
  std::string bytes;    // modified UTF-8, or bytes that are none
  std::string escaped;  // TextCharacters::kEscaped
  std::string utf8;     // TextCharacters::kUtf8
};

// A pair is joined only in the UTF-8 form: ed a0 bd and ed b8 80 are d83d and de00, so 0x10000 +
// (0x3d << 10) + 0x200 = 0x1f600, written f0 9f 98 80. A hex escape takes every hex digit after
// it, so a literal must be split where the next character is one, as before the "b" below.
const TextCase kTextCases[] = {
    {"ASCII", "a/B$1", "a/B$1", "a/B$1"},
    {"backslash and controls", "a\\\t\n\x7f", "a\\\\\\t\\n\\u007f", "a\\\\\\t\\n\\u007f"},
    {"two bytes", "caf\xc3\xa9", "caf\\u00e9", "caf\xc3\xa9"},
    {"three bytes", "\xe2\x98\x83", "\\u2603", "\xe2\x98\x83"},
    {"a surrogate pair", "\xed\xa0\xbd\xed\xb8\x80", "\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
    {"a lone high surrogate", "\xed\xa0\xbdx", "\\ud83dx", "\\ud83dx"},
    {"a high surrogate before another", "\xed\xa0\xbd\xed\xa0\xbd\xed\xb8\x80",
     "\\ud83d\\ud83d\\ude00", "\\ud83d\xf0\x9f\x98\x80"},
    {"a lone low surrogate", "\xed\xb8\x80", "\\ude00", "\\ude00"},
    {"a high surrogate before a character", "\xed\xa0\xbd\xe2\x98\x83", "\\ud83d\\u2603",
     "\\ud83d\xe2\x98\x83"},
    {"NUL in two bytes", "a\xc0\x80", "a\\u0000", "a\\u0000"},
    {"a C1 control", "\xc2\x9b[", "\\u009b[", "\\u009b["},
    {"no-break space, the first shown", "\xc2\xa0", "\\u00a0", "\xc2\xa0"},
    {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029",
     "\\u2028\\u2029"},
    {"a right-to-left override",
     "a\xe2\x80\xae"
     "b",
     "a\\u202eb", "a\\u202eb"},
    {"an isolate and a mark", "\xe2\x81\xa6\xe2\x80\x8f", "\\u2066\\u200f", "\\u2066\\u200f"},
    {"byte-order mark and a noncharacter", "\xef\xbb\xbf\xef\xbf\xbf", "\\ufeff\\uffff",
     "\\ufeff\\uffff"},
    {"four-byte UTF-8, no modified UTF-8", "\xf0\x9f\x98\x80", "\\xf0\\x9f\\x98\\x80",
     "\\xf0\\x9f\\x98\\x80"},
    {"a sequence cut short", "a\xe2\x98", "a\\xe2\\x98", "a\\xe2\\x98"},
};

class JavaText : public testing::TestWithParam<TextCase> {};

TEST_P(JavaText, ShowsEachCharacterAsItsFormSays) {
  const TextCase& c = GetParam();
  const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
  const auto length = static_cast<uint32_t>(c.bytes.size());
  // With no third argument the call must give the escaped form.
  EXPECT_EQ(zobr::EscapeText(bytes, length), c.escaped);
  EXPECT_EQ(zobr::EscapeText(bytes, length, zobr::TextCharacters::kUtf8), c.utf8);
  // Written to a sink, the same, and counted in characters.
  zobr::TextSink sink;
  const size_t written = zobr::WriteEscapedText(sink, bytes, length, zobr::TextCharacters::kUtf8);
  EXPECT_EQ(sink.Text(), c.utf8);
  size_t characters = 0;
  for (unsigned char b : c.utf8) characters += (b & 0xC0) != 0x80;
  EXPECT_EQ(written, characters);
}

INSTANTIATE_TEST_SUITE_P(Cases, JavaText, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so two descriptions must not differ in
                           // punctuation alone.
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
