// SPDX-License-Identifier: Apache-2.0
// The writer's side of zobr classpath: every class as the input layer hands
// it over, in class-path order, and at the end the findings, duplicates,
// packages, versions and summary. What it keeps per class is a name, a
// digest and a root number; the rest goes with the class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classpath_archives.h"
#include "classpath_findings.h"
#include "ctsym.h"
#include "inputs.h"
#include "sha256.h"

namespace zobr::cli::classpath {

// One class, as a worker thread reads it.
struct ClassFacts : Pending {
  std::string error;  // set when the class could not be had
  // A root that holds no class (a jar of resources, an empty directory):
  // an ordinary part of a class path, so nothing to report.
  bool nothing = false;
  // Where it sits. For an archive's entry the worker says; for a file the
  // writer does, from the operand it came from.
  std::shared_ptr<const ArchiveFacts> archive;  // null for a file
  SubRoot subRoot = kArchiveTop;
  // For a runtime image's class: the image's file and the class's module,
  // whose root it is.
  std::string image, module;
  std::string path;  // a file's (or a failed unit's)
  bool standardInput = false;
  std::string name;  // in its root, without .class
  uint64_t nameHash = 0;
  int layer = 0;
  bool onClassPath = true;  // some JVM loads it from where it is
  bool visible = true;      // the JVM of the release (or the newest) does

  uint8_t digest[kSha256Bytes] = {};
  uint16_t major = 0, minor = 0;
  bool moduleInfo = false;
  std::string declared;  // a file's this_class, for the writer to place it by
  std::vector<Finding> findings;
  std::shared_ptr<DeferredCheck> deferred;  // its API findings, when they come later
};

class ClassPathReport {
 public:
  // `operands`: the roots as given, to place the class files by.
  ClassPathReport(const RunOptions& options, const std::vector<std::string>& operands);
  ~ClassPathReport();
  ClassPathReport(const ClassPathReport&) = delete;
  ClassPathReport& operator=(const ClassPathReport&) = delete;

  // One class's report (its ClassFacts), in class-path order.
  void Take(Report& report);
  // The API of the release, once it is known (for the packages it holds).
  void SetJdk(const ApiRelease* jdk);
  // Prints everything after the last class; returns the exit status.
  int Finish(const std::string& ctsym, bool damagedCtSym);

 private:
  class Impl;
  std::unique_ptr<Impl> _impl;
};

}  // namespace zobr::cli::classpath
