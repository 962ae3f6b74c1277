// SPDX-License-Identifier: Apache-2.0
// The real class files the corpus tests read (see scripts/extract-corpus.sh).
#pragma once

#include <string>
#include <vector>

// The directory of one corpus part ("jdk17", "jdk25", "jars"), or empty when
// the tests run without a corpus.
std::string CorpusDir(const std::string& part);
// The home of the JDK whose runtime image the corpus part ("jdk17",
// "jdk25") was extracted from, or empty when there is none.
std::string CorpusJdkHome(const std::string& part);
// Every .class file below `dir`, sorted.
std::vector<std::string> ClassFilesUnder(const std::string& dir);
// Every class file of the parts that are present, sorted by part then path.
std::vector<std::string> CorpusClassFiles(const std::vector<std::string>& parts = {"jdk17", "jdk25",
                                                                                   "jars"});
// Every `step`-th file of `files`, for tests that need only a sample.
std::vector<std::string> Sample(const std::vector<std::string>& files, size_t step);
// The step that ZOBR_CORPUS_STEP asks the whole-corpus tests (names, round
// trip, attributes, pool index) to sample with (every n-th file of each
// part), for slow runs such as valgrind's, the sanitizer and the 32-bit
// builds; 1 when unset.
size_t CorpusStep();
