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
#include <mutex>
#include <set>
#include <thread>

#include "files.h"

namespace zobr::cli {

namespace {

// Units per piece of work: enough that handing out work costs little next
// to reading a class, few enough that the threads share a small directory.
constexpr size_t kBatchUnits = 32;
// How much of the reports may wait for the ones before them to be written
// before threads stop taking more classes.
constexpr size_t kMaxUnemittedBytes = size_t{64} << 20;

// One piece of work in the tree the operands unfold into. An operand, a
// directory or an archive unfolds into children; a batch holds units and
// gives their reports. A node's key is its path of child numbers from the
// root, so that the order of keys is the order of the output.
struct Node {
  enum Kind { kOperand, kDirectory, kArchive, kBatch };
  Kind kind = kBatch;
  std::vector<uint32_t> key;
  std::string path;  // what the node stands for, as messages show it
  // kOperand: the operand; kDirectory: the directory; kArchive: the file
  // when the archive is one.
  std::string target;
  // kArchive inside another archive: the one that holds it, and its entry.
  std::shared_ptr<Archive> parent;
  ArchiveEntry entry;
  std::string filter;  // kArchive: only the entries whose names start so
  std::vector<Unit> units;

  bool done = false;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<Report> reports;
  size_t reportBytes = 0;
};

// Appends children to a node, gathering consecutive units into batches.
class Children {
 public:
  explicit Children(Node* node) : _node(node) {}
  void AddUnit(Unit unit) {
    if (!_batch || _batch->units.size() >= kBatchUnits) {
      _node->children.push_back(std::make_unique<Node>());
      _batch = _node->children.back().get();
      _batch->kind = Node::kBatch;
      _batch->units.reserve(kBatchUnits);
    }
    _batch->units.push_back(std::move(unit));
  }
  void AddNode(std::unique_ptr<Node> child) {
    _batch = nullptr;
    _node->children.push_back(std::move(child));
  }
  void Error(const std::string& path, const std::string& message) {
    Unit unit;
    unit.path = path;
    unit.error = message;
    AddUnit(std::move(unit));
  }

 private:
  Node* _node;
  Node* _batch = nullptr;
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

std::shared_ptr<ArchiveSource> FileSource(const std::string& file) {
  auto source = std::make_shared<ArchiveSource>();
  source->file = file;
  uint8_t magic[4];
  if (ReadMagic(file, magic) == 4 && HasJmodMagic(magic, 4)) source->offset = 4;
  source->budget = std::make_shared<InflateBudget>();
  return source;
}

// Inflates an archive held in `parent` into memory; null with the reason.
std::shared_ptr<ArchiveSource> NestedSource(Archive* parent, const ArchiveEntry& entry,
                                            std::string* error) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!parent->Read(entry, bytes.get(), error)) return nullptr;
  auto source = std::make_shared<ArchiveSource>();
  source->offset = HasJmodMagic(bytes->data(), bytes->size()) ? 4 : 0;
  source->bytes = std::move(bytes);
  source->budget = parent->Source().budget;
  source->depth = parent->Source().depth + 1;
  return source;
}

std::unique_ptr<Node> ArchiveNode(const std::string& path, const std::string& file) {
  auto node = std::make_unique<Node>();
  node->kind = Node::kArchive;
  node->path = path;
  node->target = file;
  return node;
}

std::unique_ptr<Node> NestedNode(const std::shared_ptr<Archive>& parent, const ArchiveEntry& entry,
                                 const std::string& path) {
  auto node = std::make_unique<Node>();
  node->kind = Node::kArchive;
  node->path = path;
  node->parent = parent;
  node->entry = entry;
  return node;
}

std::string DepthMessage() {
  return "archive nested more than " + std::to_string(kMaxArchiveDepth) + " deep, not opened";
}

// The children of an open archive: its class entries, the archives inside
// it, and a line for every entry whose name lies.
void ListArchive(const std::shared_ptr<Archive>& archive, const std::string& path,
                 const std::string& filter, Children* children) {
  const int depth = archive->Source().depth;
  for (const ArchiveEntry& entry : archive->Entries()) {
    if (entry.name.compare(0, filter.size(), filter) != 0) continue;
    const std::string entryPath = path + "!/" + entry.name;
    if (const char* why = UnsafeEntryName(entry.name)) {
      children->Error(entryPath, why);
      continue;
    }
    if (entry.isDirectory) continue;
    if (IsClassName(entry.name)) {
      Unit unit;
      unit.path = entryPath;
      unit.archive = archive;
      unit.entry = entry;
      children->AddUnit(std::move(unit));
    } else if (IsArchiveName(entry.name)) {
      if (depth >= kMaxArchiveDepth)
        children->Error(entryPath, DepthMessage());
      else
        children->AddNode(NestedNode(archive, entry, entryPath));
    }
  }
}

void ExpandArchive(Node* node) {
  Children children(node);
  std::string error;
  std::shared_ptr<ArchiveSource> source =
      node->parent ? NestedSource(node->parent.get(), node->entry, &error)
                   : FileSource(node->target);
  // The archive that holds this one is needed no more by this node.
  node->parent.reset();
  std::shared_ptr<Archive> archive = source ? Archive::Open(*source, &error) : nullptr;
  if (!archive) {
    children.Error(node->path, error);
    return;
  }
  ListArchive(archive, node->path, node->filter, &children);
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

void ExpandDirectory(Node* node) {
  Children children(node);
  struct Item {
    std::string key;  // the name, with a '/' behind a directory's
    enum { kClass, kArchive, kDirectory } kind;
  };
  std::vector<Item> items;
  DIR* dir = opendir(node->target.c_str());
  if (!dir) {
    children.Error(node->target, std::strerror(errno));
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
      items.push_back({std::string(name) + "/", Item::kDirectory});
    else if (wanted && kind == EntryKind::kRegular)
      items.push_back({std::string(name), isClass ? Item::kClass : Item::kArchive});
  }
  closedir(dir);
  // Sorting the names so, each directory's with a '/' behind, orders the
  // tree as the whole paths sorted would.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  const std::string& target = node->target;
  const std::string prefix = target.back() == '/' ? target : target + "/";
  for (Item& item : items) {
    if (item.kind == Item::kClass) {
      Unit unit;
      unit.file = prefix + item.key;
      unit.path = unit.file;
      children.AddUnit(std::move(unit));
    } else if (item.kind == Item::kArchive) {
      const std::string path = prefix + item.key;
      children.AddNode(ArchiveNode(path, path));
    } else {
      auto sub = std::make_unique<Node>();
      sub->kind = Node::kDirectory;
      sub->target = prefix + item.key;
      sub->target.pop_back();  // the '/' of its key
      sub->path = sub->target;
      children.AddNode(std::move(sub));
    }
  }
  if (error) children.Error(node->target, std::strerror(error));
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

// An operand in the notation app.jar!/a/b.jar!/x/Y.class.
void ExpandArchivePath(Node* node) {
  Children children(node);
  const std::vector<std::string> parts = SplitArchivePath(node->target);
  std::string path = parts[0];
  std::shared_ptr<ArchiveSource> source = FileSource(parts[0]);
  std::string error;
  std::shared_ptr<Archive> archive = Archive::Open(*source, &error);
  if (!archive) {
    children.Error(path, error);
    return;
  }
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    const ArchiveEntry* entry = archive->Find(parts[i]);
    path += "!/" + parts[i];
    if (!entry) {
      children.Error(path, "no such entry in the archive");
      return;
    }
    if (source->depth >= kMaxArchiveDepth) {
      children.Error(path, DepthMessage());
      return;
    }
    source = NestedSource(archive.get(), *entry, &error);
    if (source) archive = Archive::Open(*source, &error);
    if (!source || !archive) {
      children.Error(path, error);
      return;
    }
  }
  const std::string& last = parts.back();
  if (last.empty()) {
    ListArchive(archive, path, "", &children);
    return;
  }
  const std::string entryPath = path + "!/" + last;
  const ArchiveEntry* entry = archive->Find(last);
  if (entry && !entry->isDirectory) {
    if (IsArchiveName(last)) {
      if (source->depth >= kMaxArchiveDepth)
        children.Error(entryPath, DepthMessage());
      else
        children.AddNode(NestedNode(archive, *entry, entryPath));
    } else {
      // An entry named outright is taken for a class whatever its name.
      Unit unit;
      unit.path = entryPath;
      unit.archive = archive;
      unit.entry = *entry;
      children.AddUnit(std::move(unit));
    }
    return;
  }
  const std::string prefix = last.back() == '/' ? last : last + "/";
  for (const ArchiveEntry& entry : archive->Entries()) {
    if (entry.name.compare(0, prefix.size(), prefix) == 0) {
      ListArchive(archive, path, prefix, &children);
      return;
    }
  }
  children.Error(entryPath, "no such entry in the archive");
}

void ExpandOperand(Node* node) {
  const std::string& operand = node->target;
  if (operand == "-") {
    Unit unit;
    unit.path = "-";
    unit.standardInput = true;
    Children(node).AddUnit(std::move(unit));
    return;
  }
  struct stat info;
  if (stat(operand.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      ExpandDirectory(node);
      return;
    }
    if (S_ISREG(info.st_mode) && !IsClassName(operand) &&
        (IsArchiveName(operand) || LooksLikeArchive(operand))) {
      ExpandArchive(node);
      return;
    }
  } else if (operand.find("!/") != std::string::npos) {
    ExpandArchivePath(node);
    return;
  }
  // Anything else is taken for a class file; reading it says what is wrong.
  Unit unit;
  unit.path = operand;
  unit.file = operand;
  Children(node).AddUnit(std::move(unit));
}

// The order in which threads take work: every operand, directory and
// archive first, so that the walk runs ahead of the classes and the threads
// never wait for a listing; then the batches, in the order of the output.
struct TakeBefore {
  bool operator()(const Node* a, const Node* b) const {
    const bool aBatch = a->kind == Node::kBatch, bBatch = b->kind == Node::kBatch;
    return aBatch != bBatch ? bBatch : a->key < b->key;
  }
};

class Scheduler {
 public:
  Scheduler(const std::function<void(Unit&, Report&)>& work, bool threads)
      : _work(work), _threads(threads) {}

  void Add(Node* node) { _pending.insert(node); }

  void Worker() {
    std::vector<uint8_t> buffer;
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      // While many reports wait to be written, a thread takes only more
      // walking or the batch the writer waits for, which is pending or
      // running whenever it is not done, as it comes first of all batches
      // not done.
      Node* node = nullptr;
      ++_waiting;
      _workReady.wait(lock, [&] {
        if (_pending.empty()) return _running == 0;
        Node* first = *_pending.begin();
        if (first->kind != Node::kBatch || _unemitted < kMaxUnemittedBytes)
          node = first;
        else if (_awaited && _pending.count(_awaited))
          node = _awaited;
        return node != nullptr;
      });
      --_waiting;
      if (!node) return;
      _pending.erase(node);
      ++_running;
      lock.unlock();
      Process(node, &buffer);
      lock.lock();
      Finish(node);
      --_running;
      // Wake only whom there is something for: a thread per new piece of
      // work beyond the one this thread takes next (no more than wait),
      // every thread once all is done, and the writer when this is what it
      // waits for. The wakes go out after the lock is let go: a thread woken
      // while it is held would wake only to wait for it.
      const bool allDone = _pending.empty() && _running == 0;
      const size_t wake =
          std::min(node->children.size() > 1 ? node->children.size() - 1 : 0, _waiting);
      const bool writer = node == _awaited;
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

  // Waits until the node is done; a throttled thread may take it meanwhile.
  // Without threads, does the work up to it on the calling thread.
  void Await(Node* node) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (node->done) return;
    if (!_threads) {
      while (!node->done) {
        Node* next = *_pending.begin();
        _pending.erase(_pending.begin());
        Process(next, &_ownBuffer);
        Finish(next);
      }
      return;
    }
    _awaited = node;
    _workReady.notify_all();
    _nodeDone.wait(lock, [&] { return node->done; });
    _awaited = nullptr;
  }

  void Emitted(const Node* node) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Threads wait on this count only when it has reached the limit.
    const bool wasFull = _unemitted >= kMaxUnemittedBytes;
    _unemitted -= node->reportBytes;
    if (wasFull && _unemitted < kMaxUnemittedBytes) _workReady.notify_all();
  }

 private:
  // Marks a node done and makes its children pending, keyed after it.
  void Finish(Node* node) {
    node->done = true;
    for (size_t i = 0; i < node->children.size(); ++i) {
      Node* child = node->children[i].get();
      child->key = node->key;
      child->key.push_back(static_cast<uint32_t>(i));
      _pending.insert(child);
    }
    if (node->kind == Node::kBatch) _unemitted += node->reportBytes;
  }

  // `buffer`: the thread's block for a class's bytes, kept from class to
  // class: one large allocation per class less.
  void Process(Node* node, std::vector<uint8_t>* buffer) {
    switch (node->kind) {
      case Node::kOperand: ExpandOperand(node); break;
      case Node::kDirectory: ExpandDirectory(node); break;
      case Node::kArchive: ExpandArchive(node); break;
      case Node::kBatch:
        node->reports.resize(node->units.size());
        for (size_t i = 0; i < node->units.size(); ++i) {
          Unit& unit = node->units[i];
          unit.bytes.swap(*buffer);
          unit.bytes.clear();
          if (unit.archive && unit.error.empty()) {
            std::string error;
            if (!unit.archive->Read(unit.entry, &unit.bytes, &error))
              unit.error = error;
            else
              unit.loaded = true;
          }
          _work(unit, node->reports[i]);
          unit.bytes.swap(*buffer);
          node->reportBytes +=
              sizeof(Report) + node->reports[i].out.size() + node->reports[i].err.size();
        }
        node->units.clear();
        break;
    }
  }

  const std::function<void(Unit&, Report&)>& _work;
  const bool _threads;              // false: all work on the writer's thread
  std::vector<uint8_t> _ownBuffer;  // the writer's thread's, then
  std::mutex _mutex;
  std::condition_variable _workReady, _nodeDone;
  std::set<Node*, TakeBefore> _pending;
  size_t _running = 0;
  size_t _waiting = 0;    // threads in or entering the wait for work
  size_t _unemitted = 0;  // bytes of the reports done but not yet written
  Node* _awaited = nullptr;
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
  } else if (archive) {
    // The entry was inflated once and counted then.
    if (!archive->ReadAgain(entry, &bytes, &error)) return false;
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
  later->standardInput = standardInput;
  later->error = error;
  if (standardInput) {
    later->bytes = std::move(bytes);
    later->loaded = loaded;
  }
  later->archive = archive;
  later->entry = entry;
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
               const std::function<void(Report&)>& emit) {
  // One job needs no thread beside the writer's: it does the work itself,
  // as far as the next report it writes.
  Scheduler scheduler(work, jobs > 1);
  Node root;
  root.done = true;
  for (size_t i = 0; i < operands.size(); ++i) {
    auto node = std::make_unique<Node>();
    node->kind = Node::kOperand;
    node->key = {static_cast<uint32_t>(i)};
    node->path = node->target = operands[i];
    scheduler.Add(node.get());
    root.children.push_back(std::move(node));
  }
  std::vector<std::thread> threads;
  for (unsigned t = 0; jobs > 1 && t < jobs; ++t)
    threads.emplace_back([&scheduler] { scheduler.Worker(); });

  // Depth first through the tree, each node once it is done; a subtree is
  // freed as soon as it has been written.
  struct Frame {
    Node* node;
    size_t next;
  };
  std::vector<Frame> stack = {{&root, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    Node* node = frame.node;
    if (frame.next < node->children.size()) {
      Node* child = node->children[frame.next++].get();
      scheduler.Await(child);
      if (child->kind == Node::kBatch) {
        for (Report& report : child->reports) emit(report);
        child->reports.clear();
        scheduler.Emitted(child);
      }
      stack.push_back({child, 0});
      continue;
    }
    stack.pop_back();
    if (!stack.empty()) stack.back().node->children[stack.back().next - 1].reset();
  }
  for (std::thread& thread : threads) thread.join();
}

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

bool IsMultiRelease(Archive* archive) {
  const ArchiveEntry* manifest = archive->Find("META-INF/MANIFEST.MF");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!manifest || !archive->Read(*manifest, &bytes, &error)) return false;
  std::string text(bytes.begin(), bytes.end());
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = 0;
  while ((at = text.find("multi-release:", at)) != std::string::npos) {
    const bool lineStart = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
    size_t value = at + 14;
    while (value < text.size() && text[value] == ' ') ++value;
    if (lineStart && text.compare(value, 4, "true") == 0) return true;
    at = value;
  }
  return false;
}

// The entry that stands for `name` in the archive: in a multi-release jar
// the one of the highest version up to `release` (0: any) if there is one.
const ArchiveEntry* FindVersioned(Archive* archive, const std::string& name, int release) {
  const ArchiveEntry* found = archive->Find(name);
  if (!IsMultiRelease(archive)) return found;
  const std::string prefix = "META-INF/versions/";
  long best = 0;
  for (const ArchiveEntry& entry : archive->Entries()) {
    if (entry.name.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t slash = entry.name.find('/', prefix.size());
    if (slash == std::string::npos || entry.name.compare(slash + 1, std::string::npos, name) != 0)
      continue;
    const std::string digits = entry.name.substr(prefix.size(), slash - prefix.size());
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const long version = std::stol(digits);
    if (version < 9 || (release > 0 && version > release) || version <= best) continue;
    best = version;
    found = &entry;
  }
  return found;
}

}  // namespace

bool FindOnClassPath(const std::string& classPath, const std::string& binaryName, int release,
                     std::string* operand, std::string* error) {
  std::string name = binaryName;
  std::replace(name.begin(), name.end(), '.', '/');
  name += ".class";
  if (UnsafeEntryName(name)) {
    *error = "not a binary class name";
    return false;
  }
  for (const std::string& root : SplitClassPath(classPath)) {
    struct stat info;
    if (stat(root.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      const std::string file = root + "/" + name;
      if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        *operand = file;
        return true;
      }
      continue;
    }
    std::shared_ptr<ArchiveSource> source = FileSource(root);
    std::string openError;
    std::unique_ptr<Archive> archive = Archive::Open(*source, &openError);
    if (!archive) continue;
    // A jmod keeps its classes below classes/.
    const std::string entryName = source->offset == 4 ? "classes/" + name : name;
    if (const ArchiveEntry* entry = FindVersioned(archive.get(), entryName, release)) {
      *operand = root + "!/" + entry->name;
      return true;
    }
  }
  *error = "not found on the class path";
  return false;
}

}  // namespace zobr::cli
