// SPDX-License-Identifier: Apache-2.0
// What zobr classpath finds, and its two printers: text for people, one
// JSON object per line for programs (docs/classpath-json.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classpath_api.h"

namespace zobr::cli::classpath {

enum class Severity : int { kNote = 0, kWarning = 1, kError = 2 };

const char* SeverityName(Severity severity);

enum class Kind {
  kUnreadable,
  kVersion,
  kMissing,
  kRemoval,
  kWrongName,
  kMultiRelease,
  kModuleInfo,
  kDuplicate,
  kDuplicateResource,
  kSplitPackage,
  kJdkPackage,
};

const char* KindName(Kind kind);

struct Location {
  std::string path;
  bool wins = false;
  std::string sha256;  // classes
  uint64_t size = 0;   // resources
  uint32_t crc = 0;
};

struct RootShare {
  std::string root;
  uint64_t classes = 0;
  bool module = false;
};

// One finding; which fields mean something depends on its kind (the JSON
// schema, docs/classpath-json.md, names them per kind).
struct Finding {
  Kind kind = Kind::kUnreadable;
  Severity severity = Severity::kError;
  std::string path;     // the entry or root it is about
  std::string subject;  // the class, package or resource
  std::string text;     // unreadable: the reason; missing, removal: the
                        // reference; wrong-name: the declared name;
                        // jdk-package: the module
  std::string root;     // module-info, jdk-package, multi-release
  const char* use = "reference";
  std::string through;
  int major = 0, minor = 0, needs = 0, since = 0, last = 0, layer = 0;
  bool preview = false;                     // version
  bool identical = false;                   // duplicates
  bool modular = false;                     // split-package
  bool manifest = false, versions = false;  // multi-release
  bool top = false;                         // module-info: one at the root's top
  const char* placement = "";               // module-info: versioned, misplaced
  uint64_t classes = 0;                     // jdk-package
  std::vector<Location> locations;
  std::vector<RootShare> roots;
  std::string unlessDefined;  // missing: void when a root has this class
  // In the writer's list, in place of the API findings of a class that
  // come later.
  std::shared_ptr<struct DeferredCheck> deferred;
};

// The API check of a class read while the API was still being read: made
// later, from what the check reads of it, into `findings`.
struct DeferredCheck {
  ClassRefs refs;  // with texts of its own
  std::string path;
  std::vector<Finding> findings;
};

struct RunOptions {
  int release = 0;  // 0: none given
  bool json = false;
  bool resources = false;
  Severity failOn = Severity::kError;
};

// Text as the dump shows it: printable ASCII, every other character
// escaped, never a raw control byte.
std::string Show(const std::string& text);

// Appends one finding as the run's format has it: text lines, or one line
// of JSON.
void PrintFinding(const Finding& finding, const RunOptions& options, std::string* out);

}  // namespace zobr::cli::classpath
