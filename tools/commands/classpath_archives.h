// SPDX-License-Identifier: Apache-2.0
// What zobr classpath takes from a whole archive, once per archive: the
// roots it holds, whether its manifest says Multi-Release and which layers
// it has, where its module descriptors sit, and (with --resources) its
// resources.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive.h"

namespace zobr::cli::classpath {

// The roots an archive holds: itself, the classes directories of a fat jar
// or a war, the classes of a jmod.
enum SubRoot : uint8_t { kArchiveTop = 0, kBootInfClasses, kWebInfClasses, kJmodClasses };

struct ResourceEntry {
  std::string name;  // relative to its root
  SubRoot root = kArchiveTop;
  uint64_t size = 0;
  uint32_t crc = 0;
};

struct ArchiveFacts {
  std::string path;
  bool jmod = false;
  bool multiRelease = false;  // the manifest's main section says so
  std::string manifestError;
  std::vector<int> layers;  // N of every META-INF/versions/N/ that holds entries
  bool versionEntries = false;
  bool moduleInfoTop = false;
  std::vector<int> moduleInfoLayers;
  std::vector<std::string> misplacedModuleInfos;  // entry names
  std::vector<ResourceEntry> resources;           // with --resources
};

constexpr std::string_view kVersionsDir = "META-INF/versions/";
// The entry prefix of each SubRoot.
inline const std::string_view kSubRootPrefixes[] = {"", "BOOT-INF/classes/", "WEB-INF/classes/",
                                                    "classes/"};

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

inline bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// META-INF/versions/N/rest: N (0 when the name is no such entry) and rest.
int VersionLayer(std::string_view name, std::string_view* rest);

// Resources a class path lookup gives the first of: not the classes, the
// nested archives, the jar's own manifest, index and signature, nor the
// service files, which ServiceLoader reads from every root.
bool IsComparedResource(std::string_view name);

// The facts of each archive, made once by the first thread that needs them.
class ArchiveFactsCache {
 public:
  explicit ArchiveFactsCache(bool resources) : _resources(resources) {}
  // The facts of the archive at `path`, read from it the first time.
  std::shared_ptr<const ArchiveFacts> Get(const std::shared_ptr<Archive>& archive,
                                          std::string_view path);

 private:
  const bool _resources;
  std::mutex _mutex;
  std::unordered_map<std::string, std::shared_ptr<const ArchiveFacts>> _facts;
};

}  // namespace zobr::cli::classpath
