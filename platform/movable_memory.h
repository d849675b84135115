// Resizable raw memory blocks: what the record arrays and the event queue
// expect of movable global memory. A block is one contiguous allocation that
// can be resized keeping its contents; it may move when it is resized.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Blocks are aligned to this many bytes, enough for every record kept in
// them (no record holds a type that needs more).
inline constexpr std::size_t kBlockAlignment = 8;

// Returns a block of `bytes` bytes, or null when the memory cannot be had.
// Blocks of up to about 16 KiB come from a pool of size classes, larger ones
// from a heap that asks the system for large pages as it grows, so that a
// growing set of records does not trap on every fresh 4 KiB page. The
// contents are not initialised. May return null.
//
// Each thread keeps its own freed pool blocks for its next ones: a block is
// best freed by the thread that made it, and a thread that makes blocks
// should live as long as the program (the user-interface thread does).
void* AllocateBlock(std::size_t bytes);

// Resizes `block` (null: none yet) to `bytes`, keeping the contents up to the smaller size.
// On failure returns null and leaves `block` and its contents untouched,
// so the caller still owns it. May return null.
void* ResizeBlock(void* block, std::size_t bytes);

// Releases a block; null is ignored.
void FreeBlock(void* block);

// Large blocks that grow in place. Address space for far more than the
// block is set aside when it is made, and the block grows into it without
// moving, so that a record array of hundreds of megabytes does not copy or
// remap its pages on every growth (on a virtual machine the first touch of
// remapped pages costs as much as a fresh page, several microseconds
// each). Shrinking gives the pages beyond the new size back. Only when a
// block outgrows its reserve is it moved, once, into a larger one.
//
// A block made here must be resized and freed only here. Returns null when
// the memory cannot be had (the block is then untouched). May return null.
void* AllocateLargeBlock(std::size_t bytes);
void* ResizeLargeBlock(void* block, std::size_t bytes);
void FreeLargeBlock(void* block);

// Tests make allocations fail on purpose: while a hook is set, every
// AllocateBlock and ResizeBlock asks it first and fails when it says so.
using AllocationFailureHook = std::function<bool(std::size_t bytes)>;
void SetAllocationFailureHook(AllocationFailureHook hook);
// Whether the hook refuses `bytes`, for memory that is taken elsewhere.
bool AllocationRefused(std::size_t bytes);

}  // namespace platform
