// A ring's only bucket is kept in the ring's own bytes until a second one
// comes. These tests drive a ring through that form and out of it, and
// compare every figure with two plain arrays fed the same way.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/movable_memory.h"
#include "stats/history_ring.h"
#include "stats/traffic_history.h"

namespace {

using stats::HistoryRing;
using stats::kBucketsPerRing;

// One change to a ring: a run (with its reservation), the clearing of a
// bucket, or one counter set by hand (with its reservation).
struct Op {
  enum Kind { kRun, kClear, kSet } kind;
  std::int32_t bucket;  // the run's newest bucket, or the bucket cleared or set
  std::int32_t steps;   // a run's length; a set's direction
  std::uint32_t sent;   // a set's value
  std::int32_t sentExtra;
  std::uint32_t received;
  std::int32_t receivedExtra;
};

Op RunOf(std::int32_t newest, std::int32_t steps, std::uint32_t sent, std::int32_t sentExtra,
         std::uint32_t received, std::int32_t receivedExtra) {
  return {Op::kRun, newest, steps, sent, sentExtra, received, receivedExtra};
}
Op ClearOf(std::int32_t bucket) {
  return {Op::kClear, bucket, 0, 0, 0, 0, 0};
}
Op SetOf(std::int32_t direction, std::int32_t bucket, std::uint32_t value) {
  return {Op::kSet, bucket, direction, value, 0, 0, 0};
}

struct PlainRing {
  std::uint32_t counters[2][kBucketsPerRing] = {};

  void Apply(const Op& op) {
    switch (op.kind) {
      case Op::kRun:
        for (std::int32_t age = 0; age < op.steps; ++age) {
          const std::int32_t b = (op.bucket - age + kBucketsPerRing) % kBucketsPerRing;
          counters[0][b] += op.sent + (age < op.sentExtra ? 1u : 0u);
          counters[1][b] += op.received + (age < op.receivedExtra ? 1u : 0u);
        }
        break;
      case Op::kClear:
        counters[0][op.bucket] = 0;
        counters[1][op.bucket] = 0;
        break;
      case Op::kSet:
        counters[op.steps][op.bucket] = op.sent;
        break;
    }
  }
};

bool Apply(HistoryRing& ring, const Op& op) {
  switch (op.kind) {
    case Op::kRun:
      if (!ring.ReserveRun(op.bucket, op.steps, op.sent, op.sentExtra, op.received,
                           op.receivedExtra))
        return false;
      ring.AddRun(op.bucket, op.steps, op.sent, op.sentExtra, op.received, op.receivedExtra);
      return true;
    case Op::kClear:
      return ring.Clear(op.bucket);
    case Op::kSet:
      if (!ring.ReserveBucket(op.bucket, op.sent))
        return false;
      ring.Set(op.steps, op.bucket, op.sent);
      return true;
  }
  return false;
}

// Every way a reader looks at a ring: single buckets, sums, ranges on both
// sides of the middle, the list of non-zero buckets, the bounds that the
// clearing trusts, and the count of used buckets.
void ExpectSameFigures(const HistoryRing& ring, const PlainRing& plain, const std::string& where) {
  std::vector<HistoryRing::Entry> expectedUsed;
  for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
    const std::uint32_t s = plain.counters[0][b];
    const std::uint32_t r = plain.counters[1][b];
    ASSERT_EQ(ring.Get(0, b), s) << where << " bucket " << b;
    ASSERT_EQ(ring.Get(1, b), r) << where << " bucket " << b;
    if ((s | r) != 0) {
      expectedUsed.push_back({static_cast<std::uint32_t>(b), s, r});
      ASSERT_TRUE(ring.MayHold(b)) << where << " bucket " << b;
    }
  }
  std::vector<HistoryRing::Entry> used(kBucketsPerRing);
  used.resize(static_cast<std::size_t>(ring.CopyUsed(used.data())));
  ASSERT_EQ(used.size(), expectedUsed.size()) << where;
  for (std::size_t i = 0; i < used.size(); ++i) {
    EXPECT_EQ(used[i].bucket, expectedUsed[i].bucket) << where;
    EXPECT_EQ(used[i].sent, expectedUsed[i].sent) << where;
    EXPECT_EQ(used[i].received, expectedUsed[i].received) << where;
  }
  EXPECT_EQ(ring.UsedBuckets(), static_cast<std::int32_t>(expectedUsed.size())) << where;
  EXPECT_EQ(ring.HasTraffic(), !expectedUsed.empty()) << where;
  for (std::int32_t d = 0; d < 2; ++d) {
    std::uint64_t sum = 0;
    for (const std::uint32_t c : plain.counters[d]) sum += c;
    EXPECT_EQ(ring.Sum(d), sum) << where << " direction " << d;
    std::vector<std::uint64_t> low(900, 0);
    std::vector<std::uint64_t> high(900, 0);
    ring.AddRange(d, 0, 900, low.data());
    ring.AddRange(d, 900, 900, high.data());
    for (std::int32_t i = 0; i < 900; ++i) {
      ASSERT_EQ(low[i], plain.counters[d][i]) << where << " direction " << d;
      ASSERT_EQ(high[i], plain.counters[d][900 + i]) << where << " direction " << d;
    }
  }
}

TEST(HistoryRing, AnOnlyBucketLivesInTheRingUntilASecondComes) {
  constexpr std::uint32_t kAll = 0xFFFFFFFFu;
  constexpr auto kRunBytes = HistoryRing::kRunBytes;
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::size_t heapBytes;  // what the ring holds beyond its own bytes at the end
  };
  const std::vector<Case> cases = {
      {"one bucket, with the extra unit of each direction", {RunOf(37, 1, 5, 1, 9, 1)}, 0},
      {"the same bucket again, one direction wrapping to zero",
       {RunOf(37, 1, 5, 0, 9, 0), RunOf(37, 1, kAll, 1, kAll - 8, 0)},
       0},
      {"the same bucket again, both directions wrapping to zero",
       {RunOf(37, 1, 5, 0, 9, 0), RunOf(37, 1, kAll - 4, 0, kAll - 8, 0)},
       0},
      {"bucket 0", {RunOf(0, 1, 1, 0, 0, 0)}, 0},
      {"bucket 1799", {RunOf(1799, 1, 0, 0, 3, 0)}, 0},
      {"a second bucket takes a block",
       {RunOf(37, 1, 5, 0, 9, 0), RunOf(38, 1, 1, 0, 2, 0)},
       4 * kRunBytes},
      {"a second bucket below the first",
       {RunOf(37, 1, 5, 0, 9, 0), RunOf(36, 1, 1, 0, 2, 0)},
       4 * kRunBytes},
      // Three runs on the top piece (around the held bucket), two at the
      // bottom (the newest four buckets get one more sent).
      {"a run across the wrap that covers the held bucket",
       {RunOf(1795, 1, 5, 0, 9, 0), RunOf(10, 20, 3, 4, 1, 25)},
       5 * kRunBytes},
      {"a run over the whole ring splits around the held bucket",
       {RunOf(5, 1, 5, 0, 9, 0), RunOf(1799, 1800, 1, 0, 0, 0)},
       4 * kRunBytes},
      {"clearing another bucket, then the held one",
       {RunOf(5, 1, 5, 0, 9, 0), ClearOf(6), ClearOf(4)},
       0},
      {"cleared", {RunOf(5, 1, 5, 0, 9, 0), ClearOf(5)}, 0},
      {"counters set by hand on one bucket",
       {SetOf(1, 12, 4), SetOf(0, 12, 3), SetOf(1, 12, 0), SetOf(0, 40, 0)},
       0},
      {"counters set by hand to zero", {SetOf(1, 12, 4), SetOf(1, 12, 0)}, 0},
      {"a second bucket set by hand", {SetOf(1, 12, 4), SetOf(0, 13, 3)}, 4 * kRunBytes},
      {"a block emptied, then a new only bucket",
       {RunOf(37, 1, 5, 0, 9, 0), RunOf(38, 1, 1, 0, 2, 0), ClearOf(37), ClearOf(38),
        RunOf(100, 1, 8, 0, 0, 0)},
       0},
  };
  for (const Case& c : cases) {
    HistoryRing ring;
    PlainRing plain;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      ASSERT_TRUE(Apply(ring, c.ops[i])) << c.name;
      plain.Apply(c.ops[i]);
      ExpectSameFigures(ring, plain, std::string(c.name) + ", step " + std::to_string(i));
    }
    EXPECT_EQ(ring.HeapBytes(), c.heapBytes) << c.name;
    ring.Release();
  }
}

// When the ring cannot have the block that a second bucket needs, it must
// say so and still hold its only bucket.
TEST(HistoryRing, AFailedBlockKeepsTheOnlyBucket) {
  HistoryRing ring;
  PlainRing plain;
  for (const Op& op : {RunOf(37, 1, 5, 1, 9, 0), RunOf(37, 1, 2, 0, 0, 0)}) {
    ASSERT_TRUE(Apply(ring, op));
    plain.Apply(op);
  }
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  const bool run = Apply(ring, RunOf(38, 1, 1, 0, 1, 0));
  const bool longRun = Apply(ring, RunOf(1799, 1800, 1, 0, 1, 0));
  const bool set = Apply(ring, SetOf(0, 500, 1));
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_FALSE(run);
  EXPECT_FALSE(longRun);
  EXPECT_FALSE(set);
  ExpectSameFigures(ring, plain, "after the failures");
  const Op later = RunOf(38, 1, 1, 0, 1, 0);
  ASSERT_TRUE(Apply(ring, later));
  plain.Apply(later);
  ExpectSameFigures(ring, plain, "once memory came back");
  ring.Release();
}

// Runs of every length, amounts that wrap buckets round to zero, clears,
// counters set by hand and releases, in random order and with memory that
// fails at random: after every step the ring reads as plain arrays fed the
// same changes (a step that could not have its memory changes nothing),
// and its block always holds every run it lists. Some rings start out
// dense, with more distinct buckets than runs would fit, and the clearing
// of long stretches takes rings back from arrays to runs.
TEST(HistoryRing, RandomChangesMatchPlainArraysEvenWhenMemoryFails) {
  bool sawRunsAgain = false;
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 random(seed);
    auto below = [&random](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
    auto amount = [&]() -> std::uint32_t {
      static constexpr std::uint32_t kEdges[] = {0, 1, 0xFFFFFFFEu, 0xFFFFFFFFu};
      return below(3) == 0 ? static_cast<std::uint32_t>(random()) : kEdges[below(4)];
    };
    HistoryRing ring;
    PlainRing plain;
    std::int32_t cursor = below(kBucketsPerRing);
    if (seed % 4 == 1) {
      for (std::int32_t age = 0; age < 1250; ++age) {
        const Op op = SetOf(age % 2, (cursor - age + kBucketsPerRing) % kBucketsPerRing,
                            static_cast<std::uint32_t>(age) + 1);
        ASSERT_TRUE(Apply(ring, op));
        plain.Apply(op);
      }
      ASSERT_TRUE(ring.IsDense());
    }
    const std::int32_t failPercent = seed % 3 == 0 ? 0 : below(40);
    platform::SetAllocationFailureHook([&](std::size_t) { return below(100) < failPercent; });
    for (std::int32_t step = 0; step < 80; ++step) {
      if (below(3) == 0)
        cursor = (cursor + 1) % kBucketsPerRing;
      Op op{};
      const std::int32_t kind = below(100);
      if (kind < 50) {
        static constexpr std::int32_t kLongest[] = {1, 3, 40, kBucketsPerRing};
        const std::int32_t steps = 1 + below(static_cast<std::uint32_t>(kLongest[below(4)]));
        op = RunOf(cursor, steps, amount(), below(static_cast<std::uint32_t>(steps) + 2), amount(),
                   below(4) == 0 ? 0 : below(static_cast<std::uint32_t>(steps) + 2));
      } else if (kind < 70) {
        op = ClearOf(below(2) == 0 ? (cursor + 1) % kBucketsPerRing : below(kBucketsPerRing));
      } else if (kind < 92) {
        op = SetOf(below(2), below(2) == 0 ? cursor : below(kBucketsPerRing),
                   below(3) == 0 ? 0 : amount());
      } else if (kind < 97) {
        // The cycles of a few minutes: the cursor moves on, clearing the
        // bucket after it each time.
        for (std::int32_t n = 100 + below(600); n > 0; --n) {
          cursor = (cursor + 1) % kBucketsPerRing;
          const Op clear = ClearOf((cursor + 1) % kBucketsPerRing);
          const bool wasDense = ring.IsDense();
          if (Apply(ring, clear))
            plain.Apply(clear);
          sawRunsAgain = sawRunsAgain || (wasDense && ring.StoredRuns() > 0);
        }
        ExpectSameFigures(ring, plain,
                          "seed " + std::to_string(seed) + ", sweep " + std::to_string(step));
        continue;
      } else {
        ring.Release();
        plain = PlainRing{};
        continue;
      }
      if (Apply(ring, op))
        plain.Apply(op);
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      ExpectSameFigures(ring, plain, where);
      if (!ring.IsDense()) {
        ASSERT_LE(ring.StoredRuns(), ring.UsedBuckets()) << where;
        ASSERT_GE(ring.HeapBytes(),
                  HistoryRing::kRunBytes * static_cast<std::size_t>(ring.StoredRuns()))
            << where;
      }
      if (::testing::Test::HasFatalFailure())
        break;
    }
    platform::SetAllocationFailureHook(nullptr);
    ring.Release();
    if (::testing::Test::HasFatalFailure())
      return;
  }
  EXPECT_TRUE(sawRunsAgain);
}

}  // namespace
