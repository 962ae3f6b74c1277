// SPDX-License-Identifier: Apache-2.0
#include "classpath_archives.h"

#include <cctype>
#include <set>

namespace zobr::cli::classpath {

int VersionLayer(std::string_view name, std::string_view* rest) {
  if (!StartsWith(name, kVersionsDir)) return 0;
  const size_t slash = name.find('/', kVersionsDir.size());
  if (slash == std::string_view::npos) return 0;
  const std::string_view digits = name.substr(kVersionsDir.size(), slash - kVersionsDir.size());
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos)
    return 0;
  *rest = name.substr(slash + 1);
  return std::stoi(std::string(digits));
}

bool IsComparedResource(std::string_view name) {
  if (name.empty() || name.back() == '/' || IsClassName(name) || IsArchiveName(name)) return false;
  if (name == "META-INF/MANIFEST.MF" || name == "META-INF/INDEX.LIST") return false;
  if (StartsWith(name, "META-INF/services/") || StartsWith(name, kVersionsDir)) return false;
  if (StartsWith(name, "META-INF/") && name.find('/', 9) == std::string_view::npos) {
    for (std::string_view suffix : {".SF", ".RSA", ".DSA", ".EC"})
      if (EndsWith(name, suffix)) return false;
  }
  return true;
}

namespace {

std::shared_ptr<ArchiveFacts> ReadArchiveFacts(Archive& archive, const std::string& path,
                                               bool resources) {
  auto facts = std::make_shared<ArchiveFacts>();
  facts->path = path;
  facts->jmod = archive.Source().offset == 4;
  if (!facts->jmod) {
    if (const ArchiveEntry* manifest = archive.Find("META-INF/MANIFEST.MF")) {
      std::vector<uint8_t> bytes;
      if (archive.Read(*manifest, &bytes, &facts->manifestError))
        facts->multiRelease = SaysMultiRelease(bytes);
    }
  }
  std::set<int> layers;
  const std::string_view top = facts->jmod ? "classes/module-info.class" : "module-info.class";
  for (const ArchiveEntry& entry : archive.Entries()) {
    const std::string_view name = entry.name;
    std::string_view rest;
    const int layer = facts->jmod ? 0 : VersionLayer(name, &rest);
    if (layer > 0 && !entry.isDirectory) layers.insert(layer);
    if (!facts->jmod && StartsWith(name, kVersionsDir) && !entry.isDirectory)
      facts->versionEntries = true;
    if (name == "module-info.class" || EndsWith(name, "/module-info.class")) {
      if (name == top)
        facts->moduleInfoTop = true;
      else if (layer > 0 && rest == "module-info.class")
        facts->moduleInfoLayers.push_back(layer);
      else if (!(!facts->jmod && (name == "BOOT-INF/classes/module-info.class" ||
                                  name == "WEB-INF/classes/module-info.class")))
        facts->misplacedModuleInfos.push_back(entry.name);
    }
    if (resources && !entry.isDirectory) {
      ResourceEntry resource;
      if (facts->jmod) {
        if (!StartsWith(name, kSubRootPrefixes[kJmodClasses])) continue;
        resource.root = kJmodClasses;
      } else if (StartsWith(name, kSubRootPrefixes[kBootInfClasses])) {
        resource.root = kBootInfClasses;
      } else if (StartsWith(name, kSubRootPrefixes[kWebInfClasses])) {
        resource.root = kWebInfClasses;
      }
      const std::string_view relative = name.substr(kSubRootPrefixes[resource.root].size());
      if (!IsComparedResource(relative)) continue;
      resource.name = std::string(relative);
      resource.size = entry.size;
      resource.crc = entry.crc;
      facts->resources.push_back(std::move(resource));
    }
  }
  facts->layers.assign(layers.begin(), layers.end());
  return facts;
}

}  // namespace

std::shared_ptr<const ArchiveFacts> ArchiveFactsCache::Get(const std::shared_ptr<Archive>& archive,
                                                           std::string_view path) {
  // A thread reads many entries of one archive in a row.
  thread_local std::weak_ptr<Archive> lastArchive;
  thread_local std::shared_ptr<const ArchiveFacts> lastFacts;
  if (lastFacts && lastArchive.lock() == archive && lastFacts->path == path) return lastFacts;
  std::shared_ptr<const ArchiveFacts> facts;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    const std::string key(path);
    auto it = _facts.find(key);
    if (it != _facts.end()) facts = it->second;
    if (!facts) {
      facts = ReadArchiveFacts(*archive, key, _resources);
      _facts.emplace(key, facts);
    }
  }
  lastArchive = archive;
  lastFacts = facts;
  return facts;
}

}  // namespace zobr::cli::classpath
