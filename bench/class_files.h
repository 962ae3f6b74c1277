// SPDX-License-Identifier: Apache-2.0
// The class files a benchmark program is pointed at.
#pragma once

#include <string>
#include <vector>

// Every *.class file below each input that is a directory, and each input
// that is a file, sorted; an input that is neither is reported on standard
// error under `program`'s name and left out.
std::vector<std::string> CollectClassFiles(const std::vector<std::string>& inputs,
                                           const char* program);
