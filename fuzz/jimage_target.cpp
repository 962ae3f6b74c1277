// SPDX-License-Identifier: Apache-2.0
#include "jimage_target.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "inputs.h"
#include "jimage.h"

namespace {

// A text shorter than a prefix never matches it: compare takes only the characters there are, so
// "damaged" is unequal to "damaged image (".
bool StartsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
  for (const char* prefix : prefixes)
    if (text.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

// Checks the listing against itself and gives the first contradiction as text, or an empty string.
// The module ranges are settled first, then each entry is looked up twice and read. A damaged
// image may still pass, as long as its problems and read errors begin with known words.
std::string CheckOpenImage(const zobr::cli::Image& image) {
  using zobr::cli::ImageEntry;
  const auto& modules = image.Modules();
  const auto& entries = image.Entries();
  // Strictly less, so a module listed twice fails as well as one out of order.
  for (size_t i = 1; i < modules.size(); ++i)
    if (!(modules[i - 1] < modules[i])) return "modules not sorted and distinct: " + modules[i];
  size_t inRanges = 0;
  for (const std::string& module : modules) {
    const auto range = image.ModuleRange(module);
    // A module is known only through its entries, so an empty range is an error too.
    if (range.first >= range.second) return "module without entries: " + module;
    for (size_t i = range.first; i < range.second; ++i)
      if (entries[i].Module() != module) return "an entry in another module's range";
    inRanges += range.second - range.first;
  }
  // Each range held only entries of its own module and the modules are distinct, so no entry was
  // counted twice. An equal sum therefore means that every entry lies in exactly one range.
  if (inRanges != entries.size()) return "entries outside every module's range";
  bool redirectsDamaged = false;
  for (const std::string& line : image.Problems()) {
    // 15 is the length of "damaged image (".
    if (line.compare(0, 15, "damaged image (") != 0) return "unknown problem: " + line;
    // Remembered for the look-ups below, where only a damaged redirect table excuses an entry that
    // its name does not find.
    redirectsDamaged |= line.find("redirect") != std::string::npos;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ImageEntry& entry = entries[i];
    // Only neighbours of one module are compared, and equal paths pass.
    if (i > 0 && entries[i - 1].Module() == entry.Module() && entries[i - 1].Path() > entry.Path())
      return "entries not sorted: " + entry.name;
    const ImageEntry* found = image.FindName(entry.name);
    // An entry that is found must carry the name asked for, whatever the damage; finding none is
    // accepted only when a problem line spoke of the redirects.
    if (found ? found->name != entry.name : !redirectsDamaged)
      return "not found by its name: " + entry.name;
    // Compares pointers: both look-ups must end at the same entry object, or both at none.
    if (found != image.Find(entry.Module(), entry.Path()))
      return "found otherwise by module and path: " + entry.name;
    std::string error;
    // A failed read is a valid outcome for damaged input, but its reason must begin with one of
    // the known kinds. A new kind of message in the reader has to be added here and, if a walk can
    // show it, in CheckWalk.
    if (image.Read(entry, &bytes, &error)) {
      if (bytes.size() != entry.size)
        return "read bytes of another length than claimed: " + entry.name;
    } else if (!StartsWithAny(error,
                              {"damaged entry (", "entry too large (claims ", "refused: "})) {
      return "unknown reason: " + error;
    }
    if (entry.IsClass() && entry.Path() != "module-info.class") {
      // Cuts the six characters of ".class", so "a/b/Rich.class" is asked for as "a/b/Rich".
      std::string binary(entry.Path().substr(0, entry.Path().size() - 6));
      const ImageEntry* cls = image.FindClass(binary);
      // Finding nothing is accepted here, and so is a class from another entry; CheckLookUps
      // compares which one it is.
      if (cls && !cls->IsClass()) return "FindClass gave no class for " + binary;
    }
  }
  return "";
}

// Look-ups in an image not yet listed, which decode the one slot each
// lands on: every entry the listing found by its name is found so, alike,
// and a class by its binary name is the class the listed image gives.
std::string CheckLookUps(const std::string& file, const zobr::cli::Image& listed) {
  std::string error;
  // Nothing here may ask `fresh` for its entries or modules: the look-ups have to run before any
  // listing, or both sides would take the same way.
  const auto fresh = zobr::cli::Image::Open(file, &error);
  if (!fresh) return "opened once, refused the second time: " + error;
  for (const zobr::cli::ImageEntry& entry : listed.Entries()) {
    const zobr::cli::ImageEntry* found = listed.FindName(entry.name);
    // CheckOpenImage has already judged whether this miss is allowed.
    if (!found) continue;
    const zobr::cli::ImageEntry* alone = fresh->FindName(entry.name);
    // The two entries belong to different Image objects, so they are compared field by field and
    // not by address.
    if (!alone || alone->name != found->name || alone->offset != found->offset ||
        alone->storedSize != found->storedSize || alone->size != found->size ||
        alone->compressed != found->compressed || alone->slot != found->slot)
      return "looked up before the listing, not as listed: " + entry.name;
    if (entry.IsClass() && entry.Path() != "module-info.class") {
      const std::string binary(entry.Path().substr(0, entry.Path().size() - 6));
      const zobr::cli::ImageEntry* a = listed.FindClass(binary);
      const zobr::cli::ImageEntry* b = fresh->FindClass(binary);
      // The first half lets through only both null or both set, so `b` can be read whenever `a` is
      // set.
      if ((a == nullptr) != (b == nullptr) || (a && a->name != b->name))
        return "a class found otherwise before the listing: " + binary;
    }
  }
  return "";
}

// The image as an operand of the tool, walked on two threads: first a line
// per problem Open found, then every class of the image exactly once, in
// the order of their jrt:/ paths (modules by their names with a '/' behind,
// which is that order whenever no module's name holds a '/'), with as many
// bytes as it claims or a reason of a known kind.
std::string CheckWalk(const std::string& file, const zobr::cli::Image& image) {
  size_t classes = 0;
  for (const zobr::cli::ImageEntry& entry : image.Entries()) classes += entry.IsClass();
  // Guards the counters and strings that the emitting callback changes. The working callback
  // touches only its own unit and report and the atomic `worked`, so it takes no lock.
  std::mutex mutex;
  std::string problem;
  std::atomic<size_t> worked{0};
  size_t emitted = 0, problems = 0, units = 0;
  std::string lastModule, lastPath;
  zobr::cli::RunInputs(
      {file}, 2,
      [&](zobr::cli::Unit& unit, zobr::cli::Report& report) {
        ++worked;
        report.out = unit.path;
        // The outcome carries the kind of line to the emitting callback: 1 for a class, 0 for a
        // line about the image itself.
        report.outcome = 1;
        // A unit whose path is the operand itself stands for the image: it must carry a problem,
        // or say that it stands for nothing when there is neither a class nor a problem.
        if (unit.path == file) {
          report.outcome = 0;
          if (!(unit.error.compare(0, 15, "damaged image (") == 0 ||
                (unit.standsForNothing && classes == 0 && image.Problems().empty())))
            report.err = "a line for the image that is no problem: " + unit.error;
          return;
        }
        if (!unit.imageEntry || unit.path != zobr::cli::ImageDisplayPath(*unit.imageEntry)) {
          report.err = "a unit whose path is not its entry's jrt:/ path";
          return;
        }
        // Module and path travel in `out`, split by a NUL, because both parts may hold a '/'. The
        // '/' behind the module gives the order of the full paths: "a.b/" sorts before "a/", since
        // '.' is below '/', while the bare name "a" would sort before "a.b".
        report.out = std::string(unit.imageEntry->Module()) + "/";
        report.out += '\0';
        report.out += unit.imageEntry->Path();
        // The kinds of reason are those of CheckOpenImage and also "empty entry". Without a reason
        // the bytes must be as many as the entry claims.
        if (!unit.imageEntry->IsClass())
          report.err = "a unit that is no class";
        else if (!unit.error.empty() &&
                 !StartsWithAny(unit.error, {"damaged entry (", "entry too large (claims ",
                                             "refused: ", "empty entry"}))
          report.err = "unknown reason: " + unit.error;
        else if (unit.error.empty() && unit.bytes.size() != unit.imageEntry->size)
          report.err = "entry bytes of another length than claimed";
      },
      [&](zobr::cli::Report& report) {
        std::lock_guard<std::mutex> lock(mutex);
        ++emitted;
        if (report.outcome == 0) {
          ++problems;
          if (units > 0 && problem.empty()) problem = "a problem line after the classes";
        } else {
          ++units;
          // A unit that failed the path check left no NUL in `out`; then all of it counts as the
          // module and the path is empty.
          const size_t zero = report.out.find('\0');
          const std::string module = report.out.substr(0, zero);
          const std::string path = zero == std::string::npos ? "" : report.out.substr(zero + 1);
          // The first class has nothing to be compared with. Equal neighbours pass here; the count
          // of classes below notices one walked too often.
          if (units > 1 && (module < lastModule || (module == lastModule && path < lastPath)) &&
              problem.empty())
            problem = "classes out of the order of their paths: " + module + path;
          lastModule = module;
          lastPath = path;
        }
        if (!report.err.empty() && problem.empty()) problem = report.out + ": " + report.err;
      });
  if (!problem.empty()) return problem;
  // The counters are read without the lock from here on, so this must stay behind the return of
  // RunInputs.
  if (emitted != worked)
    return std::to_string(worked) + " units worked on, " + std::to_string(emitted) + " emitted";
  if (units != classes)
    return std::to_string(units) + " classes walked of " + std::to_string(classes);
  // An image of no class and no problem says it stands for nothing.
  const bool nothing = classes == 0 && image.Problems().empty();
  // An image without classes and problems must give one line, one with two problems exactly two.
  if (problems != image.Problems().size() + (nothing ? 1 : 0))
    return std::to_string(problems) + " lines for the image, " +
           std::to_string(image.Problems().size()) + " problems";
  return "";
}

}  // namespace

// Puts the input into a memory file and opens that by its /proc path, because the reader takes a
// path. A refusal of a known kind ends the check without a problem; an image that opens goes
// through the three checks, up to the first that complains.
std::string CheckJimage(const uint8_t* data, size_t size) {
  // One descriptor serves every call in the process, so two calls must not run at the same time.
  static const int fd = memfd_create("zobr-fuzz-jimage", 0);
  // Truncating first drops the bytes of the previous input, which would otherwise stay behind a
  // shorter one. A failure here is one of the set-up and not of the reader, so it aborts instead
  // of being returned.
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::perror("zobr fuzz: memfd");
    std::abort();
  }
  std::string error;
  const auto image = zobr::cli::Image::Open("/proc/self/fd/" + std::to_string(fd), &error);
  if (!image) {
    // An input of no bytes is written and opened like any other, so "empty file" is among the
    // accepted reasons.
    if (StartsWithAny(error, {"damaged image (", "not an image file", "unsupported image version",
                              "empty file"}))
      return "";
    return "unknown reason for refusing the image: " + error;
  }
  const std::string file = "/proc/self/fd/" + std::to_string(fd);
  std::string problem = CheckOpenImage(*image);
  if (problem.empty()) problem = CheckLookUps(file, *image);
  return problem.empty() ? CheckWalk(file, *image) : problem;
}
