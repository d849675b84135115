#include "platform/block_pool.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstring>

#if defined(SYSLOG_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::block_pool {
namespace {

// Eight classes 16 bytes apart up to 128, then four for every doubling up
// to kLargestSlot: beyond 128 bytes a slot is about a quarter larger than
// what it was asked for at most. Slots of 2 KiB and more are one cache
// line short of their round size, so that the same place in consecutive
// slots falls on different cache sets: a dense ring's counters for one
// bucket, read in every record at once, would otherwise all compete for
// one set.
constexpr std::uint32_t kFineClasses = 8;
constexpr std::uint32_t kClassesPerDoubling = 4;
constexpr std::size_t kOffRound = 64;
static_assert(kClassCount == kFineClasses + 7 * kClassesPerDoubling);

constexpr std::size_t ComputeSlotBytes(std::uint32_t sizeClass) {
  if (sizeClass < kFineClasses)
    return (sizeClass + 1) * kSlotAlignment;
  const std::uint32_t coarse = sizeClass - kFineClasses;
  const std::size_t base = std::size_t{128} << (coarse / kClassesPerDoubling);
  const std::size_t round = base + base / kClassesPerDoubling * (coarse % kClassesPerDoubling + 1);
  return round >= 2048 ? round - kOffRound : round;
}

constexpr std::array<std::size_t, kClassCount> kSlotBytes = [] {
  std::array<std::size_t, kClassCount> bytes{};
  for (std::uint32_t c = 0; c < kClassCount; ++c) bytes[c] = ComputeSlotBytes(c);
  return bytes;
}();
static_assert(kSlotBytes[kClassCount - 1] == kLargestSlot);

// The class of every request, by its size in 16-byte steps.
constexpr std::array<std::uint8_t, kLargestSlot / kSlotAlignment> kClassOfStep = [] {
  std::array<std::uint8_t, kLargestSlot / kSlotAlignment> classes{};
  std::uint32_t c = 0;
  for (std::size_t step = 0; step < classes.size(); ++step) {
    while (kSlotBytes[c] < (step + 1) * kSlotAlignment) ++c;
    classes[step] = static_cast<std::uint8_t>(c);
  }
  return classes;
}();

constexpr std::size_t kChunkBytes = std::size_t{2} << 20;

void Poison(void* address, std::size_t bytes) {
#if defined(SYSLOG_POOL_POISONS)
  ASAN_POISON_MEMORY_REGION(address, bytes);
#else
  (void)address;
  (void)bytes;
#endif
}

void Unpoison(void* address, std::size_t bytes) {
#if defined(SYSLOG_POOL_POISONS)
  ASAN_UNPOISON_MEMORY_REGION(address, bytes);
#else
  (void)address;
  (void)bytes;
#endif
}

// A chunk on a large-page boundary: twice its size is mapped and the rest
// unmapped again, since the system aligns mappings to small pages only.
unsigned char* MapChunk() {
  void* mapped =
      ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
  if (aligned != start)
    ::munmap(mapped, aligned - start);
  if (const std::uintptr_t tail = start + 2 * kChunkBytes - (aligned + kChunkBytes); tail != 0)
    ::munmap(reinterpret_cast<void*>(aligned + kChunkBytes), tail);
  auto* chunk = reinterpret_cast<unsigned char*>(aligned);
#if defined(MADV_HUGEPAGE)
  ::madvise(chunk, kChunkBytes, MADV_HUGEPAGE);
#endif
  Poison(chunk, kChunkBytes);
#if defined(SYSLOG_POOL_POISONS)
  // The leak checker reads only the C library's blocks and the stacks for
  // pointers; a heap block whose only pointer sits in a slot would look
  // lost without this.
  __lsan_register_root_region(chunk, kChunkBytes);
#endif
  return chunk;
}

struct FreeSlot {
  FreeSlot* next;
};

// The freed slots of one class. Their addresses are kept in an array, so
// that taking one reads the array, which is in the cache, and not the slot,
// which is most often not: the caller's first writes to it then wait for
// nothing. Slots freed while the array could not grow are linked through
// their own bytes instead. The slots waiting are slots[first ... count - 1];
// first is 0 unless the pool holds slots back (kHoldsBack), when they are
// taken from the front.
struct ClassList {
  void** slots;
  std::size_t first;
  std::size_t count;
  std::size_t capacity;
  FreeSlot* spilled;
};

// The arrays are mapped straight from the system, like the chunks, so
// that a thread's lists are never mistaken for leaks when it ends.
bool Grow(ClassList& list) {
  if (list.first != 0) {
    // Room taken from the front is used again before the array grows.
    list.count -= list.first;
    std::memmove(list.slots, list.slots + list.first, list.count * sizeof(void*));
    list.first = 0;
    return true;
  }
  constexpr std::size_t kFirstCapacity = 512;  // one small page of addresses
  const std::size_t capacity = list.capacity == 0 ? kFirstCapacity : list.capacity * 2;
  void* mapped = ::mmap(nullptr, capacity * sizeof(void*), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return false;
  auto* slots = static_cast<void**>(mapped);
  if (list.count != 0)
    std::memcpy(slots, list.slots, list.count * sizeof(void*));
  if (list.slots != nullptr)
    ::munmap(list.slots, list.capacity * sizeof(void*));
  list.slots = slots;
  list.capacity = capacity;
  return true;
}

// One thread's lists and the rest of its current chunk. Plain data, so that
// it needs no construction or destruction; what its lists hold when the
// thread ends stays mapped and unused.
struct ThreadPool {
  ClassList free[kClassCount];
  unsigned char* next;  // the uncarved rest of the chunk
  unsigned char* end;
};

thread_local ThreadPool pool;

}  // namespace

std::uint32_t ClassOf(std::size_t bytes) {
  return kClassOfStep[(bytes - 1) / kSlotAlignment];
}

std::size_t SlotBytes(std::uint32_t sizeClass) {
  return kSlotBytes[sizeClass];
}

void* Take(std::uint32_t sizeClass) {
  ThreadPool& own = pool;
  const std::size_t bytes = kSlotBytes[sizeClass];
  ClassList& list = own.free[sizeClass];
  if (list.count != list.first) {
    void* slot;
    if constexpr (kHoldsBack) {
      slot = list.slots[list.first++];
      if (list.first == list.count)
        list.first = list.count = 0;
    } else {
      slot = list.slots[--list.count];
      // The slots freed before it are as cold as it was: start loading the
      // next ones now, for the next blocks of this class.
      if (list.count != 0)
        __builtin_prefetch(list.slots[list.count - 1], 1);
    }
    Unpoison(slot, bytes);
    return slot;
  }
  if (FreeSlot* slot = list.spilled) {
    Unpoison(slot, bytes);
    list.spilled = slot->next;
    return slot;
  }
  if (static_cast<std::size_t>(own.end - own.next) < bytes) {
    // The rest of the old chunk, less than one slot of this class, stays
    // unused; it is at most a hundred-and-twenty-eighth of the chunk.
    unsigned char* chunk = MapChunk();
    if (chunk == nullptr)
      return nullptr;
    own.next = chunk;
    own.end = chunk + kChunkBytes;
  }
  void* slot = own.next;
  own.next += bytes;
  Unpoison(slot, bytes);
  return slot;
}

void Give(void* slot, std::uint32_t sizeClass) {
  ClassList& list = pool.free[sizeClass];
  Poison(slot, kSlotBytes[sizeClass]);
  if (list.count < list.capacity || Grow(list)) {
    list.slots[list.count++] = slot;
    return;
  }
  Unpoison(slot, sizeof(FreeSlot));
  auto* freed = static_cast<FreeSlot*>(slot);
  freed->next = list.spilled;
  list.spilled = freed;
  Poison(slot, kSlotBytes[sizeClass]);
}

void MarkUsed(void* slot, std::uint32_t sizeClass, std::size_t used) {
  Unpoison(slot, used);
  Poison(static_cast<unsigned char*>(slot) + used, kSlotBytes[sizeClass] - used);
}

}  // namespace platform::block_pool
