// SPDX-License-Identifier: Apache-2.0
#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "files.h"
#include "jdk_home.h"
#include "jimage.h"

namespace zobr::cli {

const char kNothingFound[] = "no class files found";

// Archives and runtime images that operands or a class path name, each
// opened once a run. A key is the file's identity (device and inode) and,
// for an archive reached through the notation, the names of the entries
// that lead to it (an image's key is marked as one: ImageKey). A slot
// lives while uses are planned for it, and goes after the last; the
// archive itself goes when the last piece of work that reads it is done.
struct ArchiveCache {
  struct Slot {
    std::mutex mutex;  // held while the archive is opened
    bool opened = false;
    std::shared_ptr<Archive> archive;
    std::shared_ptr<const Image> image;
    std::string error;
    size_t uses = 0;  // planned uses not yet made
  };
  using Opener = std::function<std::shared_ptr<Archive>(std::string*)>;
  using ImageOpener = std::function<std::shared_ptr<const Image>(std::string*)>;

  // Plans one more use of the archive at `key`.
  void Plan(const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto& slot = _slots[key];
    if (!slot) slot = std::make_unique<Slot>();
    ++slot->uses;
  }

  // Lets go of every archive no use is planned for.
  void Prune() {
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _slots.begin(); it != _slots.end();)
      it = it->second->uses == 0 ? _slots.erase(it) : std::next(it);
  }

  // The archive at `key`, opened by `open` on the first call; null with the
  // reason when it could not be (the same reason every time). A key no use
  // was planned for is opened anew, and kept only when `keep` says so.
  std::shared_ptr<Archive> Use(const std::string& key, const Opener& open, std::string* error,
                               bool keep = false) {
    return UseSlot(key, open, error, keep, &Slot::archive);
  }
  // The same for an image.
  std::shared_ptr<const Image> UseImage(const std::string& key, const ImageOpener& open,
                                        std::string* error, bool keep = false) {
    return UseSlot(key, open, error, keep, &Slot::image);
  }

  // One planned use of `key` was made; after the last, the archive goes
  // once nothing reads it.
  void Done(const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _slots.find(key);
    if (it != _slots.end() && it->second->uses > 0 && --it->second->uses == 0) _slots.erase(it);
  }

  // True for the first caller about `key` (and for every caller without
  // one): the damage an image holds is said once a run, by the class path's
  // look-ups (made before the run) or else by the writer, for the first use
  // in the output's order.
  bool FirstToTell(const std::string& key) {
    if (key.empty()) return true;
    std::lock_guard<std::mutex> lock(_mutex);
    return _told.insert(key).second;
  }

 private:
  template <class Held, class Open>
  Held UseSlot(const std::string& key, const Open& open, std::string* error, bool keep,
               Held Slot::*held) {
    Slot* slot = nullptr;
    if (!key.empty()) {
      std::lock_guard<std::mutex> lock(_mutex);
      auto it = _slots.find(key);
      if (it != _slots.end()) {
        slot = it->second.get();
      } else if (keep) {
        slot = (_slots[key] = std::make_unique<Slot>()).get();
      }
    }
    if (!slot) return open(error);
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (!slot->opened) {
      slot->*held = open(&slot->error);
      slot->opened = true;
    }
    if (!(slot->*held)) *error = slot->error;
    return slot->*held;
  }

  std::mutex _mutex;
  std::map<std::string, std::unique_ptr<Slot>> _slots;
  std::set<std::string> _told;
};

namespace {

// Units per piece of work: enough that handing out work costs little next
// to reading a class, few enough that the threads share a small directory.
constexpr size_t kBatchUnits = 32;
// The paths of one piece of work together, beyond which it takes no more
// units: a deep chain of long names makes every path long, and each path
// is made whole while its unit is worked on.
constexpr size_t kBatchPathBytes = size_t{256} << 10;
// How much the work done ahead of the writer may hold (the reports that
// wait for the ones before them, and the nodes of the tree not yet written)
// before threads take only what the writer waits for: 8 MiB, and beyond
// that 64 bytes a byte of the classes whose reports wait, 64 MiB at most.
// Listings are many times their classes, and threads need many of them
// ahead to be kept busy; a report many times the input it came from (a
// path made of long names) is held to the floor.
constexpr size_t kHeldFloor = size_t{8} << 20;
constexpr size_t kHeldPerClassByte = 64;
constexpr size_t kHeldMost = size_t{64} << 20;

const char kOutOfMemory[] = "out of memory";

// One class a piece of work hands to the work function, or a failure.
struct Item {
  enum Kind : uint8_t { kFile, kStandardInput, kEntry, kImageEntry, kError };
  Kind kind = kError;
  bool shadowed = false;
  // kEntry, and kError about an entry: the entry, in the batch's archive.
  const ArchiveEntry* entry = nullptr;
  const ImageEntry* imageEntry = nullptr;  // kImageEntry: in the batch's image
  // kFile: its name in the batch's directory, or its whole path; kError
  // with no entry: the whole path.
  std::string text;
  std::string error;  // kError
};

// One piece of work in the tree the operands unfold into. An operand, a
// directory or an archive unfolds into children; a batch holds items and
// gives their reports. A node's key is its path of child numbers from the
// root, so that the order of keys is the order of the output. A node names
// its place through the node it was found in (`up`), which outlives it.
struct Node {
  enum Kind : uint8_t { kOperand, kDirectory, kArchive, kBatch };
  Kind kind = kBatch;
  bool nested = false;    // kArchive: `text` is its entry's name in up's archive
  bool shadowed = false;  // kArchive: a later entry of the same name hides it
  int depth = 1;          // kArchive: 1 for a file, one more a level inside
  std::vector<uint32_t> key;
  Node* up = nullptr;
  // kOperand: the operand, then the path of the archive it stands in;
  // kDirectory: its path; kArchive: its file's path, or its entry's name.
  std::string text;
  std::string filter;  // kArchive: only the entries whose names start so
  // kArchive nested: the archive that holds it; kBatch: the one its
  // entries are read from.
  std::shared_ptr<Archive> archive;
  const ArchiveEntry* entry = nullptr;    // kArchive nested: in `archive`
  std::shared_ptr<const Image> image;     // kBatch: the image its entries are read from
  std::shared_ptr<InflateBudget> budget;  // what the outermost archive may still inflate
  std::vector<Item> items;                // kBatch
  std::vector<std::string> planned;       // kOperand: the cache's keys of its archives

  bool done = false;
  bool running = false;  // taken by a thread, not yet done
  bool failed = false;   // the run failed in it: what it gave is written, then nothing more
  std::vector<std::unique_ptr<Node>> children;
  std::vector<Report> reports;
  size_t reportBytes = 0;
  size_t classBytes = 0;  // kBatch: of the classes its reports came from
  size_t charge = 0;      // what the node itself holds, counted while it lives
  // kBatch: the cache's key of an image whose damage the batch tells; the
  // writer gives it only the first time, in the output's order.
  std::string tellsDamageOf;

  // About what the node holds, items and names included.
  size_t Bytes() const {
    size_t bytes = sizeof(Node) + text.capacity() + filter.capacity() +
                   key.capacity() * sizeof(uint32_t) + items.capacity() * sizeof(Item);
    for (const Item& item : items) bytes += item.text.capacity() + item.error.capacity();
    return bytes;
  }
};

// The path messages show for an archive node, into `path`: the chain of
// entry names from the outermost archive's file down to it.
void ArchivePath(const Node* node, std::string* path) {
  size_t length = 0;
  for (const Node* n = node;; n = n->up) {
    length += n->text.size();
    if (!n->nested) break;
    length += 2;
  }
  path->resize(length);
  size_t at = length;
  for (const Node* n = node;; n = n->up) {
    at -= n->text.size();
    path->replace(at, n->text.size(), n->text);
    if (!n->nested) break;
    at -= 2;
    path->replace(at, 2, "!/");
  }
}

std::string ArchivePath(const Node* node) {
  std::string path;
  ArchivePath(node, &path);
  return path;
}

std::string DirectoryPrefix(const Node* node) {
  return !node->text.empty() && node->text.back() == '/' ? node->text : node->text + "/";
}

// Appends children to a node, gathering consecutive items into batches
// that read from one archive, one image or one directory.
class Children {
 public:
  Children(Node* node, Node* up = nullptr, std::shared_ptr<Archive> archive = nullptr,
           std::shared_ptr<const Image> image = nullptr)
      : _node(node), _up(up), _archive(std::move(archive)), _image(std::move(image)) {}
  // `pathLength`: about how long the item's path will be.
  void Add(Item item, size_t pathLength) {
    if (!_batch || _batch->items.size() >= kBatchUnits ||
        (_pathBytes + pathLength > kBatchPathBytes && !_batch->items.empty())) {
      _node->children.push_back(std::make_unique<Node>());
      _batch = _node->children.back().get();
      _batch->up = _up;
      _batch->archive = _archive;
      _batch->image = _image;
      _batch->budget = _node->budget;
      _batch->items.reserve(kBatchUnits);
      _pathBytes = 0;
    }
    _pathBytes += pathLength;
    _batch->items.push_back(std::move(item));
  }
  void AddNode(std::unique_ptr<Node> child) {
    _batch = nullptr;
    _node->children.push_back(std::move(child));
  }
  // A failure whose path is given whole.
  void Error(const std::string& path, const std::string& message) {
    Item item;
    item.text = path;
    item.error = message;
    Children(_node).Add(std::move(item), path.size());
    _batch = nullptr;
  }
  // The damage of the image `key` names, a failure a line, in one batch of
  // their own.
  void Damage(const std::string& key, const std::string& path,
              const std::vector<std::string>& problems) {
    _batch = nullptr;
    for (const std::string& problem : problems) {
      Item item;
      item.text = path;
      item.error = problem;
      Add(std::move(item), path.size());
      _batch->tellsDamageOf = key;
    }
    _batch = nullptr;
  }

 private:
  Node* _node;
  Node* _up;
  std::shared_ptr<Archive> _archive;
  std::shared_ptr<const Image> _image;
  Node* _batch = nullptr;
  size_t _pathBytes = 0;
};

bool HasJmodMagic(const uint8_t* bytes, size_t size) {
  return size >= 4 && std::memcmp(bytes, kJmodMagic, 4) == 0;
}

// The first four bytes of a file; fewer when it is shorter or unreadable.
size_t ReadMagic(const std::string& file, uint8_t magic[4]) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat info;
  ssize_t n = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) n = pread(fd, magic, 4, 0);
  close(fd);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool LooksLikeArchive(const std::string& file) {
  uint8_t magic[4];
  if (ReadMagic(file, magic) < 4) return false;
  return HasJmodMagic(magic, 4) ||
         (magic[0] == 'P' && magic[1] == 'K' &&
          ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6)));
}

// Whether a file is a runtime image, by its magic: an image is known by
// nothing else, as its name (lib/modules) says nothing.
bool LooksLikeImage(const std::string& file) {
  uint8_t magic[4];
  return ReadMagic(file, magic) == 4 && HasImageMagic(magic, 4);
}

// Whether an operand that exists is read as an image, or as an archive.
bool IsImageOperand(const std::string& operand, const struct stat& info) {
  return S_ISREG(info.st_mode) && LooksLikeImage(operand);
}

bool IsArchiveOperand(const std::string& operand, const struct stat& info) {
  return S_ISREG(info.st_mode) && !IsClassName(operand) && !LooksLikeImage(operand) &&
         (IsArchiveName(operand) || LooksLikeArchive(operand));
}

constexpr std::string_view kJrtPrefix = "jrt:/";

bool IsJrtPath(const std::string& operand) {
  return operand.compare(0, kJrtPrefix.size(), kJrtPrefix) == 0;
}

// The cache's key of a regular file: its device and inode; empty for
// what is no regular file.
std::string FileKey(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The cache's key of an image: its file's, marked, so that no archive's
// slot is ever taken for it.
std::string ImageKey(const std::string& file) {
  const std::string key = FileKey(file);
  return key.empty() ? key : "image " + key;
}

std::shared_ptr<const Image> OpenImageFile(const std::string& file, std::string* error) {
  return Image::Open(file, error);
}

std::shared_ptr<Archive> OpenFile(const std::string& file, std::string* error) {
  ArchiveSource source;
  source.file = file;
  uint8_t magic[4];
  if (ReadMagic(file, magic) == 4 && HasJmodMagic(magic, 4)) source.offset = 4;
  source.budget = std::make_shared<InflateBudget>();
  return Archive::Open(source, error);
}

// Inflates an archive held in `parent` into memory and opens it, counting
// it against `budget`; null with the reason.
std::shared_ptr<Archive> OpenNested(Archive* parent, const ArchiveEntry& entry,
                                    const std::shared_ptr<InflateBudget>& budget, int depth,
                                    std::string* error) {
  if (!budget->TakeNested(error)) return nullptr;
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!parent->Read(entry, bytes.get(), error, budget.get())) return nullptr;
  ArchiveSource source;
  source.offset = HasJmodMagic(bytes->data(), bytes->size()) ? 4 : 0;
  source.bytes = std::move(bytes);
  source.budget = budget;
  source.depth = depth;
  return Archive::Open(source, error);
}

std::string DepthMessage() {
  return "archive nested more than " + std::to_string(kMaxArchiveDepth) + " deep, not opened";
}

std::vector<std::string> SplitArchivePath(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bang = text.find("!/", start);
    if (bang == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, bang - start));
    start = bang + 2;
  }
}

// The cache's keys of the archives an operand will open, in the order it
// opens them: the archive or image it names, or those its notation steps
// through (the last part too when it names an archive); `systemImage` is
// the image of a jrt:/ path.
std::vector<std::string> PlannedKeys(const std::string& operand, const std::string& systemImage) {
  if (operand == "-") return {};
  struct stat info;
  if (stat(operand.c_str(), &info) == 0) {
    if (IsImageOperand(operand, info)) return {ImageKey(operand)};
    if (!IsArchiveOperand(operand, info)) return {};
    return {FileKey(operand)};
  }
  if (IsJrtPath(operand)) {
    if (systemImage.empty()) return {};
    return {ImageKey(systemImage)};
  }
  if (operand.find("!/") == std::string::npos) return {};
  const std::vector<std::string> parts = SplitArchivePath(operand);
  if (LooksLikeImage(parts[0])) return {ImageKey(parts[0])};
  std::string key = FileKey(parts[0]);
  if (key.empty()) return {};
  std::vector<std::string> keys = {key};
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i + 1 == parts.size() && !IsArchiveName(parts[i])) break;
    key += "!/" + parts[i];
    keys.push_back(key);
  }
  return keys;
}

// What a directory entry is, from the type readdir gives when it gives one
// and from a stat otherwise. Symbolic links to directories are not
// followed, so that a link loop cannot trap the walk; a link to a regular
// file is taken for that file.
enum class EntryKind { kOther, kRegular, kDirectory };

EntryKind KindOf(DIR* dir, const dirent& entry) {
  struct stat info;
  switch (entry.d_type) {
    case DT_REG: return EntryKind::kRegular;
    case DT_DIR: return EntryKind::kDirectory;
    case DT_LNK:
      return fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode)
                 ? EntryKind::kRegular
                 : EntryKind::kOther;
    case DT_UNKNOWN:
      if (fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::kOther;
      if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
      if (S_ISLNK(info.st_mode) && fstatat(dirfd(dir), entry.d_name, &info, 0) != 0)
        return EntryKind::kOther;
      return S_ISREG(info.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
    default: return EntryKind::kOther;
  }
}

// The order in which threads take work: the order of the output. The walk
// then runs only as far ahead of the classes as the threads reach: an
// archive is opened when the work before it is taken, and closed when its
// own is done, so that what is open at once follows the threads, not the
// tree.
struct TakeBefore {
  bool operator()(const Node* a, const Node* b) const { return a->key < b->key; }
};

// The node the thread works on, for a failure to mark.
thread_local Node* t_current = nullptr;

// What the writer let go of since it last told the scheduler.
struct Released {
  size_t bytes = 0;    // of reports written and nodes freed
  size_t classes = 0;  // of the classes of those reports
  size_t nodes = 0;    // of the nodes freed, a part of `bytes`
};

// A thread's blocks for the unit it works on.
struct Scratch {
  Unit unit;
  std::string prefix;
};

// Blocks up to this size are kept for the next unit.
constexpr size_t kKeptBytes = size_t{8} << 20;

class Scheduler {
 public:
  // `systemImage`: the image of jrt:/ paths, or empty with the reason in
  // `systemError`.
  Scheduler(const std::function<void(Unit&, Report&)>& work, ArchiveCache* cache,
            std::string systemImage, std::string systemError)
      : _work(work),
        _cache(cache),
        _systemImage(std::move(systemImage)),
        _systemError(std::move(systemError)) {
    // The last words of a run out of memory must need none.
    _fatalInput.reserve(kFatalInputBytes);
  }

  void SetThreaded(bool threads) { _threads = threads; }
  void Add(Node* node) { _pending.insert(node); }

  void Worker() {
    try {
      Loop();
    } catch (const std::bad_alloc&) {
      Fail("", kOutOfMemory);
    } catch (const std::length_error&) {
      Fail("", kOutOfMemory);
    }
  }

  // Waits until the node is done; a throttled thread may take it meanwhile.
  // Without threads, does the work up to it on the calling thread. Returns
  // at once when the run has failed. `*released`: what the writer let go of
  // since its last call (reports written, nodes freed), taken off the count
  // of what is held.
  void Await(Node* node, Released* released) {
    std::unique_lock<std::mutex> lock(_mutex);
    // Threads wait on this count only when it has reached the limit.
    const bool wasFull = Full();
    _held -= std::min(_held, released->bytes);
    _heldClasses -= std::min(_heldClasses, released->classes);
    _heldNodes -= std::min(_heldNodes, released->nodes);
    *released = Released();
    if (wasFull && !Full()) _workReady.notify_all();
    if (node->done) return;
    if (!_threads) {
      while (!node->done && !_fatal) Run(*_pending.begin(), &_ownScratch, lock);
      return;
    }
    // The node is pending or running. When no thread has taken it, the
    // writer does it itself rather than wake one and wait for it.
    _awaited = node;
    for (;;) {
      // Once the run has failed the threads take no more work, and the
      // writer does itself what comes before the failure in the output and
      // no thread had taken: what is written then does not depend on how
      // far the threads had come.
      _nodeDone.wait(lock,
                     [&] { return node->done || (_fatal ? !node->running : Takeable(node)); });
      if (node->done || (_fatal && !_pending.count(node))) break;
      Run(node, &_ownScratch, lock);
      if (_fatal) continue;
      const size_t ready = std::min(Ready(node), _waiting);
      lock.unlock();
      for (size_t i = 0; i < ready; ++i) _workReady.notify_one();
      lock.lock();
    }
    _awaited = nullptr;
  }

  // Ends the run: `input` could not be had for `reason`. The first failure
  // is the one told; every thread stops taking work.
  void Fail(const std::string& input, const char* reason) noexcept {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (t_current) t_current->failed = true;
      if (!_fatal) {
        _fatal = true;
        _fatalReason = reason;
        _fatalInput.assign(input, 0, std::min(input.size(), kFatalInputBytes));
      }
    }
    _workReady.notify_all();
    _nodeDone.notify_all();
  }

  bool Failed() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _fatal;
  }

  // The writer is through: the threads end.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stopped = true;
    }
    _workReady.notify_all();
  }

  // Writes the last words of a failed run, after what was written: call
  // once the threads have stopped.
  void TellFailure() {
    std::fflush(stdout);
    WriteMessageNow(_fatalInput, _fatalReason);
  }

 private:
  static constexpr size_t kFatalInputBytes = 4096;

  void Loop() {
    Scratch scratch;
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      Node* node = nullptr;
      ++_waiting;
      _workReady.wait(lock, [&] {
        if (_fatal || _stopped) return true;
        if (_pending.empty()) return _running == 0;
        node = Next();
        return node != nullptr;
      });
      --_waiting;
      if (!node) return;
      Run(node, &scratch, lock);
      // Wake only whom there is something for: a thread per new piece of
      // work beyond the one this thread takes next (no more than wait),
      // every thread once all is done, and the writer when this is what it
      // waits for. The wakes go out after the lock is let go: a thread woken
      // while it is held would wake only to wait for it.
      const bool allDone = _pending.empty() && _running == 0;
      const size_t ready = Ready(node);
      const size_t wake = std::min(ready > 1 ? ready - 1 : 0, _waiting);
      // The writer waits for its node to be done, or to be free to do it
      // itself, which the end of a nested archive's unfolding may make it.
      const bool writer = _awaited && (node == _awaited || node->nested);
      if (allDone || wake > 0 || writer) {
        lock.unlock();
        if (allDone)
          _workReady.notify_all();
        else
          for (size_t i = 0; i < wake; ++i) _workReady.notify_one();
        if (writer) _nodeDone.notify_one();
        lock.lock();
      }
    }
  }

  // Whether a pending node may be taken now: not a nested archive while
  // another of its outermost archive unfolds.
  bool Takeable(Node* node) const {
    return _pending.count(node) && !(node->nested && _unfolding.count(node->budget.get()));
  }

  // The node a thread takes next: the first pending, in the order of the
  // output. Archives inside one outermost archive are unfolded one at a
  // time, in that order, so that which of them its limits refuse is the
  // same whatever the threads: a nested archive is passed over while
  // another of its outermost archive unfolds. While the work ahead of the
  // writer holds much, a thread takes only the node the writer waits for,
  // which is pending or running whenever it is not done.
  Node* Next() {
    for (Node* candidate : _pending) {
      if (Full() && candidate != _awaited) return nullptr;
      if (candidate->nested && _unfolding.count(candidate->budget.get())) {
        if (candidate == _awaited) return nullptr;
        continue;
      }
      return candidate;
    }
    return nullptr;
  }

  // About how many pieces of work a node's finishing made ready: its
  // children, of which nested archives count once, as they are unfolded
  // one at a time; and one for a nested archive, whose end lets the next
  // of its outermost archive go.
  static size_t Ready(const Node* node) {
    size_t ready = 0;
    bool nested = node->nested;
    for (const auto& child : node->children) {
      if (child->nested)
        nested = true;
      else
        ++ready;
    }
    return ready + (nested ? 1 : 0);
  }

  // Takes a pending node, works on it with the lock let go, and marks it
  // done.
  void Run(Node* node, Scratch* scratch, std::unique_lock<std::mutex>& lock) {
    _pending.erase(node);
    if (node->nested) _unfolding.insert(node->budget.get());
    node->running = true;
    ++_running;
    lock.unlock();
    Process(node, scratch);
    lock.lock();
    Finish(node);
    --_running;
  }

  // Whether the work ahead of the writer holds all it may.
  // The allowance of the classes' bytes is the reports' alone: the nodes of
  // the tree (and what they keep open) are held to the floor, or a tree of
  // many small nested archives would unfold as far as its classes allow.
  bool Full() const {
    // In 64 bits, so that a 32-bit size_t cannot wrap.
    return _heldNodes >= kHeldFloor ||
           _held >= std::min<uint64_t>(kHeldMost,
                                       kHeldFloor + uint64_t{kHeldPerClassByte} * _heldClasses);
  }

  // Marks a node done and makes its children pending, keyed after it.
  void Finish(Node* node) {
    node->done = true;
    node->running = false;
    if (node->nested) _unfolding.erase(node->budget.get());
    for (size_t i = 0; i < node->children.size(); ++i) {
      Node* child = node->children[i].get();
      child->key = node->key;
      child->key.push_back(static_cast<uint32_t>(i));
      child->charge = child->Bytes();
      _held += child->charge;
      _heldNodes += child->charge;
      _pending.insert(child);
    }
    if (node->kind == Node::kBatch) {
      _held += node->reportBytes;
      _heldClasses += node->classBytes;
    }
  }

  // `scratch`: the thread's blocks for a unit, kept from unit to unit: a
  // few large allocations per class less.
  void Process(Node* node, Scratch* scratch) {
    t_current = node;
    ProcessNode(node, scratch);
    t_current = nullptr;
  }

  void ProcessNode(Node* node, Scratch* scratch) {
    if (node->kind == Node::kBatch) {
      ProcessBatch(node, scratch);
      return;
    }
    try {
      switch (node->kind) {
        case Node::kOperand: ExpandOperand(node); break;
        case Node::kDirectory: ExpandDirectory(node); break;
        default: ExpandArchive(node); break;
      }
    } catch (const std::bad_alloc&) {
      FailAt(node);
    } catch (const std::length_error&) {
      FailAt(node);
    }
  }

  // A failure for want of memory while `node` unfolded, named by its path
  // when that can still be made.
  void FailAt(const Node* node) noexcept {
    try {
      Fail(node->kind == Node::kArchive ? ArchivePath(node) : node->text, kOutOfMemory);
    } catch (...) {
      Fail(node->text, kOutOfMemory);
    }
  }

  void ProcessBatch(Node* node, Scratch* scratch) {
    node->reports.resize(node->items.size());
    const Node* up = node->up;
    // The paths are made in the thread's own blocks, which keep their room
    // from unit to unit: a long path costs no allocation each time.
    // A batch of one unit (as a long path makes them) makes its path in
    // place.
    const bool alone = node->items.size() == 1;
    std::string& prefix = alone ? scratch->unit.path : scratch->prefix;
    if (node->image) {
      prefix = "jrt:";
    } else if (!up) {
      prefix.clear();
    } else if (node->archive) {
      ArchivePath(up, &prefix);
      prefix += "!/";
    } else {
      prefix = up->text;
      if (prefix.empty() || prefix.back() != '/') prefix += '/';
    }
    const size_t operand = node->key.empty() ? 0 : node->key[0];
    for (size_t i = 0; i < node->items.size(); ++i) {
      const Item& item = node->items[i];
      Unit& unit = scratch->unit;
      Reset(&unit, alone);
      unit.operand = operand;
      unit.shadowed = item.shadowed;
      try {
        if (item.kind == Item::kStandardInput) {
          unit.path = "-";
          unit.standardInput = true;
        } else if (item.imageEntry) {
          if (!alone) unit.path = prefix;
          unit.path += item.imageEntry->name;
        } else if (item.entry || up) {
          if (!alone) unit.path = prefix;
          unit.path += item.entry ? item.entry->name : item.text;
        } else {
          unit.path = item.text;
        }
        if (item.kind == Item::kFile) {
          unit.file = unit.path;
          unit.listed = up != nullptr;
        }
        unit.error = item.error;
        if (item.kind == Item::kEntry || item.kind == Item::kImageEntry) {
          std::string error;
          bool read;
          if (item.kind == Item::kEntry) {
            unit.archive = node->archive;
            unit.entry = *item.entry;
            read = node->archive->Read(*item.entry, &unit.bytes, &error, node->budget.get());
          } else {
            unit.image = node->image;
            unit.imageEntry = item.imageEntry;
            read = node->image->Read(*item.imageEntry, &unit.bytes, &error);
          }
          if (!read) {
            if (error == kCutShortReason) {
              node->reports.resize(i);
              Fail(node->archive ? node->archive->Source().file : node->image->File(),
                   kCutShortReason);
              return;
            }
            unit.error = error;
          } else if (unit.bytes.empty()) {
            unit.error = "empty entry";
          } else {
            unit.loaded = true;
          }
        }
        Report& report = node->reports[i];
        _work(unit, report);
        node->classBytes += unit.bytes.size();
        node->reportBytes += sizeof(Report) + report.out.capacity() + report.err.capacity() +
                             (report.pending ? report.pending->Bytes() : 0);
      } catch (const std::bad_alloc&) {
        node->reports.resize(i);
        Fail(unit.path, kOutOfMemory);
        return;
      } catch (const std::length_error&) {
        node->reports.resize(i);
        Fail(unit.path, kOutOfMemory);
        return;
      }
    }
    node->items.clear();
    node->archive.reset();
    node->image.reset();
    Reset(&scratch->unit);
  }

  // Empties a unit for the next, keeping the room of its blocks (and its
  // path when `keepPath`).
  static void Reset(Unit* unit, bool keepPath = false) {
    if (!keepPath) unit->path.clear();
    unit->file.clear();
    unit->listed = false;
    unit->standardInput = false;
    unit->bytes.clear();
    unit->error.clear();
    unit->archive.reset();
    unit->image.reset();
    unit->imageEntry = nullptr;
    unit->entry.name.clear();
    unit->entry = ArchiveEntry{std::move(unit->entry.name)};
    unit->loaded = false;
    unit->shadowed = false;
    unit->operand = 0;
    // A block kept for one large class is not kept for the rest.
    if (unit->bytes.capacity() > kKeptBytes) std::vector<uint8_t>().swap(unit->bytes);
    if (!keepPath && unit->path.capacity() > kKeptBytes) std::string().swap(unit->path);
  }

  void ExpandOperand(Node* node) {
    const std::string operand = node->text;
    Children children(node);
    struct stat info;
    const bool exists = operand != "-" && stat(operand.c_str(), &info) == 0;
    if (operand == "-") {
      Item item;
      item.kind = Item::kStandardInput;
      children.Add(std::move(item), 1);
    } else if (exists && S_ISDIR(info.st_mode)) {
      ExpandDirectory(node);
    } else if (exists && IsImageOperand(operand, info)) {
      ExpandImagePath(node, operand, "");
    } else if (!exists && IsJrtPath(operand)) {
      if (_systemImage.empty())
        Children(node).Error(operand, _systemError);
      else
        ExpandImagePath(node, _systemImage, operand.substr(kJrtPrefix.size()));
    } else if (exists && IsArchiveOperand(operand, info)) {
      node->budget = std::make_shared<InflateBudget>();
      std::string error;
      const std::string key = node->planned.empty() ? "" : node->planned[0];
      std::shared_ptr<Archive> archive = _cache->Use(
          key, [&](std::string* why) { return OpenFile(operand, why); }, &error);
      if (archive)
        ListArchive(node, archive);
      else
        CannotOpen(node, operand, error);
    } else if (!exists && operand.find("!/") != std::string::npos) {
      const size_t bang = operand.find("!/");
      const std::string file = operand.substr(0, bang);
      if (LooksLikeImage(file))
        ExpandImagePath(node, file, operand.substr(bang + 2));
      else
        ExpandArchivePath(node);
    } else {
      // Anything else is taken for a class file; reading it says what is
      // wrong.
      Item item;
      item.kind = Item::kFile;
      item.text = operand;
      children.Add(std::move(item), operand.size());
    }
    for (const std::string& key : node->planned) _cache->Done(key);
  }

  // An archive that could not be opened: one line, or the end of the run
  // when its file was cut short.
  void CannotOpen(Node* node, const std::string& path, const std::string& error) {
    if (error == kCutShortReason)
      Fail(path, kCutShortReason);
    else
      Children(node).Error(path, error);
  }

  void ExpandArchive(Node* node) {
    std::string error;
    std::shared_ptr<Archive> archive;
    if (node->nested) {
      archive = OpenNested(node->archive.get(), *node->entry, node->budget, node->depth, &error);
      if (!archive && error == kCutShortReason) {
        Fail(node->archive->Source().file, kCutShortReason);
        return;
      }
      // The archive that holds this one is needed no more by this node.
      node->archive.reset();
      node->entry = nullptr;
    } else {
      node->budget = std::make_shared<InflateBudget>();
      archive = OpenFile(node->text, &error);
    }
    if (archive)
      ListArchive(node, archive);
    else
      CannotOpen(node, node->nested ? ArchivePath(node) : node->text, error);
  }

  // The children of an open archive: its class entries (those below the
  // node's filter), the archives inside it, and a line for every entry
  // whose name lies. Of several entries of one name, all but the last are
  // marked as shadowed.
  void ListArchive(Node* node, const std::shared_ptr<Archive>& archive) {
    Children children(node, node, archive);
    const std::vector<ArchiveEntry>& entries = archive->Entries();
    const std::string& filter = node->filter;
    const size_t prefixLength = ArchivePath(node).size() + 2;
    auto it = std::lower_bound(
        entries.begin(), entries.end(), filter,
        [](const ArchiveEntry& entry, const std::string& key) { return entry.name < key; });
    for (; it != entries.end() && it->name.compare(0, filter.size(), filter) == 0; ++it) {
      const ArchiveEntry& entry = *it;
      const bool shadowed =
          node->shadowed || (it + 1 != entries.end() && (it + 1)->name == entry.name);
      const size_t pathLength = prefixLength + entry.name.size();
      Item item;
      item.entry = &entry;
      item.shadowed = shadowed;
      if (const char* why = UnsafeEntryName(entry.name)) {
        item.error = why;
        children.Add(std::move(item), pathLength);
        continue;
      }
      if (entry.isDirectory) continue;
      if (IsClassName(entry.name)) {
        item.kind = Item::kEntry;
        children.Add(std::move(item), pathLength);
      } else if (IsArchiveName(entry.name)) {
        if (node->depth >= kMaxArchiveDepth) {
          item.error = DepthMessage();
          children.Add(std::move(item), pathLength);
          continue;
        }
        auto child = std::make_unique<Node>();
        child->kind = Node::kArchive;
        child->nested = true;
        child->shadowed = shadowed;
        child->depth = node->depth + 1;
        child->up = node;
        child->text = entry.name;
        child->archive = archive;
        child->entry = &entry;
        child->budget = node->budget;
        children.AddNode(std::move(child));
      }
    }
  }

  // An image operand: the image `file` and the place `place` in it, as
  // "module/path" ("" for the whole image, "module/" for one module). A
  // place is an entry when one has that name, whatever the name (as in an
  // archive), or else an entry prefix. An entry is found through the
  // image's hash tables; anything else lists the image, and the damage the
  // listing finds is said then, a line per cause, once a run.
  void ExpandImagePath(Node* node, const std::string& file, const std::string& place) {
    const std::string key = node->planned.empty() ? "" : node->planned[0];
    std::string error;
    const std::shared_ptr<const Image> image = _cache->UseImage(
        key, [&](std::string* why) { return OpenImageFile(file, why); }, &error);
    if (!image) {
      CannotOpen(node, file, error);
      return;
    }
    const size_t slash = place.find('/');
    const std::string module = place.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : place.substr(slash + 1);
    if (!rest.empty()) {
      if (const ImageEntry* entry = image->Find(module, rest)) {
        Item item;
        item.kind = Item::kImageEntry;
        item.imageEntry = entry;
        Children(node, nullptr, nullptr, image).Add(std::move(item), entry->name.size() + 4);
        return;
      }
    }
    const std::vector<std::string>& modules = image->Modules();
    if (image->CutShort()) {
      Fail(file, kCutShortReason);
      return;
    }
    // Every use that lists the image carries its damage; the writer tells
    // it once, by the first of them in the output, whichever thread listed
    // first.
    if (key.empty())
      for (const std::string& problem : image->Problems()) Children(node).Error(file, problem);
    else if (!image->Problems().empty())
      Children(node).Damage(key, file, image->Problems());
    if (module.empty()) {
      ListImage(node, image, "", "");
    } else if (!std::binary_search(modules.begin(), modules.end(), module)) {
      Children(node).Error(node->text, "no such module in the image");
    } else if (rest.empty()) {
      ListImage(node, image, module, "");
    } else if (ListImage(node, image, module, rest.back() == '/' ? rest : rest + "/") == 0) {
      Children(node).Error(node->text, "no such entry in the image");
    }
  }

  // The children of an image: its classes, of one module and below one
  // entry prefix when given, in the order of their paths whole. Returns how
  // many entries the place holds, classes or not.
  size_t ListImage(Node* node, const std::shared_ptr<const Image>& image, const std::string& module,
                   const std::string& prefix) {
    Children children(node, nullptr, nullptr, image);
    // Modules in the order of "/module/": java.management.rmi before
    // java.management, as their directories sort.
    std::vector<std::string> modules;
    if (module.empty())
      modules = image->Modules();
    else
      modules.push_back(module);
    std::sort(modules.begin(), modules.end(),
              [](const std::string& a, const std::string& b) { return a + '/' < b + '/'; });
    const std::vector<ImageEntry>& entries = image->Entries();
    size_t found = 0;
    for (const std::string& m : modules) {
      const std::pair<size_t, size_t> range = image->ModuleRange(m);
      auto it = std::lower_bound(
          entries.begin() + static_cast<std::ptrdiff_t>(range.first),
          entries.begin() + static_cast<std::ptrdiff_t>(range.second), prefix,
          [](const ImageEntry& entry, const std::string& key) { return entry.Path() < key; });
      const auto end = entries.begin() + static_cast<std::ptrdiff_t>(range.second);
      for (; it != end && it->Path().compare(0, prefix.size(), prefix) == 0; ++it) {
        ++found;
        if (!it->IsClass()) continue;
        Item item;
        item.kind = Item::kImageEntry;
        item.imageEntry = &*it;
        children.Add(std::move(item), it->name.size() + 4);
      }
    }
    return found;
  }

  void ExpandDirectory(Node* node) {
    struct Entry {
      std::string key;  // the name, with a '/' behind a directory's
      enum { kClass, kArchive, kDirectory } kind;
    };
    std::vector<Entry> found;
    DIR* dir = opendir(node->text.c_str());
    if (!dir) {
      Children(node).Error(node->text, std::strerror(errno));
      return;
    }
    int error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (!entry) {
        error = errno;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const bool isClass = IsClassName(name);
      const bool wanted = isClass || IsArchiveName(name);
      // Only a directory or a class or archive name needs its kind known.
      if (!wanted && entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
      const EntryKind kind = KindOf(dir, *entry);
      if (kind == EntryKind::kDirectory)
        found.push_back({std::string(name) + "/", Entry::kDirectory});
      else if (wanted && kind == EntryKind::kRegular)
        found.push_back({std::string(name), isClass ? Entry::kClass : Entry::kArchive});
    }
    closedir(dir);
    // Sorting the names so, each directory's with a '/' behind, orders the
    // tree as the whole paths sorted would.
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    const std::string prefix = DirectoryPrefix(node);
    Children children(node, node);
    for (Entry& entry : found) {
      if (entry.kind == Entry::kClass) {
        Item item;
        item.kind = Item::kFile;
        const size_t length = prefix.size() + entry.key.size();
        item.text = std::move(entry.key);
        children.Add(std::move(item), length);
        continue;
      }
      auto sub = std::make_unique<Node>();
      sub->kind = entry.kind == Entry::kArchive ? Node::kArchive : Node::kDirectory;
      sub->text = prefix + entry.key;
      if (entry.kind == Entry::kDirectory) sub->text.pop_back();  // the '/' of its key
      sub->up = node;
      children.AddNode(std::move(sub));
    }
    if (error) Children(node).Error(node->text, std::strerror(error));
  }

  // An operand in the notation app.jar!/a/b.jar!/x/Y.class: each step into
  // a nested archive is taken through the cache, so that operands that
  // share a step open its archive once.
  void ExpandArchivePath(Node* node) {
    const std::vector<std::string> parts = SplitArchivePath(node->text);
    std::string path = parts[0];
    std::string key = node->planned.empty() ? "" : node->planned[0];
    node->budget = std::make_shared<InflateBudget>();
    std::string error;
    std::shared_ptr<Archive> archive = _cache->Use(
        key, [&](std::string* why) { return OpenFile(parts[0], why); }, &error);
    if (!archive) {
      CannotOpen(node, path, error);
      return;
    }
    int depth = 1;
    const std::string* last = nullptr;  // the part behind the last archive, if any
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      const ArchiveEntry* entry = nullptr;
      if (i + 1 == parts.size()) {
        // The last part is an archive when it names one, else a class or an
        // entry prefix.
        entry = part.empty() || !IsArchiveName(part) ? nullptr : archive->Find(part);
        if (!entry || entry->isDirectory) {
          last = &part;
          break;
        }
      }
      path += "!/" + part;
      if (const char* why = UnsafeEntryName(part)) {
        Children(node).Error(path, why);
        return;
      }
      if (!entry) entry = archive->Find(part);
      if (!entry) {
        Children(node).Error(path, "no such entry in the archive");
        return;
      }
      if (depth >= kMaxArchiveDepth) {
        Children(node).Error(path, DepthMessage());
        return;
      }
      if (!key.empty()) key += "!/" + part;
      const std::shared_ptr<Archive> outer = archive;
      archive = _cache->Use(
          key,
          [&](std::string* why) {
            return OpenNested(outer.get(), *entry, node->budget, depth + 1, why);
          },
          &error);
      if (!archive) {
        if (error == kCutShortReason)
          Fail(outer->Source().file, kCutShortReason);
        else
          Children(node).Error(path, error);
        return;
      }
      ++depth;
    }
    // From here the node stands for the archive the path led to.
    node->kind = Node::kOperand;
    node->text = path;
    node->depth = depth;
    if (!last || last->empty()) {
      ListArchive(node, archive);
      return;
    }
    const std::string entryPath = path + "!/" + *last;
    if (const char* why = UnsafeEntryName(*last)) {
      Children(node).Error(entryPath, why);
      return;
    }
    const ArchiveEntry* entry = archive->Find(*last);
    if (entry && !entry->isDirectory) {
      // An entry named outright is taken for a class whatever its name.
      Item item;
      item.kind = Item::kEntry;
      item.entry = entry;
      Children(node, node, archive).Add(std::move(item), entryPath.size());
      return;
    }
    node->filter = last->back() == '/' ? *last : *last + "/";
    auto it = std::lower_bound(
        archive->Entries().begin(), archive->Entries().end(), node->filter,
        [](const ArchiveEntry& e, const std::string& prefix) { return e.name < prefix; });
    if (it != archive->Entries().end() &&
        it->name.compare(0, node->filter.size(), node->filter) == 0)
      ListArchive(node, archive);
    else
      Children(node).Error(entryPath, "no such entry in the archive");
  }

  const std::function<void(Unit&, Report&)>& _work;
  ArchiveCache* _cache;
  const std::string _systemImage, _systemError;
  bool _threads = false;  // false: all work on the writer's thread
  Scratch _ownScratch;    // the writer's thread's, then
  std::mutex _mutex;
  std::condition_variable _workReady, _nodeDone;
  std::set<Node*, TakeBefore> _pending;
  size_t _running = 0;
  size_t _waiting = 0;      // threads in or entering the wait for work
  size_t _held = 0;         // bytes held by work done ahead of the writer
  size_t _heldClasses = 0;  // bytes of the classes whose reports are held
  size_t _heldNodes = 0;    // bytes of the nodes not yet freed, a part of _held
  Node* _awaited = nullptr;
  // The outermost archives (by their budget) one of whose nested archives
  // is being unfolded.
  std::set<const InflateBudget*> _unfolding;
  bool _stopped = false;
  bool _fatal = false;
  const char* _fatalReason = "";
  std::string _fatalInput;
};

}  // namespace

bool Unit::Load() {
  if (loaded || !error.empty()) return error.empty();
  if (standardInput) {
    bytes.clear();
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<size_t>(n) > MaxInputSize()) {
        error = "larger than the limit of " + std::to_string(MaxInputSize()) +
                " bytes (see --max-size)";
        return false;
      }
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (bytes.empty()) {
      error = "empty file";
      return false;
    }
  } else if (archive) {
    // The entry was inflated once and counted then.
    if (!archive->ReadAgain(entry, &bytes, &error)) return false;
  } else if (image) {
    if (!image->ReadAgain(*imageEntry, &bytes, &error)) return false;
  } else if (!ReadWholeFile(file, &bytes, &error)) {
    return false;
  }
  loaded = true;
  return true;
}

std::unique_ptr<Unit> Unit::Later() {
  auto later = std::make_unique<Unit>();
  later->path = path;
  later->file = file;
  later->listed = listed;
  later->standardInput = standardInput;
  later->error = error;
  later->shadowed = shadowed;
  later->operand = operand;
  later->standsForNothing = standsForNothing;
  later->entry = entry;
  // Standard input cannot be read again; an entry's archive or image may be
  // closed by the time the turn comes, and keeping it open would keep all
  // it holds: the bytes are kept instead, and counted with the report.
  if (standardInput || archive || image) {
    later->bytes = std::move(bytes);
    later->loaded = loaded;
  }
  return later;
}

void WriteReport(const Report& report) {
  if (!report.out.empty()) std::fwrite(report.out.data(), 1, report.out.size(), stdout);
  if (!report.err.empty()) {
    std::fflush(stdout);
    std::fwrite(report.err.data(), 1, report.err.size(), stderr);
  }
}

void RunInputs(const std::vector<std::string>& operands, unsigned jobs,
               const std::function<void(Unit&, Report&)>& work,
               const std::function<void(Report&)>& emit, ClassPath* classPath) {
  std::unique_ptr<ClassPath> ownPlaces;
  if (!classPath) {
    ownPlaces = std::make_unique<ClassPath>("");
    classPath = ownPlaces.get();
  }
  ArchiveCache* cache = classPath->_cache.get();
  // The JDK is looked for only when a jrt:/ path needs it.
  std::string systemImage, systemError;
  if (std::any_of(operands.begin(), operands.end(), [](const std::string& operand) {
        struct stat info;
        return IsJrtPath(operand) && stat(operand.c_str(), &info) != 0;
      }))
    classPath->SystemImage(&systemImage, &systemError);
  Scheduler scheduler(work, cache, systemImage, systemError);
  Node root;
  root.done = true;
  for (size_t i = 0; i < operands.size(); ++i) {
    auto node = std::make_unique<Node>();
    node->kind = Node::kOperand;
    node->key = {static_cast<uint32_t>(i)};
    node->text = operands[i];
    node->planned = PlannedKeys(operands[i], systemImage);
    for (const std::string& key : node->planned) cache->Plan(key);
    scheduler.Add(node.get());
    root.children.push_back(std::move(node));
  }
  // What the class path opened and no operand reads goes now.
  cache->Prune();
  classPath->LetGo();
  // One job needs no thread beside the writer's: it does the work itself,
  // as far as the next report it writes.
  std::vector<std::thread> threads;
  for (unsigned t = 0; jobs > 1 && t < jobs; ++t) {
    try {
      threads.emplace_back([&scheduler] { scheduler.Worker(); });
    } catch (const std::system_error&) {
      break;  // as many threads as the system gives
    }
  }
  scheduler.SetThreaded(!threads.empty());

  // Depth first through the tree, each node once it is done; a subtree is
  // freed as soon as it has been written.
  struct Frame {
    Node* node;
    size_t next;
  };
  size_t reports = 0;  // of the operand being written
  Released released;
  std::vector<Frame> stack = {{&root, 0}};
  try {
    while (!stack.empty()) {
      Frame& frame = stack.back();
      Node* node = frame.node;
      if (frame.next < node->children.size()) {
        Node* child = node->children[frame.next++].get();
        scheduler.Await(child, &released);
        // After a failure, what comes before it is still written, up to the
        // node it happened in (or one that a thread left unfinished).
        if (!child->done) break;
        if (child->kind == Node::kBatch) {
          if (child->tellsDamageOf.empty() || cache->FirstToTell(child->tellsDamageOf)) {
            for (Report& report : child->reports) emit(report);
            reports += child->reports.size();
          }
          child->reports.clear();
          released.bytes += child->reportBytes;
          released.classes += child->classBytes;
        }
        if (child->failed) break;
        if (stack.size() == 1) reports = 0;
        stack.push_back({child, 0});
        continue;
      }
      stack.pop_back();
      if (stack.size() == 1 && reports == 0 && !scheduler.Failed()) {
        // An operand that stood for nothing says so in its place.
        Unit unit;
        unit.path = operands[node->key[0]];
        unit.error = kNothingFound;
        unit.standsForNothing = true;
        unit.operand = node->key[0];
        Report report;
        work(unit, report);
        emit(report);
      }
      if (!stack.empty()) {
        released.bytes += node->charge;
        released.nodes += node->charge;
        stack.back().node->children[stack.back().next - 1].reset();
      }
    }
  } catch (const std::bad_alloc&) {
    scheduler.Fail(stack.size() > 1 ? operands[stack[1].node->key[0]] : "", kOutOfMemory);
  } catch (const std::length_error&) {
    scheduler.Fail(stack.size() > 1 ? operands[stack[1].node->key[0]] : "", kOutOfMemory);
  }
  scheduler.Stop();
  for (std::thread& thread : threads) thread.join();
  if (scheduler.Failed()) {
    scheduler.TellFailure();
    _exit(1);
  }
}

// Class path ---------------------------------------------------------------

struct ClassPath::Root {
  std::string path;
  bool directory = false;
  bool missing = false;
  bool opened = false;  // an archive or image root: looked at once
  std::shared_ptr<Archive> archive;
  std::shared_ptr<const Image> image;
  bool multiRelease = false;
};

namespace {

std::vector<std::string> SplitClassPath(const std::string& classPath) {
  std::vector<std::string> roots;
  size_t start = 0;
  for (;;) {
    const size_t colon = classPath.find(':', start);
    const std::string root = classPath.substr(start, colon - start);
    if (!root.empty()) roots.push_back(root);
    if (colon == std::string::npos) return roots;
    start = colon + 1;
  }
}

// The manifest's Multi-Release attribute, which a jar holds in its main
// section: more than this cannot be a real manifest.
constexpr uint64_t kMaxManifestBytes = uint64_t{16} << 20;

bool IsMultiRelease(Archive* archive) {
  const ArchiveEntry* manifest = archive->Find("META-INF/MANIFEST.MF");
  std::vector<uint8_t> bytes;
  std::string error;
  return manifest && manifest->size <= kMaxManifestBytes &&
         archive->Read(*manifest, &bytes, &error) && SaysMultiRelease(bytes);
}

// The entry that stands for `name` in the archive: in a multi-release jar
// the one of the highest version up to `release` if there is one (0: the
// base entry, as javap takes it); of several of one name, the last.
const ArchiveEntry* FindVersioned(Archive* archive, bool multiRelease, const std::string& name,
                                  int release) {
  const ArchiveEntry* found = archive->Find(name);
  if (!multiRelease || release == 0) return found;
  const std::string prefix = "META-INF/versions/";
  const std::vector<ArchiveEntry>& entries = archive->Entries();
  long best = 0;
  auto it = std::lower_bound(
      entries.begin(), entries.end(), prefix,
      [](const ArchiveEntry& entry, const std::string& key) { return entry.name < key; });
  for (; it != entries.end() && it->name.compare(0, prefix.size(), prefix) == 0; ++it) {
    const ArchiveEntry& entry = *it;
    const size_t slash = entry.name.find('/', prefix.size());
    if (slash == std::string::npos || entry.name.compare(slash + 1, std::string::npos, name) != 0)
      continue;
    const std::string digits = entry.name.substr(prefix.size(), slash - prefix.size());
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const long version = std::stol(digits);
    if (version < 9 || version > release || version < best) continue;
    best = version;
    found = &entry;
  }
  return found;
}

}  // namespace

ClassPath::ClassPath(const std::string& classPath, int release, const std::string& system)
    : _given(true), _release(release), _system(system), _cache(std::make_unique<ArchiveCache>()) {
  for (const std::string& path : SplitClassPath(classPath)) {
    Root root;
    root.path = path;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      root.missing = true;
      _problems.push_back(Message(path, std::strerror(errno)));
    } else {
      root.directory = S_ISDIR(info.st_mode);
    }
    _roots.push_back(std::move(root));
  }
}

ClassPath::ClassPath(const std::string& system)
    : _given(false), _release(0), _system(system), _cache(std::make_unique<ArchiveCache>()) {}

ClassPath::~ClassPath() = default;

bool IsBinaryNameOperand(const std::string& operand) {
  if (operand == "-" || IsJrtPath(operand) || operand.find("!/") != std::string::npos ||
      IsClassName(operand))
    return false;
  bool partStart = true;
  for (const char c : operand) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '.' || b == '/') {
      if (partStart) return false;
      partStart = true;
      continue;
    }
    const bool letter =
        (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == '$' || b >= 0x80;
    const bool digit = b >= '0' && b <= '9';
    if (!letter && !(digit && !partStart)) return false;
    partStart = false;
  }
  if (partStart) return false;  // empty, or ending in a separator
  struct stat info;
  return stat(operand.c_str(), &info) != 0;
}

bool ClassPath::SystemImage(std::string* file, std::string* error) {
  if (!_systemLooked) {
    _systemLooked = true;
    if (!FindSystemImage(_system, &_systemFile, &_systemError)) _systemFile.clear();
  }
  *file = _systemFile;
  *error = _systemError;
  return !_systemFile.empty();
}

void ClassPath::OpenImage(Root* root) {
  root->opened = true;
  std::string error;
  root->image = _cache->UseImage(
      ImageKey(root->path), [&](std::string* why) { return OpenImageFile(root->path, why); },
      &error, true);
  if (!root->image) _problems.push_back(Message(root->path, error));
}

void ClassPath::TellDamage(const Root& root) {
  if (!_cache->FirstToTell(ImageKey(root.path))) return;
  for (const std::string& problem : root.image->Problems())
    _problems.push_back(Message(root.path, problem));
}

bool ClassPath::Find(const std::string& binaryName, std::string* operand, std::string* error,
                     const std::string& module) {
  std::string name = binaryName;
  std::replace(name.begin(), name.end(), '.', '/');
  if (UnsafeEntryName(name + ".class")) {
    *error = "not a binary class name";
    return false;
  }
  // javap's way with nested classes: java.util.Map.Entry is tried as
  // java/util/Map/Entry, then java/util/Map$Entry, and so on leftwards.
  std::vector<std::string> candidates;
  for (std::string candidate = name;;) {
    candidates.push_back(candidate + ".class");
    const size_t slash = candidate.rfind('/');
    if (slash == std::string::npos) break;
    candidate[slash] = '$';
  }
  for (Root& root : _roots) {
    if (root.missing) continue;
    if (root.directory) {
      if (!module.empty()) continue;
      for (const std::string& candidate : candidates) {
        const std::string file = root.path + "/" + candidate;
        struct stat info;
        if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
          *operand = file;
          return true;
        }
      }
      continue;
    }
    if (!root.opened) {
      if (LooksLikeImage(root.path)) {
        OpenImage(&root);
      } else {
        root.opened = true;
        std::string openError;
        root.archive = _cache->Use(
            FileKey(root.path), [&](std::string* why) { return OpenFile(root.path, why); },
            &openError, true);
        if (root.archive)
          root.multiRelease = IsMultiRelease(root.archive.get());
        else
          _problems.push_back(Message(root.path, openError));
      }
    }
    if (root.image) {
      if (const ImageEntry* entry = root.image->FindClass(binaryName, module)) {
        *operand = root.path + "!" + entry->name;
        return true;
      }
      // Damage may be why it is not there.
      TellDamage(root);
      continue;
    }
    if (!root.archive || !module.empty()) continue;
    for (const std::string& candidate : candidates) {
      // A jmod keeps its classes below classes/.
      const std::string entryName =
          root.archive->Source().offset == 4 ? "classes/" + candidate : candidate;
      if (const ArchiveEntry* entry =
              FindVersioned(root.archive.get(), root.multiRelease, entryName, _release)) {
        *operand = root.path + "!/" + entry->name;
        return true;
      }
    }
  }
  // Then the JDK's own classes, as javap finds them.
  std::string image;
  if (!_systemRoot) {
    _systemRoot = std::make_unique<Root>();
    std::string why;
    if (SystemImage(&image, &why)) {
      _systemRoot->path = image;
      OpenImage(_systemRoot.get());
    } else {
      _problems.push_back("zobr: " + DisplayPath(why) + "\n");
    }
  }
  if (_systemRoot->image) {
    if (const ImageEntry* entry = _systemRoot->image->FindClass(binaryName, module)) {
      *operand = ImageDisplayPath(*entry);
      return true;
    }
    TellDamage(*_systemRoot);
  }
  if (_given)
    *error = "not found on the class path";
  else if (_systemRoot->image)
    *error = "no such file, nor class in " + _systemRoot->path;
  else
    *error = "no such file, and no JDK to look the class up in";
  return false;
}

void ClassPath::LetGo() {
  for (Root& root : _roots) {
    root.archive.reset();
    root.image.reset();
    root.opened = false;
  }
  _systemRoot.reset();
}

std::vector<std::string> ClassPath::TakeProblems() {
  std::vector<std::string> problems;
  problems.swap(_problems);
  return problems;
}

bool FindOnClassPath(const std::string& classPath, const std::string& binaryName, int release,
                     std::string* operand, std::string* error) {
  ClassPath path(classPath, release);
  return path.Find(binaryName, operand, error);
}

}  // namespace zobr::cli
