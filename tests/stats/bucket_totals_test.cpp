// The sums per bucket against the plain sum of every record's counters,
// after random spreads, settings, clearings, deletions and re-creations,
// and after aggregation cycles that age records out.
#include "stats/bucket_totals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "stats/client_record.h"
#include "tests/stats/stats_test_support.h"

namespace {

using stats::kBucketsPerRing;
using stats::kDirectionCount;
using stats::kScaleCount;

constexpr std::size_t kSumsPerGroup =
    static_cast<std::size_t>(kDirectionCount) * kScaleCount * kBucketsPerRing;

std::size_t SumIndex(std::int32_t direction, std::int32_t scale, std::int32_t bucket) {
  return (static_cast<std::size_t>(direction) * kScaleCount + static_cast<std::size_t>(scale)) *
             kBucketsPerRing +
         static_cast<std::size_t>(bucket);
}

// Expects every sum of `totals` to be the sum, in 64 bits, of that counter
// over the records of its firewall and interface, read one by one; and
// every group with traffic to be there.
void ExpectTotalsMatch(const stats::ClientRecords& records, const stats::BucketTotals& totals,
                       const std::string& where) {
  ASSERT_TRUE(totals.IsLive()) << where;
  using Key = std::pair<std::uint32_t, std::string>;
  std::map<Key, std::vector<std::uint64_t>> expected;
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord& record = *records.GetAt(i);
    std::vector<std::uint64_t>& sums =
        expected[{record.firewallAddress, std::string(record.interfaceName)}];
    sums.resize(kSumsPerGroup, 0);
    for (std::int32_t d = 0; d < kDirectionCount; ++d)
      for (std::int32_t s = 0; s < kScaleCount; ++s)
        for (std::int32_t b = 0; b < kBucketsPerRing; ++b)
          sums[SumIndex(d, s, b)] += record.history.Bucket(d, s, b);
  }
  std::map<Key, bool> seen;
  for (std::int32_t g = 0; g < totals.GroupCount(); ++g) {
    const stats::BucketGroup& group = totals.Group(g);
    const Key key{group.FirewallAddress(), std::string(group.InterfaceName())};
    EXPECT_FALSE(seen[key]) << where << ": two groups of one key";
    seen[key] = true;
    const auto found = expected.find(key);
    std::int32_t mismatches = 0;
    for (std::int32_t d = 0; d < kDirectionCount; ++d)
      for (std::int32_t s = 0; s < kScaleCount; ++s)
        for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
          const std::uint64_t want = found == expected.end() ? 0 : found->second[SumIndex(d, s, b)];
          if (group.Sum(d, s, b) != want && ++mismatches <= 3) {
            ADD_FAILURE() << where << ": group " << key.second << " d" << d << " s" << s << " b"
                          << b << ": " << group.Sum(d, s, b) << " != " << want;
          }
        }
  }
  for (const auto& [key, sums] : expected) {
    bool any = false;
    for (const std::uint64_t sum : sums) any = any || sum != 0;
    EXPECT_TRUE(!any || seen[key]) << where << ": no group for traffic of " << key.second;
  }
}

// Random histories built through the hooks, step by step, from one seed.
class RandomHistories {
 public:
  explicit RandomHistories(std::uint32_t seed) : random_(seed) {
    clock_.Advance(kStartTime, now_);
    EXPECT_TRUE(totals_.Rebuild(records_));
  }

  void Step() {
    const std::uint32_t kind = Draw(100);
    if (kind < 40) {
      Spread();
    } else if (kind < 55) {
      SetOne();
    } else if (kind < 75) {
      Advance();
    } else if (kind < 85) {
      Delete();
    } else {
      Create();
    }
  }

  const stats::ClientRecords& Records() const { return records_; }
  const stats::BucketTotals& Totals() const { return totals_; }
  stats::ClientRecords& MutableRecords() { return records_; }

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
    ASSERT_TRUE(stats::SpreadSession(record->history, clock_, now_, sent, received, now_ - lifetime,
                                     totals_.ListenerFor(*record)));
  }

  void SetOne() {
    stats::ClientRecord* record = AnyRecord();
    if (record == nullptr)
      return;
    const std::uint32_t values[] = {0, 1, 0xFFFF'FFFF, 0x8000'0000, 12345};
    ASSERT_TRUE(totals_.SetBucket(*record, static_cast<std::int32_t>(Draw(kDirectionCount)),
                                  static_cast<std::int32_t>(Draw(kScaleCount)),
                                  static_cast<std::int32_t>(Draw(kBucketsPerRing)), Pick(values)));
  }

  // As a cycle does: the clock moves on, and the bucket after each cursor
  // is cleared in every record. Now and then a jump takes the cursors round
  // their rings.
  void Advance() {
    const std::int64_t jumps[] = {1, 1, 1, 3, 1800, 18'000 + 5, 1'800'000 - 1};
    now_ += Pick(jumps);
    clock_.Advance(kStartTime, now_);
    for (std::int32_t i = 0; i < records_.GetCount(); ++i)
      stats::ClearNextBuckets(records_.GetAt(i)->history, clock_);
    totals_.ClearNext(clock_);
  }

  void Delete() {
    if (records_.GetCount() == 0)
      return;
    const auto index =
        static_cast<std::int32_t>(Draw(static_cast<std::uint32_t>(records_.GetCount())));
    totals_.Remove(*records_.GetAt(index));
    records_.DeleteClient(index);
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
  stats::ClientRecords records_;
  stats::BucketTotals totals_;
  stats::BucketClock clock_;
  std::int64_t now_ = kStartTime + 5000;
};

TEST(BucketTotalsTest, FollowRandomChangesExactly) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    RandomHistories histories(seed);
    for (int step = 1; step <= 400; ++step) {
      histories.Step();
      if (::testing::Test::HasFatalFailure())
        return;
      if (step % 50 == 0)
        ExpectTotalsMatch(histories.Records(), histories.Totals(),
                          "seed " + std::to_string(seed) + " step " + std::to_string(step));
    }
  }
}

TEST(BucketTotalsTest, RebuildEqualsWhatTheHooksKept) {
  for (std::uint32_t seed = 21; seed <= 24; ++seed) {
    RandomHistories histories(seed);
    for (int step = 0; step < 300; ++step) histories.Step();
    // Changes that bypass the hooks, then a rebuild from the records alone.
    stats::ClientRecords& records = histories.MutableRecords();
    for (std::int32_t i = 0; i < records.GetCount(); i += 2)
      ASSERT_TRUE(records.GetAt(i)->history.SetBucket(
          stats::kReceived, 2, i % kBucketsPerRing, 0xFFFF'FFF0u + static_cast<std::uint32_t>(i)));
    stats::BucketTotals rebuilt;
    EXPECT_FALSE(rebuilt.IsLive());
    EXPECT_EQ(rebuilt.ListenerFor(*records.GetAt(0)), nullptr);
    ASSERT_TRUE(rebuilt.Rebuild(records));
    ExpectTotalsMatch(records, rebuilt, "rebuilt, seed " + std::to_string(seed));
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
    deletedWithCounters = deletedWithCounters || !record.history.IsEmpty();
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
      ExpectTotalsMatch(statistics_.clientRecords, statistics_.bucketTotals,
                        "after " + std::to_string(elapsed) + " s");
  }
  EXPECT_GT(deleted, 0);
  EXPECT_TRUE(deletedWithCounters);
}

}  // namespace
