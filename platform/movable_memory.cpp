#include "platform/movable_memory.h"

#include "platform/block_pool.h"

#include <sys/mman.h>
#include <unistd.h>
// After a system header, which tells which C library this is.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// Only the user-interface thread grows record arrays, and the queue is
// allocated before the receiver starts, so the hook needs no lock.
AllocationFailureHook& Hook() {
  static AllocationFailureHook hook;
  return hook;
}

bool ShouldFail(std::size_t bytes) {
  return Hook() && Hook()(bytes);
}

// Large pages for the heap. A busy site's records grow by many small blocks
// (history rings, top lists, open sessions), and each 4 KiB page of fresh
// heap costs a trap into the kernel on its first touch; on a virtual machine
// that trap is tens of microseconds when the host must back the page too.
// With transparent huge pages one trap backs 2 MiB. The C library asks for
// them only when told at start-up, so this layer does it itself: the heap
// grows in steps of whole large pages, and each step is advised as it
// comes. Where the system offers no such pages the advice is ignored.
constexpr std::uintptr_t kLargePage = 2u << 20;

class HeapAdvice {
 public:
  HeapAdvice() {
#if defined(__GLIBC__) && defined(M_TOP_PAD)
    ::mallopt(M_TOP_PAD, static_cast<int>(4 * kLargePage));
#endif
    advisedUpTo_.store(Break(), std::memory_order_relaxed);
  }

  // Called after every allocation: a moved break means the heap grew. Two
  // threads that see the same growth advise it twice, which does no harm.
  void AfterAllocation() {
#if defined(MADV_HUGEPAGE)
    const std::uintptr_t now = Break();
    const std::uintptr_t before = advisedUpTo_.load(std::memory_order_relaxed);
    if (now <= before)
      return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = before & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(from), now - from, MADV_HUGEPAGE);
    advisedUpTo_.store(now, std::memory_order_relaxed);
#endif
  }

 private:
  static std::uintptr_t Break() {
    return reinterpret_cast<std::uintptr_t>(::sbrk(0));
  }

  std::atomic<std::uintptr_t> advisedUpTo_{0};
};

void AfterAllocation() {
  static HeapAdvice advice;
  advice.AfterAllocation();
}

}  // namespace

namespace {

// Every block starts with one word that tells what it is: below the pool's
// class count, the class of a pool slot; otherwise the size of a block of
// the C library's heap, which is always more than the pool serves. The word
// keeps blocks aligned to 8 bytes, which is what the records and rings
// stored in them need.
using BlockHeader = std::size_t;
static_assert(sizeof(BlockHeader) == kBlockAlignment);
constexpr std::size_t kMostPooledBytes =
    block_pool::kLargestSlot - sizeof(BlockHeader) - block_pool::kGuardBytes;
static_assert(block_pool::kClassCount <= kMostPooledBytes);

BlockHeader* HeaderOf(const void* block) {
  return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block) - 1);
}

bool IsPooled(BlockHeader header) {
  return header < block_pool::kClassCount;
}

void* Payload(void* start, BlockHeader header) {
  *static_cast<BlockHeader*>(start) = header;
  return static_cast<BlockHeader*>(start) + 1;
}

std::uint32_t PoolClassOf(std::size_t bytes) {
  return block_pool::ClassOf(sizeof(BlockHeader) + bytes + block_pool::kGuardBytes);
}

// The bytes a block can hold: its slot's, or what a heap block was made
// with.
std::size_t BlockBytes(BlockHeader header) {
  return IsPooled(header)
             ? block_pool::SlotBytes(static_cast<std::uint32_t>(header)) - sizeof(BlockHeader)
             : header;
}

// A new block of `bytes`, asking no hook. May return null.
void* NewBlock(std::size_t bytes) {
  if (bytes <= kMostPooledBytes) {
    const std::uint32_t sizeClass = PoolClassOf(bytes);
    void* slot = block_pool::Take(sizeClass);
    if (slot == nullptr)
      return nullptr;
    block_pool::MarkUsed(slot, sizeClass, sizeof(BlockHeader) + bytes);
    return Payload(slot, sizeClass);
  }
  if (bytes > SIZE_MAX - sizeof(BlockHeader))
    return nullptr;
  void* start = std::malloc(sizeof(BlockHeader) + bytes);
  AfterAllocation();
  return start == nullptr ? nullptr : Payload(start, bytes);
}

}  // namespace

bool AllocationRefused(std::size_t bytes) {
  return ShouldFail(bytes);
}

void* AllocateBlock(std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  return NewBlock(bytes);
}

void* ResizeBlock(void* block, std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  if (block == nullptr)
    return NewBlock(bytes);
  const BlockHeader header = *HeaderOf(block);
  if (IsPooled(header)) {
    // A slot serves every size of its class; a block that leaves its class
    // moves, so that a shrunken block gives its room back too.
    const auto sizeClass = static_cast<std::uint32_t>(header);
    if (!block_pool::kHoldsBack && bytes <= kMostPooledBytes && PoolClassOf(bytes) == sizeClass) {
      block_pool::MarkUsed(HeaderOf(block), sizeClass, sizeof(BlockHeader) + bytes);
      return block;
    }
  } else if (bytes > kMostPooledBytes && bytes <= SIZE_MAX - sizeof(BlockHeader)) {
    // realloc keeps the old block when it fails, which is what lets a
    // caller keep its records after a failed growth.
    void* start = std::realloc(HeaderOf(block), sizeof(BlockHeader) + bytes);
    AfterAllocation();
    return start == nullptr ? nullptr : Payload(start, bytes);
  }
  void* moved = NewBlock(bytes);
  if (moved == nullptr)
    return nullptr;
  // The whole slot is copied, whatever of it was in use.
  if (IsPooled(header))
    block_pool::MarkUsed(HeaderOf(block), static_cast<std::uint32_t>(header),
                         block_pool::SlotBytes(static_cast<std::uint32_t>(header)));
  const std::size_t held = BlockBytes(header);
  std::memcpy(moved, block, held < bytes ? held : bytes);
  FreeBlock(block);
  return moved;
}

void FreeBlock(void* block) {
  if (block == nullptr)
    return;
  BlockHeader* header = HeaderOf(block);
  if (IsPooled(*header)) {
    block_pool::Give(header, static_cast<std::uint32_t>(*header));
  } else {
    std::free(header);
  }
}

namespace {

// The first page of a large block's mapping holds what the mapping is; the
// block itself starts on the page after it.
struct LargeHeader {
  std::size_t reserved;   // bytes of address space, header page included
  std::size_t committed;  // bytes usable after the header page, page-rounded
};

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t RoundToPages(std::size_t bytes) {
  const std::size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

LargeHeader* LargeHeaderOf(void* block) {
  return reinterpret_cast<LargeHeader*>(static_cast<unsigned char*>(block) - PageSize());
}

// Sets aside room for eight times the block, and at least a gigabyte: the
// reserve costs address space only, and growth by half reaches it after
// five growths.
void* MapLarge(std::size_t bytes) {
  constexpr std::size_t kLeastReserve = std::size_t{1} << 30;
  const std::size_t committed = RoundToPages(bytes == 0 ? 1 : bytes);
  std::size_t reserved = committed * 8;
  if (reserved < kLeastReserve)
    reserved = kLeastReserve;
  reserved += PageSize();
  void* base =
      ::mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED)
    return nullptr;
    // Large pages, as for the heap: the block is touched page by page as it
    // grows.
#if defined(MADV_HUGEPAGE)
  ::madvise(base, reserved, MADV_HUGEPAGE);
#endif
  if (::mprotect(base, PageSize() + committed, PROT_READ | PROT_WRITE) != 0) {
    ::munmap(base, reserved);
    return nullptr;
  }
  auto* header = static_cast<LargeHeader*>(base);
  header->reserved = reserved;
  header->committed = committed;
  return static_cast<unsigned char*>(base) + PageSize();
}

// Moves the pages of the block of `header` into a new, larger reserve for
// `bytes`, without copying them, and commits what the block grows by.
// Returns the block's new address, or null (the block untouched) where the
// system cannot do that.
void* RemapLarge(LargeHeader* header, std::size_t bytes) {
#if defined(__linux__)
  const std::size_t committed = RoundToPages(bytes == 0 ? 1 : bytes);
  const std::size_t reserved = std::max(committed * 8, std::size_t{1} << 30) + PageSize();
  const std::size_t used = PageSize() + header->committed;
  const std::size_t oldReserved = header->reserved;
  if (PageSize() + committed <= used)
    return nullptr;
  auto* base = static_cast<unsigned char*>(
      ::mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (base == MAP_FAILED)
    return nullptr;
  // The growth is committed first, so that a failure leaves the block as it
  // was; then the header page and the committed pages, one mapping of
  // their own, move to the start of the new reserve in place of its pages
  // there.
  if (::mprotect(base + used, PageSize() + committed - used, PROT_READ | PROT_WRITE) != 0 ||
      ::mremap(header, used, used, MREMAP_MAYMOVE | MREMAP_FIXED, base) == MAP_FAILED) {
    ::munmap(base, reserved);
    return nullptr;
  }
  // What is left of the old reserve goes back.
  ::munmap(reinterpret_cast<unsigned char*>(header) + used, oldReserved - used);
#if defined(MADV_HUGEPAGE)
  ::madvise(base, reserved, MADV_HUGEPAGE);
#endif
  auto* moved = reinterpret_cast<LargeHeader*>(base);
  moved->reserved = reserved;
  moved->committed = committed;
  return base + PageSize();
#else
  (void)header;
  (void)bytes;
  return nullptr;
#endif
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  return MapLarge(bytes);
}

void* ResizeLargeBlock(void* block, std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  LargeHeader* header = LargeHeaderOf(block);
  const std::size_t wanted = RoundToPages(bytes == 0 ? 1 : bytes);
  auto* data = static_cast<unsigned char*>(block);
  if (wanted <= header->committed) {
    // The pages beyond the new size go back to the system; their address
    // space stays reserved for the next growth.
    if (wanted < header->committed) {
      ::madvise(data + wanted, header->committed - wanted, MADV_DONTNEED);
      ::mprotect(data + wanted, header->committed - wanted, PROT_NONE);
      header->committed = wanted;
    }
    return block;
  }
  if (PageSize() + wanted <= header->reserved) {
    if (::mprotect(data + header->committed, wanted - header->committed, PROT_READ | PROT_WRITE) !=
        0)
      return nullptr;
    header->committed = wanted;
    return block;
  }
  // Beyond the reserve: moved once into a new, larger one. Where the system
  // can move pages without copying them, it does: a record array of a
  // gigabyte copied byte by byte stopped the program for a good part of a
  // second, and its fresh pages faulted in once more.
  if (void* moved = RemapLarge(header, bytes))
    return moved;
  void* moved = MapLarge(bytes);
  if (moved == nullptr)
    return nullptr;
  std::memcpy(moved, block, header->committed);
  FreeLargeBlock(block);
  return moved;
}

void FreeLargeBlock(void* block) {
  if (block == nullptr)
    return;
  LargeHeader* header = LargeHeaderOf(block);
  ::munmap(header, header->reserved);
}

void SetAllocationFailureHook(AllocationFailureHook hook) {
  Hook() = std::move(hook);
}

}  // namespace platform
