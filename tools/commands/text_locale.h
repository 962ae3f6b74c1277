// SPDX-License-Identifier: Apache-2.0
// Whether the user's locale takes UTF-8, so that a listing may show the
// characters of a class's texts as themselves.
#pragma once

namespace zobr::cli {

// True when the character type of the locale the environment names
// (LC_ALL, then LC_CTYPE, then LANG, as setlocale reads them) has UTF-8 as
// its codeset. The process's own locale is left as it is; the answer is
// found once.
bool LocaleTakesUtf8();

}  // namespace zobr::cli
