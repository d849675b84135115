// The history keeps only what is not zero. These tests drive its storage
// through the forms it takes (empty, runs, dense arrays and back) and
// compare every counter with plain dense counters fed the same way.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/movable_memory.h"
#include "stats/history_ring.h"
#include "stats/traffic_history.h"
#include "stats/varbuf.h"
#include "tests/stats/reference_spread.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/recording_sink.h"

namespace {

using stats::BucketClock;
using stats::kBucketsPerRing;
using stats::kReceived;
using stats::kSent;
using stats_testing::DenseHistory;
using stats_testing::ScopedHistory;

constexpr std::int64_t kStart = 1765000000;

BucketClock ClockAt(std::int32_t cursor) {
  BucketClock clock;
  for (std::int32_t& c : clock.bucketCursor) c = cursor;
  return clock;
}

// What the clearing of one cycle does to plain counters.
void ReferenceClear(DenseHistory& h, const BucketClock& clock) {
  for (int s = 0; s < 4; ++s) {
    const int next = (clock.bucketCursor[s] + 1) % kBucketsPerRing;
    h.counters[0][s][next] = 0;
    h.counters[1][s][next] = 0;
  }
}

// Every figure a reader takes from a history: buckets, ring sums, ranges
// and the traffic test.
void ExpectSameFigures(const stats::TrafficHistory& actual, const DenseHistory& expected,
                       const std::string& where) {
  ASSERT_EQ(stats_testing::FirstDifference(actual, expected), "") << where;
  for (int s = 0; s < 4; ++s) {
    bool any = false;
    for (int d = 0; d < 2; ++d) {
      std::uint64_t sum = 0;
      for (int b = 0; b < kBucketsPerRing; ++b) {
        sum += expected.counters[d][s][b];
        any = any || expected.counters[d][s][b] != 0;
      }
      EXPECT_EQ(actual.RingSum(d, s), sum) << where << " scale " << s;
      std::uint64_t range[300] = {};
      actual.AddBuckets(d, s, 1500, 300, range);
      for (int i = 0; i < 300; ++i)
        ASSERT_EQ(range[i], expected.counters[d][s][1500 + i]) << where << " scale " << s;
    }
    EXPECT_EQ(actual.HasTraffic(s), any) << where << " scale " << s;
  }
}

TEST(HistoryStorage, EmptyHistoryHoldsNoMemory) {
  ScopedHistory history;
  EXPECT_TRUE(history->IsEmpty());
  EXPECT_EQ(history->HeapBytes(), 0u);
  // A session without bytes adds nothing and takes no memory.
  ASSERT_TRUE(history->Spread(ClockAt(5), kStart, 0, 0, kStart - 1000));
  EXPECT_EQ(history->HeapBytes(), 0u);
}

// One closed session is a few runs on each ring, however long it lasted.
TEST(HistoryStorage, ASessionIsAFewRunsWhateverItsLength) {
  struct Case {
    const char* name;
    std::int32_t cursor;
    std::int64_t lifetime;
  };
  const Case cases[] = {
      {"short_session", 10, 3},
      {"wraps_below_bucket_zero", 1, 5},
      {"twenty_minutes", 700, 1201},
      {"longer_than_the_ring", 1799, 5000},
  };
  for (const Case& c : cases) {
    ScopedHistory history;
    auto expected = std::make_unique<DenseHistory>();
    const BucketClock clock = ClockAt(c.cursor);
    ASSERT_TRUE(history->Spread(clock, kStart, 1'000'001, 3, kStart - c.lifetime));
    stats_testing::ReferenceSpread(*expected, clock, kStart, 1'000'001, 3, kStart - c.lifetime);
    ExpectSameFigures(*history, *expected, c.name);
    for (std::int32_t s = 0; s < 4; ++s) {
      EXPECT_FALSE(history->Ring(s).IsDense()) << c.name;
      // The buckets with one more sent, those with one more received and
      // the rest, each split once more where the ring wraps below bucket 0.
      EXPECT_LE(history->Ring(s).StoredRuns(), 4) << c.name << " scale " << s;
    }
  }
}

// Spreads sessions of `stretch` seconds and distinct sizes, one after the
// other, over `count` buckets of the one-second ring that end at bucket
// 1799: each stretch of equal buckets differs from its neighbours, so each
// is a run of its own.
void SpreadDistinctSessions(stats::TrafficHistory& history, DenseHistory& expected,
                            std::int32_t count, std::int32_t stretch) {
  const std::int32_t sessions = count / stretch;
  for (std::int32_t k = 0; k < sessions; ++k) {
    const BucketClock clock = ClockAt(kBucketsPerRing - 1 - (sessions - 1 - k) * stretch);
    const std::int64_t sent = stretch * (1000 + 16 * k);
    ASSERT_TRUE(history.Spread(clock, kStart, sent, 0, kStart - stretch));
    stats_testing::ReferenceSpread(expected, clock, kStart, sent, 0, kStart - stretch);
  }
}

// When its block must grow, a ring turns dense past a few dozen runs if
// they are not much longer than a bucket each (a busy client's sessions
// overlap and cut the ring into pieces, and arrays are quicker to change),
// or if its buckets outnumber the runs that take as much room as arrays
// (1,200 runs of 12 bytes against 2 × 1,800 counters of 4). Long runs stay
// runs.
TEST(HistoryStorage, RingsTurnDenseWhenRunsWouldCostMore) {
  struct Case {
    std::int32_t buckets;
    std::int32_t stretch;
    bool dense;
  };
  const Case cases[] = {
      {20, 1, false}, {100, 1, true}, {1200, 3, false}, {1500, 3, true}, {1800, 900, false},
  };
  for (const Case& c : cases) {
    ScopedHistory history;
    auto expected = std::make_unique<DenseHistory>();
    SpreadDistinctSessions(*history, *expected, c.buckets, c.stretch);
    const std::string name =
        std::to_string(c.buckets) + " in stretches of " + std::to_string(c.stretch);
    ExpectSameFigures(*history, *expected, name);
    EXPECT_EQ(history->Ring(0).IsDense(), c.dense) << name;
    EXPECT_LE(history->Ring(0).HeapBytes(), 2 * kBucketsPerRing * sizeof(std::uint32_t)) << name;
  }
}

TEST(HistoryStorage, ClearingGivesTheMemoryBackBucketByBucket) {
  ScopedHistory history;
  auto expected = std::make_unique<DenseHistory>();
  // A dense one-second ring, then a whole ring period of cycles: the ring
  // turns back into runs on the way and ends without memory.
  SpreadDistinctSessions(*history, *expected, kBucketsPerRing, 1);
  ASSERT_TRUE(history->Ring(0).IsDense());
  BucketClock clock;
  bool sawRunsAgain = false;
  for (std::int32_t step = 1; step <= kBucketsPerRing; ++step) {
    clock.Advance(kStart, kStart + step);
    history->ClearNext(clock);
    ReferenceClear(*expected, clock);
    sawRunsAgain = sawRunsAgain || history->Ring(0).StoredRuns() > 0;
    if (step % 450 == 0)
      ExpectSameFigures(*history, *expected, "step " + std::to_string(step));
  }
  EXPECT_TRUE(sawRunsAgain);
  EXPECT_FALSE(history->HasTraffic(0));
  EXPECT_EQ(history->Ring(0).HeapBytes(), 0u);
}

TEST(HistoryStorage, AnAdditionThatWrapsToZeroLeavesAnEmptyBucket) {
  ScopedHistory history;
  ASSERT_TRUE(history->SetBucket(kSent, 2, 17, 9));
  ASSERT_TRUE(history->SetBucket(kReceived, 2, 17, 4));
  ASSERT_TRUE(history->SetBucket(kSent, 2, 17, 0));
  EXPECT_TRUE(history->HasTraffic(2));  // the received counter still holds 4
  ASSERT_TRUE(history->SetBucket(kReceived, 2, 17, 0));
  EXPECT_FALSE(history->HasTraffic(2));
  EXPECT_EQ(history->HeapBytes(), 0u);
  // A spread whose per-second share wraps a bucket round to zero leaves it
  // empty, like a cleared one.
  const BucketClock clock = ClockAt(40);
  ASSERT_TRUE(history->SetBucket(kSent, 0, 40, 1));
  // Neighbours below and above must keep their place and value.
  ASSERT_TRUE(history->SetBucket(kSent, 0, 10, 7));
  ASSERT_TRUE(history->SetBucket(kReceived, 0, 90, 9));
  ASSERT_TRUE(history->Spread(clock, kStart, 0xFFFFFFFFLL, 0, kStart - 1));
  EXPECT_EQ(history->Bucket(kSent, 0, 40), 0u);
  EXPECT_EQ(history->Bucket(kSent, 0, 10), 7u);
  EXPECT_EQ(history->Bucket(kReceived, 0, 90), 9u);
  EXPECT_EQ(history->Ring(0).UsedBuckets(), 2);
  EXPECT_EQ(history->RingSum(kSent, 0), 7u);
}

TEST(HistoryStorage, FailedMemoryLeavesTheHistoryAsItWas) {
  testing_support::RecordingSink sink;
  stats_testing::EndGrowFailureRun();
  const std::uint64_t failuresBefore = stats::GrowFailureCount();
  ScopedHistory history;
  auto expected = std::make_unique<DenseHistory>();
  const BucketClock clock = ClockAt(300);
  ASSERT_TRUE(history->Spread(clock, kStart, 5000, 700, kStart - 4));
  stats_testing::ReferenceSpread(*expected, clock, kStart, 5000, 700, kStart - 4);
  // The ten-second ring must take a block for the second spread, and the
  // hundred-second one for the set: nothing may change, on any ring,
  // although the one-second ring had room.
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  const bool spread = history->Spread(clock, kStart, 9000, 9000, kStart - 60);
  const bool set = history->SetBucket(kReceived, 2, 1000, 5);
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_FALSE(spread);
  EXPECT_FALSE(set);
  ExpectSameFigures(*history, *expected, "after failures");
  EXPECT_EQ(sink.OwnNotices(), std::vector<std::string>{stats::kGrowFailedText});
  EXPECT_EQ(stats::GrowFailureCount() - failuresBefore, 2u);
}

// Clearing a bucket inside a run splits it in two: in a block without room
// that needs memory (the clock jumped, so the bucket is not the run's
// oldest). Without it the bucket keeps its counters and the person is
// told; once memory comes back the next clearing works.
TEST(HistoryStorage, AClearThatCannotSplitARunKeepsTheBucketAndSaysSo) {
  testing_support::RecordingSink sink;
  stats_testing::EndGrowFailureRun();
  ScopedHistory history;
  auto expected = std::make_unique<DenseHistory>();
  // One run of fifty equal buckets, then three single buckets: four runs
  // in a block of four.
  for (const auto& [cursor, lifetime] : {std::pair{100, 50}, {200, 1}, {300, 1}, {400, 1}}) {
    const BucketClock clock = ClockAt(cursor);
    ASSERT_TRUE(history->Spread(clock, kStart, 7 * lifetime, 0, kStart - lifetime));
    stats_testing::ReferenceSpread(*expected, clock, kStart, 7 * lifetime, 0, kStart - lifetime);
  }
  ASSERT_EQ(history->Ring(0).StoredRuns(), 4);
  ASSERT_EQ(history->Ring(0).HeapBytes(), 4 * stats::HistoryRing::kRunBytes);

  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  history->ClearBucket(0, 75);
  // The oldest bucket of the run and a single bucket need no room.
  history->ClearBucket(0, 51);
  history->ClearBucket(0, 300);
  platform::SetAllocationFailureHook(nullptr);
  for (const std::int32_t b : {51, 300}) {
    expected->counters[kSent][0][b] = 0;
    expected->counters[kReceived][0][b] = 0;
  }
  ExpectSameFigures(*history, *expected, "without memory");
  EXPECT_EQ(sink.OwnNotices(), std::vector<std::string>{stats::kGrowFailedText});

  history->ClearBucket(0, 75);
  expected->counters[kSent][0][75] = 0;
  ExpectSameFigures(*history, *expected, "with memory");
  EXPECT_EQ(history->Ring(0).StoredRuns(), 4);
}

// The statistics file keeps each bucket on its own and is read back bucket
// by bucket, one direction after the other: the ring must end up with the
// runs it had, not one run per bucket (which would turn it dense).
TEST(HistoryStorage, ARingReadBackBucketByBucketKeepsItsRuns) {
  ScopedHistory saved;
  auto expected = std::make_unique<DenseHistory>();
  const std::int64_t sessions[][3] = {
      {1700, 600, 900 * 600}, {1750, 1200, 5 * 1200 + 3}, {1760, 30, 0}, {20, 40, 40 * 11}};
  for (const auto& [cursor, lifetime, sent] : sessions) {
    const BucketClock clock = ClockAt(static_cast<std::int32_t>(cursor));
    ASSERT_TRUE(saved->Spread(clock, kStart, sent, 2 * lifetime, kStart - lifetime));
    stats_testing::ReferenceSpread(*expected, clock, kStart, sent, 2 * lifetime, kStart - lifetime);
  }
  ScopedHistory loaded;
  std::vector<stats::HistoryRing::Entry> used(kBucketsPerRing);
  for (std::int32_t s = 0; s < 4; ++s) {
    const std::int32_t count = saved->NonZeroBuckets(s, used.data());
    for (std::int32_t i = 0; i < count; ++i) {
      const auto b = static_cast<std::int32_t>(used[i].bucket);
      ASSERT_TRUE(loaded->SetBucket(kSent, s, b, used[i].sent));
      ASSERT_TRUE(loaded->SetBucket(kReceived, s, b, used[i].received));
    }
    EXPECT_EQ(loaded->Ring(s).StoredRuns(), saved->Ring(s).StoredRuns()) << "scale " << s;
    EXPECT_EQ(loaded->Ring(s).IsDense(), saved->Ring(s).IsDense()) << "scale " << s;
  }
  ExpectSameFigures(*loaded, *expected, "read back");
  EXPECT_FALSE(loaded->Ring(0).IsDense());
}

// A ring whose block is exactly full must find room for a run without
// memory as long as the run makes no more runs than the ring holds (it
// lies exactly on runs held already, on either side of the wrap below
// bucket 0, or takes one back to zero), and must ask for memory as soon as
// it splits a run or covers a bucket the ring lacks.
TEST(HistoryStorage, ARunNeedsMemoryOnlyWhenItMakesMoreRuns) {
  struct Setup {
    std::int32_t newest, steps;
  };
  // Four runs each, in a block of four runs.
  const std::vector<Setup> plain = {{100, 50}, {200, 1}, {300, 1}, {400, 1}};
  const std::vector<Setup> wrapped = {{9, 20}, {500, 1}, {600, 1}};
  constexpr std::uint32_t kHeld = 7;
  constexpr std::uint32_t kBack = 0xFFFFFFFFu - kHeld + 1;  // takes kHeld back to zero
  struct Case {
    const char* name;
    const std::vector<Setup>* setup;
    std::int32_t newest, steps;
    std::uint32_t amount;
    bool needsMemory;
    std::int32_t runsAfter;
  };
  const Case cases[] = {
      {"exactly a held run", &plain, 100, 50, 1, false, 4},
      {"exactly a held bucket", &plain, 300, 1, 1, false, 4},
      {"inside a held run", &plain, 90, 20, 1, true, 6},
      {"the top of a held run", &plain, 100, 20, 1, true, 5},
      {"one bucket beside a held one", &plain, 201, 1, 1, true, 5},
      {"a held run back to zero", &plain, 100, 50, kBack, false, 3},
      {"wrapped, exactly the held runs", &wrapped, 9, 20, 1, false, 4},
      {"wrapped, one bucket more", &wrapped, 10, 21, 1, true, 5},
      {"wrapped, the top piece only", &wrapped, 1799, 10, 1, false, 4},
  };
  for (const Case& c : cases) {
    stats::HistoryRing ring;
    std::uint32_t expected[kBucketsPerRing] = {};
    auto add = [&](std::int32_t newest, std::int32_t steps, std::uint32_t amount) {
      for (std::int32_t age = 0; age < steps; ++age)
        expected[(newest - age + kBucketsPerRing) % kBucketsPerRing] += amount;
    };
    for (const Setup& run : *c.setup) {
      ASSERT_TRUE(ring.ReserveRun(run.newest, run.steps, kHeld, 0, kHeld, 0)) << c.name;
      ring.AddRun(run.newest, run.steps, kHeld, 0, kHeld, 0);
      add(run.newest, run.steps, kHeld);
    }
    ASSERT_EQ(ring.StoredRuns(), 4) << c.name;
    const std::size_t fullBlock = ring.HeapBytes();
    ASSERT_EQ(fullBlock, 4 * stats::HistoryRing::kRunBytes) << c.name;

    platform::SetAllocationFailureHook([](std::size_t) { return true; });
    const bool reserved = ring.ReserveRun(c.newest, c.steps, c.amount, 0, c.amount, 0);
    platform::SetAllocationFailureHook(nullptr);
    EXPECT_EQ(reserved, !c.needsMemory) << c.name;
    if (!reserved) {
      ASSERT_EQ(ring.HeapBytes(), fullBlock) << c.name;
      ASSERT_TRUE(ring.ReserveRun(c.newest, c.steps, c.amount, 0, c.amount, 0)) << c.name;
    }
    ring.AddRun(c.newest, c.steps, c.amount, 0, c.amount, 0);
    add(c.newest, c.steps, c.amount);
    EXPECT_EQ(ring.StoredRuns(), c.runsAfter) << c.name;
    // The reservation counted every run the addition made.
    EXPECT_GE(ring.HeapBytes(),
              stats::HistoryRing::kRunBytes * static_cast<std::size_t>(c.runsAfter))
        << c.name;
    std::uint64_t sum = 0;
    for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
      ASSERT_EQ(ring.Get(kSent, b), expected[b]) << c.name << " bucket " << b;
      sum += expected[b];
    }
    EXPECT_EQ(ring.Sum(kReceived), sum) << c.name;
    ring.Release();
  }
}

// A run over a ring kept as runs meets buckets it adds to, buckets it
// creates, buckets a share of 2^32 - 1 wraps round to zero and buckets whose
// extra unit makes the addition nothing at all, on both sides of the wrap
// below bucket 0, with untouched buckets around it.
TEST(HistoryStorage, RunsOverHeldRunsMatchPlainCounters) {
  struct Case {
    const char* name;
    std::int32_t cursor;
    std::int64_t lifetime;
    std::int64_t sent;
    std::int64_t received;
  };
  constexpr std::int64_t kAll = 0xFFFFFFFFLL;
  const Case cases[] = {
      {"plain shares in the middle", 900, 12, 5000, 70000},
      {"plain shares across the wrap", 3, 12, 5000, 70000},
      {"wrapping share in the middle", 900, 12, kAll * 12, 0},
      {"wrapping share across the wrap", 4, 12, kAll * 12, 0},
      {"wrapping share with extra units", 2, 9, kAll * 9 + 4, 0},
      {"extra units only, received", 1799, 7, 0, 3},
      {"one bucket at the top", 1799, 1, kAll, 0},
  };
  for (const Case& c : cases) {
    ScopedHistory history;
    auto expected = std::make_unique<DenseHistory>();
    const BucketClock clock = ClockAt(c.cursor);
    // Entries inside and around the run on every scale: a sent count of 1
    // that a share of 2^32 - 1 takes back to zero, or a received one that
    // keeps the bucket.
    for (std::int32_t s = 0; s < 4; ++s) {
      for (const std::int32_t back : {-3, -1, 0, 1, 2, 5, 6, 11, 12, 14, 40}) {
        const std::int32_t b =
            ((c.cursor - back) % kBucketsPerRing + kBucketsPerRing) % kBucketsPerRing;
        const std::int32_t direction = back % 3 == 0 ? kReceived : kSent;
        const std::uint32_t value = direction == kSent ? 1u : 7u;
        ASSERT_TRUE(history->SetBucket(direction, s, b, value)) << c.name;
        expected->counters[direction][s][b] = value;
      }
    }
    ASSERT_TRUE(history->Spread(clock, kStart, c.sent, c.received, kStart - c.lifetime)) << c.name;
    stats_testing::ReferenceSpread(*expected, clock, kStart, c.sent, c.received,
                                   kStart - c.lifetime);
    ExpectSameFigures(*history, *expected, c.name);
    for (std::int32_t s = 0; s < 4; ++s) {
      std::int32_t used = 0;
      for (std::int32_t b = 0; b < kBucketsPerRing; ++b)
        used += (expected->counters[0][s][b] | expected->counters[1][s][b]) != 0 ? 1 : 0;
      EXPECT_EQ(history->Ring(s).UsedBuckets(), used) << c.name << " scale " << s;
      EXPECT_FALSE(history->Ring(s).IsDense()) << c.name;
    }
  }
}

// The ring sums are kept as the counters change rather than summed when
// asked, so every change must carry into them exactly: additions that wrap
// a counter past 2^32 (in both forms of a ring, and across bucket 0),
// clearing, and the switches between runs and arrays on the way.
TEST(HistoryStorage, RingSumsFollowEveryChangeExactly) {
  struct Case {
    const char* name;
    std::int32_t cursor;
    std::int32_t presetBuckets;  // buckets back from the cursor set near 2^32 first
    std::int32_t presetStride;   // every bucket (1) or every other one (2)
    std::int64_t lifetime;
    std::int64_t sent;
    std::int64_t received;
  };
  constexpr std::uint32_t kNearTop = 0xFFFFFF00u;
  const Case cases[] = {
      {"runs, wrapping additions", 900, 20, 1, 30, 1000 * 30, 5000 * 30},
      {"runs, across bucket 0", 5, 20, 1, 30, 1000 * 30, 5000 * 30},
      {"dense, wrapping additions", 1500, 1500, 1, 1400, 1000 * 1400, 7 * 1400 + 3},
      {"dense, across bucket 0", 10, 1800, 1, 1800, 0xFFFFFFFFLL * 1800 + 17, 1000 * 1800},
      // 650 runs, and the spread fills the 650 gaps between them.
      {"turns dense on the spread", 1700, 1300, 2, 1300, 300 * 1300, 300 * 1300},
  };
  for (const Case& c : cases) {
    ScopedHistory history;
    auto expected = std::make_unique<DenseHistory>();
    BucketClock clock = ClockAt(c.cursor);
    for (std::int32_t back = 0; back < c.presetBuckets; back += c.presetStride) {
      const std::int32_t b =
          ((c.cursor - back) % kBucketsPerRing + kBucketsPerRing) % kBucketsPerRing;
      for (const std::int32_t d : {kSent, kReceived}) {
        ASSERT_TRUE(history->SetBucket(d, 0, b, kNearTop + static_cast<std::uint32_t>(back)));
        expected->counters[d][0][b] = kNearTop + static_cast<std::uint32_t>(back);
      }
    }
    ExpectSameFigures(*history, *expected, std::string(c.name) + ", preset");
    ASSERT_TRUE(history->Spread(clock, kStart, c.sent, c.received, kStart - c.lifetime)) << c.name;
    stats_testing::ReferenceSpread(*expected, clock, kStart, c.sent, c.received,
                                   kStart - c.lifetime);
    ExpectSameFigures(*history, *expected, std::string(c.name) + ", spread");
    if (c.presetStride == 2) {
      EXPECT_TRUE(history->Ring(0).IsDense()) << c.name;
    }
    // A whole ring period of clearing, through the switch back to runs
    // and the wrap of the cursor, with the sums checked at every step.
    bool wasDense = history->Ring(0).IsDense();
    bool switched = false;
    for (std::int32_t step = 1; step <= kBucketsPerRing; ++step) {
      clock = ClockAt((c.cursor + step) % kBucketsPerRing);
      history->ClearNext(clock);
      ReferenceClear(*expected, clock);
      switched = switched || (wasDense && !history->Ring(0).IsDense());
      std::uint64_t sums[2] = {};
      for (int d = 0; d < 2; ++d) {
        for (std::int32_t b = 0; b < kBucketsPerRing; ++b) sums[d] += expected->counters[d][0][b];
        ASSERT_EQ(history->RingSum(d, 0), sums[d]) << c.name << " step " << step;
      }
    }
    EXPECT_EQ(switched, wasDense) << c.name;
    EXPECT_EQ(history->RingSum(kSent, 0), 0u) << c.name;
    EXPECT_EQ(history->RingSum(kReceived, 0), 0u) << c.name;
  }
}

// Random spreads, cycles, hand-set buckets, whole rings read from a file
// and deletions of the whole history (a record purged and created again),
// against plain counters.
TEST(HistoryStorage, MatchesPlainCountersOverRandomTraffic) {
  std::mt19937_64 random(2026);
  ScopedHistory history;
  auto expected = std::make_unique<DenseHistory>();
  std::int64_t now = kStart;
  BucketClock clock;
  clock.Advance(kStart, now);
  bool sawDense = false;
  for (int round = 0; round < 6000; ++round) {
    const std::uint64_t kind = random() % 100;
    if (kind < 45) {
      // Mostly short sessions, now and then a long one or a huge count.
      const std::int64_t lifetime = random() % 10 == 0 ? static_cast<std::int64_t>(random() % 4000)
                                                       : static_cast<std::int64_t>(random() % 20);
      const std::int64_t sent = random() % 50 == 0 ? static_cast<std::int64_t>(random())
                                                   : static_cast<std::int64_t>(random() % 100000);
      const std::int64_t received = static_cast<std::int64_t>(random() % 3000);
      ASSERT_TRUE(history->Spread(clock, now, sent, received, now - lifetime));
      stats_testing::ReferenceSpread(*expected, clock, now, sent, received, now - lifetime);
    } else if (kind < 90) {
      // The clock runs on, sometimes stalling over several buckets.
      now += random() % 8 == 0 ? static_cast<std::int64_t>(random() % 40) : 1;
      clock.Advance(kStart, now);
      history->ClearNext(clock);
      ReferenceClear(*expected, clock);
    } else if (kind < 99) {
      const int d = static_cast<int>(random() % 2);
      const int s = static_cast<int>(random() % 4);
      const int b = static_cast<int>(random() % kBucketsPerRing);
      const auto value = random() % 3 == 0 ? 0u : static_cast<std::uint32_t>(random());
      ASSERT_TRUE(history->SetBucket(d, s, b, value));
      expected->counters[d][s][b] = value;
    } else if (random() % 2 == 0) {
      history->Release();
      std::memset(expected.get(), 0, sizeof *expected);
      ASSERT_EQ(history->HeapBytes(), 0u);
    } else {
      // A record read from a file: a whole ring of distinct counters, one
      // bucket at a time.
      const int s = static_cast<int>(random() % 4);
      for (int b = 0; b < kBucketsPerRing; ++b) {
        const auto value = static_cast<std::uint32_t>(random() % 1000);
        ASSERT_TRUE(history->SetBucket(kSent, s, b, value));
        expected->counters[kSent][s][b] = value;
      }
    }
    for (int s = 0; s < 4; ++s) sawDense = sawDense || history->Ring(s).IsDense();
    if (round % 500 == 0)
      ExpectSameFigures(*history, *expected, "round " + std::to_string(round));
  }
  ExpectSameFigures(*history, *expected, "end");
  EXPECT_TRUE(sawDense);
}

}  // namespace
