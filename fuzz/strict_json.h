// SPDX-License-Identifier: Apache-2.0
// A strict reader of JSON text (RFC 8259), for the checks of every output
// zobr writes as JSON: the grammar exactly (no leading zeros, no trailing
// commas, only the escapes JSON defines), every byte of a string valid
// UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF), every
// \u escape of a surrogate one half of a pair, no control character raw,
// and objects and arrays nested no deeper than a bound. And the check of a
// text listing: what a terminal may be given.
#pragma once

#include <cstddef>
#include <set>
#include <string>

struct StrictJsonResult {
  std::string error;  // empty when every document read
  size_t documents = 0;
  size_t at = 0;               // where the first error stands
  int deepest = 0;             // the most levels open at once
  std::set<std::string> keys;  // every key of every object, when asked for
};

// Reads `text` as JSON documents one after another, each on its own line
// (JSON Lines: a newline after each). `maxDepth` is the most levels of
// objects and arrays a document may open.
StrictJsonResult ReadStrictJson(const std::string& text, int maxDepth, bool collectKeys = false);

// Where `text` holds a control character (C0 but the line feed, DEL, C1) or
// bytes that are no UTF-8 (an overlong form, a surrogate, past U+10FFFF),
// or with `ascii` any byte past ASCII; npos when it holds none.
size_t UnsafeForTerminal(const std::string& text, bool ascii);
