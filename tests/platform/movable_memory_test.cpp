#include "platform/movable_memory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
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
// is a large block's whole reserve.
TEST(MovableMemory, GrowingHeapAndLargeBlocksAskForLargePages) {
  const std::uintptr_t breakBefore = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  std::vector<void*> blocks;
  for (int i = 0; i < 4096; ++i) blocks.push_back(AllocateBlock(4096));
  void* last = blocks.back();
  const std::uintptr_t breakAfter = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  if (breakAfter > breakBefore) {
    EXPECT_TRUE(AdvisedForLargePages(last)) << MappingFlags(last);
  }
  for (void* block : blocks) FreeBlock(block);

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

}  // namespace
}  // namespace platform
