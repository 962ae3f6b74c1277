// SPDX-License-Identifier: Apache-2.0
#include "jimage_target.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jimage.h"

namespace {

bool StartsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes)
    if (text.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

std::string CheckOpenImage(const zobr::cli::Image& image) {
  using zobr::cli::ImageEntry;
  const auto& modules = image.Modules();
  const auto& entries = image.Entries();
  for (size_t i = 1; i < modules.size(); ++i)
    if (!(modules[i - 1] < modules[i])) return "modules not sorted and distinct: " + modules[i];
  size_t inRanges = 0;
  for (const std::string& module : modules) {
    const auto range = image.ModuleRange(module);
    if (range.first >= range.second) return "module without entries: " + module;
    for (size_t i = range.first; i < range.second; ++i)
      if (entries[i].Module() != module) return "an entry in another module's range";
    inRanges += range.second - range.first;
  }
  if (inRanges != entries.size()) return "entries outside every module's range";
  bool redirectsDamaged = false;
  for (const std::string& line : image.Problems()) {
    if (line.compare(0, 15, "damaged image (") != 0) return "unknown problem: " + line;
    redirectsDamaged |= line.find("redirect") != std::string::npos;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ImageEntry& entry = entries[i];
    if (i > 0 && entries[i - 1].Module() == entry.Module() && entries[i - 1].Path() > entry.Path())
      return "entries not sorted: " + entry.name;
    const ImageEntry* found = image.FindName(entry.name);
    if (found ? found->name != entry.name : !redirectsDamaged)
      return "not found by its name: " + entry.name;
    if (found != image.Find(entry.Module(), entry.Path()))
      return "found otherwise by module and path: " + entry.name;
    std::string error;
    if (image.Read(entry, &bytes, &error)) {
      if (bytes.size() != entry.size)
        return "read bytes of another length than claimed: " + entry.name;
    } else if (!StartsWithAny(error,
                              {"damaged entry (", "entry too large (claims ", "refused: "})) {
      return "unknown reason: " + error;
    }
    if (entry.IsClass() && entry.Path() != "module-info.class") {
      std::string binary(entry.Path().substr(0, entry.Path().size() - 6));
      const ImageEntry* cls = image.FindClass(binary);
      if (cls && !cls->IsClass()) return "FindClass gave no class for " + binary;
    }
  }
  return "";
}

}  // namespace

std::string CheckJimage(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("zobr-fuzz-jimage", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::perror("zobr fuzz: memfd");
    std::abort();
  }
  std::string error;
  const auto image = zobr::cli::Image::Open("/proc/self/fd/" + std::to_string(fd), &error);
  if (!image) {
    if (StartsWithAny(error, {"damaged image (", "not an image file", "unsupported image version",
                              "empty file"}))
      return "";
    return "unknown reason for refusing the image: " + error;
  }
  return CheckOpenImage(*image);
}
