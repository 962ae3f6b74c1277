// SPDX-License-Identifier: Apache-2.0
#include "classpath_api.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "cursor.h"
#include "members.h"
#include "name_table.h"
#include "signatures.h"

namespace zobr::cli {

namespace {

constexpr uint16_t kAccPublic = 0x0001;
constexpr uint16_t kAccPrivate = 0x0002;
constexpr uint16_t kAccStatic = 0x0008;
constexpr uint16_t kAccVarargs = 0x0080;
constexpr uint16_t kAccNative = 0x0100;

// The class names a field or method descriptor mentions, each handed to
// `visit` (java/lang/String for Ljava/lang/String;, array types by their
// element), as the decode layer's parser reads it; a malformed descriptor
// names none.
template <typename Visit>
void ForEachClassIn(std::string_view descriptor, Visit visit) {
  thread_local SignatureTree tree;
  const SignatureForm form = !descriptor.empty() && descriptor[0] == '('
                                 ? SignatureForm::kMethodDescriptor
                                 : SignatureForm::kFieldDescriptor;
  if (tree.Parse(descriptor, form) != kParseOk) return;
  ForEachClassName(tree, [&](uint32_t node, uint32_t) { visit(tree.Name(node)); });
}

// The class a CONSTANT_Class names: itself, or an array's element class;
// empty for an array of a primitive type.
std::string_view ElementClass(std::string_view name) {
  if (name.empty() || name[0] != '[') return name;
  size_t i = 0;
  while (i < name.size() && name[i] == '[') ++i;
  if (i < name.size() && name[i] == 'L' && name.back() == ';' && name.size() > i + 2)
    return name.substr(i + 1, name.size() - i - 2);
  return std::string_view();
}

std::string_view PackageOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

std::string MemberText(std::string_view owner, std::string_view name, std::string_view descriptor,
                       bool field) {
  std::string text(owner);
  text += '.';
  text += name;
  if (field) text += ':';
  text += descriptor;
  return text;
}

enum class Found { kNo, kYes, kUnknown };

struct Resolution {
  Found found = Found::kNo;
  const ApiClass* owner = nullptr;
  const ApiMember* member = nullptr;
};

// Member resolution as the JVM does it (JVMS 5.4.3.2 to 5.4.3.4), over one
// release's classes. Where the walk needs a class the release does not
// have (one of the class path's, say), the answer is unknown rather than
// no. A step budget keeps a damaged ct.sym's cycles and diamonds finite.
class Resolver {
 public:
  explicit Resolver(const ApiRelease& api) : _api(api) {}

  Resolution ByTag(uint32_t tag, const ApiClass* c, std::string_view name,
                   std::string_view descriptor) {
    if (tag == kConstantFieldref) return Field(c, name, descriptor);
    if (tag == kConstantInterfaceMethodref) return InterfaceMethod(c, name, descriptor);
    return Method(c, name, descriptor);
  }

  // The class, its superinterfaces, then its superclass, each recursively.
  Resolution Field(const ApiClass* c, std::string_view name, std::string_view descriptor) {
    _wanted = Wanted(true, name, descriptor);
    return Field(c, 0);
  }

  // The class and its superclasses, then their superinterfaces.
  Resolution Method(const ApiClass* c, std::string_view name, std::string_view descriptor) {
    _wanted = Wanted(false, name, descriptor);
    const ApiClass* chain[kMaxDepth];
    size_t length = 0;
    bool unknown = false;
    for (const ApiClass* k = c; k;) {
      if (const ApiMember* m = Declared(k)) return {Found::kYes, k, m};
      if (const ApiMember* m = SignaturePolymorphic(k, name)) return {Found::kYes, k, m};
      chain[length++] = k;
      if (k->superName.empty() || length == kMaxDepth) break;
      k = Class(k->superName);
      unknown |= k == nullptr;
    }
    for (size_t i = 0; i < length; ++i) {
      const Resolution r = Superinterfaces(chain[i], 0);
      if (r.found == Found::kYes) return r;
      unknown |= r.found == Found::kUnknown;
    }
    return {unknown ? Found::kUnknown : Found::kNo};
  }

  // The interface, then Object's public methods, then its superinterfaces.
  Resolution InterfaceMethod(const ApiClass* c, std::string_view name,
                             std::string_view descriptor) {
    _wanted = Wanted(false, name, descriptor);
    if (const ApiMember* m = Declared(c)) return {Found::kYes, c, m};
    bool unknown = false;
    if (const ApiClass* object = Class("java/lang/Object")) {
      const ApiMember* m = Declared(object);
      if (m && (m->access_flags & kAccPublic) && !(m->access_flags & kAccStatic))
        return {Found::kYes, object, m};
    } else {
      unknown = true;
    }
    const Resolution r = Superinterfaces(c, 0);
    if (r.found != Found::kNo) return r;
    return {unknown ? Found::kUnknown : Found::kNo};
  }

  // A method of the interfaces above c that a class inherits: neither
  // static nor private.
  Resolution InheritedFromInterfaces(const std::vector<std::string_view>& interfaces,
                                     std::string_view name, std::string_view descriptor) {
    _wanted = Wanted(false, name, descriptor);
    ApiClass above;
    above.interfaces = interfaces;
    return Superinterfaces(&above, 0);
  }

 private:
  static constexpr size_t kMaxDepth = 64;
  static constexpr int kMaxSteps = 4096;

  // The member looked for, and its key, made once for the whole walk.
  struct Wanted {
    Wanted() = default;
    Wanted(bool isField, std::string_view n, std::string_view d)
        : field(isField), name(n), descriptor(d), key(MemberKey(isField, n, d)) {}
    bool field = false;
    std::string_view name, descriptor;
    uint64_t key = 0;
  };

  const ApiMember* Declared(const ApiClass* c) const {
    return c->Find(_wanted.key, _wanted.field, _wanted.name, _wanted.descriptor);
  }

  Resolution Field(const ApiClass* c, int depth) {
    if (const ApiMember* m = Declared(c)) return {Found::kYes, c, m};
    if (depth > static_cast<int>(kMaxDepth)) return {Found::kUnknown};
    bool unknown = false;
    for (std::string_view i : c->interfaces) {
      const ApiClass* ic = Class(i);
      if (!ic) {
        unknown = true;
        continue;
      }
      const Resolution r = Field(ic, depth + 1);
      if (r.found == Found::kYes) return r;
      unknown |= r.found == Found::kUnknown;
    }
    if (!c->superName.empty()) {
      const ApiClass* sc = Class(c->superName);
      if (!sc) return {Found::kUnknown};
      const Resolution r = Field(sc, depth + 1);
      if (r.found != Found::kNo) return r;
    }
    return {unknown ? Found::kUnknown : Found::kNo};
  }

  Resolution Superinterfaces(const ApiClass* c, int depth) {
    if (depth > static_cast<int>(kMaxDepth)) return {Found::kUnknown};
    bool unknown = false;
    for (std::string_view i : c->interfaces) {
      const ApiClass* ic = Class(i);
      if (!ic) {
        unknown = true;
        continue;
      }
      const ApiMember* m = Declared(ic);
      if (m && !(m->access_flags & (kAccStatic | kAccPrivate))) return {Found::kYes, ic, m};
      const Resolution r = Superinterfaces(ic, depth + 1);
      if (r.found == Found::kYes) return r;
      unknown |= r.found == Found::kUnknown;
    }
    return {unknown ? Found::kUnknown : Found::kNo};
  }

  const ApiClass* Class(std::string_view name) {
    return ++_steps > kMaxSteps ? nullptr : _api.FindClass(name);
  }

  // MethodHandle.invoke and the like link with any descriptor (JVMS
  // 2.9.3): the one native varargs method of that name of MethodHandle or
  // VarHandle.
  static const ApiMember* SignaturePolymorphic(const ApiClass* c, std::string_view name) {
    if (c->name != "java/lang/invoke/MethodHandle" && c->name != "java/lang/invoke/VarHandle")
      return nullptr;
    const auto methods = c->Methods(name);
    if (methods.first != 1) return nullptr;
    const ApiMember* m = methods.second;
    const uint16_t flags = kAccVarargs | kAccNative;
    return (m->access_flags & flags) == flags &&
                   m->descriptor == "([Ljava/lang/Object;)Ljava/lang/Object;"
               ? m
               : nullptr;
  }

  Wanted _wanted;
  const ApiRelease& _api;
  int _steps = 0;
};

// What a class declares, as the look-up of its own references sees it,
// into `self` (whose vectors keep their room from class to class).
void DeclaredBy(const ClassRefs& refs, ApiClass* out) {
  ApiClass& self = *out;
  self.name = refs.thisName;
  self.superName = refs.superName;
  self.access_flags = refs.access_flags;
  self.interfaces = refs.interfaces;
  self.members.clear();
  for (const ClassRefs::Member& member : refs.members) {
    ApiMember declared;
    declared.name = member.name;
    declared.descriptor = member.descriptor;
    declared.access_flags = member.access_flags;
    declared.isField = member.isField;
    self.members.push_back(declared);
  }
  self.SortMembers();
}

int LowestAbove(uint64_t releases, int release) {
  for (int r = release + 1; r <= kMaxCtSymRelease; ++r)
    if ((releases >> r) & 1) return r;
  return 0;
}

int HighestBelow(uint64_t releases, int release) {
  for (int r = release - 1; r >= 0; --r)
    if ((releases >> r) & 1) return r;
  return 0;
}

// What a check finds for a class name, or for a member reference that
// finds nothing: the release's answer alone, whichever class asks.
struct ClassVerdict {
  enum Kind : uint8_t { kNothing, kRemoval, kMissing };
  Kind kind = kNothing;
  bool inApi = false;           // the release has the class
  uint8_t since = 0, last = 0;  // kMissing
};

// The answers found so far on this thread, for one checker: most names
// and references recur in class after class. Bounded: past kMaxKept of
// either, what is new is found again each time it is asked. Descriptors
// are not kept: reading one again costs less than a look-up that misses
// the cache.
struct CheckMemo {
  static constexpr size_t kMaxKept = 1 << 14;
  uint64_t checker = 0;  // whose answers these are
  NameTable<ClassVerdict> classes;
  NameTable<bool> quietMembers;  // member references that find nothing
  TextArena texts;

  static CheckMemo& For(uint64_t checker) {
    thread_local CheckMemo memo;
    if (memo.checker != checker) {
      memo.classes = NameTable<ClassVerdict>();
      memo.quietMembers = NameTable<bool>();
      memo.texts = TextArena();
      memo.checker = checker;
    }
    return memo;
  }

  // A member reference as one text: its tag, then its class, name and
  // descriptor, each behind its length.
  static std::string_view MemberKey(uint32_t tag, std::string_view owner, std::string_view name,
                                    std::string_view descriptor) {
    thread_local std::string key;
    key.assign(1, static_cast<char>(tag));
    for (std::string_view part : {owner, name, descriptor}) {
      key += static_cast<char>(part.size() >> 8);
      key += static_cast<char>(part.size() & 0xFF);
      key += part;
    }
    return key;
  }
};

// The work of one Check: the class, where its findings go, and which it
// has made already.
class ClassCheck {
 public:
  ClassCheck(CtSym* sym, const ApiRelease& api, CheckMemo& memo, std::vector<ApiFinding>* out)
      : _sym(sym), _api(api), _memo(memo), _out(out) {}

  std::string_view thisName;

  // The class's own findings for a name it mentions.
  void CheckClass(std::string_view name, const char* use, bool removal) {
    name = ElementClass(name);
    if (name.empty() || name == thisName) return;
    const ClassVerdict verdict = VerdictOf(name);
    if (verdict.kind == ClassVerdict::kRemoval) {
      if (removal) Add(ApiFinding::kRemoval, use, std::string(name));
    } else if (verdict.kind == ClassVerdict::kMissing) {
      ApiFinding finding;
      finding.kind = ApiFinding::kMissing;
      finding.since = verdict.since;
      finding.last = verdict.last;
      finding.use = use;
      finding.reference = std::string(name);
      finding.unlessDefined = finding.reference;
      Add(std::move(finding));
    }
  }

  // The release's answer for a class name, kept or found.
  ClassVerdict VerdictOf(std::string_view name) {
    const uint64_t hash = HashName(name);
    if (const ClassVerdict* kept = _memo.classes.Find(name, hash)) return *kept;
    const ClassVerdict verdict = Judge(name);
    if (_memo.classes.Size() < CheckMemo::kMaxKept)
      _memo.classes.Insert(_memo.texts.Keep(name), hash, verdict);
    return verdict;
  }

  void CheckDescriptor(std::string_view descriptor, const char* use, bool removal) {
    ForEachClassIn(descriptor, [&](std::string_view name) { CheckClass(name, use, removal); });
  }

  // The descriptor of pool entry `index`, walked once per class however
  // many references share it (once more when removal is asked for later).
  void CheckDescriptorAt(std::string_view descriptor, uint32_t index, const char* use,
                         bool removal) {
    if (index >= _walked.size()) return;
    const uint8_t level = removal ? 2 : 1;
    if (_walked[index] >= level) return;
    _walked[index] = level;
    CheckDescriptor(descriptor, use, removal);
  }

  // Which descriptors were walked, per pool index.
  void StartPool(uint32_t count) { _walked.assign(count, 0); }

  void Add(ApiFinding::Kind kind, const char* use, std::string reference) {
    ApiFinding finding;
    finding.kind = kind;
    finding.use = use;
    finding.reference = std::move(reference);
    Add(std::move(finding));
  }

  void Add(ApiFinding finding) {
    std::string key = finding.kind == ApiFinding::kMissing ? "m" : "r";
    key += finding.reference;
    if (_reported.insert(std::move(key)).second) _out->push_back(std::move(finding));
  }

 private:
  ClassVerdict Judge(std::string_view name) const {
    ClassVerdict verdict;
    // Most classes a class names are not the JDK's at all: one look-up of
    // their package tells.
    const std::string_view package = PackageOf(name);
    if (!_sym->KnowsPackage(package)) return verdict;
    if (const ApiClass* c = _api.FindClass(name)) {
      verdict.inApi = true;
      if (c->forRemoval) verdict.kind = ClassVerdict::kRemoval;
      return verdict;
    }
    const bool jdkPackage = !_api.ModuleOfPackage(package).empty();
    const uint64_t releases = _sym->ReleasesOfClass(name);
    if (!jdkPackage && releases == 0) return verdict;
    const int since = LowestAbove(releases, _api.Release());
    if (!jdkPackage && since) {
      // The JDK had its internal classes before ct.sym records them (no
      // sun/misc before 9): their absence proves nothing.
      const ApiRelease* later = _sym->View(since);
      const ApiClass* c = later ? later->FindClass(name) : nullptr;
      if (c && c->proprietary) return verdict;
    }
    verdict.kind = ClassVerdict::kMissing;
    verdict.since = static_cast<uint8_t>(since);
    verdict.last = static_cast<uint8_t>(HighestBelow(releases, _api.Release()));
    return verdict;
  }

  CtSym* _sym;
  const ApiRelease& _api;
  CheckMemo& _memo;
  std::vector<ApiFinding>* _out;
  std::unordered_set<std::string> _reported;
  std::vector<uint8_t>& _walked = WalkedBuffer();

  static std::vector<uint8_t>& WalkedBuffer() {
    thread_local std::vector<uint8_t> walked;
    return walked;
  }
};

uint64_t NextCheckerId() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

}  // namespace

ApiChecker::ApiChecker(CtSym* sym, int release)
    : _sym(sym), _release(release), _api(sym->View(release)), _id(NextCheckerId()) {}

ApiChecker::History ApiChecker::MemberHistory(const std::string& key, const ApiClass* self,
                                              std::string_view owner, int tag,
                                              std::string_view name,
                                              std::string_view descriptor) const {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _histories.find(key);
    if (it != _histories.end()) return it->second;
  }
  auto has = [&](int release) {
    const ApiRelease* api = _sym->View(release);
    if (!api) return false;
    const ApiClass* start = self ? self : api->FindClass(owner);
    if (!start) return false;
    const Resolution r = Resolver(*api).ByTag(static_cast<uint32_t>(tag), start, name, descriptor);
    return r.found == Found::kYes && r.owner != self;
  };
  History history;
  const std::vector<int> releases = _sym->Releases();
  for (int release : releases)
    if (release > _release && has(release)) {
      history.since = release;
      break;
    }
  for (auto it = releases.rbegin(); it != releases.rend(); ++it)
    if (*it < _release && has(*it)) {
      history.last = *it;
      break;
    }
  std::lock_guard<std::mutex> lock(_mutex);
  _histories.emplace(key, history);
  return history;
}

namespace {

// Where a walk found what the check reads: each pool slot's tag and
// offset, the interfaces, and every field and method. Kept per thread, so
// that its room stays from class to class.
class RefPlaces final : public WalkVisitor {
 public:
  struct Slot {
    uint32_t tag = 0;  // 0 for a slot without an entry
    uint32_t offset = 0;
  };
  struct MemberAt {
    bool isField;
    uint32_t offset;
  };
  std::vector<Slot> slots;
  std::vector<MemberAt> members;
  uint32_t interfaces = 0;  // the offset of the interfaces' count
  uint32_t interfaceCount = 0;

  // Room for the slots of a pool of `count`, an 8-byte constant in the
  // last one included, all empty.
  void Reset(uint32_t count) {
    slots.assign(count + 1, Slot());
    members.clear();
    interfaces = interfaceCount = 0;
  }
  void Entry(uint32_t slot, uint32_t tag, uint32_t offset, uint32_t) override {
    if (slot < slots.size()) slots[slot] = {tag, offset};
  }
  void Section(WalkSection section, uint32_t count, uint32_t offset) override {
    if (section != kWalkInterfaces) return;
    interfaces = offset;
    interfaceCount = count;
  }
  void Member(WalkSection section, uint32_t, uint32_t offset) override {
    members.push_back({section == kWalkFields, offset});
  }
};

// Reads the walked bytes at the places noted, as ClassFile::EntryAt and the
// entries' readers answer after a Parse of them.
class WalkedPool {
 public:
  WalkedPool(const RefPlaces& places, const uint8_t* bytes, uint32_t size)
      : _places(places), _in(bytes, size, &_status) {}

  uint16_t U2(uint32_t offset) const { return _in.LookU2(offset); }

  // The offset of the entry in slot `index` when it has `tag`, else 0.
  uint32_t At(uint32_t index, uint32_t tag) const {
    if (index == 0 || index >= _places.slots.size()) return 0;
    const RefPlaces::Slot& slot = _places.slots[index];
    return slot.tag == tag ? slot.offset : 0;
  }

  std::string_view Text(uint32_t index) const {
    const uint32_t at = At(index, kConstantUtf8);
    if (!at) return std::string_view();
    const uint32_t length = _in.LookU2(at + 1);
    const uint8_t* text = _in.LookBytes(at + 3, length);
    return text ? std::string_view(reinterpret_cast<const char*>(text), length)
                : std::string_view();
  }

  std::string_view ClassName(uint32_t index) const {
    const uint32_t at = At(index, kConstantClass);
    return at ? Text(_in.LookU2(at + 1)) : std::string_view();
  }

 private:
  const RefPlaces& _places;
  int _status = kParseOk;
  detail::ByteCursor _in;
};

}  // namespace

int ClassRefs::Walk(ClassWalk* walk, const uint8_t* bytes, uint32_t size, bool references) {
  thread_local RefPlaces places;
  int ignored = kParseOk;
  const detail::ByteCursor header(bytes, size, &ignored);
  places.Reset(header.LookU2(8));  // constant_pool_count
  _texts.reset();
  thisName = superName = std::string_view();
  access_flags = 0;
  poolCount = 0;
  interfaces.clear();
  members.clear();
  constants.clear();
  const int status = walk->Walk(bytes, size, &places);
  if (status != kParseOk) return status;
  places.slots.resize(walk->poolSlots);
  const WalkedPool pool(places, bytes, size);
  thisName = pool.ClassName(walk->this_class);
  if (!references) return status;
  superName = pool.ClassName(walk->super_class);
  access_flags = walk->access_flags;
  poolCount = walk->poolSlots;
  for (uint32_t i = 0; i < places.interfaceCount; ++i) {
    const std::string_view interface = pool.ClassName(pool.U2(places.interfaces + 2 + 2 * i));
    if (!interface.empty()) interfaces.push_back(interface);
  }
  for (const RefPlaces::MemberAt& at : places.members) {
    Member m;
    m.access_flags = pool.U2(at.offset);
    m.name = pool.Text(pool.U2(at.offset + 2));
    m.descriptorIndex = pool.U2(at.offset + 4);
    m.descriptor = pool.Text(m.descriptorIndex);
    m.isField = at.isField;
    members.push_back(m);
  }
  for (uint32_t i = 1; i < places.slots.size(); ++i) {
    const RefPlaces::Slot& slot = places.slots[i];
    Constant c;
    c.tag = slot.tag;
    switch (slot.tag) {
      case kConstantClass: c.owner = pool.Text(pool.U2(slot.offset + 1)); break;
      case kConstantMethodType:
        c.descriptorIndex = pool.U2(slot.offset + 1);
        c.descriptor = pool.Text(c.descriptorIndex);
        break;
      case kConstantDynamic:
      case kConstantInvokeDynamic:
      case kConstantFieldref:
      case kConstantMethodref:
      case kConstantInterfaceMethodref: {
        const uint32_t nat = pool.At(pool.U2(slot.offset + 3), kConstantNameAndType);
        if (!nat) continue;
        if (slot.tag != kConstantDynamic && slot.tag != kConstantInvokeDynamic) {
          c.owner = pool.ClassName(pool.U2(slot.offset + 1));
          if (c.owner.empty()) continue;
          c.name = pool.Text(pool.U2(nat + 1));
        }
        c.descriptorIndex = pool.U2(nat + 3);
        c.descriptor = pool.Text(c.descriptorIndex);
        break;
      }
      default: continue;
    }
    constants.push_back(c);
  }
  return status;
}

size_t ClassRefs::TextBytes() const {
  size_t size = thisName.size() + superName.size();
  for (std::string_view i : interfaces) size += i.size();
  for (const Member& m : members) size += m.name.size() + m.descriptor.size();
  for (const Constant& c : constants) size += c.owner.size() + c.name.size() + c.descriptor.size();
  return size;
}

ClassRefs ClassRefs::Kept() const {
  ClassRefs copy = *this;
  copy.Keep();
  return copy;
}

// Copies every text into a block of its own and points the views there.
void ClassRefs::Keep() {
  std::shared_ptr<char[]> texts(new char[TextBytes() + 1]);
  char* at = texts.get();
  auto keep = [&at](std::string_view* text) {
    std::copy(text->begin(), text->end(), at);
    *text = std::string_view(at, text->size());
    at += text->size();
  };
  keep(&thisName);
  keep(&superName);
  for (std::string_view& i : interfaces) keep(&i);
  for (Member& m : members) {
    keep(&m.name);
    keep(&m.descriptor);
  }
  for (Constant& c : constants) {
    keep(&c.owner);
    keep(&c.name);
    keep(&c.descriptor);
  }
  _texts = std::move(texts);
}

void ApiChecker::Check(const ClassRefs& refs, std::vector<ApiFinding>* out) const {
  if (!_api) return;
  CheckMemo& memo = CheckMemo::For(_id);
  ClassCheck check(_sym, *_api, memo, out);
  const std::string_view thisName = refs.thisName;
  check.thisName = thisName;
  thread_local ApiClass declared;
  DeclaredBy(refs, &declared);
  const ApiClass& self = declared;
  const bool isInterface = (refs.access_flags & 0x0200) != 0;
  check.StartPool(refs.poolCount);

  // The supertypes, then the types of the class's own fields and methods.
  if (!self.superName.empty()) check.CheckClass(self.superName, "extends", true);
  for (std::string_view i : self.interfaces)
    check.CheckClass(i, isInterface ? "extends" : "implements", true);
  for (const ClassRefs::Member& member : refs.members)
    check.CheckDescriptorAt(member.descriptor, member.descriptorIndex, "signature", true);

  // The JDK methods its own methods override, looked for only where a
  // supertype has one deprecated for removal.
  const ApiClass* superClass = self.superName.empty() ? nullptr : _api->FindClass(self.superName);
  bool removalAbove = false;
  {
    std::vector<std::string_view> pending = self.interfaces;
    if (superClass) pending.push_back(self.superName);
    for (size_t steps = 0; !pending.empty() && !removalAbove && steps < 256; ++steps) {
      const ApiClass* c = _api->FindClass(pending.back());
      pending.pop_back();
      if (!c) continue;
      removalAbove |= c->membersForRemoval;
      if (!c->superName.empty()) pending.push_back(c->superName);
      pending.insert(pending.end(), c->interfaces.begin(), c->interfaces.end());
    }
  }
  for (const ApiMember& member : self.members) {
    if (!removalAbove) break;
    if (member.isField || (member.access_flags & (kAccStatic | kAccPrivate)) ||
        member.name.empty() || member.name[0] == '<')
      continue;
    Resolver resolver(*_api);
    Resolution r;
    if (superClass) r = resolver.Method(superClass, member.name, member.descriptor);
    if (r.found != Found::kYes && !self.interfaces.empty())
      r = resolver.InheritedFromInterfaces(self.interfaces, member.name, member.descriptor);
    if (r.found == Found::kYes && r.member->forRemoval)
      check.Add(ApiFinding::kRemoval, "overrides",
                MemberText(r.owner->name, member.name, member.descriptor, false));
  }

  // The constants of the pool, in their order.
  for (const ClassRefs::Constant& c : refs.constants) {
    switch (c.tag) {
      case kConstantClass: check.CheckClass(c.owner, "reference", true); break;
      case kConstantMethodType:
      case kConstantDynamic:
      case kConstantInvokeDynamic:
        check.CheckDescriptorAt(c.descriptor, c.descriptorIndex, "reference", false);
        break;
      default: {
        check.CheckDescriptorAt(c.descriptor, c.descriptorIndex, "reference", false);
        // An array's members are Object's and clone.
        if (c.owner[0] == '[') break;
        const bool isSelf = c.owner == thisName;
        // Most references are into classes the release does not have,
        // which resolve to nothing: the answer kept for the class (its
        // Class constant asks for it too) tells, without a look-up of the
        // reference whose key is far likelier to miss the cache.
        if (!isSelf && !check.VerdictOf(c.owner).inApi) break;
        // A reference into another class that found nothing finds nothing
        // again; one through the class itself depends on the class.
        std::string_view quietKey;
        uint64_t quietHash = 0;
        if (!isSelf) {
          quietKey = CheckMemo::MemberKey(c.tag, c.owner, c.name, c.descriptor);
          quietHash = HashName(quietKey);
          if (memo.quietMembers.Find(quietKey, quietHash)) break;
        }
        auto quiet = [&] {
          if (!isSelf && memo.quietMembers.Size() < CheckMemo::kMaxKept)
            memo.quietMembers.Insert(memo.texts.Keep(quietKey), quietHash, true);
        };
        const ApiClass* start = isSelf ? &self : _api->FindClass(c.owner);
        if (!start) {
          quiet();
          break;
        }
        const Resolution r = Resolver(*_api).ByTag(c.tag, start, c.name, c.descriptor);
        const bool field = c.tag == kConstantFieldref;
        if (r.found == Found::kYes) {
          if (r.owner != &self && r.member->forRemoval)
            check.Add(ApiFinding::kRemoval, "reference",
                      MemberText(r.owner->name, c.name, c.descriptor, field));
          else
            quiet();
          break;
        }
        if (r.found == Found::kUnknown) {
          quiet();
          break;
        }
        ApiFinding finding;
        finding.kind = ApiFinding::kMissing;
        finding.reference = MemberText(c.owner, c.name, c.descriptor, field);
        // The look-up in other releases starts where this one did: at the
        // class, or for one the class reaches through itself, at its
        // supertypes (the class stands in for its own later versions).
        std::string key = std::to_string(c.tag) + ' ';
        ApiClass supertypes;
        if (isSelf) {
          finding.through = std::string(self.superName);
          supertypes.name = self.name;
          supertypes.superName = self.superName;
          supertypes.interfaces = self.interfaces;
          key += std::string(self.superName);
          for (std::string_view i : self.interfaces) key += ',' + std::string(i);
          key += '>' + MemberText("", c.name, c.descriptor, field);
        } else {
          key += finding.reference;
        }
        const History history = MemberHistory(key, isSelf ? &supertypes : nullptr, c.owner,
                                              static_cast<int>(c.tag), c.name, c.descriptor);
        finding.since = history.since;
        finding.last = history.last;
        check.Add(std::move(finding));
        break;
      }
    }
  }
}

}  // namespace zobr::cli
