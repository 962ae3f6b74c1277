// SPDX-License-Identifier: Apache-2.0
// Paths and names from the input as messages show them: no byte of a name
// reaches a terminal as a control character, however the name was made.
#pragma once

#include <string>
#include <string_view>

namespace zobr::cli {

// `text` (a path, an entry's name, an operand) with every control
// character escaped as the listing escapes strings: \b \t \n \f \r, and
// the backslash doubled; \u00XX for the rest of C0, for DEL and for C1
// (U+0080 to U+009F); a byte that is no part of valid UTF-8 as \xNN.
// Printable ASCII and every other UTF-8 character stay as they are.
std::string DisplayPath(std::string_view text);

// One line of a message: "zobr: PATH: REASON\n", the path as DisplayPath
// shows it.
std::string Message(std::string_view path, std::string_view reason);

// Writes that line to standard error without allocating memory, for the
// last words of a run that ran out of it.
void WriteMessageNow(std::string_view path, std::string_view reason);

}  // namespace zobr::cli
