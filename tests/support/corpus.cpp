// SPDX-License-Identifier: Apache-2.0
#include "corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Locates class files below the directory that ZOBR_CORPUS names and thins long lists of them. A
// part is a subdirectory of that root; a missing one gives an empty string, which the callers here
// turn into an empty result, so running without a corpus is no error.
std::string CorpusDir(const std::string& part) {
  const char* root = std::getenv("ZOBR_CORPUS");
  if (!root || !*root) return "";
  const fs::path dir = fs::path(root) / part;
  std::error_code error;
  return fs::is_directory(dir, error) ? dir.string() : "";
}

std::string CorpusJdkHome(const std::string& part) {
  const std::string dir = CorpusDir(part);
  if (dir.empty()) return "";
  // scripts/extract-corpus.sh writes it beside the classes.
  std::ifstream in(dir + "/.jdk");
  std::string home;
  std::getline(in, home);
  return home;
}

std::vector<std::string> ClassFilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code error;
  // The error_code overloads end the walk at the first failed step instead of throwing; files
  // found before it are still returned.
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".class")
      files.push_back(it->path().string());
  }
  // Directory iteration has no specified order, so sorting keeps samples repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> CorpusClassFiles(const std::vector<std::string>& parts) {
  std::vector<std::string> files;
  for (const std::string& part : parts) {
    const std::string dir = CorpusDir(part);
    if (dir.empty()) continue;
    std::vector<std::string> more = ClassFilesUnder(dir);
    files.insert(files.end(), more.begin(), more.end());
  }
  return files;
}

std::vector<std::string> Sample(const std::vector<std::string>& files, size_t step) {
  std::vector<std::string> sample;
  // `step` must be at least 1, or the loop never advances. Seven files with step 3 give indexes 0,
  // 3 and 6.
  for (size_t i = 0; i < files.size(); i += step) sample.push_back(files[i]);
  return sample;
}

size_t CorpusStep() {
  const char* step = std::getenv("ZOBR_CORPUS_STEP");
  // atol returns 0 for text that is no number, which becomes step 1 below.
  const long n = step ? std::atol(step) : 1;
  return n > 1 ? static_cast<size_t>(n) : 1;
}
