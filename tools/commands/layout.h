// SPDX-License-Identifier: Apache-2.0
// Naming a byte offset of a class file by the structure that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zobr::cli {

// "method 3 (main), attribute 0 (Code), code at pc 17": what the class file
// in `bytes` holds at `offset`, walked from its own counts and lengths.
// Members and attributes are numbered from 0. An offset at or past the end
// is named as such; where the walk cannot go on (an unknown tag, a length
// that leaves the file) the last structure it could read is named.
std::string Locate(const std::vector<uint8_t>& bytes, uint64_t offset);

}  // namespace zobr::cli
