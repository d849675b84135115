// Small blocks by size class, for the many short blocks a busy site's
// records grow and shed (history rings, top lists, open sessions).
//
// The C library's heap serves such blocks too, but a record that grows a
// ring of 1.5 KB sends every growth through its sorted bins, and a freed
// block is merged with its neighbours and split again for the next. Here a
// block of each class comes from a list of freed blocks of exactly that
// class, or else from the end of a 2 MiB chunk; both are a few loads and
// stores. The price is that a freed block serves only its own class and
// chunks are never given back: the memory of the busiest moment stays with
// the process for the records that follow, as a heap's kept top does.
//
// Each thread keeps its own lists, so that nothing here needs a lock; a
// block freed on another thread than the one that took it joins that
// thread's list. Chunks come straight from the system, aligned to the
// large page and advised as such, so that filling one traps once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::block_pool {

// The largest slot, in bytes; larger requests are not for the pool.
inline constexpr std::size_t kLargestSlot = 16384 - 64;
// Slots are multiples of 16 bytes, and so are aligned to 16.
inline constexpr std::size_t kSlotAlignment = 16;

// How many classes there are; classes are 0 ... kClassCount - 1.
inline constexpr std::uint32_t kClassCount = 36;

// The smallest class whose slots hold `bytes` (1 ... kLargestSlot).
std::uint32_t ClassOf(std::size_t bytes);
// The bytes of a slot of `sizeClass`.
std::size_t SlotBytes(std::uint32_t sizeClass);

// A slot of `sizeClass`, its contents undefined; null when the system has
// no memory for a new chunk. May return null.
void* Take(std::uint32_t sizeClass);
// Gives a slot back to its class's list; `slot` came from Take(sizeClass).
void Give(void* slot, std::uint32_t sizeClass);

// Under the address sanitizer, a slot's bytes beyond what its user asked
// for are marked unusable, so that writing past a block is caught as it
// would be with the C library's blocks; and one more 8-byte step is
// reserved for that, so that even a block that fills its class is followed
// by bytes that are caught. Without the sanitizer both do nothing.
#if defined(__SANITIZE_ADDRESS__)
#define SYSLOG_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYSLOG_POOL_POISONS 1
#endif
#endif
#if defined(SYSLOG_POOL_POISONS)
inline constexpr std::size_t kGuardBytes = 8;
#else
inline constexpr std::size_t kGuardBytes = 0;
#endif
// Marks the first `used` bytes of a slot usable and the rest not.
void MarkUsed(void* slot, std::uint32_t sizeClass, std::size_t used);

// Under either sanitizer the pool also holds freed slots back as long as
// it can, as the sanitizers' own allocators do: a class's oldest freed
// slot is taken first, not its newest, and a resize always moves the
// block. A pointer kept across a free or a resize then points at a freed,
// poisoned slot for a while instead of at somebody's live block.
#if defined(SYSLOG_POOL_POISONS) || defined(__SANITIZE_THREAD__)
#define SYSLOG_POOL_HOLDS_BACK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SYSLOG_POOL_HOLDS_BACK 1
#endif
#endif
#if defined(SYSLOG_POOL_HOLDS_BACK)
inline constexpr bool kHoldsBack = true;
#else
inline constexpr bool kHoldsBack = false;
#endif

}  // namespace platform::block_pool
