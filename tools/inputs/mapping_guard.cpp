// SPDX-License-Identifier: Apache-2.0
#include "mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zobr::cli {

namespace {

// The handler finds the mapping in a table it can read without a lock.
constexpr size_t kSlots = 4096;

// A claimed slot whose end is still 0 matches no address, so the handler passes over it until
// WatchMapping has stored the end.
struct Slot {
  std::atomic<uintptr_t> start{0};  // 0: a free slot
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> cut{false};
};

Slot g_slots[kSlots];
uintptr_t g_pageSize = 4096;

// Returning after the page is replaced makes the faulting access run again, and it then reads
// zeros.
void OnBusError(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    const uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start == 0 || address < start || address >= slot.end.load(std::memory_order_acquire))
      continue;
    // Rounds down to the page start, which needs a power of two: with 4096-byte pages, 0x12345
    // gives 0x12000.
    void* page = reinterpret_cast<void*>(address & ~(g_pageSize - 1));
    // MAP_FIXED replaces just this page in place; another lost page raises its own fault.
    if (mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED)
      break;
    slot.cut.store(true, std::memory_order_release);
    return;
  }
  // No mapping of ours: the fault is what it is, and the faulting access,
  // made again, ends the process.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void CatchBusErrors() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Set before the handler is installed, since the handler reads it without synchronization.
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) g_pageSize = static_cast<uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
  });
}

}  // namespace

int WatchMapping(const void* start, size_t size) {
  CatchBusErrors();
  const auto from = reinterpret_cast<uintptr_t>(start);
  for (size_t i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    uintptr_t free = 0;
    if (slot.start.load(std::memory_order_relaxed) != 0 ||
        !slot.start.compare_exchange_strong(free, from, std::memory_order_acq_rel))
      continue;
    // A reused slot may still carry the mark of its last mapping, so it is cleared before the end
    // makes the range visible.
    slot.cut.store(false, std::memory_order_relaxed);
    slot.end.store(from + size, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void ForgetMapping(int slot) {
  if (slot < 0) return;
  // The end goes first: once start is 0 another thread may claim the slot, and a later store here
  // could wipe the end it set.
  g_slots[slot].end.store(0, std::memory_order_release);
  g_slots[slot].start.store(0, std::memory_order_release);
}

bool MappingCutShort(int slot) {
  return slot >= 0 && g_slots[slot].cut.load(std::memory_order_acquire);
}

}  // namespace zobr::cli
