// The history keeps only what is not zero. These tests drive its storage
// through the forms it takes (empty, entries, dense arrays and back) and
// compare every counter with plain dense counters fed the same way.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/movable_memory.h"
#include "stats/history_ring.h"
#include "stats/traffic_history.h"
#include "stats/varbuf.h"
#include "tests/stats/reference_spread.h"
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

TEST(HistoryStorage, FormsFollowWhatTheRingHolds) {
  struct Case {
    const char* name;
    std::int32_t cursor;
    std::int64_t lifetime;
    bool oneSecondDense;  // the one-second ring is kept as arrays
  };
  const Case cases[] = {
      {"short_session_entries", 10, 3, false}, {"wraps_below_bucket_zero", 1, 5, false},
      {"just_below_dense", 700, 1200, false},  {"turns_dense", 700, 1201, true},
      {"whole_ring", 1799, 5000, true},
  };
  for (const Case& c : cases) {
    ScopedHistory history;
    auto expected = std::make_unique<DenseHistory>();
    const BucketClock clock = ClockAt(c.cursor);
    ASSERT_TRUE(history->Spread(clock, kStart, 1'000'000, 3, kStart - c.lifetime));
    stats_testing::ReferenceSpread(*expected, clock, kStart, 1'000'000, 3, kStart - c.lifetime);
    ExpectSameFigures(*history, *expected, c.name);
    EXPECT_EQ(history->Ring(0).IsDense(), c.oneSecondDense) << c.name;
    // The coarser rings hold a few buckets only.
    EXPECT_FALSE(history->Ring(3).IsDense()) << c.name;
  }
}

TEST(HistoryStorage, ClearingGivesTheMemoryBackBucketByBucket) {
  ScopedHistory history;
  auto expected = std::make_unique<DenseHistory>();
  // A dense one-second ring, then a whole ring period of cycles: the ring
  // turns back into entries on the way and ends without memory.
  BucketClock clock = ClockAt(0);
  ASSERT_TRUE(history->Spread(clock, kStart, 7'200'000, 1800, kStart - 1800));
  stats_testing::ReferenceSpread(*expected, clock, kStart, 7'200'000, 1800, kStart - 1800);
  ASSERT_TRUE(history->Ring(0).IsDense());
  bool sawEntriesAgain = false;
  for (std::int32_t step = 1; step <= kBucketsPerRing; ++step) {
    clock.Advance(kStart, kStart + step);
    history->ClearNext(clock);
    ReferenceClear(*expected, clock);
    sawEntriesAgain =
        sawEntriesAgain || (history->Ring(0).HasTraffic() && !history->Ring(0).IsDense());
    if (step % 450 == 0)
      ExpectSameFigures(*history, *expected, "step " + std::to_string(step));
  }
  EXPECT_TRUE(sawEntriesAgain);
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
  ScopedHistory history;
  auto expected = std::make_unique<DenseHistory>();
  const BucketClock clock = ClockAt(300);
  ASSERT_TRUE(history->Spread(clock, kStart, 5000, 700, kStart - 4));
  stats_testing::ReferenceSpread(*expected, clock, kStart, 5000, 700, kStart - 4);
  // The one-second ring must grow for both: nothing may change, on any
  // ring, although the coarser rings had room.
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  const bool spread = history->Spread(clock, kStart, 9000, 9000, kStart - 60);
  const bool set = history->SetBucket(kReceived, 0, 1000, 5);
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_FALSE(spread);
  EXPECT_FALSE(set);
  ExpectSameFigures(*history, *expected, "after failures");
  EXPECT_EQ(sink.Messages(),
            (std::vector<std::string>{stats::kGrowFailedText, stats::kGrowFailedText}));
}

// A ring whose block is exactly full must find room for a run without
// memory as long as the run lies on buckets it holds already, on either
// side of the wrap below bucket 0, and must ask for memory as soon as one
// bucket of the run is new.
TEST(HistoryStorage, ARunNeedsMemoryOnlyForBucketsTheRingLacks) {
  struct Case {
    const char* name;
    std::int32_t firstNewest, firstSteps;  // fills the block exactly
    std::int32_t newest, steps;
    bool needsMemory;
    std::int32_t usedAfter;
  };
  const Case cases[] = {
      {"inside the held buckets", 100, 50, 100, 20, false, 50},
      {"all the held buckets", 100, 50, 100, 50, false, 50},
      {"one bucket above", 100, 50, 101, 2, true, 51},
      {"one bucket below", 100, 50, 100, 51, true, 51},
      {"wrapped, inside", 10, 40, 5, 30, false, 40},
      {"wrapped, top piece only", 10, 40, 1790, 15, false, 40},
      {"wrapped, one bucket below the top piece", 10, 40, 10, 41, true, 41},
      {"wrapped, one bucket above the bottom piece", 10, 40, 11, 41, true, 41},
      // Far beyond the growth by half, so the block is made to measure.
      {"a long run ending one below the top held bucket", 100, 50, 99, 200, true, 201},
      {"a long run starting one above the lowest held bucket", 100, 50, 301, 250, true, 251},
  };
  for (const Case& c : cases) {
    stats::HistoryRing ring;
    ASSERT_TRUE(ring.ReserveRun(c.firstNewest, c.firstSteps)) << c.name;
    ring.AddRun(c.firstNewest, c.firstSteps, 7, 0, 3, 0);
    ASSERT_EQ(ring.UsedBuckets(), c.firstSteps) << c.name;
    ASSERT_EQ(ring.HeapBytes(), sizeof(stats::HistoryRing::Entry) * c.firstSteps) << c.name;

    platform::SetAllocationFailureHook([](std::size_t) { return true; });
    const bool reserved = ring.ReserveRun(c.newest, c.steps);
    platform::SetAllocationFailureHook(nullptr);
    EXPECT_EQ(reserved, !c.needsMemory) << c.name;
    if (!reserved) {
      ASSERT_TRUE(ring.ReserveRun(c.newest, c.steps)) << c.name;
    }
    ring.AddRun(c.newest, c.steps, 1, 0, 1, 0);
    EXPECT_EQ(ring.UsedBuckets(), c.usedAfter) << c.name;
    // The block holds every entry: the reservation counted no bucket twice.
    EXPECT_GE(ring.HeapBytes(), sizeof(stats::HistoryRing::Entry) * c.usedAfter) << c.name;
    std::uint64_t sent = 0;
    for (std::int32_t b = 0; b < kBucketsPerRing; ++b) sent += ring.Get(kSent, b);
    EXPECT_EQ(sent,
              7u * static_cast<std::uint64_t>(c.firstSteps) + static_cast<std::uint64_t>(c.steps))
        << c.name;
    ring.Release();
  }
}

// A run over a ring kept as entries meets buckets it adds to, buckets it
// creates, buckets a share of 2^32 - 1 wraps round to zero and buckets whose
// extra unit makes the addition nothing at all, on both sides of the wrap
// below bucket 0, with untouched entries around it.
TEST(HistoryStorage, RunsOverEntriesMatchPlainCounters) {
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
// clearing, and the switches between entries and arrays on the way.
TEST(HistoryStorage, RingSumsFollowEveryChangeExactly) {
  struct Case {
    const char* name;
    std::int32_t cursor;
    std::int32_t presetBuckets;  // buckets back from the cursor set near 2^32 first
    std::int64_t lifetime;
    std::int64_t sent;
    std::int64_t received;
  };
  constexpr std::uint32_t kNearTop = 0xFFFFFF00u;
  const Case cases[] = {
      {"entries, wrapping additions", 900, 20, 30, 1000 * 30, 5000 * 30},
      {"entries, across bucket 0", 5, 20, 30, 1000 * 30, 5000 * 30},
      {"dense, wrapping additions", 1500, 1500, 1400, 1000 * 1400, 7 * 1400 + 3},
      {"dense, across bucket 0", 10, 1800, 1800, 0xFFFFFFFFLL * 1800 + 17, 1000 * 1800},
      {"turns dense on the spread", 700, 100, 1300, 300 * 1300, 300 * 1300},
  };
  for (const Case& c : cases) {
    ScopedHistory history;
    auto expected = std::make_unique<DenseHistory>();
    BucketClock clock = ClockAt(c.cursor);
    for (std::int32_t back = 0; back < c.presetBuckets; ++back) {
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
    // A whole ring period of clearing, through the switch back to entries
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

// Random spreads, cycles, hand-set buckets and deletions of the whole
// history (a record purged and created again), against plain counters.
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
    } else {
      history->Release();
      std::memset(expected.get(), 0, sizeof *expected);
      ASSERT_EQ(history->HeapBytes(), 0u);
    }
    for (int s = 0; s < 4; ++s) sawDense = sawDense || history->Ring(s).IsDense();
    if (round % 500 == 0)
      ExpectSameFigures(*history, *expected, "round " + std::to_string(round));
  }
  ExpectSameFigures(*history, *expected, "end");
  EXPECT_TRUE(sawDense);
}

}  // namespace
