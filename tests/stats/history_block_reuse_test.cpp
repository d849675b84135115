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

// What Fill(ring, newest, steps, amount) leaves in bucket `b` of an empty
// ring.
std::uint32_t Expected(std::int32_t newest, std::int32_t steps, std::uint32_t amount,
                       std::int32_t b) {
  const std::int32_t age = (newest - b + kBucketsPerRing) % kBucketsPerRing;
  if (age >= steps)
    return 0;
  return amount + static_cast<std::uint32_t>((steps - 1 - age) / 3 % 2);
}

// Gives the `steps` buckets that end with `newest` `amount`, one more on
// every other stretch of three, one stretch at a time from the oldest:
// each stretch differs from its neighbours, so each is a run of its own,
// and enough of them make the ring dense.
void Fill(HistoryRing& ring, std::int32_t newest, std::int32_t steps, std::uint32_t amount) {
  for (std::int32_t oldestAge = steps - 1, stretch = 0; oldestAge >= 0; oldestAge -= 3, ++stretch) {
    const std::int32_t length = oldestAge + 1 < 3 ? oldestAge + 1 : 3;
    const std::int32_t end =
        (newest - (oldestAge - length + 1) + kBucketsPerRing) % kBucketsPerRing;
    const std::uint32_t value = amount + static_cast<std::uint32_t>(stretch % 2);
    ASSERT_TRUE(ring.ReserveRun(end, length, value, 0, value, 0));
    ring.AddRun(end, length, value, 0, value, 0);
  }
}

TEST(HistoryBlockReuse, AReusedBlockHoldsNoStaleCounters) {
  struct Case {
    const char* name;
    std::int32_t oldSteps;  // what the first ring held before it gave its block back
    std::int32_t newSteps;  // what the second ring holds in the block it gets
  };
  const Case cases[] = {
      {"runs after runs", 40, 3},          {"runs after a grown block", 200, 150},
      {"arrays after arrays", 1700, 1500}, {"arrays after runs", 1000, 1700},
      {"runs after arrays", 1700, 2},
  };
  for (const Case& c : cases) {
    HistoryRing first;
    Fill(first, 1799, c.oldSteps, 0xDEADBEEF);
    ASSERT_EQ(first.IsDense(), c.oldSteps > 1200) << c.name;
    first.Release();

    HistoryRing second;
    constexpr std::int32_t kNewest = 900;
    constexpr std::uint32_t kAmount = 3;
    Fill(second, kNewest, c.newSteps, kAmount);
    ASSERT_EQ(second.IsDense(), c.newSteps > 1200) << c.name;
    EXPECT_EQ(second.UsedBuckets(), c.newSteps) << c.name;
    std::uint64_t sum = 0;
    for (std::int32_t b = 0; b < kBucketsPerRing; ++b)
      sum += Expected(kNewest, c.newSteps, kAmount, b);
    EXPECT_EQ(second.Sum(0), sum) << c.name;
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
