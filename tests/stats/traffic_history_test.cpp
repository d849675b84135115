/*
 * Checks a clock that turns elapsed seconds into one cursor per time scale, and the code that
 * spreads a session's sent and received counts over four rings of 1800 buckets ending at those
 * cursors. Early tests fix the cursor arithmetic, the scale selection and the clearing of the
 * bucket ahead of each cursor. The spreading tests then work through small cases by hand, and the
 * last compares thousands of generated sessions with a reference implementation. Except for the
 * clock's own tests, cursors are set directly, so a spreading failure does not depend on how the
 * clock advances.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "stats/traffic_history.h"
#include "tests/stats/reference_spread.h"

namespace {

using stats::BucketClock;
using stats::kBucketsPerRing;
using stats::kReceived;
using stats::kSent;
using stats::TrafficHistory;

constexpr std::int64_t kStart = 1765000000;

using stats_testing::ScopedHistory;

// Sets the cursors alone; the scale fields keep whatever a new BucketClock gives them. The memcpy
// relies on bucketCursor being four 32-bit integers in scale order.
BucketClock ClockAt(std::int32_t c0, std::int32_t c1, std::int32_t c2, std::int32_t c3) {
  BucketClock clock;
  const std::int32_t cursors[] = {c0, c1, c2, c3};
  std::memcpy(clock.bucketCursor, cursors, sizeof cursors);
  return clock;
}

// Elapsed time is first reduced to 32 bits, then each cursor is that value divided by the seconds
// per bucket, modulo 1800.
TEST(BucketClock, CursorsFollowTheElapsedTimeOnEveryScale) {
  struct Case {
    const char* name;
    std::int64_t elapsed;
    std::uint32_t e;
    std::int32_t cursors[4];
  };
  // For 3600 seconds the one-second cursor wraps to 0 while the ten-second one reaches 360. One
  // second backwards becomes 4294967295, whose remainder by 1800 is 1695.
  const Case cases[] = {
      {"start", 0, 0, {0, 0, 0, 0}},
      {"second_before_first_full_hour", 3599, 3599, {1799, 359, 35, 3}},
      {"first_full_hour", 3600, 3600, {0, 360, 36, 3}},
      {"clock_set_back_one_second", -1, 0xFFFFFFFFu, {1695, 529, 1672, 167}},
      {"beyond_32_bits", (std::int64_t{1} << 32) + 5, 5, {5, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BucketClock clock;
    EXPECT_EQ(clock.Advance(kStart, kStart + c.elapsed), c.e) << c.name;
    for (int s = 0; s < 4; ++s) EXPECT_EQ(clock.bucketCursor[s], c.cursors[s]) << c.name << s;
  }
}

TEST(BucketClock, ScaleSelectionSetsSecondsPerBucket) {
  struct Case {
    std::int32_t selection;
    std::int32_t scaleIndex;
    std::int32_t bucketSeconds;
  };
  // Nothing selected (-1) or anything unknown shows the one-second scale.
  const Case cases[] = {{0, 0, 1}, {1, 1, 10}, {2, 2, 100}, {3, 3, 1000}, {-1, 0, 1}, {4, 0, 1}};
  for (const Case& c : cases) {
    BucketClock clock;
    clock.SelectScale(c.selection);
    EXPECT_EQ(clock.scaleIndex, c.scaleIndex) << c.selection;
    EXPECT_EQ(clock.bucketSeconds, c.bucketSeconds) << c.selection;
    // The free function takes the raw selection, so it must apply the same fallback as the clock
    // does.
    EXPECT_EQ(stats::SecondsPerBucket(c.selection), c.bucketSeconds) << c.selection;
  }
}

// Every bucket starts at 7, so both a missed clear and a clear too many show up, in either
// direction.
TEST(TrafficHistory, ClearsOnlyTheBucketAfterEachCursor) {
  ScopedHistory history;
  for (int direction = 0; direction < 2; ++direction) {
    for (int s = 0; s < 4; ++s) {
      for (int b = 0; b < kBucketsPerRing; ++b) ASSERT_TRUE(history->SetBucket(direction, s, b, 7));
    }
  }
  // Cursor 1799 has bucket 0 after it, which covers the wrap; 1798 clears the last bucket without
  // wrapping.
  const BucketClock clock = ClockAt(1799, 0, 17, 1798);
  stats::ClearNextBuckets(*history, clock);
  const std::int32_t cleared[] = {0, 1, 18, 1799};
  for (int direction = 0; direction < 2; ++direction) {
    for (int s = 0; s < 4; ++s) {
      for (int b = 0; b < kBucketsPerRing; ++b) {
        ASSERT_EQ(history->Bucket(direction, s, b), b == cleared[s] ? 0u : 7u)
            << direction << " " << s << " " << b;
      }
    }
  }
}

// 1000 over three seconds is 333 each with 1 left over, and the leftover goes one apiece to the
// newest buckets. Ten over four leaves 2, hence 3, 3, 2, 2. The trailing zero in each list checks
// that the bucket before the session's start stays untouched.
TEST(TrafficHistory, OneSecondRingGetsTheExactShareNewestFirst) {
  struct Case {
    const char* name;
    std::int32_t cursor;
    std::int64_t lifetime;
    std::int64_t sent;
    std::vector<std::uint32_t> newestFirst;  // from the cursor backwards
  };
  const Case cases[] = {
      {"three_seconds", 100, 3, 1000, {334, 333, 333, 0}},
      {"wraps_below_bucket_zero", 1, 3, 1000, {334, 333, 333, 0}},
      {"same_second_counts_as_one", 5, 0, 1000, {1000, 0}},
      {"remainder_of_two", 50, 4, 10, {3, 3, 2, 2, 0}},
      {"clock_set_back_adds_nothing", 50, -5, 1000, {0, 0}},
  };
  for (const Case& c : cases) {
    ScopedHistory history;
    const BucketClock clock = ClockAt(c.cursor, 0, 0, 0);
    stats::SpreadSession(*history, clock, kStart, c.sent, 0, kStart - c.lifetime);
    for (std::size_t k = 0; k < c.newestFirst.size(); ++k) {
      // Adding 1800 keeps the remainder from going negative: cursor 1 with k = 2 gives bucket
      // 1799.
      const std::int32_t b = (c.cursor - static_cast<std::int32_t>(k) + 1800) % 1800;
      EXPECT_EQ(history->Bucket(kSent, 0, b), c.newestFirst[k]) << c.name << " bucket " << b;
    }
    // A received count of 0 must leave the other direction empty throughout the ring.
    for (int b = 0; b < kBucketsPerRing; ++b) {
      ASSERT_EQ(history->Bucket(kReceived, 0, b), 0u) << c.name;
    }
  }
}

// Only the newest 1800 of the 3600 seconds fit: 1800 * 2 plus the remainder of 1 is 3601, and the
// other 3600 bits are dropped.
TEST(TrafficHistory, LongSessionsFillTheWholeRingAndLoseWhatFallsBeforeIt) {
  ScopedHistory history;
  const BucketClock clock = ClockAt(700, 0, 0, 0);
  // 3600 seconds, 7201 bits: 2 per second and a remainder of 1.
  stats::SpreadSession(*history, clock, kStart, 7201, 0, kStart - 3600);
  std::uint64_t total = 0;
  for (int b = 0; b < kBucketsPerRing; ++b) total += history->Bucket(kSent, 0, b);
  EXPECT_EQ(total, 3601u);
  EXPECT_EQ(history->Bucket(kSent, 0, 700), 3u);
  EXPECT_EQ(history->Bucket(kSent, 0, 701), 2u);  // the oldest, cleared next cycle
}

// Coarser buckets hold a rounded rate per second, not the bucket's share of the total: 100000 /
// 450 gives 222 on the ten-second ring. Each scale rounds the previous scale's lifetime, and at
// least one bucket is filled, so a lifetime of 1 counts as 10, 100 and 1000 seconds.
TEST(TrafficHistory, CoarserRingsRoundTheLifetimeInAChain) {
  struct Case {
    const char* name;
    std::int64_t lifetime;
    std::int64_t sent;
    std::int32_t buckets[4];  // buckets touched per scale, ending at the cursor
    std::uint32_t newest[4];  // what the cursor's bucket got
    std::uint32_t oldest[4];  // what the oldest touched bucket got
  };
  const Case cases[] = {
      // 445 s becomes 450, then 500 (not 400), then 1000. On the one-second
      // ring the remainder 320 goes to the newest buckets.
      {"lifetime_445", 445, 100000, {445, 45, 5, 1}, {225, 222, 200, 100}, {224, 222, 200, 100}},
      {"lifetime_1", 1, 1234, {1, 1, 1, 1}, {1234, 123, 12, 1}, {1234, 123, 12, 1}},
      {"rates_round_half_up", 1, 15, {1, 1, 1, 1}, {15, 2, 0, 0}, {15, 2, 0, 0}},
  };
  // Far enough from both ends that the longest case, reaching back to bucket 456, needs no
  // wrapping in the index arithmetic below.
  constexpr std::int32_t kCursor = 900;
  for (const Case& c : cases) {
    ScopedHistory history;
    const BucketClock clock = ClockAt(kCursor, kCursor, kCursor, kCursor);
    stats::SpreadSession(*history, clock, kStart, c.sent, 0, kStart - c.lifetime);
    for (int s = 0; s < 4; ++s) {
      const std::int32_t oldest = kCursor - c.buckets[s] + 1;
      EXPECT_EQ(history->Bucket(kSent, s, kCursor), c.newest[s]) << c.name << " scale " << s;
      EXPECT_EQ(history->Bucket(kSent, s, oldest), c.oldest[s]) << c.name << " scale " << s;
      EXPECT_EQ(history->Bucket(kSent, s, oldest - 1), 0u) << c.name << " scale " << s;
      EXPECT_EQ(history->Bucket(kSent, s, kCursor + 1), 0u) << c.name << " scale " << s;
    }
  }
}

TEST(TrafficHistory, MatchesTheBucketByBucketWalkForAnyInput) {
  std::mt19937_64 random(42);
  // Several values sit on either side of a limit: 14 and 15 for rounding to tens, 1799 to 1801 for
  // the ring length, and the edges of signed and unsigned 32-bit integers.
  const std::int64_t lifetimes[] = {
      0,          1,          2,          3,          9,          10,     14,       15,
      445,        1799,       1800,       1801,       3600,       604800, 17999999, 18000001,
      2147483647, 2147483648, 4294967290, 4294967295, 4294967296, -1,     -5,       -3600};
  const std::int64_t counts[] = {0,
                                 1,
                                 999,
                                 1000,
                                 7201,
                                 123456789012,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::max() - 400,
                                 std::numeric_limits<std::int64_t>::min(),
                                 -1,
                                 -12345};
  // Both histories live across all rounds, so sessions pile up on buckets that already hold
  // traffic.
  auto expected = std::make_unique<stats_testing::DenseHistory>();
  ScopedHistory actual;
  for (int round = 0; round < 3000; ++round) {
    // C++ leaves the order of these four draws open, so the cursors may differ between builds;
    // both spreads get the same clock either way.
    BucketClock clock = ClockAt(
        static_cast<std::int32_t>(random() % 1800), static_cast<std::int32_t>(random() % 1800),
        static_cast<std::int32_t>(random() % 1800), static_cast<std::int32_t>(random() % 1800));
    const std::int64_t lifetime = round % 3 == 0 ? static_cast<std::int64_t>(random() % 5000)
                                                 : lifetimes[random() % std::size(lifetimes)];
    // Even rounds draw non-negative counts below 2^44; odd rounds take an extreme from the table.
    const std::int64_t sent = round % 2 == 0 ? static_cast<std::int64_t>(random() >> 20)
                                             : counts[random() % std::size(counts)];
    const std::int64_t received = counts[random() % std::size(counts)];
    stats_testing::ReferenceSpread(*expected, clock, kStart, sent, received, kStart - lifetime);
    stats::SpreadSession(*actual, clock, kStart, sent, received, kStart - lifetime);
    // Stops at the first mismatch, because the accumulated difference would otherwise carry into
    // later rounds and hide which input caused it.
    ASSERT_EQ(stats_testing::FirstDifference(*actual, *expected), "")
        << "lifetime " << lifetime << " sent " << sent << " received " << received;
  }
}

}  // namespace
