#include "platform/movable_memory.h"

#include <cstdlib>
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

}  // namespace

void* AllocateBlock(std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  // malloc(0) may return null; a zero-byte block is still a block.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* ResizeBlock(void* block, std::size_t bytes) {
  if (ShouldFail(bytes))
    return nullptr;
  // realloc keeps the old block when it fails, which is what lets a caller
  // keep its records after a failed growth. Large blocks are remapped by the
  // C library rather than copied.
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void FreeBlock(void* block) {
  std::free(block);
}

void SetAllocationFailureHook(AllocationFailureHook hook) {
  Hook() = std::move(hook);
}

}  // namespace platform
