#include "platform/block_pool.h"
#include "platform/movable_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct Handed {
  std::uint8_t* block;
  std::size_t size;
};

// Blocks stamped with the thread that wrote them, so that a byte written by
// the other thread through a shared slot shows.
bool Holds(const std::uint8_t* block, std::size_t size, std::uint8_t stamp) {
  for (std::size_t i = 0; i < size; ++i) {
    if (block[i] != stamp)
      return false;
  }
  return true;
}

// Two threads make, resize and free blocks at once, and each hands half of
// what it makes to the other to free, so that slots move between the
// threads' lists. No slot is ever held by both: every block keeps its
// thread's stamp until it is freed.
TEST(BlockPool, ThreadsThatShareBlocksNeverShareASlot) {
  std::mutex handMutex;
  std::vector<Handed> handed[2];  // blocks for thread i to free
  auto work = [&](int self) {
    std::mt19937 random(static_cast<std::uint32_t>(7 + self));
    const auto stamp = static_cast<std::uint8_t>(0xA0 + self);
    std::vector<Handed> own;
    for (int step = 0; step < 20000; ++step) {
      const std::size_t size = random() % 600;
      auto* block = static_cast<std::uint8_t*>(AllocateBlock(size));
      ASSERT_NE(block, nullptr);
      std::fill(block, block + size, stamp);
      if (random() % 2 == 0) {
        own.push_back({block, size});
      } else {
        const std::lock_guard<std::mutex> lock(handMutex);
        handed[1 - self].push_back({block, size});
      }
      if (own.size() > 64) {
        const std::size_t pick = random() % own.size();
        ASSERT_TRUE(Holds(own[pick].block, own[pick].size, stamp)) << "step " << step;
        FreeBlock(own[pick].block);
        own[pick] = own.back();
        own.pop_back();
      }
      std::vector<Handed> toFree;
      {
        const std::lock_guard<std::mutex> lock(handMutex);
        toFree.swap(handed[self]);
      }
      for (const Handed& h : toFree) {
        ASSERT_TRUE(Holds(h.block, h.size, static_cast<std::uint8_t>(0xA0 + 1 - self)));
        FreeBlock(h.block);
      }
    }
    for (const Handed& h : own) {
      EXPECT_TRUE(Holds(h.block, h.size, stamp));
      FreeBlock(h.block);
    }
  };
  std::thread other(work, 1);
  work(0);
  other.join();
  for (const std::vector<Handed>& left : handed) {
    for (const Handed& h : left) FreeBlock(h.block);
  }
}

// Every request gets the smallest class that holds it.
TEST(BlockPool, EachSizeGetsTheSmallestClassThatHoldsIt) {
  for (std::size_t bytes = 1; bytes <= block_pool::kLargestSlot; ++bytes) {
    const std::uint32_t sizeClass = block_pool::ClassOf(bytes);
    ASSERT_LT(sizeClass, block_pool::kClassCount);
    ASSERT_GE(block_pool::SlotBytes(sizeClass), bytes) << bytes;
    if (sizeClass > 0) {
      ASSERT_LT(block_pool::SlotBytes(sizeClass - 1), bytes) << bytes;
    }
    ASSERT_EQ(block_pool::SlotBytes(sizeClass) % block_pool::kSlotAlignment, 0u);
  }
}

}  // namespace
}  // namespace platform
