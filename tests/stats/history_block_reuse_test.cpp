// Ring blocks are reused: a block one ring gives back is the next block of
// its size that another ring gets. Whatever the first ring left in it must
// never show in the second.
#include <cstdint>

#include <gtest/gtest.h>

#include "stats/history_ring.h"
#include "stats/traffic_history.h"

namespace {

using stats::HistoryRing;
using stats::kBucketsPerRing;

// What a run of `steps` buckets ending at `newest` leaves in bucket `b` of
// an empty ring, each bucket getting `amount`.
std::uint32_t Expected(std::int32_t newest, std::int32_t steps, std::uint32_t amount,
                       std::int32_t b) {
  const std::int32_t age = (newest - b + kBucketsPerRing) % kBucketsPerRing;
  return age < steps ? amount : 0;
}

TEST(HistoryBlockReuse, AReusedBlockHoldsNoStaleCounters) {
  struct Case {
    const char* name;
    std::int32_t oldSteps;  // what the first ring held before it gave its block back
    std::int32_t newSteps;  // what the second ring holds in the block it gets
  };
  const Case cases[] = {
      {"entries after entries", 40, 3},    {"entries after a grown block", 200, 150},
      {"arrays after arrays", 1700, 1300}, {"arrays after entries", 1000, 1300},
      {"entries after arrays", 1700, 2},
  };
  for (const Case& c : cases) {
    HistoryRing first;
    ASSERT_TRUE(first.ReserveRun(1799, c.oldSteps)) << c.name;
    first.AddRun(1799, c.oldSteps, 0xDEADBEEF, 0, 0xFEEDFACE, 0);
    first.Release();

    HistoryRing second;
    constexpr std::int32_t kNewest = 900;
    constexpr std::uint32_t kAmount = 3;
    ASSERT_TRUE(second.ReserveRun(kNewest, c.newSteps)) << c.name;
    second.AddRun(kNewest, c.newSteps, kAmount, 0, kAmount, 0);
    EXPECT_EQ(second.UsedBuckets(), c.newSteps) << c.name;
    EXPECT_EQ(second.Sum(0), std::uint64_t{kAmount} * static_cast<std::uint64_t>(c.newSteps))
        << c.name;
    for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
      ASSERT_EQ(second.Get(0, b), Expected(kNewest, c.newSteps, kAmount, b)) << c.name << " " << b;
      ASSERT_EQ(second.Get(1, b), Expected(kNewest, c.newSteps, kAmount, b)) << c.name << " " << b;
    }
    std::uint64_t range[kBucketsPerRing] = {};
    second.AddRange(1, 0, kBucketsPerRing, range);
    for (std::int32_t b = 0; b < kBucketsPerRing; ++b)
      ASSERT_EQ(range[b], Expected(kNewest, c.newSteps, kAmount, b)) << c.name << " " << b;
    HistoryRing::Entry used[kBucketsPerRing];
    EXPECT_EQ(second.CopyUsed(used), c.newSteps) << c.name;
    second.Release();
  }
}

}  // namespace
