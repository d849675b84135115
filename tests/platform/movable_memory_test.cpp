#include "platform/movable_memory.h"

#include "platform/block_pool.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

// The flags the kernel shows for the mapping that holds `address`, or an
// empty text when no mapping does.
std::string MappingFlags(const void* address) {
  const auto wanted = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(' ') != 0 &&
        line.find(':') > line.find('-')) {
      inside = wanted >= from && wanted < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0)
      return line;
  }
  return "";
}

bool AdvisedForLargePages(const void* address) {
  std::istringstream flags(MappingFlags(address));
  std::string flag;
  while (flags >> flag) {
    if (flag == "hg")
      return true;
  }
  return false;
}

// Where the heap grows, what it grows by is marked for large pages, and so
// are the pool's chunks and a large block's whole reserve.
// A large block grows in place while its reserve lasts, and beyond it moves
// into a larger one with every byte it held (its pages are moved, not
// copied, where the system can).
TEST(MovableMemory, LargeBlockOutgrowsItsReserveKeepingItsContents) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  auto* block = static_cast<unsigned char*>(AllocateLargeBlock(16 * kMiB));
  ASSERT_NE(block, nullptr);
  const std::size_t marks[] = {0, 4095, 4096, 16 * kMiB - 1};
  for (std::size_t at : marks) block[at] = static_cast<unsigned char>(at * 7 + 1);
  // Within the reserve (at least a gigabyte): the same place.
  auto* grown = static_cast<unsigned char*>(ResizeLargeBlock(block, 512 * kMiB));
  ASSERT_EQ(grown, block);
  grown[512 * kMiB - 1] = 9;
  // Beyond it: a new place, the old contents, and the new pages usable.
  auto* moved = static_cast<unsigned char*>(ResizeLargeBlock(grown, 1536 * kMiB));
  ASSERT_NE(moved, nullptr);
  for (std::size_t at : marks) EXPECT_EQ(moved[at], static_cast<unsigned char>(at * 7 + 1)) << at;
  EXPECT_EQ(moved[512 * kMiB - 1], 9);
  moved[1536 * kMiB - 1] = 3;
  EXPECT_EQ(moved[1536 * kMiB - 1], 3);
  FreeLargeBlock(moved);
}

TEST(MovableMemory, GrowingHeapPoolAndLargeBlocksAskForLargePages) {
  const std::uintptr_t breakBefore = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  std::vector<void*> blocks;
  // Above the pool's largest size class, so that these come from the heap.
  for (int i = 0; i < 1024; ++i) blocks.push_back(AllocateBlock(20000));
  void* last = blocks.back();
  const std::uintptr_t breakAfter = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  if (breakAfter > breakBefore) {
    EXPECT_TRUE(AdvisedForLargePages(last)) << MappingFlags(last);
  }
  for (void* block : blocks) FreeBlock(block);

  void* pooled = AllocateBlock(100);
  ASSERT_NE(pooled, nullptr);
  EXPECT_TRUE(AdvisedForLargePages(pooled)) << MappingFlags(pooled);
  FreeBlock(pooled);

  void* large = AllocateLargeBlock(std::size_t{16} << 20);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(AdvisedForLargePages(large)) << MappingFlags(large);
  large = ResizeLargeBlock(large, std::size_t{40} << 20);
  ASSERT_NE(large, nullptr);
  EXPECT_TRUE(AdvisedForLargePages(static_cast<char*>(large) + (std::size_t{39} << 20)));
  FreeLargeBlock(large);

  if (breakAfter <= breakBefore)
    GTEST_SKIP() << "this build's allocator does not grow the heap by its break";
}

void Fill(void* block, std::size_t from, std::size_t to, std::uint8_t seed) {
  auto* bytes = static_cast<std::uint8_t*>(block);
  for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
}

// The first byte in 0 ... to - 1 that does not hold what Fill wrote, or
// `to` when all do.
std::size_t FirstWrongByte(const void* block, std::size_t to, std::uint8_t seed) {
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  for (std::size_t i = 0; i < to; ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(seed + i * 7))
      return i;
  }
  return to;
}

// One block resized through sizes that cross the pool's size classes, its
// largest class and back, the heap, and zero: every resize keeps what the
// smaller of the two sizes held, every block is aligned, and every byte
// asked for can be written (the sanitizer build catches one that cannot).
TEST(MovableMemory, ABlockKeepsItsBytesThroughEverySize) {
  std::vector<std::size_t> sizes = {1, 8, 9, 120, 121, 255, 257, 1000, 16400, 100000};
  // The last size each of a few classes holds and the first one past it:
  // a block is its class's slot less its header word (and, under the
  // address sanitizer, the guard step).
  for (const std::uint32_t sizeClass : {0u, 7u, 8u, 20u, 27u, block_pool::kClassCount - 1}) {
    const std::size_t fits =
        block_pool::SlotBytes(sizeClass) - kBlockAlignment - block_pool::kGuardBytes;
    sizes.insert(sizes.end(), {fits, fits + 1, fits});
  }
  sizes.insert(sizes.end(), {16000, 3000, 0, 40, 2});
  std::size_t held = sizes[0];
  void* block = AllocateBlock(held);
  ASSERT_NE(block, nullptr);
  Fill(block, 0, held, 1);
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(testing::Message() << held << " -> " << size << " bytes");
    void* resized = ResizeBlock(block, size);
    ASSERT_NE(resized, nullptr);
    block = resized;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kBlockAlignment, 0u);
    const std::size_t kept = held < size ? held : size;
    EXPECT_EQ(FirstWrongByte(block, kept, 1), kept);
    Fill(block, kept, size, 1);
    held = size;
  }
  FreeBlock(block);
}

// The failure hook is asked before a resize of every kind (one that would
// stay in its size class, move to another, or enter or leave the pool),
// and a refusal leaves the block and its bytes where they were.
TEST(MovableMemory, ARefusedResizeKeepsTheBlock) {
  const struct {
    std::size_t from;
    std::size_t to;
  } cases[] = {{100, 104}, {100, 3000}, {3000, 100}, {100, 50000}, {50000, 60000}, {50000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " bytes");
    void* block = AllocateBlock(c.from);
    ASSERT_NE(block, nullptr);
    Fill(block, 0, c.from, 3);
    SetAllocationFailureHook([](std::size_t) { return true; });
    EXPECT_EQ(ResizeBlock(block, c.to), nullptr);
    EXPECT_EQ(AllocateBlock(c.to), nullptr);
    SetAllocationFailureHook(nullptr);
    EXPECT_EQ(FirstWrongByte(block, c.from, 3), c.from);
    FreeBlock(block);
  }
}

// Many blocks of many sizes made, resized and freed in a random order, so
// that freed slots are reused by later blocks: no two live blocks ever
// share a byte, which each block's own pattern would show.
TEST(MovableMemory, LiveBlocksNeverShareBytes) {
  struct Live {
    void* block;
    std::size_t size;
    std::uint8_t seed;
  };
  std::vector<Live> live;
  std::mt19937 random(20261216);
  auto randomSize = [&random] {
    // Spread over every order of size from a byte to 64 KB.
    const int bits = static_cast<int>(random() % 17);
    return static_cast<std::size_t>(random() % (std::uint32_t{1} << bits));
  };
  for (int step = 0; step < 20000; ++step) {
    const std::uint32_t action = random() % 8;
    if (live.empty() || action < 3) {
      const std::size_t size = randomSize();
      void* block = AllocateBlock(size);
      ASSERT_NE(block, nullptr);
      const auto seed = static_cast<std::uint8_t>(step);
      Fill(block, 0, size, seed);
      live.push_back({block, size, seed});
      continue;
    }
    Live& one = live[random() % live.size()];
    ASSERT_EQ(FirstWrongByte(one.block, one.size, one.seed), one.size) << "step " << step;
    if (action < 6) {
      const std::size_t size = randomSize();
      void* resized = ResizeBlock(one.block, size);
      ASSERT_NE(resized, nullptr);
      Fill(resized, one.size < size ? one.size : size, size, one.seed);
      one = {resized, size, one.seed};
    } else {
      FreeBlock(one.block);
      one = live.back();
      live.pop_back();
    }
  }
  for (const Live& one : live) {
    EXPECT_EQ(FirstWrongByte(one.block, one.size, one.seed), one.size);
    FreeBlock(one.block);
  }
}

#if defined(SYSLOG_POOL_POISONS)
// The pool's blocks are guarded as the C library's are under the address
// sanitizer: a write one byte past a block, or into a freed block, is
// caught even where the next slot is in use.
TEST(MovableMemoryDeathTest, WritesOutsideAPooledBlockAreCaught) {
  auto* block = static_cast<volatile char*>(AllocateBlock(24));
  void* neighbour = AllocateBlock(24);
  EXPECT_DEATH(block[24] = 1, "AddressSanitizer");
  block = static_cast<volatile char*>(ResizeBlock(const_cast<char*>(block), 8));
  EXPECT_DEATH(block[8] = 1, "AddressSanitizer");
  FreeBlock(const_cast<char*>(block));
  EXPECT_DEATH(block[0] = 1, "AddressSanitizer");
  FreeBlock(neighbour);
}
#endif

}  // namespace
}  // namespace platform
