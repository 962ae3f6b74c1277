// SPDX-License-Identifier: Apache-2.0
#include "text_locale.h"

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#endif

namespace zobr::cli {

bool LocaleTakesUtf8() {
#ifdef _WIN32
  // A Windows console's code page is its own matter: escapes there.
  return false;
#else
  // A locale object of its own, rather than setlocale, which would change
  // what the whole process (and every thread in it) formats by.
  static const bool utf8 = [] {
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, locale);
    const bool takes =
        codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(locale);
    return takes;
  }();
  return utf8;
#endif
}

}  // namespace zobr::cli
