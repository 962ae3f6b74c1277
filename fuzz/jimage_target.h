// SPDX-License-Identifier: Apache-2.0
// fuzz_jimage: the input as a runtime image (lib/modules) through the
// tool's image reader, from a file in memory (memfd, nothing on disk).
// Opening either refuses it with one line of a known kind or lists it: the
// modules sorted and distinct, the entries sorted by module and path, each
// module's range holding exactly its entries; every entry read gives as
// many bytes as it claims or a reason of a known kind; every entry is found
// again by its name unless opening reported the redirect table damaged,
// and what a look-up by binary name finds is a class; a look-up before the
// listing finds what the listing does; and the image walked as the tool's
// operand gives a line per problem and then every class once, in order.
// The sanitizers watch that nothing is read outside the mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::string CheckJimage(const uint8_t* data, size_t size);

// Small images in both byte orders, with plain, zip-compressed and
// string-shared resources: the fuzzer's seeds and the replay's fixtures.
std::vector<std::vector<uint8_t>> JimageSeeds();
