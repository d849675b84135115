#include "platform/movable_memory.h"

#include <sys/mman.h>
#include <unistd.h>
// After a system header, which tells which C library this is.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void* AllocateBlock(std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  // malloc(0) may return null; a zero-byte block is still a block.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  AfterAllocation();
  return block;
}

void* ResizeBlock(void* block, std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  // realloc keeps the old block when it fails, which is what lets a caller
  // keep its records after a failed growth. Large blocks are remapped by the
  // C library rather than copied.
  void* resized = std::realloc(block, bytes == 0 ? 1 : bytes);
  AfterAllocation();
  return resized;
}

void FreeBlock(void* block) {
  std::free(block);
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

LargeHeader* HeaderOf(void* block) {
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

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  return MapLarge(bytes);
}

void* ResizeLargeBlock(void* block, std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  LargeHeader* header = HeaderOf(block);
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
  // Beyond the reserve: moved once into a new, larger one.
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
  LargeHeader* header = HeaderOf(block);
  ::munmap(header, header->reserved);
}

void SetAllocationFailureHook(AllocationFailureHook hook) {
  Hook() = std::move(hook);
}

}  // namespace platform
