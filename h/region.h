// SPDX-License-Identifier: Apache-2.0
// Region: an allocation scope for the model's small blocks.
//
//   {
//     zobr::Region region;          // serves this thread from here on
//     ClassFile cf(45, 3);          // no allocator pair: the region serves it
//     cf.Load(fd, 0, 0);
//     ...
//   }                               // cf goes first, then every chunk at once
//
// While a Region lives it serves every allocation that the model would give
// to the global allocator on the thread that made it: the blocks of objects
// whose allocator pair is null (a ClassFile, its index and its lists) and the
// slot blocks of the lists inside members and attributes. A caller-supplied
// pair is never bypassed: its functions see exactly what they see without a
// region.
//
// Invariants and rules:
//  - Blocks are bumped out of a few large chunks; a released block is kept on
//    a list of its size class and handed out again, so a class edited for a
//    long time inside one region does not grow without bound. Blocks from
//    512 bytes up start on a 64-byte boundary, the others on an 8-byte one.
//  - Blocks may be released in any order, through the null pair as usual: a
//    release finds the region of this thread that served the block (the
//    innermost first); a block no region of this thread served goes back to
//    the global allocator.
//  - Regions nest: the innermost serves. They end in the reverse order of
//    their creation, on the thread that made them; a region never serves
//    another thread, and a block it served must be released on its thread
//    before it ends.
//  - Ending a region gives back every chunk. In debug and sanitizer builds,
//    ending a region while any of its blocks is still live, or out of order,
//    ends the process with a message saying so.
//  - Under AddressSanitizer every block comes from malloc and goes back to
//    free, so the sanitizer sees every overrun, use after release and leak
//    exactly as it does without a region; the region only keeps count.
//    Under valgrind's memcheck (found when a region is made) a region stands
//    aside: it does not serve the null pair, which then goes to malloc and
//    free as without one, so memcheck sees every block too.
//
// Runs: all of an owner's blocks given back at once. An owner that can let
// go of everything it holds in one step (a ClassFile parsed with the null
// pair) opens a run; while the run is open, the blocks the region serves
// inside the owner's Serving scopes are the owner's, and the owner's end
// drops them all by moving the region back to where the run began, instead
// of releasing them one by one. What this changes for a region's users:
//  - A block served to anything else while a run is open (outside the
//    owner's Serving scope: another class, a caller's own DArray, the block
//    of WriteClassFile) is a stranger's, and counted. The run is dropped
//    only when no stranger's block is live and no region was made inside
//    this one meanwhile; otherwise the owner releases its blocks one by one
//    (a stranger's block may be the owner's too), and the run's space is
//    given back when the last stranger's block goes. A stranger's block
//    thus stays valid however long it lives, before or after the owner's
//    end.
//  - A dropped run's space is served again, and the chunks taken for it are
//    given back, so an owner that ends and starts again (a class parsed
//    again in one region) does not grow the region.
//  - LiveBlocks and LiveBytes stay exact; PeakFootprint stays the most the
//    chunks ever held.
//  - The owner must hold only blocks from this region on this thread while
//    the run is open: a ClassFile notes it when one of its own operations
//    runs elsewhere, but edits of its pieces made on another thread would be
//    left out of the drop (their blocks would not be released).
// In the AddressSanitizer build a run is never dropped: its owner releases
// every block, and the region then ends the process with a message if any
// block served inside the owner's scope is still live (the drop would have
// taken it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer a region hands out malloc's own blocks.
#if defined(__SANITIZE_ADDRESS__)
#define ZOBR_REGION_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOBR_REGION_MALLOC 1
#endif
#endif

// The thread's current region: a plain pointer, constant-initialised, so a
// thread has nothing to construct or destroy for it. On ELF systems the
// initial-exec model reads it without a call, also from the shared library.
#if defined(_MSC_VER)
#define ZOBR_REGION_TLS __declspec(thread)
#elif defined(__ELF__)
#define ZOBR_REGION_TLS __thread __attribute__((tls_model("initial-exec")))
#else
#define ZOBR_REGION_TLS __thread
#endif

namespace zobr {

class Region;

namespace detail {

extern ZOBR_REGION_TLS Region* t_region;

// The global allocator as the model's null pair reaches it: the current
// region of this thread when there is one, malloc and free otherwise.
inline void* GlobalAllocate(uint32_t size);
inline void GlobalRelease(void* block);

}  // namespace detail

class Region {
 public:
  // Serves this thread until destroyed. The first chunk is `firstChunk`
  // bytes (0: a default of 64 KiB); the next is a quarter of it (at least
  // 16 KiB), later ones double in size, and a block too big for a chunk gets
  // a chunk of its own.
  explicit Region(uint32_t firstChunk = 0);
  // As above, with a first chunk the caller owns (a buffer in a stack frame,
  // say): it is used first and never given back by the region.
  Region(void* buffer, size_t bytes);
  ~Region();

  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  // The innermost region of this thread, or null.
  static Region* Current();
  // A first chunk that holds, for most classes, everything the model asks
  // for while it loads and parses a class file of `fileBytes` bytes, the
  // file's own bytes included (the model takes about six times a class's
  // size in small blocks): 9 x the file + 8 KiB, or 0 (the default) for a
  // file above 64 MiB.
  static uint32_t FirstChunkForClass(uint64_t fileBytes);

  // A block of at least `size` bytes, or null when no chunk can be had.
  void* Allocate(uint32_t size);
  // Gives back a block this region served; true when it was one of them.
  bool Release(void* block);
  // True when the block is one this region served and has not taken back
  // (in the chunked build: when it lies in one of the region's chunks).
  bool Owns(const void* block) const;
  // The region that serves again when this one ends, or null.
  Region* Outer() const { return _outer; }

  // True when blocks come from this region's chunks; false in the
  // AddressSanitizer build, where each block is its own malloc block.
  static bool ServesFromChunks();
  // True when ending a region with live blocks ends the process.
  static bool ChecksEnd();

  // Runs (see the header comment). Opens a run for `owner`; false when one
  // is open already (or its space still waits for a stranger's block), or
  // when the region stands aside. The caller is then outside its own
  // Serving scope until it makes one.
  bool OpenRun(const void* owner);
  // True while a run is open: also after its owner's end, while a
  // stranger's block in its space lives.
  bool HasRun() const { return _runOpen; }
  // True when `block` was served inside the open run's space.
  bool InRun(const void* block) const;
  // True when the owner's end may drop the run: no stranger's block is live
  // and no region was made inside this one since the run began.
  bool CanDropRun() const;
  // Ends the run by dropping every block in it (precondition: CanDropRun),
  // which the owner no longer uses: the run's chunks go back, the region
  // serves from where the run began, and the live counts lose the owner's
  // blocks.
  void DropRun();
  // Ends the run of an owner that has released its blocks one by one: the
  // run's space is dropped at once if no stranger's block is live, or as
  // soon as the last one is released.
  void EndRun();

  // While a Serving scope lives on this thread, the blocks the region serves
  // belong to `who`: the run's own when `who` is its owner, a stranger's
  // otherwise. Scopes nest; a region without a run ignores them.
  class Serving {
   public:
    Serving(Region* region, const void* who) : _region(region), _stranger(false) {
      if (!_region) return;
      _stranger = _region->_stranger;
      _region->SetStranger(_region->_runOpen && who != _region->_runOwner);
    }
    ~Serving() {
      if (_region) _region->SetStranger(_stranger);
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

   private:
    Region* _region;
    bool _stranger;
  };

  // While it lives, `region` serves this thread as if it were the innermost
  // region, when it is one of this thread's regions (the innermost or one
  // it nests in); otherwise nothing changes. For an owner whose blocks must
  // all come from the region it began in.
  class MakeCurrent {
   public:
    explicit MakeCurrent(Region* region);
    ~MakeCurrent();
    MakeCurrent(const MakeCurrent&) = delete;
    MakeCurrent& operator=(const MakeCurrent&) = delete;

   private:
    Region* _saved;
  };

  // Figures for tests and benchmarks.
  uint64_t LiveBlocks() const { return _liveBlocks; }
  uint64_t LiveBytes() const { return _liveBytes; }  // bytes asked for, live
  // Chunk bytes taken up by blocks, their headers and padding included, at
  // the most: released blocks wait on the reuse lists, so their bytes stay
  // taken; a dropped run's bytes count with the most they held.
  // One-block chunks count with the most they held at once.
  uint64_t PeakFootprint() const;
  // Bytes of chunks held now (the caller's first chunk included).
  uint64_t Reserved() const { return _reserved; }

 private:
  struct Chunk;
  enum { kClasses = 61, kSmallClasses = 32 };

  void* AllocateSlow(uint32_t size);
  void* AllocateChunked(uint32_t size);
  void* AllocateStranger(uint32_t size);
  void* Refill(uint32_t size);
  void* AllocateBig(uint32_t size, bool owners);
  bool ReleaseBig(void* block);
  void Start(Chunk* chunk);
  void TakeBackSlow(void* block, bool inRun);
  // Only while a run is open is anyone a stranger.
  void SetStranger(bool stranger) {
    _stranger = stranger && _runOpen;
    _smallLimit = _stranger ? 0 : kSmallClasses;
  }
  uint64_t FootprintNow() const;

  friend void* detail::GlobalAllocate(uint32_t size);
  friend void detail::GlobalRelease(void* block);

  // Every block is preceded by its size class and the size asked for; the
  // header keeps blocks on 8-byte boundaries, which every object of the
  // model needs at most.
  struct Header {
    uint32_t cls;
    uint32_t size;
  };
  enum : uint32_t {
    kReleased = 0x80000000u,  // in cls: on a reuse list
    kStranger = 0x40000000u,  // in cls: served while a run is open, not to its owner
    kFlags = kReleased | kStranger,
  };
  static Header* HeaderOf(void* block) {
    return reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header));
  }
  // The common case, 1 to 256 bytes: a block from the reuse list of its
  // class or bumped from the newest chunk; null when the slower road must
  // take it (another size, no room, or a stranger asking while a run is
  // open, for whom _smallLimit is 0).
  void* AllocateSmall(uint32_t size) {
    const uint32_t cls = (size - 1u) >> 3;  // 0 wraps and takes the slow road
    if (cls >= _smallLimit) return nullptr;
    void* block = _reuse[cls];
    if (block) {
      std::memcpy(&_reuse[cls], block, sizeof(void*));
    } else {
      const uintptr_t start = reinterpret_cast<uintptr_t>(_bump) + sizeof(Header);
      const uintptr_t end = start + ((cls + 1) << 3);
      if (end > reinterpret_cast<uintptr_t>(_limit)) return nullptr;
      block = reinterpret_cast<char*>(start);
      _bump = reinterpret_cast<char*>(end);
    }
    *HeaderOf(block) = Header{cls, size};
    ++_liveBlocks;
    _liveBytes += size;
    return block;
  }
  // Puts a block of the newest chunk back on the reuse list of its class.
  // A block released twice, a stranger's block of a run, or one that lies
  // before the run in the newest chunk takes the slower road.
  void TakeBack(void* block) {
    Header* header = HeaderOf(block);
    const uint32_t cls = header->cls;
    if ((cls & kFlags) || static_cast<const char*>(block) < _runLow)
      return TakeBackSlow(block, static_cast<const char*>(block) >= _runLow);
    header->cls = cls | kReleased;
    --_liveBlocks;
    _liveBytes -= header->size;
    std::memcpy(block, &_reuse[cls], sizeof(void*));
    _reuse[cls] = block;
  }
  // True when the block lies in the newest chunk; one unsigned comparison,
  // since a block below the chunk's start wraps to a large offset.
  bool InNewest(const void* block) const {
    return reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(_begin) <
           static_cast<uintptr_t>(_limit - _begin);
  }
  bool InRunChunk(const Chunk* chunk, const void* block) const;
  [[noreturn]] static void DieReleasedTwice();
  // Releases through any region of this thread from this one outwards, or
  // through free when none of them served the block.
  static void ReleaseAnywhere(Region* innermost, void* block);

  Region* _outer;
  char* _bump;     // next free byte of the newest chunk
  char* _limit;    // its end
  char* _begin;    // its first byte for blocks
  Chunk* _chunks;  // newest first
  Chunk* _big;     // chunks of one block each
  void* _reuse[kClasses];
  void* _tracked;  // the AddressSanitizer build's live blocks
  uint32_t _nextChunk;
  uint32_t _chunkSerial;  // of the newest chunk; 0 before the first
  uint32_t _smallLimit;   // size classes AllocateSmall serves: 32, or 0 for a stranger
  uint64_t _liveBlocks;
  uint64_t _usedBefore;  // bytes taken up in chunks older than the newest
  uint64_t _bigLive;     // bytes of one-block chunks held now
  uint64_t _bigPeak;     // and at the most
  uint64_t _reserved;
  uint64_t _peak;    // the footprint before the last dropped run, at the most
  bool _standAside;  // made under memcheck: serves nothing
  // The open run. Blocks of chunks newer than _runChunk and those of that
  // chunk from _runMark on are the run's space; _runLow is where that space
  // starts in the newest chunk (null while no run is open, so that no block
  // lies below it).
  bool _runOpen;
  bool _stranger;   // serving a stranger of the open run now
  bool _runNested;  // a region was made inside this one while the run was open
  const void* _runOwner;
  const char* _runLow;
  char* _runMark;
  uint32_t _runChunk;
  uint32_t _runNextChunk;
  uint64_t _runUsedBefore;
  uint64_t _runStrangers;   // strangers' blocks live, in the run's space or not
  uint64_t _outsideBlocks;  // live blocks outside the run's space, and their bytes
  uint64_t _outsideBytes;
  void* _outside[kClasses];  // while a run is open: reuse lists outside its space
  // Apart from _liveBlocks: two adjacent counters are updated as one vector,
  // which costs more than two additions.
  uint64_t _liveBytes;
};

namespace detail {

inline void* GlobalAllocate(uint32_t size) {
  Region* region = t_region;
  if (!region) return std::malloc(size ? size : 1);
#if !defined(ZOBR_REGION_MALLOC)
  if (void* block = region->AllocateSmall(size)) return block;
  return region->AllocateSlow(size);
#else
  return region->Allocate(size);
#endif
}

inline void GlobalRelease(void* block) {
  Region* region = t_region;
  if (!region) return std::free(block);
#if !defined(ZOBR_REGION_MALLOC)
  // Most blocks come from the newest chunk of the innermost region.
  if (region->InNewest(block)) return region->TakeBack(block);
#endif
  Region::ReleaseAnywhere(region, block);
}

}  // namespace detail
}  // namespace zobr
