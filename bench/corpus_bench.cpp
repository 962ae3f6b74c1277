// SPDX-License-Identifier: Apache-2.0
// zobr_corpus_bench: how fast the model reads real class files and how much
// memory it keeps, every figure from one run.
//
//   zobr_corpus_bench [--passes N] [--threads N] PATH...
//
// Each PATH is a class file or a directory searched for *.class files. Every
// time is the median of N passes (default 5) after one warm-up pass. The
// single-threaded measurements take their passes in turn (a, b, c, d, a, b,
// ...), so a change of load on a shared machine falls on all of them alike.
//
// Memory is measured in child processes of this program: the per-class
// figures in one whose allocator keeps no caches (so its heap statistics are
// exact), and the peak resident size of batch runs of growing length, each in
// a fresh process.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "attributes.h"
#include "class_files.h"
#include "classfile.h"
#include "classname.h"
#include "members.h"
#include "region.h"
#include "walk.h"
#include "writer.h"
#include "zobr.h"

using namespace zobr;
using namespace zobr::detail;

extern char** environ;

namespace {

// ---------------------------------------------------------------- inputs

struct Loaded {
  std::vector<uint8_t> all;      // every file's bytes, one after the other
  std::vector<uint64_t> offset;  // where file i starts in `all`
  std::vector<uint32_t> size;
  const uint8_t* Bytes(size_t i) const { return all.data() + offset[i]; }
};

Loaded LoadAll(const std::vector<std::string>& files) {
  Loaded loaded;
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    loaded.offset.push_back(loaded.all.size());
    loaded.size.push_back(static_cast<uint32_t>(bytes.size()));
    loaded.all.insert(loaded.all.end(), bytes.begin(), bytes.end());
  }
  return loaded;
}

// ------------------------------------------------------------ measurements

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A reusable read buffer on a 64-byte boundary, as ExtractClassName's region
// puts the file's bytes (a read into a block at page offset 16, where glibc
// puts a block it maps, is measurably slower).
struct AlignedBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
  ~AlignedBuffer() { std::free(data); }
  uint8_t* Reserve(size_t want) {
    if (want > size) {
      std::free(data);
      size = (want + 63) & ~size_t{63};
      data = static_cast<uint8_t*>(std::aligned_alloc(64, size));
    }
    return data;
  }
};

// (a) What any reader of a file pays: open, fstat, read into a buffer that
// is reused, close.
size_t IoFloorPass(const std::vector<std::string>& files, size_t begin, size_t end,
                   AlignedBuffer& buffer) {
  size_t ok = 0;
  for (size_t i = begin; i < end; ++i) {
    const int fd = open(files[i].c_str(), O_RDONLY);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0) {
      const size_t want = static_cast<size_t>(info.st_size);
      uint8_t* data = buffer.Reserve(want);
      size_t got = 0;
      while (got < want) {
        const ssize_t n = read(fd, data + got, want - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      ok += got == want;
    }
    close(fd);
  }
  return ok;
}

// (a') The system calls ExtractClassName makes: the floor's and the stat
// that refuses a path that is no regular file before it is opened.
size_t CallsPass(const std::vector<std::string>& files, AlignedBuffer& buffer) {
  size_t ok = 0;
  for (const std::string& file : files) {
    struct stat info;
    if (stat(file.c_str(), &info) != 0) continue;
    ok += IoFloorPass({file}, 0, 1, buffer);
  }
  return ok;
}

// Each of ExtractClassName's system calls timed alone, summed over the
// files, less what reading the clock costs: stat, open, fstat, read, close.
enum { kStat, kOpen, kFstat, kRead, kClose, kCalls };

double ClockCost() {
  double least = 1;
  for (int i = 0; i < 1000; ++i) {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    clock_gettime(CLOCK_MONOTONIC, &b);
    least = std::min(least, static_cast<double>(b.tv_sec - a.tv_sec) +
                                static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9);
  }
  return least;
}

size_t EachCallPass(const std::vector<std::string>& files, AlignedBuffer& buffer, double clockCost,
                    double* seconds) {
  size_t ok = 0;
  for (int c = 0; c < kCalls; ++c) seconds[c] = 0;
  for (const std::string& file : files) {
    double t[kCalls + 1];
    struct stat info;
    t[0] = Now();
    const int looked = stat(file.c_str(), &info);
    t[1] = Now();
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
    t[2] = Now();
    if (looked != 0 || fd < 0) {
      if (fd >= 0) close(fd);
      continue;
    }
    const int again = fstat(fd, &info);
    t[3] = Now();
    const size_t want = static_cast<size_t>(info.st_size);
    const ssize_t got = again == 0 ? read(fd, buffer.Reserve(want), want) : -1;
    t[4] = Now();
    close(fd);
    t[5] = Now();
    for (int c = 0; c < kCalls; ++c) seconds[c] += t[c + 1] - t[c] - clockCost;
    ok += got == static_cast<ssize_t>(want);
  }
  return ok;
}

// (b) from memory: ExtractClassName's walk of each class and its name,
// without the system calls.
size_t WalkNamePass(const Loaded& loaded) {
  size_t ok = 0;
  char name[1024];
  ClassWalk walk;
  for (size_t i = 0; i < loaded.size.size(); ++i)
    ok += walk.Walk(loaded.Bytes(i), loaded.size[i]) == kParseOk &&
          WriteClassName(walk, name, sizeof name) == S_OK;
  return ok;
}

// (b) and (f): the exported function, file by file.
size_t ExtractRange(const std::vector<std::string>& files, size_t begin, size_t end) {
  size_t ok = 0;
  char name[1024];
  for (size_t i = begin; i < end; ++i)
    ok += ExtractClassName(files[i].c_str(), name, sizeof name) == S_OK;
  return ok;
}

// (c) The whole model of each class, built from bytes in memory and torn
// down again; `kInRegion`: inside a region per class, its first chunk sized
// from the file as ExtractClassName and the tools size theirs, so that the
// null pair's blocks come from it.
template <bool kInRegion>
size_t ParsePass(const Loaded& loaded) {
  size_t ok = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    std::optional<Region> region;
    if constexpr (kInRegion) region.emplace(Region::FirstChunkForClass(loaded.size[i]));
    ClassFile cf(45, 3);
    ok += cf.Parse(loaded.Bytes(i), loaded.size[i]) == kParseOk;
  }
  return ok;
}

// (c) in a region, then what a first Find or Add does: the index built.
size_t ParseIndexPass(const Loaded& loaded) {
  size_t ok = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    Region region(Region::FirstChunkForClass(loaded.size[i]));
    ClassFile cf(45, 3);
    ok += cf.Parse(loaded.Bytes(i), loaded.size[i]) == kParseOk && cf.BuildIndex();
  }
  return ok;
}

// (c) in a region with a block of someone else's live when the class ends:
// the class's blocks then go back one by one, as they did before runs.
size_t ParseStrangerPass(const Loaded& loaded) {
  size_t ok = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    Region region(Region::FirstChunkForClass(loaded.size[i]));
    void* stranger;
    {
      ClassFile cf(45, 3);
      ok += cf.Parse(loaded.Bytes(i), loaded.size[i]) == kParseOk;
      stranger = Memable::AllocateWith(nullptr, 8);
    }
    Memable::ReleaseWith(nullptr, stranger);
  }
  return ok;
}

// Plain walks of the same bytes, for what the model's work is measured
// against: every structure visited and its lengths followed, nothing kept;
// with `hash`, every Utf8 text hashed as the index hashes it too.
uint32_t U2(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t U4(const uint8_t* p) { return U2(p) << 16 | U2(p + 2); }

bool SkipAttributes(const uint8_t*& p, const uint8_t* end) {
  if (end - p < 2) return false;
  uint32_t count = U2(p);
  p += 2;
  while (count--) {
    if (end - p < 6) return false;
    const uint32_t length = U4(p + 2);
    p += 6;
    if (static_cast<uint64_t>(end - p) < length) return false;
    p += length;
  }
  return true;
}

uint32_t WalkClass(const uint8_t* p, uint32_t size, bool hash) {
  const uint8_t* end = p + size;
  if (size < 10) return 0;
  const uint32_t count = U2(p + 8);
  p += 10;
  uint32_t sum = 0;
  for (uint32_t i = 1; i < count; ++i) {
    if (p >= end) return 0;
    uint32_t length;
    switch (*p) {
      case 1:
        length = 3 + U2(p + 1);
        if (hash) {
          uint32_t h = 0;
          for (const uint8_t* c = p + 3; c < p + length; ++c) {
            h = (h << 4) + *c;
            h = (h & 0xFFFu) ^ ((h & ~0xFFFu) >> 12);
          }
          sum += h;
        }
        break;
      case 3:
      case 4:
      case 9:
      case 10:
      case 11:
      case 12:
      case 17:
      case 18: length = 5; break;
      case 5:
      case 6:
        length = 9;
        ++i;
        break;
      case 7:
      case 8:
      case 16:
      case 19:
      case 20: length = 3; break;
      case 15: length = 4; break;
      default: return 0;
    }
    sum += *p;
    p += length;
  }
  if (end - p < 8) return 0;
  const uint32_t interfaces = U2(p + 6);
  p += 8 + 2 * interfaces;
  for (int section = 0; section < 2; ++section) {
    if (end - p < 2) return 0;
    uint32_t members = U2(p);
    p += 2;
    while (members--) {
      if (end - p < 6) return 0;
      sum += U2(p + 2);
      p += 6;
      if (!SkipAttributes(p, end)) return 0;
    }
  }
  if (!SkipAttributes(p, end)) return 0;
  return sum | 1;
}

size_t WalkPass(const Loaded& loaded, bool hash, uint32_t* sink) {
  size_t ok = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    const uint32_t sum = WalkClass(loaded.Bytes(i), loaded.size[i], hash);
    *sink += sum;
    ok += sum != 0;
  }
  return ok;
}

// What the model's allocation pattern costs apart from the model's own work: every
// allocation and release the pair sees while a class is parsed and
// destroyed, recorded once, then replayed through malloc and free. An
// allocation is stored as its size, a release as kRelease | the number of
// the allocation it gives back.
struct Trace {
  static constexpr uint32_t kRelease = 0x80000000u;
  std::vector<uint32_t> events;
  std::vector<size_t> start;  // file i's events are [start[i], start[i + 1])
  size_t mostBlocks = 0;      // allocations of the class that makes the most
  uint64_t mostBytes = 0;     // the most any class allocates in all, 16-aligned
};

Trace* g_recording;
uint32_t g_recorded;  // allocations of the current class so far

void* RecordAlloc(uint32_t size) {
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(size + 16));
  if (!raw) return nullptr;
  const uint32_t id = g_recorded++;
  std::memcpy(raw, &id, sizeof id);
  g_recording->events.push_back(size);
  return raw + 16;
}

void RecordFree(void* block) {
  uint8_t* raw = static_cast<uint8_t*>(block) - 16;
  uint32_t id;
  std::memcpy(&id, raw, sizeof id);
  g_recording->events.push_back(Trace::kRelease | id);
  std::free(raw);
}

Trace RecordTrace(const Loaded& loaded) {
  Trace trace;
  g_recording = &trace;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    trace.start.push_back(trace.events.size());
    g_recorded = 0;
    {
      ClassFile cf(45, 3);
      cf.SetAlloc(RecordAlloc);
      cf.SetFree(RecordFree);
      cf.Parse(loaded.Bytes(i), loaded.size[i]);
    }
    uint64_t bytes = 0;
    for (size_t e = trace.start.back(); e < trace.events.size(); ++e)
      if (!(trace.events[e] & Trace::kRelease)) bytes += (trace.events[e] + 15) & ~15u;
    trace.mostBlocks = std::max<size_t>(trace.mostBlocks, g_recorded);
    trace.mostBytes = std::max(trace.mostBytes, bytes);
  }
  trace.start.push_back(trace.events.size());
  g_recording = nullptr;
  return trace;
}

// (c0) The recorded allocations alone, as the global allocator serves a
// class file without a pair of its own (a request for 0 bytes takes 1).
size_t ReplayPass(const Trace& trace, std::vector<void*>& blocks) {
  blocks.resize(trace.mostBlocks);
  size_t done = 0;
  for (size_t i = 0; i + 1 < trace.start.size(); ++i) {
    uint32_t made = 0;
    for (size_t e = trace.start[i]; e < trace.start[i + 1]; ++e) {
      const uint32_t event = trace.events[e];
      if (event & Trace::kRelease)
        std::free(blocks[event & ~Trace::kRelease]);
      else
        blocks[made++] = std::malloc(event ? event : 1);
    }
    ++done;
  }
  return done;
}

// (c1) Parse and destroy with the cheapest pair a caller can plug in: a
// bump arena, emptied between classes, whose free does nothing.
uint8_t* g_arena;
size_t g_arenaUsed;

void* ArenaAlloc(uint32_t size) {
  void* block = g_arena + g_arenaUsed;
  g_arenaUsed += (uint64_t{size} + 15) & ~uint64_t{15};
  return block;
}

void ArenaFree(void*) {}

size_t ArenaParsePass(const Loaded& loaded, std::vector<uint8_t>& arena) {
  g_arena = arena.data();
  size_t ok = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    g_arenaUsed = 0;
    ClassFile cf(45, 3);
    cf.SetAlloc(ArenaAlloc);
    cf.SetFree(ArenaFree);
    ok += cf.Parse(loaded.Bytes(i), loaded.size[i]) == kParseOk;
  }
  return ok;
}

// (d) The same, and the whole class written back into one block (inside the
// region, when there is one, like every other block).
template <bool kInRegion>
size_t ParseWritePass(const Loaded& loaded) {
  size_t ok = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    std::optional<Region> region;
    if constexpr (kInRegion) region.emplace(Region::FirstChunkForClass(loaded.size[i]));
    ClassFile cf(45, 3);
    if (cf.Parse(loaded.Bytes(i), loaded.size[i]) != kParseOk) continue;
    uint8_t* out;
    uint32_t length;
    if (WriteClassFile(cf, &out, &length) != 0) continue;
    ok += length == loaded.size[i];
    cf.Release(out);
  }
  return ok;
}

// Not timed: how many classes come back byte for byte.
size_t RoundTrips(const Loaded& loaded) {
  size_t same = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    ClassFile cf(45, 3);
    if (cf.Parse(loaded.Bytes(i), loaded.size[i]) != kParseOk) continue;
    uint8_t* out;
    uint32_t length;
    if (WriteClassFile(cf, &out, &length) != 0) continue;
    same += length == loaded.size[i] && std::memcmp(out, loaded.Bytes(i), length) == 0;
    cf.Release(out);
  }
  return same;
}

// Runs `work(thread, begin, end)` over chunks of the files on `threads`
// threads that take the next chunk as they finish one; adds up its results.
template <typename Work>
size_t OnAllCores(const std::vector<std::string>& files, unsigned threads, Work work) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> ok{0};
  constexpr size_t kChunk = 32;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      size_t mine = 0;
      for (;;) {
        const size_t begin = next.fetch_add(kChunk, std::memory_order_relaxed);
        if (begin >= files.size()) break;
        mine += work(t, begin, std::min(files.size(), begin + kChunk));
      }
      ok += mine;
    });
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}

// The machine's busy time, for saying how loaded it was: jiffies spent
// outside idle and iowait, all cores together, and this process's own CPU.
struct Load {
  double machineBusy = 0;  // seconds of CPU, all processes
  double ownCpu = 0;       // seconds of CPU, this process
  double wall = 0;
};

Load SampleLoad() {
  Load load;
  load.wall = Now();
  std::ifstream stat("/proc/stat");
  std::string cpu;
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal)
    load.machineBusy = static_cast<double>(user + nice + system + irq + softirq + steal) /
                       static_cast<double>(sysconf(_SC_CLK_TCK));
  rusage self;
  getrusage(RUSAGE_SELF, &self);
  load.ownCpu = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) * 1e-6;
  return load;
}

// Cores that other processes kept busy between two samples.
double OthersBusy(const Load& from, const Load& to) {
  const double wall = to.wall - from.wall;
  if (wall <= 0) return 0;
  const double others = (to.machineBusy - from.machineBusy) - (to.ownCpu - from.ownCpu);
  return std::max(0.0, others / wall);
}

// ------------------------------------------------------------------ memory

// The allocator pair of the memory child: each block carries its requested
// size in front of it, so the live bytes are exact.
struct PairCount {
  uint64_t liveBytes = 0;
  uint64_t peakBytes = 0;
  uint64_t liveBlocks = 0;
  uint64_t blocks = 0;
  uint64_t liveChunks = 0;  // the heap bytes these blocks occupy, headers included
  // The same blocks as glibc chunks of their requested sizes, without the
  // header that only this count needs.
  uint64_t liveRequestedChunks = 0;
};
PairCount g_pair;

constexpr size_t kHeader = 16;

// What glibc's allocator (64-bit) takes for a block of `size` bytes: the
// size plus its 8-byte header, rounded up to 16, at least 32.
uint64_t GlibcChunk(uint64_t size) { return std::max<uint64_t>(32, (size + 8 + 15) & ~15ull); }

size_t ChunkOf(void* raw) { return malloc_usable_size(raw) + sizeof(size_t); }

void* PairAlloc(uint32_t size) {
  void* raw = std::malloc(size + kHeader);
  if (!raw) return nullptr;
  std::memcpy(raw, &size, sizeof size);
  g_pair.liveBytes += size;
  g_pair.peakBytes = std::max(g_pair.peakBytes, g_pair.liveBytes);
  ++g_pair.liveBlocks;
  ++g_pair.blocks;
  g_pair.liveChunks += ChunkOf(raw);
  g_pair.liveRequestedChunks += GlibcChunk(size);
  return static_cast<uint8_t*>(raw) + kHeader;
}

void PairFree(void* block) {
  uint8_t* raw = static_cast<uint8_t*>(block) - kHeader;
  uint32_t size;
  std::memcpy(&size, raw, sizeof size);
  g_pair.liveBytes -= size;
  --g_pair.liveBlocks;
  g_pair.liveChunks -= ChunkOf(raw);
  g_pair.liveRequestedChunks -= GlibcChunk(size);
  std::free(raw);
}

uint64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The memory child's figures, sums over all files, handed to the parent as
// one line of numbers.
enum Figure {
  kFiles,
  kFileBytes,
  kPairBytes,  // live through the pair after Parse, as requested
  kPairBlocks,
  kPairPeak,      // the most live through the pair during Parse
  kPairChunks,    // the pair's blocks as glibc chunks of their requested sizes
  kGlobalChunks,  // the global allocator's chunks (mallinfo2), the pair's taken out
  kHeapRatioSum,  // per-file (pair + global chunks) / file size
  kHeapRatioMax,
  kPairRatioSum,  // per-file pair bytes / file size
  kLeaked,        // pair blocks still live after destruction
  kFailed,
  // Where the pair's bytes go, from the sizes the model's objects have.
  kEntries,           // CPEntry objects
  kEntryBlocks,       // their blocks: stored form and native value
  kIndexNodes,        // one HashNode per indexed entry
  kIndexBuckets,      // the eleven tables' bucket arrays
  kClassLists,        // slot blocks of the ClassFile's five lists
  kMembers,           // InterfaceEntry, FieldInfo and MethodInfo objects
  kAttributeObjects,  // the attribute objects themselves
  kAttributeBodies,   // bytecode, kept bytes, table records
  kGlobalSlots,       // slot blocks of member and attribute lists (global)
  // The same parse with the null pair inside a default region per class,
  // and as ExtractClassName does it: a first chunk sized from the file,
  // which holds the file's bytes too.
  kRegionAsked,      // bytes live after Parse, as asked for
  kRegionIndexed,    // and after the index is built too
  kRegionFootprint,  // the most chunk bytes taken up, headers and padding included
  kRegionReserved,   // chunk bytes held
  kRegionRatioMax,   // the largest per-class footprint / asked
  kCallAsked,
  kCallFootprint,
  kCallReserved,
  kFigureCount
};

using Figures = double[kFigureCount];

uint64_t SlotBytes(const DArray& list) {
  return list._items ? uint64_t(list._max) * sizeof(void*) : 0;
}

// Counts each attribute's bytes by its class; the model's kind table picks
// the Visit (CF::Accept).
void AccountAttribute(const CF::Attribute* attribute, Figures v);

struct Accountant : CF::AttributeVisitor {
  explicit Accountant(Figures figures) : v(figures) {}
  void Visit(const CF::SourceFile&) override { v[kAttributeObjects] += sizeof(CF::SourceFile); }
  void Visit(const CF::ConstantValue&) override {
    v[kAttributeObjects] += sizeof(CF::ConstantValue);
  }
  void Visit(const CF::Synthetic&) override { v[kAttributeObjects] += sizeof(CF::Synthetic); }
  void Visit(const CF::ExceptionIndexTable& table) override {
    v[kAttributeObjects] += sizeof(CF::ExceptionIndexTable);
    v[kGlobalSlots] += SlotBytes(table.exception_index_table);
  }
  void Visit(const CF::LineNumberTable& table) override {
    v[kAttributeObjects] += sizeof(CF::LineNumberTable);
    v[kGlobalSlots] += SlotBytes(table.line_number_table);
  }
  void Visit(const CF::LocalVariableTable& table) override {
    v[kAttributeObjects] += sizeof(CF::LocalVariableTable);
    v[kAttributeBodies] += table.local_variable_table._count * sizeof(LocalVariableEntry);
    v[kGlobalSlots] += SlotBytes(table.local_variable_table);
  }
  void Visit(const CF::InnerClasses& table) override {
    v[kAttributeObjects] += sizeof(CF::InnerClasses);
    v[kAttributeBodies] += table.classes._count * sizeof(InnerClassEntry);
    v[kGlobalSlots] += SlotBytes(table.classes);
  }
  void Visit(const CF::Code& code) override {
    v[kAttributeObjects] += sizeof(CF::Code);
    v[kAttributeBodies] += code.code_length;
    v[kAttributeBodies] += code.exception_table._count * sizeof(ExceptionTableEntry);
    v[kGlobalSlots] += SlotBytes(code.exception_table) + SlotBytes(code.attributes);
    for (int32_t i = 0; i < code.attributes._count; ++i)
      AccountAttribute(static_cast<const CF::Attribute*>(code.attributes._items[i]), v);
  }
  void Visit(const CF::UserDefined& kept) override {
    v[kAttributeObjects] += sizeof(CF::UserDefined);
    v[kAttributeBodies] += kept.infoLength;
  }
  double* v;
};

void AccountAttribute(const CF::Attribute* attribute, Figures v) {
  if (!attribute) return;
  Accountant accountant(v);
  CF::Accept(*attribute, accountant);  // the model makes no object of another kind
}

void AccountModel(const ClassFile& cf, Figures v) {
  for (int32_t i = 0; i < cf.constant_pool._count; ++i) {
    const CPEntry* entry = static_cast<const CPEntry*>(cf.constant_pool._items[i]);
    if (!entry) continue;
    v[kEntries] += sizeof(CPEntry);
    // A Utf8 text is its own native value: one zero byte follows it.
    if (entry->data)
      v[kEntryBlocks] += entry->dataLength + (entry->tag == kConstantUtf8 ? 1 : entry->valueLength);
  }
  for (const HashTable& table : cf._index) {
    v[kIndexNodes] += table._count * sizeof(HashNode);
    v[kIndexBuckets] += table._nbuckets * sizeof(HashBucket);
  }
  for (const DArray* list :
       {&cf.constant_pool, &cf.methods, &cf.fields, &cf.interfaces, &cf.attributes})
    v[kClassLists] += SlotBytes(*list);
  v[kMembers] += cf.interfaces._count * sizeof(InterfaceEntry);
  for (const DArray* list : {&cf.fields, &cf.methods}) {
    for (int32_t i = 0; i < list->_count; ++i) {
      const MemberInfo* member = static_cast<const MemberInfo*>(list->_items[i]);
      if (!member) continue;
      v[kMembers] += sizeof(MethodInfo);
      v[kGlobalSlots] += SlotBytes(member->attributes);
      for (int32_t j = 0; j < member->attributes._count; ++j)
        AccountAttribute(static_cast<const CF::Attribute*>(member->attributes._items[j]), v);
    }
  }
  for (int32_t i = 0; i < cf.attributes._count; ++i)
    AccountAttribute(static_cast<const CF::Attribute*>(cf.attributes._items[i]), v);
}

// Runs in a child whose allocator keeps no per-thread caches and no fast
// bins, so that mallinfo2's bytes in use are exactly the chunks handed out.
void MeasureMemory(const Loaded& loaded, Figures v) {
  for (int f = 0; f < kFigureCount; ++f) v[f] = 0;
  for (size_t i = 0; i < loaded.size.size(); ++i) {
    g_pair = PairCount();
    {
      ClassFile cf(45, 3);
      cf.SetAlloc(PairAlloc);
      cf.SetFree(PairFree);
      const uint64_t before = HeapInUse();
      if (cf.Parse(loaded.Bytes(i), loaded.size[i]) != kParseOk) ++v[kFailed];
      const uint64_t after = HeapInUse();
      const double global = static_cast<double>(after) - static_cast<double>(before) -
                            static_cast<double>(g_pair.liveChunks);
      const double size = loaded.size[i];
      v[kPairBytes] += static_cast<double>(g_pair.liveBytes);
      v[kPairBlocks] += static_cast<double>(g_pair.liveBlocks);
      v[kPairPeak] += static_cast<double>(g_pair.peakBytes);
      v[kPairChunks] += static_cast<double>(g_pair.liveRequestedChunks);
      v[kGlobalChunks] += global;
      const double heapRatio = (static_cast<double>(g_pair.liveRequestedChunks) + global) / size;
      v[kHeapRatioSum] += heapRatio;
      v[kHeapRatioMax] = std::max(v[kHeapRatioMax], heapRatio);
      v[kPairRatioSum] += static_cast<double>(g_pair.liveBytes) / size;
      AccountModel(cf, v);
    }
    // Bytes asked for: what is live in the region when Parse is done (the
    // lists are sized once and only bucket arrays are replaced on the way,
    // so this is the peak but for one old bucket array at most).
    {
      Region region;
      ClassFile cf(45, 3);
      cf.Parse(loaded.Bytes(i), loaded.size[i]);
      const double asked = static_cast<double>(region.LiveBytes());
      const double taken = static_cast<double>(region.PeakFootprint());
      v[kRegionAsked] += asked;
      v[kRegionFootprint] += taken;
      v[kRegionReserved] += static_cast<double>(region.Reserved());
      v[kRegionRatioMax] = std::max(v[kRegionRatioMax], taken / asked);
      cf.BuildIndex();
      v[kRegionIndexed] += static_cast<double>(region.LiveBytes());
    }
    {
      Region region(Region::FirstChunkForClass(loaded.size[i]));
      ClassFile cf(45, 3);
      void* block = Memable::AllocateWith(nullptr, loaded.size[i]);
      std::memcpy(block, loaded.Bytes(i), loaded.size[i]);
      cf.Parse(static_cast<const uint8_t*>(block), loaded.size[i]);
      v[kCallAsked] += static_cast<double>(region.LiveBytes());
      Memable::ReleaseWith(nullptr, block);
      v[kCallFootprint] += static_cast<double>(region.PeakFootprint());
      v[kCallReserved] += static_cast<double>(region.Reserved());
    }
    v[kLeaked] += static_cast<double>(g_pair.liveBlocks);
    v[kFiles] += 1;
    v[kFileBytes] += loaded.size[i];
  }
}

// ------------------------------------------------------------ child runs

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

// Runs this program again with `args` and `extraEnv` added to the
// environment, and collects what it printed.
bool RunChild(const std::vector<std::string>& args, const char* extraEnv, std::string* output) {
  const std::string self = SelfPath();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(self.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) envp.push_back(*e);
  if (extraEnv) envp.push_back(const_cast<char*>(extraEnv));
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0)
    output->append(chunk, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int MemoryChild(const std::vector<std::string>& inputs) {
  const std::vector<std::string> files = CollectClassFiles(inputs, "zobr_corpus_bench");
  const Loaded loaded = LoadAll(files);
  Figures v;
  MeasureMemory(loaded, v);
  for (int f = 0; f < kFigureCount; ++f) std::printf("%.6f ", v[f]);
  std::printf("\n");
  return 0;
}

// The peak resident size of this process in KB, from the kernel's own
// high-water mark (wait4's ru_maxrss would also count the parent's pages
// that the child saw before its exec).
long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// ExtractClassName over all files, `rounds` times over: a batch of
// rounds x files calls whose largest class is the same in every round.
int BatchChild(size_t rounds, const std::vector<std::string>& inputs) {
  const std::vector<std::string> files = CollectClassFiles(inputs, "zobr_corpus_bench");
  size_t ok = 0;
  for (size_t round = 0; round < rounds; ++round) ok += ExtractRange(files, 0, files.size());
  std::printf("%zu %ld\n", ok, PeakRssKb());
  return 0;
}

// ------------------------------------------------------------------ report

struct Row {
  std::string label;
  double seconds;  // median pass
  size_t ok;
};

void PrintRow(const Row& row, size_t files, double bytes, double floorSeconds) {
  const double perFile = row.seconds / static_cast<double>(files);
  std::printf("  %-44s %9.0f %8.1f %8.0f %7.2f %7zu\n", row.label.c_str(),
              static_cast<double>(files) / row.seconds, bytes / row.seconds / 1e6, perFile * 1e9,
              row.seconds / floorSeconds, row.ok);
}

void PrintBytes(const char* label, double total, double files, double fileBytes) {
  std::printf("    %-40s %9.0f bytes  %5.2f x file\n", label, total / files, total / fileBytes);
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: zobr_corpus_bench [--passes N] [--threads N] [--profile WHAT] PATH...\n"
      "  --profile parse|parse-region|parse-index|parse-arena|write|write-region|walk|walk-hash|\n"
      "            walk-name|extract:\n"
      "  one pass of that measurement alone (for callgrind)\n";
  int passes = 5;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> inputs;
  std::string profile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--passes" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--memory-child") {
      return MemoryChild(std::vector<std::string>(argv + i + 1, argv + argc));
    } else if (arg == "--batch-child" && i + 1 < argc) {
      const size_t rounds = std::strtoull(argv[i + 1], nullptr, 10);
      return BatchChild(rounds, std::vector<std::string>(argv + i + 2, argv + argc));
    } else if (arg == "--profile" && i + 1 < argc) {
      // One pass of one measurement and nothing else, for callgrind.
      profile = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      std::printf("%s", usage);
      return 0;
    } else {
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  double loadStart[3] = {0, 0, 0};
  getloadavg(loadStart, 3);

  const std::vector<std::string> files = CollectClassFiles(inputs, "zobr_corpus_bench");
  if (files.empty()) {
    std::fprintf(stderr, "zobr_corpus_bench: no class files\n");
    return 2;
  }
  const Loaded loaded = LoadAll(files);
  const double bytes = static_cast<double>(loaded.all.size());
  const size_t n = files.size();
  if (!profile.empty()) {
    uint32_t sum = 0;
    size_t done = 0;
    if (profile == "parse")
      done = ParsePass<false>(loaded);
    else if (profile == "parse-region")
      done = ParsePass<true>(loaded);
    else if (profile == "parse-index")
      done = ParseIndexPass(loaded);
    else if (profile == "walk-name")
      done = WalkNamePass(loaded);
    else if (profile == "write")
      done = ParseWritePass<false>(loaded);
    else if (profile == "write-region")
      done = ParseWritePass<true>(loaded);
    else if (profile == "walk")
      done = WalkPass(loaded, false, &sum);
    else if (profile == "walk-hash")
      done = WalkPass(loaded, true, &sum);
    else if (profile == "extract")
      done = ExtractRange(files, 0, n);
    else if (profile == "parse-arena") {
      std::vector<uint8_t> arena(RecordTrace(loaded).mostBytes + 16);
      done = ArenaParsePass(loaded, arena);
    }
    std::printf("%zu of %zu (%u)\n", done, n, sum);
    return 0;
  }
  AlignedBuffer buffer;
  std::vector<unsigned> threadCounts;
  for (unsigned count : {1u, 2u, 4u, 8u, threads})
    if (count <= threads &&
        std::find(threadCounts.begin(), threadCounts.end(), count) == threadCounts.end())
      threadCounts.push_back(count);
  std::vector<AlignedBuffer> buffers(threads);

  const Trace trace = RecordTrace(loaded);
  std::vector<void*> replayBlocks;
  std::vector<uint8_t> arena(trace.mostBytes + 16);
  uint32_t sink = 0;

  // The single-threaded measurements, taken in turn in every pass.
  enum Single {
    kFloor,
    kCallsFloor,
    kEachCall,
    kExtract,
    kWalkName,
    kParse,
    kParseRegion,
    kParseIndex,
    kParseStranger,
    kWrite,
    kWriteRegion,
    kReplay,
    kArena,
    kWalk,
    kWalkHash,
    kSingles
  };
  const double clockCost = ClockCost();
  double callSeconds[kCalls];
  std::vector<double> callTimes[kCalls];
  auto runSingle = [&](int m) -> size_t {
    switch (m) {
      case kFloor: return IoFloorPass(files, 0, n, buffer);
      case kCallsFloor: return CallsPass(files, buffer);
      case kEachCall: {
        const size_t done = EachCallPass(files, buffer, clockCost, callSeconds);
        for (int c = 0; c < kCalls; ++c) callTimes[c].push_back(callSeconds[c]);
        return done;
      }
      case kExtract: return ExtractRange(files, 0, n);
      case kWalkName: return WalkNamePass(loaded);
      case kParse: return ParsePass<false>(loaded);
      case kParseRegion: return ParsePass<true>(loaded);
      case kParseIndex: return ParseIndexPass(loaded);
      case kParseStranger: return ParseStrangerPass(loaded);
      case kWrite: return ParseWritePass<false>(loaded);
      case kWriteRegion: return ParseWritePass<true>(loaded);
      case kReplay: return ReplayPass(trace, replayBlocks);
      case kArena: return ArenaParsePass(loaded, arena);
      case kWalk: return WalkPass(loaded, false, &sink);
      default: return WalkPass(loaded, true, &sink);
    }
  };

  // Warm-up: the page cache, the allocator's arenas, the code.
  for (int m = 0; m < kSingles; ++m) runSingle(m);
  OnAllCores(files, threads, [&](unsigned t, size_t begin, size_t end) {
    return ExtractRange(files, begin, end) + IoFloorPass(files, begin, end, buffers[t]);
  });

  for (std::vector<double>& each : callTimes) each.clear();  // the warm-up's
  std::vector<double> times[kSingles];
  size_t ok[kSingles] = {};
  const Load singleFrom = SampleLoad();
  for (int pass = 0; pass < passes; ++pass) {
    for (int m = 0; m < kSingles; ++m) {
      const double t = Now();
      ok[m] = runSingle(m);
      times[m].push_back(Now() - t);
    }
  }
  const Load singleTo = SampleLoad();
  // Threads: ExtractClassName, and the I/O floor beside it to show what the
  // kernel's side of the same work scales to, at each thread count in turn.
  const size_t counts = threadCounts.size();
  std::vector<std::vector<double>> threadTimes(2 * counts);
  std::vector<size_t> threadOk(2 * counts, 0);
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t c = 0; c < counts; ++c) {
      double t = Now();
      threadOk[2 * c] = OnAllCores(files, threadCounts[c], [&](unsigned, size_t begin, size_t end) {
        return ExtractRange(files, begin, end);
      });
      threadTimes[2 * c].push_back(Now() - t);
      t = Now();
      threadOk[2 * c + 1] =
          OnAllCores(files, threadCounts[c], [&](unsigned th, size_t begin, size_t end) {
            return IoFloorPass(files, begin, end, buffers[th]);
          });
      threadTimes[2 * c + 1].push_back(Now() - t);
    }
  }
  const Load threadTo = SampleLoad();
  const size_t sameBytes = RoundTrips(loaded);

  // Memory: per class in a child without allocator caches, then the peak
  // resident size of batch runs of growing length, each a fresh process.
  std::vector<std::string> memoryArgs = {"--memory-child"};
  memoryArgs.insert(memoryArgs.end(), inputs.begin(), inputs.end());
  std::string memoryOut;
  Figures v;
  bool memoryOk = RunChild(
      memoryArgs, "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.mxfast=0", &memoryOut);
  {
    const char* at = memoryOut.c_str();
    for (int f = 0; f < kFigureCount && memoryOk; ++f) {
      char* end;
      v[f] = std::strtod(at, &end);
      memoryOk = end != at;
      at = end;
    }
  }
  const size_t batchRounds[] = {0, 1, 4, 8};
  long batchRss[4] = {-1, -1, -1, -1};
  for (int b = 0; b < 4; ++b) {
    std::vector<std::string> args = {"--batch-child", std::to_string(batchRounds[b])};
    args.insert(args.end(), inputs.begin(), inputs.end());
    std::string out;
    size_t done = 0;
    if (!RunChild(args, nullptr, &out) ||
        std::sscanf(out.c_str(), "%zu %ld", &done, &batchRss[b]) != 2)
      batchRss[b] = -1;
  }
  double loadEnd[3] = {0, 0, 0};
  getloadavg(loadEnd, 3);

  // ----- the table
  double t[kSingles];
  for (int m = 0; m < kSingles; ++m) t[m] = Median(times[m]);
  std::vector<double> tThreads(2 * counts);
  for (size_t c = 0; c < 2 * counts; ++c) tThreads[c] = Median(threadTimes[c]);
  std::printf("zobr corpus benchmark: %zu class files, %.1f MB (%.0f bytes per class on average)\n",
              n, bytes / 1e6, bytes / static_cast<double>(n));
  std::printf("medians of %d passes after one warm-up; single-threaded unless said\n", passes);
  std::printf(
      "machine: %ld cores online; load average %.2f at start, %.2f at end; other processes\n"
      "kept %.1f cores busy during the single-threaded passes, %.1f during the threaded ones\n\n",
      sysconf(_SC_NPROCESSORS_ONLN), loadStart[0], loadEnd[0], OthersBusy(singleFrom, singleTo),
      OthersBusy(singleTo, threadTo));
  std::printf("  %-44s %9s %8s %8s %7s %7s\n", "", "files/s", "MB/s", "ns/file", "x (a)", "ok");
  std::vector<Row> rows = {
      {"(a) I/O floor: open fstat read close", t[kFloor], ok[kFloor]},
      {"(a') a stat, then the floor", t[kCallsFloor], ok[kCallsFloor]},
      {"(b) ExtractClassName, page cache", t[kExtract], ok[kExtract]},
      {"    its walk and name alone, memory", t[kWalkName], ok[kWalkName]},
      {"(c) ClassFile::Parse + destroy, memory", t[kParse], ok[kParse]},
      {"(c) in a region", t[kParseRegion], ok[kParseRegion]},
      {"    in a region, the index then built", t[kParseIndex], ok[kParseIndex]},
      {"    in a region, blocks released one by one", t[kParseStranger], ok[kParseStranger]},
      {"    its pair allocations alone, malloc/free", t[kReplay], ok[kReplay]},
      {"    Parse + destroy with an arena pair", t[kArena], ok[kArena]},
      {"(d) Parse + WriteClassFile, memory", t[kWrite], ok[kWrite]},
      {"(d) in a region", t[kWriteRegion], ok[kWriteRegion]},
      {"    plain walk of every structure", t[kWalk], ok[kWalk]},
      {"    plain walk + the Utf8 hash", t[kWalkHash], ok[kWalkHash]}};
  for (size_t c = 0; c < counts; ++c) {
    const std::string count = std::to_string(threadCounts[c]);
    rows.push_back(
        {"(f) ExtractClassName, " + count + (threadCounts[c] == 1 ? " thread" : " threads"),
         tThreads[2 * c], threadOk[2 * c]});
    rows.push_back({"    I/O floor, " + count + (threadCounts[c] == 1 ? " thread" : " threads"),
                    tThreads[2 * c + 1], threadOk[2 * c + 1]});
  }
  for (const Row& row : rows) PrintRow(row, n, bytes, t[kFloor]);
  std::printf(
      "  under (c): the %.0f allocations and releases per class that (c) makes through\n"
      "  the pair, replayed alone through malloc/free; and (c) with a bump-arena pair\n"
      "  (free does nothing, emptied between classes): the model's own work. The walks\n"
      "  read the same bytes and keep nothing (checksum %u). (a)'s buffer is 64-byte\n"
      "  aligned, as the file's bytes are in ExtractClassName's region\n",
      static_cast<double>(trace.events.size()) / static_cast<double>(n), sink);
  std::printf(
      "  (a') is (a) with the stat before the open; 'its walk and name alone' is (b) on\n"
      "  the bytes in memory: the walk as strict as Parse, and the name. Under (c): the\n"
      "  index built as a first Find builds it, and a class whose blocks go back one by\n"
      "  one (someone else's block lives in the region when it ends)\n");
  std::printf("  round trip: %zu of %zu classes written back byte for byte\n", sameBytes, n);
  {
    static const char* const kCallNames[kCalls] = {"stat", "open", "fstat", "read", "close"};
    std::printf("  ExtractClassName's system calls, each timed alone (us per file):");
    double sum = 0;
    for (int c = 0; c < kCalls; ++c) {
      const double us = Median(callTimes[c]) / static_cast<double>(n) * 1e6;
      sum += us;
      std::printf(" %s %.2f", kCallNames[c], us);
    }
    std::printf("; all %.2f\n\n", sum);
  }

  if (memoryOk && v[kFiles] > 0) {
    const double files_ = v[kFiles], fileBytes = v[kFileBytes];
    std::printf(
        "(e) model memory per class after Parse (the ClassFile object, %zu bytes, not "
        "counted):\n",
        sizeof(ClassFile));
    std::printf(
        "  through the allocator pair, as requested  %9.0f bytes  %5.2f x file  in %.0f blocks\n",
        v[kPairBytes] / files_, v[kPairBytes] / fileBytes, v[kPairBlocks] / files_);
    PrintBytes("CPEntry objects", v[kEntries], files_, fileBytes);
    PrintBytes("entry blocks (stored form + native)", v[kEntryBlocks], files_, fileBytes);
    PrintBytes("index nodes", v[kIndexNodes], files_, fileBytes);
    PrintBytes("index bucket arrays", v[kIndexBuckets], files_, fileBytes);
    PrintBytes("class lists' slot blocks", v[kClassLists], files_, fileBytes);
    PrintBytes("interface, field, method objects", v[kMembers], files_, fileBytes);
    PrintBytes("attribute objects", v[kAttributeObjects], files_, fileBytes);
    PrintBytes("bytecode, kept bytes, table records", v[kAttributeBodies], files_, fileBytes);
    const double accounted = v[kEntries] + v[kEntryBlocks] + v[kIndexNodes] + v[kIndexBuckets] +
                             v[kClassLists] + v[kMembers] + v[kAttributeObjects] +
                             v[kAttributeBodies];
    std::printf("    (the parts add up to %.2f%% of the pair's bytes)\n",
                100 * accounted / v[kPairBytes]);
    std::printf(
        "  global allocator: member and attribute    %9.0f bytes  %5.2f x file  (requested)\n"
        "    list slot blocks                        %9.0f bytes  %5.2f x file  (heap chunks)\n",
        v[kGlobalSlots] / files_, v[kGlobalSlots] / fileBytes, v[kGlobalChunks] / files_,
        v[kGlobalChunks] / fileBytes);
    const double requested = v[kPairBytes] + v[kGlobalSlots];
    const double heap = v[kPairChunks] + v[kGlobalChunks];
    std::printf("  everything, as requested                  %9.0f bytes  %5.2f x file\n",
                requested / files_, requested / fileBytes);
    std::printf("  everything, as glibc heap chunks          %9.0f bytes  %5.2f x file\n",
                heap / files_, heap / fileBytes);
    std::printf("  mean of per-class ratios: pair %.2f x, heap %.2f x (largest %.1f x)\n",
                v[kPairRatioSum] / files_, v[kHeapRatioSum] / files_, v[kHeapRatioMax]);
    std::printf("  peak through the pair during Parse        %9.0f bytes per class on average\n",
                v[kPairPeak] / files_);
    std::printf(
        "  in a region (null pair), per class: asked %.0f bytes (live after Parse), taken %.0f\n"
        "    (%.2f x asked, largest %.2f x), chunks held %.0f bytes (%.2f x asked); with the\n"
        "    index built, %.0f bytes live\n",
        v[kRegionAsked] / files_, v[kRegionFootprint] / files_,
        v[kRegionFootprint] / v[kRegionAsked], v[kRegionRatioMax], v[kRegionReserved] / files_,
        v[kRegionReserved] / v[kRegionAsked], v[kRegionIndexed] / files_);
    std::printf(
        "  as in ExtractClassName (file bytes too, first chunk 9 x file + 8 KiB): asked %.0f,\n"
        "    taken %.0f (%.2f x asked), chunks held %.0f bytes (%.2f x asked, %.2f x file)\n",
        v[kCallAsked] / files_, v[kCallFootprint] / files_, v[kCallFootprint] / v[kCallAsked],
        v[kCallReserved] / files_, v[kCallReserved] / v[kCallAsked], v[kCallReserved] / fileBytes);
    std::printf(
        "  pair blocks left after destruction: %.0f; classes that failed to parse: %.0f\n\n",
        v[kLeaked], v[kFailed]);
  } else {
    std::printf("(e) the memory child failed\n\n");
  }
  std::printf(
      "peak resident size of a batch run (ExtractClassName on every file, R rounds, a\n"
      "fresh process each, VmHWM; R = 0 is the process with its list of paths alone):\n");
  for (int b = 0; b < 4; ++b)
    std::printf("  R = %zu  %7zu calls  %8ld KB\n", batchRounds[b], batchRounds[b] * n,
                batchRss[b]);

  const double perFile = 1e6 / static_cast<double>(n);
  const double ratioB = t[kExtract] / t[kFloor];
  const double scale = tThreads[0] / tThreads[2 * (counts - 1)];
  std::printf("\ntargets\n");
  std::printf("  (b) / (a) time per file          %8.2f     at most 1.7    %s\n", ratioB,
              Verdict(ratioB <= 1.7));
  std::printf("  (b) / (a') time per file         %8.2f     (the floor with the stat)\n",
              t[kExtract] / t[kCallsFloor]);
  std::printf("  (c) in a region / (c)            %8.2f     (%.2f us vs %.2f us per class)\n",
              t[kParseRegion] / t[kParse], t[kParseRegion] * perFile, t[kParse] * perFile);
  std::printf("  (d) in a region / (d)            %8.2f     (%.2f us vs %.2f us per class)\n",
              t[kWriteRegion] / t[kWrite], t[kWriteRegion] * perFile, t[kWrite] * perFile);
  std::printf("  (c) in a region / walk + hash    %8.2f     (walk %.2f us, walk + hash %.2f us)\n",
              t[kParseRegion] / t[kWalkHash], t[kWalk] * perFile, t[kWalkHash] * perFile);
  std::printf("  (f) %u threads / 1 thread        %8.2f     at least 12    %s  (I/O floor: %.2f)\n",
              threadCounts.back(), scale, Verdict(scale >= 12),
              tThreads[1] / tThreads[2 * (counts - 1) + 1]);
  if (memoryOk && v[kFiles] > 0) {
    const double regionRatio = v[kRegionFootprint] / v[kRegionAsked];
    std::printf("  region peak taken / asked        %8.2f     at most 1.5    %s\n", regionRatio,
                Verdict(regionRatio <= 1.5));
  }
  if (memoryOk && v[kFiles] > 0) {
    const double pairRatio = v[kPairBytes] / v[kFileBytes];
    const double allRatio = (v[kPairBytes] + v[kGlobalSlots]) / v[kFileBytes];
    std::printf("  (e) pair bytes / file bytes      %8.2f     at most 4      %s\n", pairRatio,
                Verdict(pairRatio <= 4));
    std::printf("  (e) all bytes / file bytes       %8.2f     at most 4      %s\n", allRatio,
                Verdict(allRatio <= 4));
  }
  // Flat: eight times the calls add at most 3% to the peak of one round.
  const bool flat = batchRss[1] > 0 && batchRss[3] > 0 &&
                    static_cast<double>(batchRss[3]) <= 1.03 * static_cast<double>(batchRss[1]);
  std::printf("  peak RSS, %zu calls vs %zu   %ld KB vs %ld KB  flat  %s\n", 8 * n, n, batchRss[3],
              batchRss[1], Verdict(flat));
  return 0;
}
