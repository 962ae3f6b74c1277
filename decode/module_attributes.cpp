// SPDX-License-Identifier: Apache-2.0
#include "module_attributes.h"

namespace zobr {

// Takes the three header values and leaves the cursor on the count of the first section, which
// Begin() reads.
ModuleView::ModuleView(detail::ByteCursor& body) : _in(&body), _targets(body, 0) {
  header.module_name_index = body.ReadU2();
  header.module_flags = body.ReadU2();
  header.module_version_index = body.ReadU2();
}

// Reads the current section to its end so that the cursor reaches the next section's count.
// Entries with target lists vary in size, so they have to be walked and cannot be skipped with one
// multiplication.
void ModuleView::FinishSection() {
  ModuleRequires requires;
  ModuleTargets targets;
  uint16_t uses;
  switch (_section) {
    case ModuleSection::kHeader: break;
    case ModuleSection::kRequires:
      while (NextRequires(&requires)) {
      }
      break;
    case ModuleSection::kUses:
      while (NextUses(&uses)) {
      }
      break;
    default:
      while (NextTargets(&targets)) {
      }
      _targets.SkipRest();
      break;
  }
  _left = 0;
}

// Moves forward only: asking for the current or an earlier section returns false. Sections in
// between are drained, so Begin(kUses) right after kRequires still reads the exports and opens
// counts and steps over their entries.
bool ModuleView::Begin(ModuleSection section, uint16_t* count) {
  if (section <= _section || section > ModuleSection::kProvides) return false;
  while (_in->Ok() && _section < section) {
    FinishSection();
    _section = static_cast<ModuleSection>(static_cast<uint8_t>(_section) + 1);
    _left = _in->ReadU2();
  }
  // A count taken from a failed cursor is dropped, so the readers deliver nothing from it.
  if (!_in->Ok()) {
    _left = 0;
    return false;
  }
  *count = _left;
  return true;
}

bool ModuleView::NextRequires(ModuleRequires* entry) {
  if (_section != ModuleSection::kRequires || _left == 0 || !_in->Ok()) return false;
  const uint32_t at = _in->Offset();
  uint16_t f[3];
  if (!_in->ReadU2s(f, 3)) return false;
  *entry = ModuleRequires{f[0], f[1], f[2], at};
  --_left;
  return true;
}

// Serves exports, opens and provides. The first two have a flags value between index and count, so
// three values are read; provides has two and reports its flags as 0.
bool ModuleView::NextTargets(ModuleTargets* entry) {
  const bool flags = _section == ModuleSection::kExports || _section == ModuleSection::kOpens;
  if (!flags && _section != ModuleSection::kProvides) return false;
  // An entry's targets lie directly behind it, so those the caller left unread must be passed
  // before the next entry can be read.
  _targets.SkipRest();
  if (_left == 0 || !_in->Ok()) return false;
  const uint32_t at = _in->Offset();
  uint16_t f[3] = {};
  if (!_in->ReadU2s(f, flags ? 3 : 2)) return false;
  *entry = flags ? ModuleTargets{f[0], f[1], f[2], at} : ModuleTargets{f[0], 0, f[1], at};
  _targets = IndexListView(*_in, entry->count);
  --_left;
  return true;
}

bool ModuleView::NextUses(uint16_t* index, uint32_t* offset) {
  if (_section != ModuleSection::kUses || _left == 0 || !_in->Ok()) return false;
  const uint32_t at = _in->Offset();
  *index = _in->ReadU2();
  if (!_in->Ok()) return false;
  if (offset) *offset = at;
  --_left;
  return true;
}

bool ModuleHashesView::Next(ModuleHash* entry) {
  if (!Due()) return false;
  const uint32_t at = _in->Offset();
  // Peeks at the length behind the module index so that the whole entry is checked before it is
  // consumed. A 32-byte hash needs 4 + 32 = 36 bytes.
  const uint16_t length = _in->LookU2(2);
  if (!_in->Need(4u + length)) return false;
  entry->module_name_index = _in->ReadU2();
  entry->hash_length = _in->ReadU2();
  entry->hash = _in->ReadBytes(length);
  entry->offset = at;
  ++_delivered;
  return true;
}

}  // namespace zobr
