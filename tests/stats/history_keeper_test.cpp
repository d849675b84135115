// The history keeper against plain readings of the records: the sums per
// bucket against the sum of every record's counters, and each record's
// digest against its rings, after random spreads, restored buckets,
// clearings (some without the memory they need), deletions, evictions and
// re-creations, and after aggregation cycles that age records out.
#include "stats/history_keeper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/movable_memory.h"
#include "stats/statistics.h"
#include "tests/stats/stats_test_support.h"
#include "tests/stats/totals_check.h"

namespace {

using stats::kBucketsPerRing;
using stats::kDirectionCount;
using stats::kScaleCount;
using stats_testing::ExpectDigestsMatch;
using stats_testing::ExpectTotalsMatch;

// Random histories built through the keeper, step by step, from one seed.
class RandomHistories {
 public:
  explicit RandomHistories(std::uint32_t seed) : random_(seed) {
    clock_.Advance(kStartTime, now_);
    EXPECT_TRUE(statistics_.histories.Rebuild());
  }

  void Step() {
    const std::uint32_t kind = Draw(100);
    if (kind < 40) {
      Spread();
    } else if (kind < 55) {
      SetOne();
    } else if (kind < 75) {
      Advance();
    } else if (kind < 80) {
      Delete();
    } else if (kind < 85) {
      Evict();
    } else {
      Create();
    }
  }

  const stats::ClientRecords& Records() const { return records_; }
  const stats::BucketTotals& Totals() const { return statistics_.histories.Totals(); }
  // Every clearing from now on finds no memory for a run it must split.
  void StarveClearing() { starveClearing_ = true; }

 private:
  static constexpr std::int64_t kStartTime = 1'700'000'000;

  std::uint32_t Draw(std::uint32_t below) {
    return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random_);
  }
  template <typename T, std::size_t N>
  T Pick(const T (&choices)[N]) {
    return choices[Draw(N)];
  }
  stats::ClientRecord* AnyRecord() {
    if (records_.GetCount() == 0)
      return nullptr;
    return records_.GetAt(
        static_cast<std::int32_t>(Draw(static_cast<std::uint32_t>(records_.GetCount()))));
  }

  void Spread() {
    stats::ClientRecord* record = AnyRecord();
    if (record == nullptr)
      return;
    // Amounts from nothing to ones that wrap a counter in one go; lifetimes
    // from one bucket to more than a whole ring of every scale.
    const std::int64_t amounts[] = {0,
                                    1,
                                    7,
                                    999,
                                    123'456'789,
                                    0xFFFF'FFFF,
                                    0x1'FFFF'FFFE,
                                    std::int64_t{1} << 40,
                                    0x7FFF'FFFF'FFFF'FFFF};
    const std::int64_t lifetimes[] = {
        0, 1, 2, 59, 600, 1799, 1800, 1801, 3600, 86'400 * 8, 1'000 * 1'800 + 17};
    // Some noise on the sent amount, short of the largest.
    const std::int64_t sentAmount = Pick(amounts);
    const std::int64_t sent =
        sentAmount < (std::int64_t{1} << 62) ? sentAmount + Draw(1000) : sentAmount;
    const std::int64_t received = Pick(amounts);
    const std::int64_t lifetime = Draw(4) == 0 ? Draw(5000) : Pick(lifetimes);
    ASSERT_TRUE(
        statistics_.histories.SpreadClose(*record, clock_, now_, sent, received, now_ - lifetime));
  }

  void SetOne() {
    stats::ClientRecord* record = AnyRecord();
    if (record == nullptr)
      return;
    const std::uint32_t values[] = {0, 1, 0xFFFF'FFFF, 0x8000'0000, 12345};
    ASSERT_TRUE(statistics_.histories.RestoreBucket(
        *record, static_cast<std::int32_t>(Draw(kDirectionCount)),
        static_cast<std::int32_t>(Draw(kScaleCount)),
        static_cast<std::int32_t>(Draw(kBucketsPerRing)), Pick(values)));
  }

  // As a cycle does: the clock moves on, and the bucket after each cursor
  // is cleared in every record. Now and then a jump takes the cursors round
  // their rings, so that the clearing meets buckets in the middle of runs;
  // starved, it finds no memory to split them.
  void Advance() {
    const std::int64_t jumps[] = {1, 1, 1, 3, 1800, 18'000 + 5, 1'800'000 - 1};
    now_ += Pick(jumps);
    clock_.Advance(kStartTime, now_);
    if (starveClearing_)
      platform::SetAllocationFailureHook([](std::size_t) { return true; });
    statistics_.histories.ClearNext(clock_);
    platform::SetAllocationFailureHook(nullptr);
  }

  void Delete() {
    if (records_.GetCount() == 0)
      return;
    records_.DeleteClient(
        static_cast<std::int32_t>(Draw(static_cast<std::uint32_t>(records_.GetCount()))));
  }

  void Evict() {
    if (records_.GetCount() == 0)
      return;
    records_.EvictClient(
        static_cast<std::int32_t>(Draw(static_cast<std::uint32_t>(records_.GetCount()))));
  }

  // A record of a few clients behind two firewalls and three interfaces, so
  // that deleted keys come back.
  void Create() {
    const char* interfaces[] = {"eth0", "wan", "dmz"};
    const std::uint32_t client = 0x0A000000u + Draw(12);
    const std::uint32_t firewall = 0xC0A80001u + Draw(2);
    const char* name = Pick(interfaces);
    if (records_.FindClient(client, firewall, name) < 0) {
      ASSERT_NE(records_.CreateClient(client, firewall, name), nullptr);
    }
  }

  std::mt19937 random_;
  stats::Statistics statistics_;
  stats::ClientRecords& records_ = statistics_.clientRecords;
  stats::BucketClock clock_;
  bool starveClearing_ = false;
  std::int64_t now_ = kStartTime + 5000;
};

TEST(HistoryKeeperTest, SumsAndDigestsFollowRandomChangesExactly) {
  testing_support::RecordingSink sink;  // for the starved clearing's messages
  const std::uint64_t failuresBefore = stats::GrowFailureCount();
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    RandomHistories histories(seed);
    // Half the runs clear without memory after a while: the buckets that
    // keep their counters must keep them in the sums too.
    const bool starved = seed % 2 == 0;
    for (int step = 1; step <= 400; ++step) {
      if (starved && step == 150)
        histories.StarveClearing();
      histories.Step();
      if (::testing::Test::HasFatalFailure())
        return;
      if (step % 50 == 0) {
        const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
        ExpectTotalsMatch(histories.Records(), histories.Totals(), where);
        ExpectDigestsMatch(histories.Records(), where);
      }
    }
  }
  // The starved runs did meet clearings that needed memory.
  EXPECT_GT(stats::GrowFailureCount(), failuresBefore);
}

TEST(HistoryKeeperTest, RebuildFromTheRecordsAloneEqualsWhatTheKeeperKept) {
  for (std::uint32_t seed = 21; seed <= 24; ++seed) {
    RandomHistories histories(seed);
    for (int step = 0; step < 300; ++step) histories.Step();
    const stats::ClientRecords& records = histories.Records();
    ASSERT_GT(records.GetCount(), 0);
    stats::BucketTotals rebuilt;
    EXPECT_FALSE(rebuilt.IsLive());
    EXPECT_EQ(rebuilt.ListenerFor(*records.GetAt(0)), nullptr);
    ASSERT_TRUE(rebuilt.Rebuild(records));
    ExpectTotalsMatch(records, rebuilt, "rebuilt, seed " + std::to_string(seed));
    ExpectTotalsMatch(records, histories.Totals(), "kept, seed " + std::to_string(seed));
  }
}

// More records than a cycle's budget hold traffic in the bucket after the
// cursor: a cycle clears only the budget's worth, the next cycles go on
// while the cursor stays, and once the cursor has moved on the rest is
// cleared at once, before anything can be spread into that bucket. The sums
// follow every step.
TEST(HistoryKeeperTest, ClearingBeyondTheBudgetGoesOnInTheNextCycles) {
  constexpr std::int64_t kStartTime = 1'700'000'000;
  constexpr std::int32_t kRecords = 50;
  constexpr std::int32_t kBudget = 16;
  struct Case {
    const char* name;
    std::int32_t scale;
    std::int64_t secondsBetweenCycles;
    std::vector<std::int32_t> leftAfterEachCycle;
  };
  // The 1000-second ring's cursor stays for many cycles; the one-second
  // ring's moves on with every cycle a second apart.
  const Case cases[] = {
      {"cursor stays", 3, 1, {34, 18, 2, 0}},
      {"cursor moves on", 0, 1, {34, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stats::Statistics statistics;
    statistics.histories.SetClearsPerCycle(kBudget);
    stats::BucketClock clock;
    std::int64_t now = kStartTime + 5000;
    clock.Advance(kStartTime, now);
    const std::int32_t head = (clock.bucketCursor[c.scale] + 1) % kBucketsPerRing;
    ASSERT_TRUE(statistics.histories.Rebuild());
    for (std::int32_t r = 0; r < kRecords; ++r) {
      stats::ClientRecord* record =
          statistics.clientRecords.CreateClient(static_cast<std::uint32_t>(r + 1), 1, "wan");
      ASSERT_NE(record, nullptr);
      ASSERT_TRUE(statistics.histories.RestoreBucket(*record, stats::kSent, c.scale, head, 7));
    }
    for (const std::int32_t left : c.leftAfterEachCycle) {
      statistics.histories.ClearNext(clock);
      std::int32_t holding = 0;
      for (std::int32_t r = 0; r < kRecords; ++r)
        holding +=
            statistics.clientRecords.GetAt(r)->History().Bucket(stats::kSent, c.scale, head) != 0;
      EXPECT_EQ(holding, left);
      ExpectTotalsMatch(statistics.clientRecords, statistics.histories.Totals(), c.name);
      now += c.secondsBetweenCycles;
      clock.Advance(kStartTime, now);
    }
  }
}

// The cycle keeps the sums: created and spread by closes of several
// firewalls and interfaces, cleared second by second, and taken out when
// the ageing deletes records, some of which still hold counters on the
// 10-second ring when they go.
class BucketTotalsCycleTest : public stats_testing::CycleTest {};

TEST_F(BucketTotalsCycleTest, FollowTheCycleThroughAgeing) {
  std::mt19937 random(7);
  auto draw = [&random](std::uint32_t below) {
    return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random);
  };
  const char* interfaces[] = {"wan", "dmz"};
  const std::int64_t sizes[] = {0, 5, 3000, 0xFFFF'FFFF, 123'456'789'012};
  bool deletedWithCounters = false;
  std::int32_t deleted = 0;
  hooks_.onClientDeleted = [&deleted, &deletedWithCounters](const stats::ClientRecord& record) {
    ++deleted;
    deletedWithCounters = deletedWithCounters || !record.History().IsEmpty();
  };
  for (std::int64_t elapsed = 1; elapsed <= 3000; ++elapsed) {
    // Opens and closes at first, then quiet, so that the ageing empties
    // records.
    for (int e = 0; elapsed < 900 && e < 3; ++e) {
      stats_testing::EventShape shape;
      // Clients 100 ... 104 only ever send a few bits in sessions of 5 to 14
      // seconds: enough for the 10-second ring, too little for the
      // 1000-second one, so they age out still holding counters.
      const bool small = draw(4) == 0;
      shape.client = 0x0A000000u + (small ? 100 + draw(5) : draw(20));
      shape.firewall = 0xC0A80001u + draw(2);
      shape.interfaceName = interfaces[draw(2)];
      shape.sourcePort = static_cast<std::uint16_t>(40000 + draw(3));
      shape.time = stats_testing::kStart + elapsed -
                   static_cast<std::int64_t>(small ? 5 + draw(10) : draw(40));
      shape.origSent = small ? 5 : sizes[draw(5)];
      shape.termSent = small ? 0 : sizes[draw(5)];
      ASSERT_TRUE(stats_testing::PublishOpen(queue_, shape));
      shape.time = stats_testing::kStart + elapsed;
      ASSERT_TRUE(stats_testing::PublishClose(queue_, shape));
    }
    Cycle(elapsed);
    if (elapsed % 400 == 0 || elapsed == 3000)
      ExpectTotalsMatch(statistics_.clientRecords, statistics_.histories.Totals(),
                        "after " + std::to_string(elapsed) + " s");
  }
  EXPECT_GT(deleted, 0);
  EXPECT_TRUE(deletedWithCounters);
}

}  // namespace
