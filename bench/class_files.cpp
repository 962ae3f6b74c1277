// SPDX-License-Identifier: Apache-2.0
#include "class_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

// Expands directory inputs recursively through the error-code overloads of std::filesystem, so an
// unreadable path does not throw, and merges the results with the files named directly.
std::vector<std::string> CollectClassFiles(const std::vector<std::string>& inputs,
                                           const char* program) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    std::error_code error;
    if (fs::is_directory(input, error)) {
      for (fs::recursive_directory_iterator it(input, error), end; !error && it != end;
           it.increment(error)) {
        if (it->is_regular_file(error) && it->path().extension() == ".class")
          files.push_back(it->path().string());
      }
    } else if (fs::is_regular_file(input, error)) {
      // A file named directly is taken whatever its extension.
      files.push_back(input);
    } else {
      std::fprintf(stderr, "%s: %s: not a file or directory\n", program, input.c_str());
    }
  }
  // Directory iteration order is unspecified; sorting makes it repeatable.
  std::sort(files.begin(), files.end());
  return files;
}
