// SPDX-License-Identifier: Apache-2.0
#include "region.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(ZOBR_REGION_MALLOC)
#include <unordered_map>
#endif

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ZOBR_REGION_VALGRIND 1
#endif
#endif

#if defined(ZOBR_REGION_MALLOC) || !defined(NDEBUG)
#define ZOBR_REGION_CHECKS_END 1
#endif

#if defined(__GNUC__)
#define ZOBR_NOINLINE __attribute__((noinline))
#else
#define ZOBR_NOINLINE
#endif

namespace zobr {

ZOBR_REGION_TLS Region* detail::t_region = nullptr;

namespace {

constexpr uint32_t kHeader = 8;              // Region::Header
constexpr uint32_t kBigClass = 0x3FFFFFFFu;  // a block with a chunk of its own
constexpr uint32_t kLine = 64;               // alignment of the bigger blocks
constexpr uint32_t kAlignFrom = 512;         // rounded sizes that get it
constexpr uint32_t kBigLimit = 32768;        // larger blocks get their own chunk
constexpr uint32_t kDefaultChunk = 65536;
constexpr uint32_t kMinChunk = 16384;
constexpr uint32_t kMaxChunk = 4u << 20;  // doubling stops here

uintptr_t AlignUp(uintptr_t p, uintptr_t a) { return (p + a - 1) & ~(a - 1); }

uint32_t HighBit(uint32_t v) {
#if defined(__GNUC__)
  return 31 - static_cast<uint32_t>(__builtin_clz(v));
#else
  uint32_t bit = 0;
  while (v >>= 1) ++bit;
  return bit;
#endif
}

// Size classes: multiples of 8 up to 256 bytes (classes 0 to 31), then four
// steps per power of two up to kBigLimit (classes 32 to 60), so rounding
// wastes at most a quarter of a block.
uint32_t ClassOf(uint32_t size, uint32_t* rounded) {
  if (size <= 256) {
    const uint32_t units = size ? (size + 7) >> 3 : 1;
    *rounded = units << 3;
    return units - 1;
  }
  const uint32_t e = HighBit(size - 1);  // 2^e < size <= 2^(e+1), e >= 8
  const uint32_t shift = e - 2;
  const uint32_t q = ((size - 1) >> shift) + 1;  // 5 to 8
  *rounded = q << shift;
  return 32 + (e - 8) * 4 + (q - 5);
}

#if defined(ZOBR_REGION_VALGRIND)
// Memcheck answers its own requests with -1; valgrind's other tools (such as
// callgrind, which counts the region's instructions) leave them at 0.
bool UnderMemcheck() {
  if (!RUNNING_ON_VALGRIND) return false;
  char probe = 0;
  return VALGRIND_MAKE_MEM_DEFINED(&probe, 1) != 0;
}
#endif

[[noreturn]] void Die(const char* what, uint64_t n) {
  std::fprintf(stderr, "zobr::Region: %s (%llu)\n", what, static_cast<unsigned long long>(n));
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// Blocks are bumped from right behind the chunk's header, so the header's
// size keeps them 8-aligned also where pointers take 4 bytes (-m32).
struct alignas(8) Region::Chunk {
  Chunk* next;
  Chunk* prev;  // used by the list of one-block chunks
  char* begin;  // the first byte blocks may use
  char* end;
  uint32_t serial;  // 1, 2, ... in the order of making; 0 for a one-block chunk
  bool owned;       // malloc'd by the region
  bool run;         // a one-block chunk served to the open run's owner
};

#if defined(ZOBR_REGION_MALLOC)
namespace {
struct TrackedBlock {
  uint32_t size;
  bool run;  // served to the open run's owner
};
using Tracked = std::unordered_map<void*, TrackedBlock>;
Tracked& TrackedOf(void* p) { return *static_cast<Tracked*>(p); }
}  // namespace
#endif

bool Region::ServesFromChunks() {
#if defined(ZOBR_REGION_MALLOC)
  return false;
#else
  return true;
#endif
}

bool Region::ChecksEnd() {
#if defined(ZOBR_REGION_CHECKS_END)
  return true;
#else
  return false;
#endif
}

Region::Region(uint32_t firstChunk)
    : _outer(detail::t_region),
      _bump(nullptr),
      _limit(nullptr),
      _begin(nullptr),
      _chunks(nullptr),
      _big(nullptr),
      _reuse(),
      _tracked(nullptr),
      _nextChunk(firstChunk ? firstChunk : kDefaultChunk),
      _chunkSerial(0),
      _smallLimit(kSmallClasses),
      _liveBlocks(0),
      _usedBefore(0),
      _bigLive(0),
      _bigPeak(0),
      _reserved(0),
      _peak(0),
      _standAside(false),
      _runOpen(false),
      _stranger(false),
      _runNested(false),
      _runOwner(nullptr),
      _runLow(nullptr),
      _runMark(nullptr),
      _runChunk(0),
      _runNextChunk(0),
      _runUsedBefore(0),
      _runStrangers(0),
      _outsideBlocks(0),
      _outsideBytes(0),
      _outside(),
      _liveBytes(0) {
#if defined(ZOBR_REGION_VALGRIND)
  if (UnderMemcheck()) {
    _standAside = true;
    return;
  }
#endif
  // The outer region's run may have owners whose blocks now land here.
  if (_outer && _outer->_runOpen) _outer->_runNested = true;
#if defined(ZOBR_REGION_MALLOC)
  _tracked = new Tracked();
#endif
  detail::t_region = this;
}

Region::Region(void* buffer, size_t bytes) : Region(0) {
  if (_standAside) return;
#if defined(ZOBR_REGION_MALLOC)
  (void)buffer;
  (void)bytes;
#else
  const uintptr_t start = AlignUp(reinterpret_cast<uintptr_t>(buffer), alignof(Chunk));
  const uintptr_t end = reinterpret_cast<uintptr_t>(buffer) + bytes;
  if (end > start && end - start > sizeof(Chunk) + kHeader) {
    Chunk* chunk = reinterpret_cast<Chunk*>(start);
    chunk->begin = reinterpret_cast<char*>(start + sizeof(Chunk));
    chunk->end = reinterpret_cast<char*>(end);
    chunk->owned = false;
    Start(chunk);
    _reserved = bytes;
  }
#endif
}

Region::~Region() {
  static_assert(sizeof(Header) == kHeader, "blocks stay on 8-byte boundaries");
  if (_standAside) return;
  // Regions are scopes: a region that is not the innermost of this thread
  // is ended out of order or on another thread, and whichever region this
  // thread would serve from afterwards is a guess.
  if (detail::t_region != this) Die("ended out of order or on another thread", 0);
#if defined(ZOBR_REGION_CHECKS_END)
  if (_liveBlocks != 0) Die("ended while blocks it served are still live; blocks", _liveBlocks);
#endif
  detail::t_region = _outer;
#if defined(ZOBR_REGION_MALLOC)
  for (auto& live : TrackedOf(_tracked)) std::free(live.first);
  delete &TrackedOf(_tracked);
#endif
  for (Chunk* chunk = _big; chunk;) {
    Chunk* next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  for (Chunk* chunk = _chunks; chunk;) {
    Chunk* next = chunk->next;
    if (chunk->owned) std::free(chunk);
    chunk = next;
  }
}

Region* Region::Current() { return detail::t_region; }

Region::MakeCurrent::MakeCurrent(Region* region) : _saved(detail::t_region) {
  for (Region* r = _saved; r; r = r->_outer) {
    if (r != region) continue;
    detail::t_region = region;
    return;
  }
}

Region::MakeCurrent::~MakeCurrent() { detail::t_region = _saved; }

uint32_t Region::FirstChunkForClass(uint64_t fileBytes) {
  if (fileBytes > (64u << 20)) return 0;
  return static_cast<uint32_t>(fileBytes) * 9 + 8192;
}

uint64_t Region::FootprintNow() const {
  return _usedBefore + static_cast<uint64_t>(_bump - _begin) + _bigPeak;
}

uint64_t Region::PeakFootprint() const {
  const uint64_t now = FootprintNow();
  return now > _peak ? now : _peak;
}

// Makes `chunk` the newest: blocks are bumped out of it from now on, and
// what is left of the one before stays unused. A chunk made while a run is
// open is the run's space from its first byte.
void Region::Start(Chunk* chunk) {
  _usedBefore += static_cast<uint64_t>(_bump - _begin);
  chunk->next = _chunks;
  chunk->prev = nullptr;
  chunk->serial = ++_chunkSerial;
  chunk->run = false;
  _chunks = chunk;
  _begin = chunk->begin;
  _bump = chunk->begin;
  _limit = chunk->end;
  if (_runOpen) _runLow = chunk->begin;
}

void* Region::Allocate(uint32_t size) {
  if (_standAside) {
    void* block = std::malloc(size ? size : 1);
    if (block) ++_liveBlocks;
    return block;
  }
#if defined(ZOBR_REGION_MALLOC)
  void* block = nullptr;
  if (size >= kAlignFrom) {
    if (posix_memalign(&block, kLine, size) != 0) block = nullptr;
  } else {
    block = std::malloc(size ? size : 1);
  }
  if (!block) return nullptr;
  TrackedOf(_tracked)[block] = TrackedBlock{size, _runOpen && !_stranger};
  ++_liveBlocks;
  _liveBytes += size;
  _bigLive += size;
  if (_bigLive > _bigPeak) _bigPeak = _bigLive;
  return block;
#else
  if (void* block = AllocateSmall(size)) return block;
  return AllocateSlow(size);
#endif
}

ZOBR_NOINLINE void* Region::AllocateSlow(uint32_t size) {
  if (_stranger) return AllocateStranger(size);
  return AllocateChunked(size);
}

void* Region::AllocateChunked(uint32_t size) {
  if (size > kBigLimit) return AllocateBig(size, !_stranger);
  uint32_t rounded;
  const uint32_t cls = ClassOf(size, &rounded);
  void* block = _reuse[cls];
  if (block) {
    std::memcpy(&_reuse[cls], block, sizeof(void*));
  } else {
    uintptr_t start = reinterpret_cast<uintptr_t>(_bump) + kHeader;
    if (rounded >= kAlignFrom) start = AlignUp(start, kLine);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(_limit);
    if (!_bump || start > limit || limit - start < rounded) return Refill(size);
    block = reinterpret_cast<char*>(start);
    _bump = static_cast<char*>(block) + rounded;
  }
  *HeaderOf(block) = Header{cls, size};
  ++_liveBlocks;
  _liveBytes += size;
  return block;
}

// A block for a stranger of the open run: one released outside the run's
// space if there is one, else one of the run's space; marked and counted
// wherever it lies, since its holder may be the run's owner itself, which
// lets go of everything at once only while no such block is live.
ZOBR_NOINLINE void* Region::AllocateStranger(uint32_t size) {
  void* block;
  uint32_t rounded;
  const uint32_t cls = size > kBigLimit ? 0 : ClassOf(size, &rounded);
  if (size > kBigLimit) {
    block = AllocateBig(size, false);
  } else if ((block = _outside[cls]) != nullptr) {
    std::memcpy(&_outside[cls], block, sizeof(void*));
    *HeaderOf(block) = Header{cls, size};
    ++_liveBlocks;
    _liveBytes += size;
    ++_outsideBlocks;
    _outsideBytes += size;
  } else {
    block = AllocateChunked(size);
  }
  if (!block) return nullptr;
  HeaderOf(block)->cls |= kStranger;
  ++_runStrangers;
  return block;
}

// The newest chunk cannot hold the block: start a bigger one.
ZOBR_NOINLINE void* Region::Refill(uint32_t size) {
  uint32_t rounded;
  ClassOf(size, &rounded);
  const uint64_t need = uint64_t{sizeof(Chunk)} + kHeader + kLine + rounded;
  uint64_t bytes = _nextChunk;
  while (bytes < need) bytes *= 2;
  Chunk* chunk = static_cast<Chunk*>(std::malloc(static_cast<size_t>(bytes)));
  if (!chunk) return nullptr;
  const bool first = _chunks == nullptr;
  chunk->begin = reinterpret_cast<char*>(chunk + 1);
  chunk->end = reinterpret_cast<char*>(chunk) + bytes;
  chunk->owned = true;
  Start(chunk);
  _reserved += bytes;
  // A first chunk sized for the work (FirstChunkForClass) that falls short
  // mostly falls short by a little: the next chunk is a quarter of it, and
  // they double from there.
  if (first)
    _nextChunk = _nextChunk / 4 > kMinChunk ? _nextChunk / 4 : kMinChunk;
  else if (_nextChunk < kMaxChunk)
    _nextChunk *= 2;
  return AllocateChunked(size);
}

// `owners`: served to the open run's owner, so dropped with the run.
ZOBR_NOINLINE void* Region::AllocateBig(uint32_t size, bool owners) {
  const uint64_t bytes = uint64_t{sizeof(Chunk)} + kHeader + kLine + size;
  if (bytes > SIZE_MAX) return nullptr;
  Chunk* chunk = static_cast<Chunk*>(std::malloc(static_cast<size_t>(bytes)));
  if (!chunk) return nullptr;
  char* block =
      reinterpret_cast<char*>(AlignUp(reinterpret_cast<uintptr_t>(chunk + 1) + kHeader, kLine));
  *HeaderOf(block) = Header{kBigClass, size};
  chunk->begin = block;
  chunk->end = block + size;
  chunk->serial = 0;
  chunk->owned = true;
  chunk->run = _runOpen && owners;
  chunk->prev = nullptr;
  chunk->next = _big;
  if (_big) _big->prev = chunk;
  _big = chunk;
  _reserved += bytes;
  _bigLive += bytes;
  if (_bigLive > _bigPeak) _bigPeak = _bigLive;
  ++_liveBlocks;
  _liveBytes += size;
  if (_runOpen && !chunk->run) {
    ++_outsideBlocks;
    _outsideBytes += size;
  }
  return block;
}

ZOBR_NOINLINE bool Region::ReleaseBig(void* block) {
  for (Chunk* chunk = _big; chunk; chunk = chunk->next) {
    if (chunk->begin != block) continue;
    if (chunk->prev)
      chunk->prev->next = chunk->next;
    else
      _big = chunk->next;
    if (chunk->next) chunk->next->prev = chunk->prev;
    const uint64_t bytes = uint64_t{sizeof(Chunk)} + kHeader + kLine + HeaderOf(block)->size;
    --_liveBlocks;
    _liveBytes -= HeaderOf(block)->size;
    if (HeaderOf(block)->cls & kStranger) --_runStrangers;
    if (_runOpen && !chunk->run) {
      --_outsideBlocks;
      _outsideBytes -= HeaderOf(block)->size;
    }
    _reserved -= bytes;
    _bigLive -= bytes;
    std::free(chunk);
    if (_runOpen && _runOwner == this && _runStrangers == 0) DropRun();
    return true;
  }
  return false;
}

bool Region::Owns(const void* block) const {
  if (_standAside) return false;
#if defined(ZOBR_REGION_MALLOC)
  return TrackedOf(_tracked).count(const_cast<void*>(block)) != 0;
#else
  const char* p = static_cast<const char*>(block);
  for (const Chunk* chunk = _chunks; chunk; chunk = chunk->next)
    if (p >= chunk->begin && p < chunk->end) return true;
  for (const Chunk* chunk = _big; chunk; chunk = chunk->next)
    if (p == chunk->begin) return true;
  return false;
#endif
}

bool Region::Release(void* block) {
  if (_standAside) {
    --_liveBlocks;
    std::free(block);
    return true;
  }
#if defined(ZOBR_REGION_MALLOC)
  Tracked& tracked = TrackedOf(_tracked);
  auto it = tracked.find(block);
  if (it == tracked.end()) return false;
  --_liveBlocks;
  _liveBytes -= it->second.size;
  _bigLive -= it->second.size;
  tracked.erase(it);
  std::free(block);
  return true;
#else
  if (InNewest(block)) {
    TakeBack(block);
    return true;
  }
  // One unsigned comparison per chunk: a block below a chunk's start wraps
  // to a large offset.
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  const Chunk* chunk = _chunks;
  while (chunk && p - reinterpret_cast<uintptr_t>(chunk->begin) >=
                      static_cast<uintptr_t>(chunk->end - chunk->begin))
    chunk = chunk->next;
  if (!chunk) return ReleaseBig(block);
  TakeBackSlow(block, !_runOpen || InRunChunk(chunk, block));
  return true;
#endif
}

bool Region::InRunChunk(const Chunk* chunk, const void* block) const {
  return chunk->serial > _runChunk ||
         (chunk->serial == _runChunk && static_cast<const char*>(block) >= _runMark);
}

// The slower road of a release: a block released twice, a stranger's block
// of the open run, or a block outside the run's space (`inRun` false).
ZOBR_NOINLINE void Region::TakeBackSlow(void* block, bool inRun) {
  Header* header = HeaderOf(block);
  uint32_t cls = header->cls;
  if (cls & kReleased) DieReleasedTwice();
  --_liveBlocks;
  _liveBytes -= header->size;
  void** lists = _reuse;
  if (cls & kStranger) {
    cls &= ~kStranger;
    --_runStrangers;
  }
  if (!inRun) {
    --_outsideBlocks;
    _outsideBytes -= header->size;
    lists = _outside;
  }
  header->cls = cls | kReleased;
  std::memcpy(block, &lists[cls], sizeof(void*));
  lists[cls] = block;
  // A run whose owner has ended goes with its last stranger's block.
  if (_runOpen && _runOwner == this && _runStrangers == 0) DropRun();
}

bool Region::OpenRun(const void* owner) {
  if (_standAside || _runOpen) return false;
  _runOpen = true;
  _runOwner = owner;
  _runNested = false;
  _runUsedBefore = _usedBefore;
  _runNextChunk = _nextChunk;
#if !defined(ZOBR_REGION_MALLOC)
  _runMark = _bump;
  _runChunk = _chunks ? _chunks->serial : 0;
  _runLow = _bump;
  _runStrangers = 0;
  _outsideBlocks = _liveBlocks;
  _outsideBytes = _liveBytes;
  // Released blocks from before the run wait apart: the owner's blocks all
  // come from the run's space, which the drop takes back whole.
  std::memcpy(_outside, _reuse, sizeof _reuse);
  std::memset(_reuse, 0, sizeof _reuse);
#endif
  SetStranger(true);
  return true;
}

bool Region::InRun(const void* block) const {
  if (!_runOpen || !block) return false;
#if defined(ZOBR_REGION_MALLOC)
  auto it = TrackedOf(_tracked).find(const_cast<void*>(block));
  return it != TrackedOf(_tracked).end() && it->second.run;
#else
  if (InNewest(block)) return static_cast<const char*>(block) >= _runLow;
  const char* p = static_cast<const char*>(block);
  for (const Chunk* chunk = _chunks; chunk; chunk = chunk->next)
    if (p >= chunk->begin && p < chunk->end) return InRunChunk(chunk, block);
  for (const Chunk* chunk = _big; chunk; chunk = chunk->next)
    if (p == chunk->begin) return chunk->run;
  return false;
#endif
}

bool Region::CanDropRun() const {
#if defined(ZOBR_REGION_MALLOC)
  return false;  // the owner releases every block, under the sanitizer's eyes
#else
  return _runOpen && _runStrangers == 0 && !_runNested;
#endif
}

void Region::DropRun() {
#if defined(ZOBR_REGION_MALLOC)
  Die("a run dropped in the build that never drops one", 0);
#else
  if (!_runOpen || _runStrangers != 0)
    Die("a run dropped while a stranger's block in it lives", _runStrangers);
  const uint64_t footprint = FootprintNow();
  if (footprint > _peak) _peak = footprint;
  while (_chunks && _chunks->serial > _runChunk) {
    Chunk* chunk = _chunks;
    _chunks = chunk->next;
    _reserved -= static_cast<uint64_t>(chunk->end - reinterpret_cast<char*>(chunk));
    if (chunk->owned) std::free(chunk);
  }
  if (_chunks) {
    _begin = _chunks->begin;
    _limit = _chunks->end;
  } else {
    _begin = nullptr;
    _limit = nullptr;
  }
  _bump = _runMark;
  _usedBefore = _runUsedBefore;
  _nextChunk = _runNextChunk;
  for (Chunk* chunk = _big; chunk;) {
    Chunk* next = chunk->next;
    if (chunk->run) {
      if (chunk->prev)
        chunk->prev->next = next;
      else
        _big = next;
      if (next) next->prev = chunk->prev;
      const uint64_t bytes =
          uint64_t{sizeof(Chunk)} + kHeader + kLine + HeaderOf(chunk->begin)->size;
      _reserved -= bytes;
      _bigLive -= bytes;
      std::free(chunk);
    }
    chunk = next;
  }
  std::memcpy(_reuse, _outside, sizeof _reuse);
  std::memset(_outside, 0, sizeof _outside);
  _liveBlocks = _outsideBlocks;
  _liveBytes = _outsideBytes;
  _runOpen = false;
  _runOwner = nullptr;
  _runLow = nullptr;
  _runMark = nullptr;
  _runNested = false;
  SetStranger(false);
#endif
}

void Region::EndRun() {
  if (!_runOpen) return;
#if defined(ZOBR_REGION_MALLOC)
  uint64_t left = 0;
  for (const auto& live : TrackedOf(_tracked)) left += live.second.run;
  if (left != 0) Die("a run's owner ended while blocks served to it are still live; blocks", left);
  _runOpen = false;
  _runOwner = nullptr;
  SetStranger(false);
#else
  if (_runStrangers == 0) return DropRun();
  _runOwner = this;  // no owner: every block from now on is a stranger's
  SetStranger(true);
#endif
}

void Region::DieReleasedTwice() { Die("a block released twice", 0); }

ZOBR_NOINLINE void Region::ReleaseAnywhere(Region* innermost, void* block) {
  for (Region* region = innermost; region; region = region->_outer)
    if (region->Release(block)) return;
  std::free(block);
}

}  // namespace zobr
