// SPDX-License-Identifier: Apache-2.0
// Views of the module attributes: Module with its requires, exports, opens,
// uses and provides; ModuleHashes. The one-index, flag and index-list
// bodies (ModuleMainClass, ModuleTarget, ModuleResolution, ModulePackages)
// are read with decode.h's ReadIndexAttribute, ReadFlagsAttribute and
// IndexListView. The contract of decode.h holds.
#pragma once

#include <cstdint>

#include "decode.h"

namespace zobr {

// Flag bits of the module attributes.
enum : uint16_t {
  kModuleOpen = 0x0020,              // module_flags
  kRequiresTransitive = 0x0020,      // requires_flags
  kRequiresStaticPhase = 0x0040,     // requires_flags
  kModuleSynthetic = 0x1000,         // every flag word
  kModuleMandated = 0x8000,          // every flag word
  kResolutionDoNotResolve = 0x0001,  // ModuleResolution
  kResolutionWarnDeprecated = 0x0002,
  kResolutionWarnDeprecatedForRemoval = 0x0004,
  kResolutionWarnIncubating = 0x0008,
};

struct ModuleHeader {
  uint16_t module_name_index;  // a Module
  uint16_t module_flags;
  uint16_t module_version_index;  // a Utf8; 0: no version
};

struct ModuleRequires {
  uint16_t requires_index;  // a Module
  uint16_t requires_flags;
  uint16_t requires_version_index;  // a Utf8; 0: no version
  uint32_t offset;
};

// An exports or opens entry (a Package, flags, the Modules it goes to) or a
// provides entry (a Class, no flags, the Classes that implement it). The
// targets follow through NextTarget.
struct ModuleTargets {
  uint16_t index;
  uint16_t flags;  // 0 for provides
  uint16_t count;
  uint32_t offset;
};

// The sections of a Module body, in the order the format lays them out.
enum class ModuleSection : uint8_t { kHeader, kRequires, kExports, kOpens, kUses, kProvides };

// Module: the header, then five counted sections in order. Begin a section
// to read its count; beginning one passes over whatever the sections before
// it left unread, so a caller may skip any of them.
class ModuleView {
 public:
  // Reads the header (name, flags, version).
  explicit ModuleView(detail::ByteCursor& body);
  ModuleHeader header{};

  // Passes over what is left before `section` and reads its u2 count.
  // `section` must come after the current one; false when it does not or
  // the count could not be read.
  bool Begin(ModuleSection section, uint16_t* count);
  // The entries of the current section: requires ...
  bool NextRequires(ModuleRequires* entry);
  // ... exports, opens and provides, each followed by its targets ...
  bool NextTargets(ModuleTargets* entry);
  bool NextTarget(uint16_t* index, uint32_t* offset = nullptr) {
    return _targets.Next(index, offset);
  }
  // ... and uses (a Class each).
  bool NextUses(uint16_t* index, uint32_t* offset = nullptr);

 private:
  // Passes over the rest of the current section.
  void FinishSection();
  detail::ByteCursor* _in;
  ModuleSection _section = ModuleSection::kHeader;
  uint16_t _left = 0;
  IndexListView _targets;
};

struct ModuleHash {
  uint16_t module_name_index;  // a Module
  uint16_t hash_length;
  const uint8_t* hash;  // hash_length bytes inside the body
  uint32_t offset;
};

// ModuleHashes: an algorithm (a Utf8), then a u2 count of hashes.
class ModuleHashesView : public CountedView {
 public:
  explicit ModuleHashesView(detail::ByteCursor& body)
      : CountedView(body, 0), algorithm_index(body.ReadU2()) {
    _count = body.ReadU2();
  }
  uint16_t algorithm_index;
  // The next hash, read whole: a cut one fails at its first byte.
  bool Next(ModuleHash* entry);
};

}  // namespace zobr
