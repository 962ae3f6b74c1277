// SPDX-License-Identifier: Apache-2.0
#include "class_relocator.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "classfile.h"
#include "command.h"
#include "region.h"
#include "type_names.h"
#include "writer.h"

namespace zobr::cli {

namespace {

// Renames references in one class by editing Utf8 constants and the indices that point at them.
// RelocateClass parses the bytes, groups the uses by constant, and decides for each constant
// whether to rewrite it in place or to move some uses to another one; only then does it edit and
// write. CheckRelocated parses that output afresh and needs the ClassChange filled by the same
// run. ReferencedClasses walks the same uses but only reads.
const char* ThisClassName(const ClassFile& cf) {
  const CPEntry* self = cf.EntryAt(cf.this_class, kConstantClass);
  const CPEntry* name = self ? cf.EntryAt(self->U2At(0), kConstantUtf8) : nullptr;
  return name ? name->Text() : "";
}

// Parses `bytes` into `cf`; false with the reason and whether it is the
// class's fault.
bool ParseInto(ClassFile& cf, const uint8_t* bytes, size_t size, bool* damaged,
               std::string* error) {
  *damaged = true;
  // Parse takes a 32-bit size, so the cast below would cut a larger one short.
  if (size > UINT32_MAX) {
    *error = "larger than a class file can be";
    return false;
  }
  // The damaged flag is still true after a success, so callers read it only when this returns
  // false. Running out of memory is the one parse status not blamed on the class.
  const int parsed = cf.Parse(bytes, static_cast<uint32_t>(size));
  if (parsed == kParseOk) return true;
  *damaged = parsed != kParseNoMemory;
  *error = std::string("cannot parse: ") + ParseStatusText(parsed);
  return false;
}

// The uses of `cf` ordered by the constant they use.
bool SortedUses(ClassFile& cf, std::vector<Use>* uses, std::string* error) {
  std::string attribute;
  if (!CollectUses(cf, uses, &attribute)) {
    *error = "malformed " + attribute + " attribute";
    return false;
  }
  // By constant, in walk order within one: a counting sort, the indices
  // being u2s.
  uint32_t highest = 0;
  for (const Use& use : *uses) highest = std::max<uint32_t>(highest, use.utf8);
  // Counts go one place above their index, hence two more than the highest. For uses of constants
  // 5, 3, 5 the sums give start[3] = 0 and start[5] = 1, so the 3 lands in slot 0 and the two 5s
  // in slots 1 and 2, in walk order.
  std::vector<uint32_t> start(highest + 2u, 0);
  for (const Use& use : *uses) ++start[use.utf8 + 1u];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<Use> sorted(uses->size());
  for (const Use& use : *uses) sorted[start[use.utf8]++] = use;
  uses->swap(sorted);
  return true;
}

// False means that the pool entry could not be changed.
bool Repoint(const Use& use, uint16_t index) {
  switch (use.holder) {
    case Use::Holder::kPoolFirst: return use.entry->SetIndex(use.entry->tag, index);
    // Both indices are set together, so the first is read back and passed on unchanged.
    case Use::Holder::kPoolSecond:
      return use.entry->SetIndexPair(use.entry->tag, use.entry->U2At(0), index);
    case Use::Holder::kOutside:
      // A member's, a model attribute's or an attribute body's u2; no
      // attribute holds built bytes yet, so the writer builds it anew.
      SetReference(use.reference, index);
      return true;
  }
  return false;
}

}  // namespace

// Fills `out` only for kChanged. After a failure `change` may hold part of the edits, so it
// describes a class only when the result is kChanged.
RelocateResult RelocateClass(const uint8_t* bytes, size_t size, const Renamer& renamer,
                             std::vector<uint8_t>* out, ClassChange* change, std::string* error) {
  // The copy does the recording, so the caller's renamer stays as it was. CheckRelocated later
  // reads what is recorded here.
  Renamer local = renamer;
  local.RecordInto(&change->produced);
  // The size is capped first because ParseInto, which refuses too large a class, has not run yet.
  Region region(
      Region::FirstChunkForClass(static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX))));
  ClassFile cf(45, 3);
  bool damaged;
  if (!ParseInto(cf, bytes, size, &damaged, error))
    return damaged ? RelocateResult::kDamaged : RelocateResult::kFailed;
  change->oldName = ThisClassName(cf);
  std::vector<Use> uses;
  if (!SortedUses(cf, &uses, error)) return RelocateResult::kDamaged;

  // Taken before any constant is added, so the loops below cover the original pool only.
  const int32_t poolCount = cf.constant_pool._count;
  std::vector<bool> used(static_cast<size_t>(poolCount), false);
  struct Rewrite {
    CPEntry* entry;
    std::string text;
  };
  struct Split {
    size_t use;
    std::string text;
  };
  std::vector<Rewrite> rewrites;
  std::vector<Split> splits;
  std::vector<std::pair<size_t, std::string>> renamed;
  for (size_t first = 0; first < uses.size();) {
    const uint16_t index = uses[first].utf8;
    size_t end = first;
    while (end < uses.size() && uses[end].utf8 == index) ++end;
    CPEntry* entry = cf.EntryAt(index, kConstantUtf8);
    // An index that yields no Utf8 constant has no text to rename. Its whole run is passed before
    // used[index] is touched.
    if (!entry) {
      first = end;
      continue;
    }
    used[index] = true;
    const std::string_view text = entry->Text();
    bool kept = false;
    renamed.clear();
    for (size_t i = first; i < end; ++i) {
      std::string result;
      // A rename that gives back the same text counts as keeping it.
      if (local.ForRole(uses[i].role, text, &result) && result != text)
        renamed.emplace_back(i, std::move(result));
      else
        kept = true;
    }
    // With no use keeping the text, the constant itself takes the first
    // new text; uses that rename it otherwise get constants of their own.
    if (!renamed.empty() && !kept) rewrites.push_back({entry, renamed[0].second});
    // Say a/B is used by a Class and a String. If only the Class becomes x/B, the constant stays
    // and the Class use is split off. If both become x/B, one rewrite serves them and nothing is
    // split.
    for (auto& r : renamed)
      if (kept || r.second != renamed[0].second) splits.push_back({r.first, r.second});
    first = end;
  }
  for (int32_t i = 1; i < poolCount; ++i) {
    CPEntry* entry = cf.EntryAt(static_cast<uint32_t>(i), kConstantUtf8);
    std::string result;
    // No use gives this constant a role, so the text alone decides. Nothing needs the old text
    // either, so it is rewritten in place.
    if (entry && !used[static_cast<size_t>(i)] && local.Unreferenced(entry->Text(), &result))
      rewrites.push_back({entry, std::move(result)});
  }
  if (rewrites.empty() && splits.empty()) return RelocateResult::kUnchanged;

  // The texts that now stand in the pool under their new name, so that a
  // split finds a rewritten constant instead of adding its twin.
  std::unordered_map<std::string, uint16_t> placed;
  // Rewrites come before splits, which look up their texts in `placed`.
  for (Rewrite& rewrite : rewrites) {
    // Copied now, since SetUtf8 replaces the text and the change report needs the old one.
    std::string from = rewrite.entry->Text();
    if (!rewrite.entry->SetUtf8(rewrite.text.c_str())) {
      *error = "cannot rename '" + from + "': no memory, or the new text is too long";
      return RelocateResult::kFailed;
    }
    const uint16_t index = static_cast<uint16_t>(rewrite.entry->index);
    // This must come before the next line moves the text away. If two constants get the same text,
    // the first one's index stays.
    placed.emplace(rewrite.text, index);
    change->rewritten.push_back({index, std::move(from), std::move(rewrite.text)});
  }
  // A split leaves no constant with the old text and no use: either some use keeps that text, or
  // the constant itself was rewritten above.
  for (Split& split : splits) {
    const Use& use = uses[split.use];
    auto found = placed.find(split.text);
    uint16_t index;
    if (found != placed.end()) {
      index = found->second;
    } else {
      const int32_t before = cf.constant_pool._count;
      CPEntry* entry = cf.AddUtf8(split.text.c_str());
      if (!entry) {
        *error = "cannot add '" + split.text + "': the constant pool is full, or no memory";
        return RelocateResult::kFailed;
      }
      index = static_cast<uint16_t>(entry->index);
      placed.emplace(split.text, index);
      // AddUtf8 can hand back a constant that was already there; only an index at or past the old
      // count is a new one.
      if (entry->index >= before) change->appended.push_back({index, {}, split.text});
    }
    if (!Repoint(use, index)) {
      *error = "cannot point " + std::string(use.where) + " at '" + split.text + "': no memory";
      return RelocateResult::kFailed;
    }
    change->repointed.push_back(use.where);
  }
  // Read again after the edits, so it follows a rewritten name as well as a Class entry that was
  // repointed.
  change->newName = ThisClassName(cf);

  uint8_t* written;
  uint32_t length;
  const int status = WriteClassFile(cf, &written, &length);
  if (status != kWriteOk) {
    *error = std::string("cannot write: ") + WriteStatusText(status);
    return RelocateResult::kFailed;
  }
  // The written buffer belongs to the ClassFile, so the bytes are copied out before it is
  // released.
  out->assign(written, written + length);
  cf.Release(written);
  return RelocateResult::kChanged;
}

bool CheckRelocated(const std::vector<uint8_t>& bytes, const Renamer& renamer,
                    const ClassChange& change, std::string* error) {
  Renamer check = renamer;
  // Hands over what RelocateClass recorded, before any name is tested.
  check.TakeAsFinal(&change.produced);
  Region region(Region::FirstChunkForClass(static_cast<uint32_t>(bytes.size())));
  ClassFile cf(45, 3);
  bool damaged;
  if (!ParseInto(cf, bytes.data(), bytes.size(), &damaged, error)) return false;
  uint8_t* written;
  uint32_t length;
  const int status = WriteClassFile(cf, &written, &length);
  if (status != kWriteOk) {
    *error = std::string("written class cannot be written back: ") + WriteStatusText(status);
    return false;
  }
  // The lengths are compared first, so std::equal does not read past the written buffer.
  const bool same = length == bytes.size() && std::equal(bytes.begin(), bytes.end(), written);
  cf.Release(written);
  if (!same) {
    *error = "written class does not write back byte for byte";
    return false;
  }
  std::vector<Use> uses;
  if (!SortedUses(cf, &uses, error)) return false;
  std::vector<bool> used(static_cast<size_t>(cf.constant_pool._count), false);
  std::string result;
  for (const Use& use : uses) {
    const CPEntry* entry = cf.EntryAt(use.utf8, kConstantUtf8);
    if (!entry) continue;
    used[use.utf8] = true;
    // Asked by role: an old text may rightly remain where a use keeps it, such as a member name.
    if (check.Renames(use.role, entry->Text())) {
      *error = "old name left in constant #" + std::to_string(use.utf8) + " (" + use.where +
               "): '" + entry->Text() + "'";
      return false;
    }
  }
  // Constants without a use are tested by text alone, as RelocateClass renamed them.
  for (int32_t i = 1; i < cf.constant_pool._count; ++i) {
    const CPEntry* entry = cf.EntryAt(static_cast<uint32_t>(i), kConstantUtf8);
    if (entry && !used[static_cast<size_t>(i)] && check.Unreferenced(entry->Text(), &result)) {
      *error = "old name left in constant #" + std::to_string(i) + ": '" + entry->Text() + "'";
      return false;
    }
  }
  return true;
}

// Appends to `names` without dropping duplicates, and the class's own Class constant is among the
// uses, so `self` can appear there too. `self` may already be set when this returns false.
bool ReferencedClasses(const uint8_t* bytes, size_t size, std::string* self,
                       std::vector<std::string>* names) {
  Region region(
      Region::FirstChunkForClass(static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX))));
  ClassFile cf(45, 3);
  bool damaged;
  std::string error;
  if (!ParseInto(cf, bytes, size, &damaged, &error)) return false;
  *self = ThisClassName(cf);
  std::vector<Use> uses;
  // Order does not matter here, so the uses are not sorted.
  if (!CollectUses(cf, &uses, &error)) return false;
  for (const Use& use : uses) {
    const CPEntry* entry = cf.EntryAt(use.utf8, kConstantUtf8);
    if (!entry) continue;
    const std::string_view text = entry->Text();
    switch (use.role) {
      case Role::kClassName:
        // A Class constant holds a plain name such as java/lang/String, or for an array a
        // descriptor such as [Ljava/lang/String; which is read by the next case.
        if (!text.empty() && text[0] != '[') {
          names->emplace_back(text);
          break;
        }
        [[fallthrough]];
      case Role::kDescriptor: TypeNamesIn(text, TypeText::kDescriptor, names); break;
      case Role::kSignature: TypeNamesIn(text, TypeText::kSignature, names); break;
      // Strings, packages and kept names do not count as references to a class.
      default: break;
    }
  }
  return true;
}

}  // namespace zobr::cli
