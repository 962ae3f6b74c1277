// SPDX-License-Identifier: Apache-2.0
// fuzz_dump: `zobr dump` on every input the parse target gets, as text and
// as JSON, with private members. Neither listing may crash or read past an
// attribute (the sanitizers watch); the JSON must be one well-formed
// document; both must agree on what they found damaged; bytes that do not
// parse give no listing and a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string CheckDump(const uint8_t* data, size_t size);
