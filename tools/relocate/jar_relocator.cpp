// SPDX-License-Identifier: Apache-2.0
#include "jar_relocator.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archive.h"
#include "class_relocator.h"
#include "command.h"
#include "files.h"
#include "output_file.h"
#include "resources.h"
#include "zip_writer.h"

namespace zobr::cli {

namespace {

// Done entries wait for their turn to be written; past this many bytes of
// them no thread starts another, so memory stays bounded by this and the
// entries the threads hold, whatever the size of the jar.
constexpr size_t kWaitingBytes = size_t{64} << 20;

// An archive inside an input, opened when one of its entries is first
// needed and closed after the last: the planning lists its entries and
// lets it go, so that nested archives are never held all at once.
class NestedArchive {
 public:
  // Exactly one of `parent` and `parentNested` is set: the first for an archive lying in an input
  // file, which stays open for the whole run, the second for one lying in another nested archive,
  // which is itself opened on demand.
  NestedArchive(std::shared_ptr<Archive> parent, std::shared_ptr<NestedArchive> parentNested,
                ArchiveEntry entry)
      : _parent(std::move(parent)),
        _parentNested(std::move(parentNested)),
        _entry(std::move(entry)) {}

  // Opens the archive on the first call and hands back the same one until the last use is over.
  // The lock is held while the bytes are read, so threads asking together share one opening. Locks
  // are taken from the inner archive outwards, here and through `_parentNested`, so two threads
  // cannot wait on each other. The caller's shared pointer keeps the archive alive even if Done()
  // drops `_open` meanwhile.
  std::shared_ptr<Archive> Get(std::string* error) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_open) return _open;
    std::shared_ptr<Archive> parent = _parent;
    if (!parent && !(parent = _parentNested->Get(error))) return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!parent->ReadAgain(_entry, bytes.get(), error)) return nullptr;
    ArchiveSource source;
    source.bytes = std::move(bytes);
    source.budget = parent->Source().budget;
    source.depth = parent->Source().depth + 1;
    _open = Archive::Open(source, error);
    // The bytes now live in `source.bytes`, so the enclosing archive is no longer needed for this
    // one. This ends the use that the planning counted for it with Expect(1).
    if (_parentNested) _parentNested->Done();
    return _open;
  }
  // Keeps the archive open for `count` more uses.
  void Expect(int count) { _remaining += count; }
  // One use is over; the last closes the archive.
  void Done() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (--_remaining <= 0) _open.reset();
  }
  // For the planning, which lists the entries and lets the archive go.
  void Hold(std::shared_ptr<Archive> open) { _open = std::move(open); }
  void Release() { _open.reset(); }

 private:
  std::mutex _mutex;
  std::shared_ptr<Archive> _parent;
  std::shared_ptr<NestedArchive> _parentNested;
  ArchiveEntry _entry;
  std::shared_ptr<Archive> _open;
  // Uses still to come: one for each planned item read from this archive, and one for each archive
  // inside it that will read its bytes from here. Expect() changes it without the lock because the
  // planning ends before the worker threads start.
  int _remaining = 0;
};

// One entry on its way from an input to the output. Planning fills in where it comes from,
// Resolve() decides `outName`, `drop` and `services`, and Process() turns it into an Output. Items
// are referred to by their position in the vector, so nothing may be inserted, removed or
// reordered once Resolve() has run.
struct Item {
  EntryKind kind = EntryKind::kResource;
  std::string display;  // for messages: input!/entry
  std::string name;     // in the input
  std::string outName;  // in the output
  // Where the bytes are: an entry of an archive open for the whole run,
  // of a nested archive opened when needed, or a file of a directory.
  std::shared_ptr<Archive> archive;
  std::shared_ptr<NestedArchive> nested;
  ArchiveEntry entry;
  // Empty for a directory found in an input directory: such an item has no bytes to read, and
  // `archive` and `nested` are null for it too.
  std::string file;
  bool fromDirectory = false;  // a file or directory of an input directory
  int64_t mtime = 0;
  uint32_t mode = 0;
  const char* unsafe = nullptr;  // why the entry's name cannot be taken as a path
  std::vector<size_t> services;  // the later services files of this name, merged into it
  // A dropped item stays in the vector, so that positions hold and its use of a nested archive is
  // still given back by Process().
  bool drop = false;
  bool duplicate = false;
};

// What working on one item yields. Messages and report text are kept here instead of being printed
// by the worker, so that the writing thread can print them in the order of the entries, and it
// alone touches the totals.
struct Output {
  ZipEntryHeader header;
  std::vector<uint8_t> data;  // as stored
  std::string report;
  std::vector<std::string> messages;  // for standard error
  bool skip = false;                  // nothing to write
  bool fatal = false;                 // the run fails, nothing is written
  bool damaged = false;
  bool relocated = false;  // a class relocated, or an entry renamed or rewritten
  bool copied = false;     // written as stored
};

// The length of the UTF-8 sequence at `at`, or 0 when none stands there.
size_t Utf8Length(std::string_view text, size_t at) {
  // The first byte gives the length. 0x80 to 0xC1 and 0xF5 upwards begin no valid sequence: the
  // former are continuation bytes or would start an overlong form, the latter would pass U+10FFFF.
  const unsigned char c = static_cast<unsigned char>(text[at]);
  const size_t n = c < 0x80                ? 1
                   : c >= 0xC2 && c < 0xE0 ? 2
                   : c >= 0xE0 && c < 0xF0 ? 3
                   : c >= 0xF0 && c < 0xF5 ? 4
                                           : 0;
  if (n == 0 || at + n > text.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  // The second byte settles what the first leaves open. ED A0 80 would be the surrogate U+D800 and
  // F4 90 80 80 would be U+110000, so both give 0. For a single byte at the end of the text `d` is
  // that byte itself, and none of the tests below apply to it.
  const unsigned char d = static_cast<unsigned char>(text[at + 1 < text.size() ? at + 1 : at]);
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d >= 0x90))
    return 0;  // overlong, a surrogate, or past U+10FFFF
  return n;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t n = Utf8Length(text, i);
      if (n) {
        out.append(text.substr(i, n));
        i += n;
      } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
        ++i;
      }
      continue;
    }
    ++i;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

// Text for a terminal: control bytes escaped.
std::string Printable(std::string_view text) {
  // Works byte by byte, so a newline or an escape byte in an entry name (0x1b becomes \x1b) cannot
  // break up a report line or steer the terminal. Bytes from 0x80 up pass unchanged, which leaves
  // UTF-8 names readable.
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One run over all inputs. The order is PlanInputs(), then Resolve(), then Write(), each relying
// on what the one before left in the items. A nested archive that is kept as an archive goes
// through the same steps again inside ProcessArchive(), with its own list of items but the same
// settings and renamer.
class Relocation {
 public:
  // The settings and the renamer are held by reference and must outlive this object.
  Relocation(const RelocateSettings& settings, RelocateTotals* totals)
      : _settings(settings), _renamer(*settings.renamer), _totals(totals) {}

  // The entries of one output archive, in order.
  bool PlanInputs(const std::vector<std::string>& inputs, std::vector<Item>* items);
  // The entries of an archive; false with the reasons in `errors`.
  bool PlanArchive(const std::shared_ptr<Archive>& archive,
                   const std::shared_ptr<NestedArchive>& nested, const std::string& display,
                   std::vector<Item>* items, std::vector<std::string>* errors);
  // Names, collisions, duplicates, zap and keep; false with the collisions
  // in `errors`.
  bool Resolve(std::vector<Item>& items, std::vector<std::string>* errors);
  // Works on every item and writes the archive into `writer`, on `jobs`
  // threads; false when the run fails.
  bool Write(std::vector<Item>& items, ZipWriter* writer, unsigned jobs);
  Output Process(std::vector<Item>& items, size_t index);

  bool Failed() const { return _failed; }
  void Error(const std::string& text) {
    Say(text);
    _failed = true;
  }
  // A line on standard error that fails nothing by itself (a damaged entry
  // copied under --keep-going, counted as damaged).
  static void Say(const std::string& text) {
    std::fprintf(stderr, "zobr relocate: %s\n", Printable(text).c_str());
  }

 private:
  bool ReadEntry(Item& item, std::vector<uint8_t>* bytes, std::string* error);
  bool ReadClassEntry(Item& item, std::vector<uint8_t>* raw, std::vector<uint8_t>* bytes,
                      std::string* error);
  bool RawCopy(Item& item, Output* out, std::string* error);
  bool Header(Item& item, ZipEntryHeader* header, std::string* error);
  void Store(Item& item, std::vector<uint8_t>&& bytes, Output* out);
  void ProcessClass(Item& item, Output* out);
  void ProcessServices(std::vector<Item>& items, Item& item, Output* out);
  void ProcessManifest(Item& item, Output* out);
  void ProcessArchive(Item& item, Output* out);
  void Damaged(Item& item, const std::string& why, Output* out);
  void ApplyKeep(std::vector<Item>& items);
  void DropEmptiedDirectories(std::vector<Item>& items);
  std::string ClassReport(const Item& item, const ClassChange& change) const;
  std::string EntryReport(const Item& item, const char* kind) const;

  const RelocateSettings& _settings;
  const Renamer& _renamer;
  RelocateTotals* _totals;
  // Set without a lock: only the thread that plans and writes calls Error(). Workers hand their
  // failures over in Output::messages and Output::fatal.
  bool _failed = false;
};

bool IsDirectory(const std::string& path, struct stat* info) {
  return stat(path.c_str(), info) == 0 && S_ISDIR(info->st_mode);
}

// Every file and directory below `root`, sorted by path as a jar lists
// them; symbolic links to directories are not followed.
bool WalkDirectory(const std::string& root, const std::string& prefix, std::vector<Item>* items,
                   std::string* error) {
  // `prefix` is empty at the root and ends with a slash below it, so plain concatenation gives
  // both the path to open and the entry name.
  DIR* dir = opendir((root + "/" + prefix).c_str());
  if (!dir) {
    *error = root + "/" + prefix + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::pair<std::string, struct stat>> found;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the fstatat calls below may have left a value in it.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    // An entry that cannot be examined, such as one removed since it was listed, is passed over
    // without failing the walk.
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A link is looked at a second time through its target, and taken only when that is a regular
    // file. `info` then describes the target, so the item gets the target's time and mode.
    // Dangling links are passed over like links to directories.
    if (S_ISLNK(info.st_mode) &&
        (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)))
      continue;
    if (S_ISDIR(info.st_mode))
      found.emplace_back(name + "/", info);
    else if (S_ISREG(info.st_mode))
      found.emplace_back(name, info);
  }
  // Saved before closedir, which may change errno. The directory is closed before the recursion
  // below, so a deep tree does not hold one descriptor per level.
  const int readError = errno;
  closedir(dir);
  if (readError) {
    *error = root + "/" + prefix + ": " + std::strerror(readError);
    return false;
  }
  // Directory names already carry their slash here, which makes the order of one level agree with
  // the order of whole paths: "a-b", then "a/" and all it holds, then "a0", because '-' sorts
  // before '/' and '/' before '0'.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, info] : found) {
    Item item;
    item.name = prefix + name;
    item.display = root + "/" + item.name;
    item.fromDirectory = true;
    item.mtime = static_cast<int64_t>(info.st_mtime);
    item.mode = static_cast<uint32_t>(info.st_mode);
    // The directory's own item goes in ahead of its contents. `file` stays empty for it, since
    // there are no bytes to read.
    if (name.back() == '/') {
      items->push_back(item);
      if (!WalkDirectory(root, item.name, items, error)) return false;
    } else {
      item.file = item.display;
      items->push_back(std::move(item));
    }
  }
  return true;
}

// An input that cannot be read is reported and the next one is still planned, so a single run
// names all the bad inputs. The failure itself is remembered by Error().
bool Relocation::PlanInputs(const std::vector<std::string>& inputs, std::vector<Item>* items) {
  for (const std::string& input : inputs) {
    struct stat info;
    std::string error;
    if (IsDirectory(input, &info)) {
      // Marks where this input's items begin, so that the loop below gives a kind to the new ones
      // alone and leaves those of earlier inputs as they are.
      const size_t first = items->size();
      std::string root = input;
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      if (!WalkDirectory(root, "", items, &error)) {
        Error(error);
        continue;
      }
      for (size_t i = first; i < items->size(); ++i)
        (*items)[i].kind = KindOfEntry((*items)[i].name, !_settings.flatten);
      continue;
    }
    ArchiveSource source;
    source.file = input;
    // One budget for each input file, passed on to every archive nested in it, so that nesting
    // archives does not win more room for inflated data.
    source.budget = std::make_shared<InflateBudget>();
    std::shared_ptr<Archive> archive = Archive::Open(source, &error);
    if (!archive) {
      Error(input + ": " + error);
      continue;
    }
    std::vector<std::string> errors;
    PlanArchive(archive, nullptr, input, items, &errors);
    for (const std::string& message : errors) Error(message);
  }
  return !_failed;
}

// Lists one archive, descending into the archives inside it when flattening. Their entries are
// added at the place where the inner archive stood, which keeps the output in reading order. A
// failure in one entry is noted in `errors` and the listing goes on.
bool Relocation::PlanArchive(const std::shared_ptr<Archive>& archive,
                             const std::shared_ptr<NestedArchive>& nested,
                             const std::string& display, std::vector<Item>* items,
                             std::vector<std::string>* errors) {
  std::vector<const ArchiveEntry*> entries;
  for (const ArchiveEntry& entry : archive->Entries()) entries.push_back(&entry);
  // The central directory's order, which the output keeps.
  std::sort(entries.begin(), entries.end(),
            [](const ArchiveEntry* a, const ArchiveEntry* b) { return a->index < b->index; });
  for (const ArchiveEntry* entry : entries) {
    Item item;
    item.name = entry->name;
    item.display = display + "!/" + entry->name;
    item.entry = *entry;
    item.unsafe = UnsafeEntryName(entry->name);
    item.kind = KindOfEntry(entry->name, true);
    // An item of a nested archive holds the reopenable NestedArchive and counts as one use of it.
    // An item of an outer archive holds the open archive itself, which keeps it open as long as
    // the items live.
    if (nested) {
      item.nested = nested;
      nested->Expect(1);
    } else {
      item.archive = archive;
    }
    // An archive whose name cannot be taken as a path is not opened. It stays an ordinary item,
    // and Process() reports it by that name.
    if (item.kind == EntryKind::kArchive && _settings.flatten && !item.unsafe) {
      // The archive inside would lie one level deeper than this one, so the limit is tested on
      // this one's depth, before any of its bytes are read.
      if (archive->Source().depth >= kMaxArchiveDepth) {
        errors->push_back(item.display + ": archive nested more than " +
                          std::to_string(kMaxArchiveDepth) + " deep");
        continue;
      }
      std::string error;
      auto inner = std::make_shared<NestedArchive>(nested ? nullptr : archive, nested, *entry);
      // The nested archive is opened once here to list it, and again when
      // its entries are written.
      auto held = std::make_shared<std::vector<uint8_t>>();
      if (!archive->Read(*entry, held.get(), &error)) {
        errors->push_back(item.display + ": " + error);
        continue;
      }
      ArchiveSource source;
      source.bytes = held;
      source.budget = archive->Source().budget;
      source.depth = archive->Source().depth + 1;
      std::shared_ptr<Archive> open = Archive::Open(source, &error);
      if (!open) {
        errors->push_back(item.display + ": " + error);
        continue;
      }
      // This use is counted before Done() below gives back the one counted for the item. The
      // enclosing archive goes from n to n+1, to n+2 and back to n+1, so its count cannot reach
      // zero and close it while it is still being listed.
      if (nested) nested->Expect(1);  // the inner archive reads its bytes from it once
      inner->Hold(open);
      PlanArchive(open, inner, item.display, items, errors);
      inner->Release();
      if (nested) nested->Done();  // this item is not written itself
      continue;
    }
    items->push_back(std::move(item));
  }
  // Judged by the whole list, so the caller must pass in an empty one: a message already there
  // would count as a failure of this archive.
  return errors->empty();
}

// The class an entry name stands for, without a multi-release layer.
std::string ClassOfEntry(const std::string& name) {
  // The name must end in ".class", whose six characters are cut off unchecked.
  // "META-INF/versions/9/a/B.class" has its next slash at 19, so `start` is 20 and the result is
  // "a/B", the same as for "a/B.class". Zap and keep rules thus treat all the layers of a class
  // alike.
  size_t start = 0;
  if (name.compare(0, 18, "META-INF/versions/") == 0) {
    const size_t slash = name.find('/', 18);
    if (slash != std::string::npos) start = slash + 1;
  }
  return name.substr(start, name.size() - start - 6);
}

// The order matters: zapped and unkept classes are dropped first, then the directories this
// empties, and only then are output names compared, so that an entry which will not be written
// cannot collide with one that will.
bool Relocation::Resolve(std::vector<Item>& items, std::vector<std::string>* errors) {
  for (Item& item : items) {
    if (item.unsafe || !MapEntryName(_renamer, item.name, &item.outName)) item.outName = item.name;
    // Zap rules are matched against the name in the input, before any renaming.
    if (item.kind == EntryKind::kClass && _renamer.Rules().IsZapped(ClassOfEntry(item.name)))
      item.drop = true;
  }
  if (_renamer.Rules().HasKeepRules()) ApplyKeep(items);
  DropEmptiedDirectories(items);
  // Output name to the first item that takes it. Dropped items never enter, so later items of the
  // same name are always compared with the one that will be written.
  std::unordered_map<std::string, size_t> first;
  bool collided = false;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (item.drop) continue;
    auto [at, fresh] = first.emplace(item.outName, i);
    if (fresh) continue;
    Item& earlier = items[at->second];
    // The same input name twice is a duplicate, and the first one wins. Different input names
    // meeting in one output name is an error: with a/ renamed to b/, a/X.class runs into an
    // existing b/X.class. Directories may meet freely, since one entry serves for both.
    if (earlier.name != item.name && item.kind != EntryKind::kDirectory) {
      errors->push_back(earlier.display + " and " + item.display + " would both be written as " +
                        item.outName);
      collided = true;
      continue;
    }
    item.drop = true;
    item.duplicate = true;
    // A services file is left out as an entry of its own but not lost: ProcessServices() reads it
    // through this index and merges its lines into the first.
    if (item.kind == EntryKind::kServices) earlier.services.push_back(i);
    if (item.kind != EntryKind::kDirectory && item.kind != EntryKind::kManifest &&
        _settings.verbose)
      std::fprintf(stderr, "zobr relocate: %s: duplicate of %s, left out\n",
                   Printable(item.display).c_str(), Printable(earlier.display).c_str());
  }
  return !collided;
}

// A directory entry that held entries in the input and holds none in the
// output held only what moved (com/ after com.** moved); it goes too. One
// that was empty in the input stays, as every entry the rules leave.
void Relocation::DropEmptiedDirectories(std::vector<Item>& items) {
  // Both sets hold views into the items' `name` and `outName` strings, so neither may change while
  // the sets are in use. For "com/a/B.class" the helper adds "com/" and "com/a/"; for the
  // directory "com/a/" it adds only "com/", since the slash at the very end does not count as a
  // parent.
  std::unordered_set<std::string_view> before, after;
  auto parents = [](std::unordered_set<std::string_view>* set, const std::string& name) {
    for (size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1))
      set->insert(std::string_view(name).substr(0, slash + 1));
  };
  for (const Item& item : items) {
    parents(&before, item.name);
    // `before` takes in every item, dropped ones too, while `after` takes in only what will be
    // written and is not a directory. When the classes below com/a/ move away, com/a/ does not
    // count as content of com/, and both entries go.
    if (!item.drop && item.kind != EntryKind::kDirectory) parents(&after, item.outName);
  }
  for (Item& item : items)
    if (item.kind == EntryKind::kDirectory && !item.drop && before.count(item.name) &&
        !after.count(item.outName))
      item.drop = true;
}

// Keep rules: the classes they match and every class those reach through
// the names they hold stay; every other class of the inputs goes.
void Relocation::ApplyKeep(std::vector<Item>& items) {
  // Both maps are keyed by class name without the multi-release layer. One name can stand for
  // several items, its layers and duplicates, and these are then kept or dropped together.
  std::unordered_map<std::string, std::vector<std::string>> references;
  std::unordered_map<std::string, std::vector<size_t>> entries;
  std::mutex mutex;
  // Hands out the items one at a time to whichever thread is free. The order in which results
  // arrive does not matter, because only sets of names are built from them.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < items.size();) {
      Item& item = items[i];
      if (item.kind != EntryKind::kClass || item.drop) continue;
      const std::string name = ClassOfEntry(item.name);
      std::vector<uint8_t> bytes;
      std::string error, self;
      std::vector<std::string> names;
      // A class that cannot be read keeps what it holds unknown; it is
      // reported when it is written.
      if (ReadEntry(item, &bytes, &error))
        ReferencedClasses(bytes.data(), bytes.size(), &self, &names);
      // Taken only to merge the result, so that reading and parsing run in parallel.
      std::lock_guard<std::mutex> lock(mutex);
      // Recorded even when reading failed, so that such a class can still be matched by a keep
      // rule or reached from another class.
      entries[name].push_back(i);
      auto& list = references[name];
      list.insert(list.end(), names.begin(), names.end());
    }
  };
  std::vector<std::thread> threads;
  // Counting starts at 1 because the calling thread works too. With one job no thread is started.
  for (unsigned t = 1; t < _settings.jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  // A breadth-first walk from the classes the keep rules match. A name enters `reached` at the
  // moment it is queued, so each class is visited once and classes that refer to each other in a
  // circle do not keep the loop going.
  std::unordered_set<std::string> reached;
  std::deque<std::string> queue;
  for (const auto& [name, list] : entries)
    if (_renamer.Rules().IsKept(name) && reached.insert(name).second) queue.push_back(name);
  while (!queue.empty()) {
    const std::string name = std::move(queue.front());
    queue.pop_front();
    auto found = references.find(name);
    if (found == references.end()) continue;
    // Names of classes outside the inputs, such as java/lang/Object in most jars, have no entry
    // and are passed over.
    for (const std::string& target : found->second)
      if (entries.count(target) && reached.insert(target).second) queue.push_back(target);
  }
  for (const auto& [name, list] : entries)
    if (!reached.count(name))
      for (size_t i : list) items[i].drop = true;
}

// Takes the bytes from wherever the item points: a file on disk, an open archive, or a nested one
// opened on demand. A directory of an input directory has none of these and must not be passed in.
bool Relocation::ReadEntry(Item& item, std::vector<uint8_t>* bytes, std::string* error) {
  if (!item.file.empty()) return ReadWholeFile(item.file, bytes, error, kMaxEntryBytes);
  std::shared_ptr<Archive> archive = item.archive;
  if (!archive && !(archive = item.nested->Get(error))) return false;
  return archive->ReadAgain(item.entry, bytes, error);
}

// A class entry's stored bytes, kept for copying it as it is, and its
// bytes inflated from them, both from one copy out of the archive. The
// entry is refused as the archive reader refuses it (a claim past 2 GiB,
// a zip bomb's ratio, the archive's inflate budget spent), and then
// inflated by libdeflate, two to three times zlib's speed, and checked
// against its size and CRC.
bool Relocation::ReadClassEntry(Item& item, std::vector<uint8_t>* raw, std::vector<uint8_t>* bytes,
                                std::string* error) {
  // `raw` is filled only for entries that are stored or deflated in an archive. It stays empty for
  // a file on disk and on the path through Read() below, and ProcessClass() goes by that when it
  // wants to copy the entry.
  if (item.fromDirectory) return ReadWholeFile(item.file, bytes, error, kMaxEntryBytes);
  std::shared_ptr<Archive> archive = item.archive;
  if (!archive && !(archive = item.nested->Get(error))) return false;
  const ArchiveEntry& entry = item.entry;
  if (entry.method != 0 && entry.method != 8) return archive->Read(entry, bytes, error);
  // The limits and the budget are tested against the size the entry claims, before its bytes are
  // read or inflated, so an oversized claim costs no memory.
  if (!WithinEntryLimits(entry, error)) return false;
  if (const auto& budget = archive->Source().budget)
    if (!budget->Take(entry.size, error)) return false;
  if (!archive->ReadRaw(entry, raw, error)) return false;
  if (!Inflate(entry, *raw, bytes, error)) return false;
  return true;
}

// Fills in everything but the data, and must run before Store(), which overwrites the method, CRC
// and sizes with those of new bytes.
bool Relocation::Header(Item& item, ZipEntryHeader* header, std::string* error) {
  header->name = item.outName;
  if (item.fromDirectory) {
    DosTime(item.mtime, &header->dosTime, &header->dosDate);
    header->system = 3;  // Unix: the mode in the high half
    // The low byte holds the MS-DOS attributes, where 0x10 marks a directory. A file of mode
    // 0100644 (0x81A4) gives 0x81A40000, a directory of mode 040755 (0x41ED) gives 0x41ED0010.
    header->externalAttributes = item.mode << 16 | (S_ISDIR(item.mode) ? 0x10 : 0);
    return true;
  }
  std::shared_ptr<Archive> archive = item.archive;
  if (!archive && !(archive = item.nested->Get(error))) return false;
  Archive::Details details;
  if (!archive->ReadDetails(item.entry, &details, error)) return false;
  DosTime(details.mtime, &header->dosTime, &header->dosDate);
  header->system = details.system;
  header->externalAttributes = details.externalAttributes;
  header->localExtra = std::move(details.localExtra);
  header->centralExtra = std::move(details.centralExtra);
  header->comment = std::move(details.comment);
  // These four describe the entry as the input stores it, which is right when its stored bytes are
  // copied unchanged.
  header->method = item.entry.method;
  header->crc = item.entry.crc;
  header->size = item.entry.size;
  header->compressedSize = item.entry.compressedSize;
  return true;
}

// The entry as it was stored, under its output name.
bool Relocation::RawCopy(Item& item, Output* out, std::string* error) {
  // A file on disk has no stored form to copy, so it is read and compressed like new data, and
  // `copied` stays false. A directory gets empty data without being read.
  if (item.fromDirectory) {
    std::vector<uint8_t> bytes;
    if (item.kind != EntryKind::kDirectory &&
        !ReadWholeFile(item.file, &bytes, error, kMaxEntryBytes))
      return false;
    if (!Header(item, &out->header, error)) return false;
    Store(item, std::move(bytes), out);
    return true;
  }
  if (!Header(item, &out->header, error)) return false;
  std::shared_ptr<Archive> archive = item.archive;
  if (!archive && !(archive = item.nested->Get(error))) return false;
  if (!archive->ReadRaw(item.entry, &out->data, error)) return false;
  out->copied = true;
  return true;
}

// New bytes for the entry: deflated unless the input stored it as it is.
void Relocation::Store(Item& item, std::vector<uint8_t>&& bytes, Output* out) {
  // The CRC and size are taken while `bytes` still holds the data, because the stored branch below
  // moves it into the output.
  ZipEntryHeader& header = out->header;
  header.crc = Crc32(bytes.data(), bytes.size());
  header.size = bytes.size();
  // Directories and empty entries gain nothing from compression, and an entry the input stored
  // plainly stays that way. When Deflate() returns false the bytes are stored too, replacing
  // whatever it left in `out->data`.
  const bool stored = item.kind == EntryKind::kDirectory || bytes.empty() ||
                      (!item.fromDirectory && item.entry.method == 0);
  if (!stored && Deflate(bytes.data(), bytes.size(), &out->data)) {
    header.method = 8;
  } else {
    header.method = 0;
    out->data = std::move(bytes);
  }
  header.compressedSize = out->data.size();
}

// The common way out for an entry that cannot be read or parsed. Without keepGoing it fails the
// whole run. With it, the stored bytes are copied, and only if that fails too is the entry left
// out. Either way it counts as damaged. It returns nothing so that callers can end with it in one
// statement.
void Relocation::Damaged(Item& item, const std::string& why, Output* out) {
  out->damaged = true;
  out->messages.push_back(item.display + ": " + why);
  if (!_settings.keepGoing) {
    out->fatal = true;
    return;
  }
  // Copied as it came, under its own name.
  item.outName = item.name;
  // The copy is made in a fresh Output and moved over only on success, so that a half-done attempt
  // leaves no mark on `out`.
  Output copy;
  std::string error;
  if (!RawCopy(item, &copy, &error)) {
    out->messages.back() += "; cannot copy it either (" + error + "), left out";
    out->skip = true;
    return;
  }
  out->header = std::move(copy.header);
  out->data = std::move(copy.data);
  out->copied = true;
  out->messages.back() += "; copied as it is";
}

std::string Relocation::EntryReport(const Item& item, const char* kind) const {
  if (_settings.json)
    return "{\"entry\":" + JsonString(item.name) + ",\"output\":" + JsonString(item.outName) +
           ",\"kind\":\"" + kind + "\"}\n";
  return Printable(item.name) +
         (item.name == item.outName ? "" : " -> " + Printable(item.outName)) + " (" + kind + ")\n";
}

// Starts with the same "entry", "output" and "kind" keys as EntryReport(), one object to a line,
// so a reader of the JSON can tell the records apart by "kind". Appended constants have no old
// text and are given with their new text alone.
std::string Relocation::ClassReport(const Item& item, const ClassChange& change) const {
  if (_settings.json) {
    std::string out = "{\"entry\":" + JsonString(item.name) +
                      ",\"output\":" + JsonString(item.outName) +
                      ",\"kind\":\"class\",\"class\":" + JsonString(change.oldName) +
                      ",\"relocated\":" + JsonString(change.newName) + ",\"rewritten\":[";
    for (size_t i = 0; i < change.rewritten.size(); ++i)
      out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(change.rewritten[i].index) +
             ",\"from\":" + JsonString(change.rewritten[i].from) +
             ",\"to\":" + JsonString(change.rewritten[i].to) + "}";
    out += "],\"appended\":[";
    for (size_t i = 0; i < change.appended.size(); ++i)
      out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(change.appended[i].index) +
             ",\"text\":" + JsonString(change.appended[i].to) + "}";
    out += "],\"repointed\":[";
    for (size_t i = 0; i < change.repointed.size(); ++i)
      out += std::string(i ? "," : "") + JsonString(change.repointed[i]);
    return out + "]}\n";
  }
  // The text form puts a summary first, such as "a/X.class -> b/X.class: 2 constants renamed, 1
  // appended", followed by one indented line for each constant under its index in the pool.
  std::string out = Printable(item.name);
  if (item.outName != item.name) out += " -> " + Printable(item.outName);
  out += ": " + std::to_string(change.rewritten.size()) + " constants renamed";
  if (!change.appended.empty()) out += ", " + std::to_string(change.appended.size()) + " appended";
  out += "\n";
  for (const ClassChange::Constant& c : change.rewritten)
    out +=
        "  #" + std::to_string(c.index) + " " + Printable(c.from) + " -> " + Printable(c.to) + "\n";
  for (const ClassChange::Constant& c : change.appended)
    out += "  #" + std::to_string(c.index) + " appended " + Printable(c.to) + "\n";
  if (!change.repointed.empty()) {
    out += "  pointed at appended constants:";
    for (const std::string& where : change.repointed) out += " " + where;
    out += "\n";
  }
  return out;
}

void Relocation::ProcessClass(Item& item, Output* out) {
  std::vector<uint8_t> raw, bytes;
  std::string error;
  if (!ReadClassEntry(item, &raw, &bytes, &error)) return Damaged(item, error, out);
  ClassChange change;
  std::vector<uint8_t> relocated;
  switch (RelocateClass(bytes.data(), bytes.size(), _renamer, &relocated, &change, &error)) {
    case RelocateResult::kDamaged: return Damaged(item, error, out);
    // Unlike damage, a class that cannot be written fails the run even under keepGoing, and so
    // does a failed check below.
    case RelocateResult::kFailed:
      out->fatal = true;
      out->messages.push_back(item.display + ": " + error);
      return;
    case RelocateResult::kUnchanged:
      // A file on disk has no compressed form to reuse, so even an unchanged class is compressed
      // here.
      if (item.fromDirectory) {
        if (!Header(item, &out->header, &error)) return Damaged(item, error, out);
        Store(item, std::move(bytes), out);
        return;
      }
      if (!Header(item, &out->header, &error)) return Damaged(item, error, out);
      if (raw.empty() && item.entry.compressedSize > 0) {  // read through libzip
        if (!RawCopy(item, out, &error)) return Damaged(item, error, out);
      } else {
        // The header just filled in carries the method, CRC and sizes of exactly these bytes, so
        // the entry goes out without being compressed again.
        out->data = std::move(raw);
        out->copied = true;
      }
      // The entry can have a new name although nothing in the class changed. That is reported, but
      // `relocated` stays false.
      if (item.outName != item.name && _settings.report) out->report = EntryReport(item, "class");
      return;
    case RelocateResult::kChanged: break;
  }
  // Runs on the finished bytes before they are compressed. A failure is fatal, so no class that
  // failed its check reaches the output.
  if (_settings.check && !CheckRelocated(relocated, _renamer, change, &error)) {
    out->fatal = true;
    out->messages.push_back(item.display + ": check failed: " + error);
    return;
  }
  if (!Header(item, &out->header, &error)) return Damaged(item, error, out);
  Store(item, std::move(relocated), out);
  out->relocated = true;
  if (_settings.report) out->report = ClassReport(item, change);
}

void Relocation::ProcessServices(std::vector<Item>& items, Item& item, Output* out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadEntry(item, &bytes, &error)) return Damaged(item, error, out);
  std::string text(bytes.begin(), bytes.end());
  std::string mapped;
  bool changed = MapServices(_renamer, text, &mapped);
  if (!changed) mapped = text;
  // The later files of the same name join in the order of the inputs. Each is mapped before it is
  // merged, so that lines are compared under their new names.
  for (size_t other : item.services) {
    std::vector<uint8_t> more;
    // An unreadable later file marks the result as damaged, but under keepGoing the entry is still
    // written with the lines of the others.
    if (!ReadEntry(items[other], &more, &error)) {
      // Its lines cannot join; with --keep-going the rest are written.
      out->messages.push_back(items[other].display + ": " + error + ", not merged");
      out->damaged = true;
      if (!_settings.keepGoing) {
        out->fatal = true;
        return;
      }
      continue;
    }
    std::string moreText(more.begin(), more.end()), moreMapped;
    if (!MapServices(_renamer, moreText, &moreMapped)) moreMapped = moreText;
    // The size before the merge shows whether it added anything. If no file was mapped and none
    // added a line, the first file is copied in its stored form instead of being compressed again.
    const size_t before = mapped.size();
    MergeServices(&mapped, moreMapped);
    changed = changed || mapped.size() != before;
  }
  if (!changed) {
    if (!RawCopy(item, out, &error)) return Damaged(item, error, out);
    if (item.outName != item.name && _settings.report) out->report = EntryReport(item, "services");
    return;
  }
  if (!Header(item, &out->header, &error)) return Damaged(item, error, out);
  Store(item, std::vector<uint8_t>(mapped.begin(), mapped.end()), out);
  out->relocated = true;
  if (_settings.report) out->report = EntryReport(item, "services");
}

void Relocation::ProcessManifest(Item& item, Output* out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadEntry(item, &bytes, &error)) return Damaged(item, error, out);
  std::string mapped;
  // False means that there is nothing to rename, and the manifest is then copied as it was stored,
  // byte for byte.
  if (!MapManifest(_renamer,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   &mapped)) {
    if (!RawCopy(item, out, &error)) return Damaged(item, error, out);
    return;
  }
  if (!Header(item, &out->header, &error)) return Damaged(item, error, out);
  Store(item, std::vector<uint8_t>(mapped.begin(), mapped.end()), out);
  out->relocated = true;
  if (_settings.report) out->report = EntryReport(item, "manifest");
}

// A nested archive kept as one: relocated on this thread into memory, and
// copied as it was when nothing in it changed.
void Relocation::ProcessArchive(Item& item, Output* out) {
  std::string error;
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!ReadEntry(item, bytes.get(), &error)) return Damaged(item, error, out);
  ArchiveSource source;
  source.bytes = bytes;
  if (item.fromDirectory) {
    // An archive found in an input directory is an outermost one and starts a budget of its own.
    // One inside another archive shares its parent's budget and counts one level deeper.
    source.budget = std::make_shared<InflateBudget>();
  } else {
    std::shared_ptr<Archive> parent = item.archive;
    if (!parent && !(parent = item.nested->Get(&error))) return Damaged(item, error, out);
    if (parent->Source().depth >= kMaxArchiveDepth)
      return Damaged(item, "archive nested more than " + std::to_string(kMaxArchiveDepth) + " deep",
                     out);
    source.budget = parent->Source().budget;
    source.depth = parent->Source().depth + 1;
  }
  std::shared_ptr<Archive> archive = Archive::Open(source, &error);
  if (!archive) return Damaged(item, error, out);
  std::vector<Item> items;
  // `out->messages` is still empty at this point, as PlanArchive() requires. The reasons it adds
  // stay in front of the message from Damaged().
  if (!PlanArchive(archive, nullptr, item.display, &items, &out->messages))
    return Damaged(item, "a nested archive cannot be read", out);
  std::vector<std::string> collisions;
  // Two entries competing for one name inside the nested archive fail the run, as they do at the
  // top level, even under keepGoing.
  if (!Resolve(items, &collisions)) {
    out->fatal = true;
    out->messages = std::move(collisions);
    return;
  }
  MemorySink sink;
  ZipWriter writer(&sink);
  bool changed = false;
  std::string reports;
  for (size_t i = 0; i < items.size(); ++i) {
    // Everything inside is worked on in turn by this thread. An archive deeper down comes back to
    // this method through Process().
    Output inner = Process(items, i);
    out->messages.insert(out->messages.end(), inner.messages.begin(), inner.messages.end());
    reports += inner.report;
    out->damaged = out->damaged || inner.damaged;
    if (inner.fatal) {
      out->fatal = true;
      return;
    }
    // A class can be renamed without a change to its bytes, and `relocated` is then false, so the
    // names are compared as well. Dropped entries count as a change through `skip`.
    changed = changed || inner.relocated || inner.damaged || inner.skip ||
              inner.header.name != items[i].name;
    if (!inner.skip && !writer.Add(inner.header, inner.data.data())) {
      out->fatal = true;
      out->messages.push_back(items[i].display + ": cannot be written");
      return;
    }
  }
  // Copying the stored bytes keeps an untouched nested archive identical, where writing it anew
  // could alter its layout or compression.
  if (!changed) {
    if (!RawCopy(item, out, &error)) return Damaged(item, error, out);
    return;
  }
  if (!writer.Finish(archive->Comment())) {
    out->fatal = true;
    out->messages.push_back(item.display + ": cannot write the nested archive");
    return;
  }
  if (!Header(item, &out->header, &error)) return Damaged(item, error, out);
  Store(item, std::move(sink.bytes), out);
  // To the totals a nested archive is a single entry: the classes inside it appear in the report
  // but not in the class counts.
  out->relocated = true;
  out->report = reports;
  if (_settings.report) out->report += EntryReport(item, "archive");
}

Output Relocation::Process(std::vector<Item>& items, size_t index) {
  Item& item = items[index];
  Output out;
  // Dropped items pass through here too, because the planning counted each of them as a use of its
  // nested archive and Done() below has to give that use back.
  if (item.drop) {
    out.skip = true;
  } else if (item.unsafe) {
    Damaged(item, item.unsafe, &out);
  } else {
    std::string error;
    switch (item.kind) {
      case EntryKind::kClass: ProcessClass(item, &out); break;
      case EntryKind::kServices: ProcessServices(items, item, &out); break;
      case EntryKind::kManifest: ProcessManifest(item, &out); break;
      case EntryKind::kArchive: ProcessArchive(item, &out); break;
      case EntryKind::kDirectory:
      case EntryKind::kResource:
        if (!RawCopy(item, &out, &error)) {
          Damaged(item, error, &out);
        } else if (item.outName != item.name) {
          out.relocated = true;
          if (_settings.report)
            out.report =
                EntryReport(item, item.kind == EntryKind::kDirectory ? "directory" : "resource");
        }
        break;
    }
  }
  // Comes after all reading for this item. The last item of a nested archive closes it here, on
  // whichever thread that happens to be.
  if (item.nested) item.nested->Done();
  return out;
}

// Workers process items in any overlap, while this thread alone writes them, strictly in order.
// `done` passes each result over by position and is null until that item is finished. Everything
// shared here is guarded by `mutex`, except the items themselves, each worked on by one thread.
bool Relocation::Write(std::vector<Item>& items, ZipWriter* writer, unsigned jobs) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Output>> done(items.size());
  // `next` is the first item not yet started, `written` the number of results this thread has
  // taken, and `waiting` the bytes finished but not yet taken.
  size_t next = 0, written = 0, waiting = 0;
  bool stop = false;
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The byte limit cannot stall the run. Items are started in order, so when any finished
      // bytes are waiting, the item the writer needs next has already been started, and its
      // completion lets the writer go on and free room.
      changed.wait(lock, [&] {
        return stop || next >= items.size() || waiting < kWaitingBytes || next == written;
      });
      if (stop || next >= items.size()) return;
      const size_t index = next++;
      lock.unlock();
      auto out = std::make_unique<Output>(Process(items, index));
      lock.lock();
      waiting += out->data.size();
      done[index] = std::move(out);
      // All are woken because the writer and the workers wait on the same condition variable for
      // different things.
      changed.notify_all();
    }
  };
  // With one job the entries are worked on here, each just before it is
  // written, with no thread to hand them over.
  std::vector<std::thread> threads;
  if (jobs > 1)
    for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(work);
  bool ok = true;
  for (size_t i = 0; i < items.size() && ok; ++i) {
    std::unique_ptr<Output> out;
    if (threads.empty()) {
      out = std::make_unique<Output>(Process(items, i));
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return done[i] != nullptr; });
      out = std::move(done[i]);
      // The result leaves the waiting bytes as soon as it is taken, before it is written, so that
      // workers held back by the limit can move on.
      waiting -= out->data.size();
      written = i + 1;
      changed.notify_all();
    }
    for (const std::string& message : out->messages) out->fatal ? Error(message) : Say(message);
    if (out->fatal) {
      ok = false;
      break;
    }
    if (!out->report.empty()) std::fwrite(out->report.data(), 1, out->report.size(), stdout);
    if (out->damaged) ++_totals->damaged;
    // An item left out on purpose counts as `left`; one left out because it could not be copied
    // was already counted as damaged.
    if (out->skip) {
      if (!out->damaged) ++_totals->left;
      continue;
    }
    // `classes` counts every class written, `relocated` those whose contents changed. `renamed` is
    // for the other kinds of entry.
    if (items[i].kind == EntryKind::kClass) {
      ++_totals->classes;
      if (out->relocated) ++_totals->relocated;
    } else if (out->relocated) {
      ++_totals->renamed;
    }
    if (out->copied) ++_totals->copied;
    if (!writer->Add(out->header, out->data.data())) {
      Error(items[i].display + ": cannot be written");
      ok = false;
    }
  }
  {
    // Set under the lock so that a worker about to wait cannot miss it. A worker in the middle of
    // an item finishes it first, and the locals it uses stay alive because all threads are joined
    // before the return.
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  if (!ok) _failed = true;
  return ok && !_failed;
}

// An output that is one of the inputs, or lies inside an input directory
// as one of its files, would be read while it is replaced.
bool OverwritesInput(const std::vector<std::string>& inputs, const std::string& output,
                     const std::vector<Item>& items, std::string* which) {
  // Files are compared by device and inode, so another spelling of the path, a symbolic link or a
  // hard link to an input is recognised too. An output that does not exist yet cannot be an input.
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return false;
  auto same = [&](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_dev == out.st_dev && info.st_ino == out.st_ino;
  };
  for (const std::string& input : inputs)
    if (same(input)) {
      *which = input;
      return true;
    }
  // Covers the files found in input directories. Items from archives have no `file`, and their
  // archives were compared in the loop above.
  for (const Item& item : items)
    if (!item.file.empty() && same(item.file)) {
      *which = item.file;
      return true;
    }
  return false;
}

}  // namespace

int RelocateJars(const std::vector<std::string>& inputs, const std::string& output,
                 const RelocateSettings& settings, RelocateTotals* totals) {
  Relocation relocation(settings, totals);
  std::vector<Item> items;
  // The result is not tested here. A failure is remembered and ends the run after Resolve(), so
  // that collisions are reported in the same run as unreadable inputs.
  relocation.PlanInputs(inputs, &items);
  std::string which;
  if (OverwritesInput(inputs, output, items, &which)) {
    relocation.Error(output + ": is the input " + which + "; the output never replaces an input");
    return kExitFailed;
  }
  struct stat info;
  if (IsDirectory(output, &info)) {
    relocation.Error(output + ": is a directory");
    return kExitFailed;
  }
  std::vector<std::string> collisions;
  const bool resolved = relocation.Resolve(items, &collisions);
  for (const std::string& message : collisions) relocation.Error(message);
  if (relocation.Failed() || !resolved) return kExitFailed;
  // The archive is built under a temporary output, and only Commit() at the end puts it in place.
  // The returns before that point leave an existing output as it was.
  TemporaryOutput temporary;
  std::string error;
  if (!temporary.Create(output, &error)) {
    relocation.Error(error);
    return kExitFailed;
  }
  FileSink sink(temporary.Fd());
  ZipWriter writer(&sink);
  if (!relocation.Write(items, &writer, settings.jobs)) return kExitFailed;
  std::string comment;
  // The output takes the comment of the first input archive with an item of its own. Items from
  // directories and flattened nested archives do not carry one.
  for (const Item& item : items)
    if (item.archive) {
      comment = item.archive->Comment();
      break;
    }
  // Finish() completes the archive and Flush() must follow it, so that buffered bytes and any late
  // write error come out before Commit(). If the sink recorded no error number, EIO stands in for
  // it.
  if (!writer.Finish(comment) || !sink.Flush()) {
    relocation.Error(output + ": " + std::strerror(sink.Error() ? sink.Error() : EIO));
    return kExitFailed;
  }
  if (!temporary.Commit(output, &error)) {
    relocation.Error(error);
    return kExitFailed;
  }
  totals->written = true;
  // With keepGoing the output is in place although entries were damaged. The exit code still tells
  // a script that something went wrong, while `written` says that there is an output.
  return totals->damaged ? kExitFailed : kExitOk;
}

}  // namespace zobr::cli
