// Resizable raw memory blocks: what the record arrays and the event queue
// expect of movable global memory. A block is one contiguous allocation that
// can be resized keeping its contents; it may move when it is resized.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Returns a block of `bytes` bytes, or null when the memory cannot be had.
// The contents are not initialised. May return null.
void* AllocateBlock(std::size_t bytes);

// Resizes `block` to `bytes`, keeping the contents up to the smaller size.
// On failure returns null and leaves `block` and its contents untouched,
// so the caller still owns it. May return null.
void* ResizeBlock(void* block, std::size_t bytes);

// Releases a block; null is ignored.
void FreeBlock(void* block);

// Tests make allocations fail on purpose: while a hook is set, every
// AllocateBlock and ResizeBlock asks it first and fails when it says so.
using AllocationFailureHook = std::function<bool(std::size_t bytes)>;
void SetAllocationFailureHook(AllocationFailureHook hook);

}  // namespace platform
