// SPDX-License-Identifier: Apache-2.0
#include "ctsym.h"

#include <algorithm>
#include <thread>

#include "classfile.h"
#include "members.h"
#include "region.h"

namespace zobr::cli {

namespace {

// The releases a top-level directory name stands for, one base-36 digit
// each; 0 for a name that is no such set. javac skips names with a '-'.
uint64_t ReleaseSet(std::string_view name) {
  // Each digit sets the bit of its release, so "89A" gives bits 8, 9 and 10, or 0x700. The highest
  // digit, Z, is bit 35, which is why the set and the shifted 1 are 64 bits wide. An empty name
  // also ends as 0.
  uint64_t set = 0;
  for (char c : name) {
    int release;
    if (c >= '0' && c <= '9')
      release = c - '0';
    else if (c >= 'A' && c <= 'Z')
      release = c - 'A' + 10;
    else
      return 0;
    set |= uint64_t{1} << release;
  }
  return set;
}

// An index without a Utf8 entry yields an empty view, so callers can compare the result without a
// check of their own. The view points into the constant pool of `cf` and must not outlive it.
std::string_view TextAt(const ClassFile& cf, uint32_t index) {
  const CPEntry* entry = cf.EntryAt(index, kConstantUtf8);
  return entry ? std::string_view(entry->Text(), entry->valueLength) : std::string_view();
}

// Takes two steps, from the Class entry to the Utf8 entry its first two bytes index. If either is
// missing the name is empty.
std::string_view ClassNameAt(const ClassFile& cf, uint32_t index) {
  const CPEntry* entry = cf.EntryAt(index, kConstantClass);
  return entry ? TextAt(cf, entry->U2At(0)) : std::string_view();
}

// Arrays and annotations nest as deep as the file's bytes say, so this bounds the recursion and
// with it the stack.
constexpr int kMaxAnnotationDepth = 32;

// Declared ahead because annotations and element values contain each other.
bool SkipAnnotation(detail::ByteCursor& in, int depth);

// Moves the cursor past one value. The tag decides the length: one pool index for a constant or a
// class, two for an enum, and a nested structure for the rest. After an unknown tag the length
// can't be known, so the caller has to stop there.
bool SkipElementValue(detail::ByteCursor& in, int depth) {
  if (depth > kMaxAnnotationDepth) return false;
  switch (in.ReadU1()) {
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'I':
    case 'J':
    case 'S':
    case 'Z':
    case 's':
    case 'c': return in.Skip(2);
    case 'e': return in.Skip(4);
    case '@': return SkipAnnotation(in, depth + 1);
    case '[': {
      // An empty array is only its tag and count. The Ok() test ends the loop early when a damaged
      // count promises more values than there are bytes.
      const uint16_t count = in.ReadU2();
      for (uint32_t i = 0; i < count && in.Ok(); ++i)
        if (!SkipElementValue(in, depth + 1)) return false;
      return in.Ok();
    }
    default: return false;
  }
}

// Expects the cursor at the annotation's type index and leaves it just behind the last element.
// The depth is passed on unchanged, as the '@' case has already added one.
bool SkipAnnotation(detail::ByteCursor& in, int depth) {
  in.Skip(2);
  const uint16_t pairs = in.ReadU2();
  for (uint32_t i = 0; i < pairs && in.Ok(); ++i) {
    in.Skip(2);
    if (!SkipElementValue(in, depth)) return false;
  }
  return in.Ok();
}

// Whether a RuntimeVisibleAnnotations body holds @java.lang.Deprecated with
// forRemoval=true. ct.sym keeps the annotation's elements as the source
// wrote them: a missing forRemoval is false, and only the annotation says
// "for removal" (the Deprecated attribute beside it says only deprecated).
bool DeprecatedForRemoval(const ClassFile& cf, const uint8_t* body, uint32_t length) {
  // The cursor reports to a status of its own, so an annotation body that ends early makes the
  // answer false without failing the class.
  int status = kParseOk;
  detail::ByteCursor in(body, length, &status);
  const uint16_t count = in.ReadU2();
  for (uint32_t i = 0; i < count && in.Ok(); ++i) {
    // Elements of other annotations are walked too, since the next annotation can only be found by
    // passing over this one.
    const bool deprecated = TextAt(cf, in.ReadU2()) == "Ljava/lang/Deprecated;";
    const uint16_t pairs = in.ReadU2();
    for (uint32_t k = 0; k < pairs && in.Ok(); ++k) {
      const bool forRemoval = TextAt(cf, in.ReadU2()) == "forRemoval";
      // The tag is only looked at here, because SkipElementValue has to read it itself when the
      // test fails.
      if (deprecated && forRemoval && in.LookU1(0) == 'Z') {
        in.Skip(1);
        // A boolean element is stored as the index of an Integer constant, with 0 for false.
        const CPEntry* value = cf.EntryAt(in.ReadU2(), kConstantInteger);
        if (value && value->U4() != 0) return true;
        // This value has already been consumed; falling through to SkipElementValue would take the
        // next element's bytes for a tag.
        continue;
      }
      if (!SkipElementValue(in, 0)) return false;
    }
  }
  return false;
}

// The body of the attribute of that name in `attributes` (kept as bytes:
// the model decodes no annotations), or null.
const CF::UserDefined* BodyNamed(const ClassFile& cf, const DArray& attributes,
                                 std::string_view name) {
  for (int32_t i = 0; i < attributes._count; ++i) {
    const auto* attribute = static_cast<const CF::Attribute*>(attributes._items[i]);
    // The kind is tested before the cast below, which holds only for attributes kept as bytes.
    if (attribute && attribute->kind == kAttrUserDefined &&
        TextAt(cf, attribute->nameIndex) == name) {
      const auto* body = static_cast<const CF::UserDefined*>(attribute);
      if (body->info) return body;
    }
  }
  return nullptr;
}

// Serves classes and members alike, as both carry their attributes in the same kind of list.
bool ForRemoval(const ClassFile& cf, const DArray& attributes) {
  const CF::UserDefined* body = BodyNamed(cf, attributes, "RuntimeVisibleAnnotations");
  return body && DeprecatedForRemoval(cf, body->info, body->infoLength);
}

// Whether the RuntimeInvisibleAnnotations hold the type ct.sym marks the
// JDK's internal API with.
bool MarkedProprietary(const ClassFile& cf, const DArray& attributes) {
  const CF::UserDefined* body = BodyNamed(cf, attributes, "RuntimeInvisibleAnnotations");
  if (!body) return false;
  int status = kParseOk;
  detail::ByteCursor in(body->info, body->infoLength, &status);
  const uint16_t count = in.ReadU2();
  for (uint32_t k = 0; k < count && in.Ok(); ++k) {
    // Looks at the type index without moving, since SkipAnnotation expects to start on it and
    // skips those two bytes itself.
    if (TextAt(cf, in.LookU2(0)) == "Lsun/Proprietary+Annotation;") return true;
    if (!SkipAnnotation(in, 0)) break;
  }
  return false;
}

const char* ParseFailure(int status) {
  switch (status) {
    case kParseNoMemory: return "out of memory";
    case kParseShort: return "damaged signature file (the bytes end before a structure does)";
    case kParseBadMagic: return "damaged signature file (bad magic)";
    default: return "damaged signature file";
  }
}

}  // namespace

// Binary search for the first member with `key`, then a walk over all that share it: different
// members may have equal keys, so kind, name and descriptor decide. It needs the order SortMembers
// leaves, and a `key` made by MemberKey from the same three values.
const ApiMember* ApiClass::Find(uint64_t key, bool field, std::string_view memberName,
                                std::string_view descriptor) const {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const ApiMember& m, uint64_t k) { return m.key < k; });
  for (; it != members.end() && it->key == key; ++it)
    if (it->isField == field && it->name == memberName && it->descriptor == descriptor) return &*it;
  return nullptr;
}

// Gives the number of methods of that name and the last one met, or 0 and null. With overloads,
// which one is last depends on the key order, so the pointer identifies the method only when the
// count is 1. The scan is linear because the key also covers the descriptor.
std::pair<size_t, const ApiMember*> ApiClass::Methods(std::string_view memberName) const {
  std::pair<size_t, const ApiMember*> found(0, nullptr);
  for (const ApiMember& member : members)
    if (!member.isField && member.name == memberName) {
      ++found.first;
      found.second = &member;
    }
  return found;
}

// Has to run again after any change to the members, or Find searches a list out of order. Members
// with equal keys end up in no particular order, which Find allows for.
void ApiClass::SortMembers() {
  for (ApiMember& member : members)
    member.key = MemberKey(member.isField, member.name, member.descriptor);
  std::sort(members.begin(), members.end(),
            [](const ApiMember& a, const ApiMember& b) { return a.key < b.key; });
}

// The table gives an index into the CtSym's list, and ClassAt parses that class on first use. Null
// therefore means either that the release lacks the class or that its file could not be read.
const ApiClass* ApiRelease::FindClass(std::string_view name) const {
  const uint32_t* sig = _classes.Find(name);
  return sig ? _sym->ClassAt(*sig) : nullptr;
}

std::string_view ApiRelease::ModuleOfPackage(std::string_view package) const {
  const std::string_view* module = _packages.Find(package);
  return module ? *module : std::string_view();
}

// Numbers are indexes into `_modules`, given in order of first appearance: the first module gets
// 0, the next new one 1. A module met in both the archive and the image keeps one number.
uint32_t CtSym::ModuleNumber(std::string_view module) {
  auto found = _moduleNumbers.find(std::string(module));
  if (found == _moduleNumbers.end()) {
    _modules.emplace_back(module);
    found = _moduleNumbers.emplace(std::string(module), uint32_t(_modules.size() - 1)).first;
  }
  return found->second;
}

// Sorts the entries by path alone; no class is parsed yet. For
// "89A/java.base/java/lang/Object.sig" the releases are 8, 9 and 10, the module is "java.base" and
// the class "java/lang/Object".
std::unique_ptr<CtSym> CtSym::Open(const std::string& file, std::string* error, int imageRelease) {
  ArchiveSource source;
  source.file = file;
  source.budget = std::make_shared<InflateBudget>();
  std::unique_ptr<CtSym> sym(new CtSym);
  sym->_file = file;
  sym->_archive = Archive::Open(source, error);
  if (!sym->_archive) return nullptr;
  for (const ArchiveEntry& entry : sym->_archive->Entries()) {
    if (entry.isDirectory) continue;
    const std::string_view name = entry.name;
    const size_t top = name.find('/');
    if (top == std::string_view::npos) continue;
    const uint64_t releases = ReleaseSet(name.substr(0, top));
    if (releases == 0) continue;
    const std::string_view rest = name.substr(top + 1);
    // Marks releases whose classes can be taken from the runtime image, as ReadImage does for
    // `imageRelease`.
    if (rest == "system-modules") {
      sym->_imageReleases |= releases;
      continue;
    }
    const size_t slash = rest.find('/');
    constexpr std::string_view kSuffix = ".sig";
    // The size test comes before the suffix is cut off, so that neither this subtraction nor the
    // one for the class name can wrap below zero.
    if (slash == std::string_view::npos || rest.size() < slash + 1 + kSuffix.size() ||
        rest.substr(rest.size() - kSuffix.size()) != kSuffix)
      continue;
    const std::string_view module = rest.substr(0, slash);
    const std::string_view className =
        rest.substr(slash + 1, rest.size() - slash - 1 - kSuffix.size());
    // Set before module-info is passed over, so a release counts as having data even if that is
    // all it holds.
    sym->_dataReleases |= releases;
    if (className == "module-info") continue;
    Sig sig;
    sig.name = std::string(className);
    sig.releases = releases;
    // Points into the archive's own list, which must stay in place as long as the sigs do.
    sig.entry = &entry;
    sig.module = sym->ModuleNumber(module);
    sym->_sigs.push_back(std::move(sig));
  }
  // Must come before the tables below, because ReadImage appends to the same list.
  if (sym->DelegatesToImage(imageRelease) && !sym->ReadImage(imageRelease, error)) return nullptr;
  // The tables below hold views of the names: the list of them is final.
  sym->_slots = std::make_unique<Slot[]>(sym->_sigs.size());
  // Collects the packages of all releases together; a class without a slash in its name belongs to
  // the empty package.
  for (const Sig& sig : sym->_sigs) {
    const size_t slash = sig.name.rfind('/');
    sym->_packages.Insert(slash == std::string::npos ? std::string_view()
                                                     : std::string_view(sig.name).substr(0, slash),
                          true);
  }
  return sym;
}

// `release` indexes the digit string and is a shift count, so it must have passed
// DelegatesToImage, as in Open. Release 21, for example, is digit L and reads "L/system-modules".
bool CtSym::ReadImage(int release, std::string* error) {
  // The modules of the release: one name a line.
  const std::string list =
      std::string(1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[release]) + "/system-modules";
  const ArchiveEntry* entry = _archive->Find(list);
  std::vector<uint8_t> text;
  if (!entry || !_archive->Read(*entry, &text, error)) {
    *error = _file + "!/" + list + ": " + (entry ? *error : "no such entry");
    return false;
  }
  // The image is looked for beside the signature file: "lib/ct.sym" leads to "lib/modules", and a
  // bare file name to "modules".
  const size_t slash = _file.rfind('/');
  const std::string image =
      (slash == std::string::npos ? "" : _file.substr(0, slash + 1)) + "modules";
  _image = Image::Open(image, error);
  if (!_image) {
    *error = image + ": " + *error;
    return false;
  }
  const uint64_t bit = uint64_t{1} << release;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string module(text.begin() + static_cast<std::ptrdiff_t>(start),
                             text.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
    // A line ending in CR and LF yields an empty name between the two, which is dropped here along
    // with blank lines.
    if (module.empty()) continue;
    // The range is half open: `second` is one past the module's last entry.
    const std::pair<size_t, size_t> range = _image->ModuleRange(module);
    for (size_t i = range.first; i < range.second; ++i) {
      const ImageEntry& resource = _image->Entries()[i];
      std::string_view path = resource.Path();
      if (!resource.IsClass() || path == "module-info.class") continue;
      // Cuts off ".class", so names have the same form as those from .sig entries.
      path.remove_suffix(6);
      Sig sig;
      sig.name = std::string(path);
      sig.releases = bit;
      sig.imageEntry = &resource;
      sig.module = ModuleNumber(module);
      _sigs.push_back(std::move(sig));
    }
  }
  _dataReleases |= bit;
  return true;
}

CtSym::~CtSym() = default;

std::vector<int> CtSym::Releases() const {
  std::vector<int> releases;
  for (int r = 0; r <= kMaxCtSymRelease; ++r)
    if (Holds(r)) releases.push_back(r);
  return releases;
}

// The range is tested first because shifting by a negative or too large count is undefined.
bool CtSym::DelegatesToImage(int release) const {
  return release >= 0 && release <= kMaxCtSymRelease && ((_imageReleases >> release) & 1);
}

// Built on first request and kept. Later calls take the published pointer without the lock; a
// thread that waited for the lock finds the view in `_views` and does not build it again.
const ApiRelease* CtSym::View(int release) {
  if (!Holds(release)) return nullptr;
  if (ApiRelease* view = _published[release].load(std::memory_order_acquire)) return view;
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_views[release]) {
    std::unique_ptr<ApiRelease> view(new ApiRelease(this, release));
    const uint64_t bit = uint64_t{1} << release;
    for (uint32_t i = 0; i < _sigs.size(); ++i) {
      const Sig& sig = _sigs[i];
      if (!(sig.releases & bit)) continue;
      // Each name occurs once per release; should a damaged file hold it
      // twice, the first stays.
      view->_classes.Insert(sig.name, i);
      const size_t slash = sig.name.rfind('/');
      const std::string_view package = slash == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(sig.name).substr(0, slash);
      view->_packages.Insert(package, _modules[sig.module]);
    }
    _views[release] = std::move(view);
    // Published only once the tables are full: the release store pairs with the acquire load
    // above, so a reader that sees the pointer also sees what it points to.
    _published[release].store(_views[release].get(), std::memory_order_release);
  }
  return _views[release].get();
}

// Parses every class of the release ahead of use, so that later lookups find their slots filled.
// Classes that fail are noted in `_damaged` and do not stop the rest.
const ApiRelease* CtSym::Load(int release, unsigned jobs) {
  const ApiRelease* view = View(release);
  if (!view) return nullptr;
  std::vector<uint32_t> wanted;
  wanted.reserve(view->_classes.Size());
  view->_classes.ForEach([&](std::string_view, uint32_t sig) { wanted.push_back(sig); });
  // In file order, so that neighbouring threads read neighbouring entries.
  std::sort(wanted.begin(), wanted.end());
  // Threads draw indexes from this counter, so each class is handed out once, and a thread stops
  // when its number is past the end.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < wanted.size();) ClassAt(wanted[i]);
  };
  // One thread per 256 classes, up to `jobs`: 5000 classes allow 19 threads, so 8 jobs give 8.
  // Fewer than 512 classes, or 0 jobs, leave the work to the calling thread.
  const unsigned threads =
      std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(wanted.size() / 256)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The threads use locals of this function by reference, so all must end before it returns.
  for (std::thread& thread : pool) thread.join();
  return view;
}

// A class may have several sigs, each for other releases, and their sets are joined: "8" and "9A"
// give 0x700. The map is built once, on the first call; an unknown name gives 0.
uint64_t CtSym::ReleasesOfClass(std::string_view name) {
  std::call_once(_classReleasesOnce, [this] {
    for (const Sig& sig : _sigs) _classReleases[sig.name] |= sig.releases;
  });
  auto it = _classReleases.find(name);
  return it == _classReleases.end() ? 0 : it->second;
}

// Returns a copy, as other threads may still be adding to the list. It covers only the classes
// read so far.
std::vector<std::string> CtSym::Damaged() const {
  std::lock_guard<std::mutex> lock(_damagedMutex);
  return _damaged;
}

// Parses a class at most once, also when several threads ask for it. A lock is shared by all sigs
// with the same remainder, so unrelated classes may wait for each other. `done` is set even when
// Read gives null, so a damaged file is reported once and not tried again.
const ApiClass* CtSym::ClassAt(uint32_t sig) {
  Slot& slot = _slots[sig];
  if (!slot.done.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(_slotLocks[sig % kSlotLocks]);
    if (!slot.done.load(std::memory_order_relaxed)) {
      slot.parsed = Read(_sigs[sig]);
      slot.done.store(true, std::memory_order_release);
    }
  }
  return slot.parsed.get();
}

std::unique_ptr<ApiClass> CtSym::Read(const Sig& sig) {
  // Reused by all classes a thread reads, to spare an allocation for each.
  thread_local std::vector<uint8_t> bytes;
  std::string error;
  bool ok = sig.entry ? _archive->Read(*sig.entry, &bytes, &error)
                      : _image->Read(*sig.imageEntry, &bytes, &error);
  std::unique_ptr<ApiClass> api;
  if (ok) {
    Region region(Region::FirstChunkForClass(bytes.size()));
    ClassFile cf(45, 3);
    const int status = cf.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (status != kParseOk) {
      error = ParseFailure(status);
      ok = false;
    } else {
      api = std::make_unique<ApiClass>();
      api->name = sig.name;
      api->module = _modules[sig.module];
      api->access_flags = cf.access_flags;
      api->forRemoval = ForRemoval(cf, cf.attributes);
      api->proprietary = MarkedProprietary(cf, cf.attributes);
      // Every text is copied into one block the class owns: the pool goes
      // with the ClassFile.
      const std::string_view superName = ClassNameAt(cf, cf.super_class);
      // First of two passes: this one adds up the length of each text, the second copies them.
      // Both must cover the same texts, because `keep` does not check for room.
      size_t size = superName.size();
      std::vector<std::string_view> interfaces;
      for (int32_t i = 0; i < cf.interfaces._count; ++i) {
        const auto* entry = static_cast<const InterfaceEntry*>(cf.interfaces._items[i]);
        const std::string_view name = entry ? ClassNameAt(cf, entry->interfaceIndex) : "";
        if (name.empty()) continue;
        interfaces.push_back(name);
        size += name.size();
      }
      struct Raw {
        const MemberInfo* member;
        bool isField;
      };
      std::vector<Raw> raws;
      for (int list = 0; list < 2; ++list) {
        const DArray& members = list == 0 ? cf.fields : cf.methods;
        for (int32_t i = 0; i < members._count; ++i) {
          const auto* member = static_cast<const MemberInfo*>(members._items[i]);
          // The API is what other classes may link to: public and
          // protected members (the only ones ct.sym keeps).
          if (!member || !(member->access_flags & 0x0005)) continue;
          raws.push_back({member, list == 0});
          size +=
              TextAt(cf, member->name_index).size() + TextAt(cf, member->descriptor_index).size();
        }
      }
      api->text = std::make_unique<char[]>(size ? size : 1);
      char* at = api->text.get();
      // Copies a text to the next free place in the block and returns a view of the copy, which
      // lives as long as the class.
      auto keep = [&at](std::string_view text) {
        std::copy(text.begin(), text.end(), at);
        const std::string_view kept(at, text.size());
        at += text.size();
        return kept;
      };
      api->superName = keep(superName);
      for (std::string_view name : interfaces) api->interfaces.push_back(keep(name));
      api->members.reserve(raws.size());
      for (const Raw& raw : raws) {
        ApiMember member;
        member.name = keep(TextAt(cf, raw.member->name_index));
        member.descriptor = keep(TextAt(cf, raw.member->descriptor_index));
        member.access_flags = raw.member->access_flags;
        member.isField = raw.isField;
        member.forRemoval = ForRemoval(cf, raw.member->attributes);
        // Lets a caller see from the class alone whether any member is marked for removal.
        api->membersForRemoval |= member.forRemoval;
        api->members.push_back(member);
      }
      // Sorting moves the members but not the block, so their views stay valid.
      api->SortMembers();
    }
  }
  // One large class would otherwise leave its buffer with the thread, so anything above 1 MiB is
  // given back.
  if (bytes.capacity() > (size_t{1} << 20)) std::vector<uint8_t>().swap(bytes);
  if (!ok) {
    std::lock_guard<std::mutex> lock(_damagedMutex);
    _damaged.push_back(
        (sig.entry ? _file + "!/" + sig.entry->name : ImageDisplayPath(*sig.imageEntry)) + ": " +
        error);
  }
  return api;
}

}  // namespace zobr::cli
