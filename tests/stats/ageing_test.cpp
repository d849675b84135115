#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "stats/ageing.h"
#include "stats/aggregation_cycle.h"
#include "tests/stats/stats_test_support.h"

namespace {

using stats_testing::EventShape;
using stats_testing::kStart;
using stats_testing::PublishClose;
using stats_testing::PublishOpen;

class AgeingTest : public stats_testing::CycleTest {
 protected:
  // A record with open sessions opened at the given elapsed times.
  void ClientWithOpens(std::uint32_t client, const std::vector<std::int64_t>& openedAt) {
    EventShape shape;
    shape.client = client;
    for (std::int64_t at : openedAt) {
      shape.time = kStart + at;
      shape.sourcePort = static_cast<std::uint16_t>(shape.sourcePort + 1);
      ASSERT_TRUE(PublishOpen(queue_, shape));
    }
  }
  // A record created by a close without its open: no session, no traffic.
  void IdleClient(std::uint32_t client) {
    EventShape shape;
    shape.client = client;
    ASSERT_TRUE(PublishClose(queue_, shape));
  }
  std::int32_t Find(std::uint32_t client) {
    return statistics_.clientRecords.FindClient(client, 0xC0A80001, "wan");
  }
};

TEST_F(AgeingTest, StartsOnlyAfterSixHundredSeconds) {
  IdleClient(1);
  Cycle(600);
  EXPECT_EQ(RecordCount(), 1);
  Cycle(601);
  EXPECT_EQ(RecordCount(), 0);
  // From then on a lone close's record goes in the cycle that made it.
  IdleClient(2);
  Cycle(602);
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_EQ(created_, 2);
}

TEST_F(AgeingTest, DropsTheOldestStaleSessionOncePerCycle) {
  struct Case {
    const char* name;
    std::int32_t lifetimeHours;
    std::int64_t age;
    bool removed;
  };
  const Case cases[] = {
      {"just_under_lifetime", 73, 73 * 3600 - 1, false},
      {"at_lifetime", 73, 73 * 3600, true},
      {"zero_lifetime_removes_any", 0, 0, true},
      {"opened_in_the_future", 73, -7200, false},
      {"future_within_the_hour_and_zero_lifetime", 0, -3599, true},
  };
  for (const Case& c : cases) {
    stats::Statistics statistics;
    statistics.startTime = kStart;
    statistics.sessionLifetimeHours = c.lifetimeHours;
    EventShape shape;
    const std::int64_t now = kStart + 400000;
    shape.time = now - c.age;
    ASSERT_TRUE(PublishOpen(queue_, shape));
    shape.sourcePort = 1;
    ASSERT_TRUE(PublishOpen(queue_, shape));  // a second, equally old session
    stats::RunAggregationCycle(statistics, queue_, state_, now, hooks_);
    const std::int32_t afterOne = c.removed ? 1 : 2;
    ASSERT_EQ(statistics.clientRecords.GetCount(), 1) << c.name;
    EXPECT_EQ(statistics.clientRecords.GetAt(0)->OpenSessions().GetCount(), afterOne) << c.name;
    stats::RunAggregationCycle(statistics, queue_, state_, now, hooks_);
    // The second stale session goes in the next cycle, and with it the
    // record, which has nothing left to show.
    EXPECT_EQ(statistics.clientRecords.GetCount(), c.removed ? 0 : 1) << c.name;
    EXPECT_EQ(statistics.sessionCount, 2) << c.name;
  }
}

TEST_F(AgeingTest, AdjacentIdleRecordsGoInSuccessiveCycles) {
  IdleClient(1);
  IdleClient(2);
  ClientWithOpens(3, {0});
  IdleClient(4);
  Cycle(10);
  ASSERT_EQ(RecordCount(), 4);

  Cycle(700);
  // 1 went; 2 moved into its index and waits; 3 is kept for its session;
  // 4 was reached after the shift and went too.
  EXPECT_EQ(RecordCount(), 2);
  EXPECT_EQ(Find(2), 0);
  EXPECT_EQ(Find(3), 1);
  Cycle(701);
  EXPECT_EQ(RecordCount(), 1);
  EXPECT_EQ(Find(3), 0);
}

// The pass as it has always been written: each idle record deleted on the
// spot, the index not advanced past the record that moves into its place.
void AgeOneByOne(stats::ClientRecords& records, std::int64_t currentTime, std::int32_t hours) {
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    stats::ClientRecord* record = records.GetAt(i);
    if (const intake::OpenSession* oldest = record->OpenSessions().GetAt(0)) {
      if ((currentTime - oldest->openTime) / 3600 >= hours)
        records.RemoveSession(*record, 0);
    }
    if (record->OpenSessions().GetCount() == 0 && !stats::HasRecentTraffic(record->History()))
      records.DeleteClient(i);
  }
}

// Random runs of idle, busy and session-holding records, purged, created
// again and purged once more: the batched pass, which looks only at the
// records its digests point to, leaves the same records in the same order,
// each found under its key, with the same figures, as a pass that looks at
// every record and deletes one by one.
TEST(AgeingPurge, EndsLikeDeletingRecordByRecord) {
  std::mt19937 random(7);
  stats::Statistics batchedStatistics;
  stats::Statistics singleStatistics;
  stats::ClientRecords& batched = batchedStatistics.clientRecords;
  stats::ClientRecords& single = singleStatistics.clientRecords;
  std::uint32_t nextClient = 1;
  for (int round = 0; round < 6; ++round) {
    for (int n = 0; n < 400; ++n) {
      const std::uint32_t client = nextClient++ % 700;  // later rounds reuse keys
      if (batched.FindClient(client, 1, "wan") >= 0)
        continue;
      const std::uint32_t kind = random() % 5;
      const std::uint32_t sessions = 1 + random() % 3;
      for (stats::Statistics* statistics : {&batchedStatistics, &singleStatistics}) {
        stats::ClientRecords& records = statistics->clientRecords;
        stats::ClientRecord* record = records.CreateClient(client, 1, "wan");
        ASSERT_NE(record, nullptr);
        if (kind == 1 || kind == 4) {
          ASSERT_TRUE(statistics->histories.RestoreBucket(
              *record, 0, kind == 1 ? 3 : 1, static_cast<std::int32_t>(client % 1800), client));
        }
        // Sessions of 0 to 4 hours, the oldest first, against a life time
        // of 2 hours.
        for (std::uint32_t k = 0; kind == 2 && k < sessions; ++k) {
          const intake::OpenSession session{
              kStart - 3600 * ((client + 2 - k) % 5), client, 1, 2, 'T', 0};
          ASSERT_TRUE(records.AddOpenSession(*record, session));
        }
      }
    }
    for (int pass = 0; pass < 3; ++pass) {
      stats::AgeRecords(batched, kStart, 2);
      AgeOneByOne(single, kStart, 2);
      ASSERT_EQ(batched.GetCount(), single.GetCount()) << round;
      for (std::int32_t i = 0; i < batched.GetCount(); ++i) {
        const stats::ClientRecord& a = *batched.GetAt(i);
        const stats::ClientRecord& b = *single.GetAt(i);
        ASSERT_EQ(a.clientAddress, b.clientAddress) << round << " " << i;
        EXPECT_EQ(a.OpenSessions().GetCount(), b.OpenSessions().GetCount()) << i;
        EXPECT_EQ(a.History().RingSum(0, 3), b.History().RingSum(0, 3)) << i;
        EXPECT_EQ(batched.FindClient(a.clientAddress, 1, "wan"), i);
      }
    }
  }
}

// Whoever lists records by key hears of each deletion, with the record
// still whole, in the order the pass deletes them.
TEST_F(AgeingTest, EachDeletedRecordIsReportedBeforeItGoes) {
  std::vector<std::uint32_t> deleted;
  hooks_.onClientDeleted = [&](const stats::ClientRecord& record) {
    EXPECT_NE(Find(record.clientAddress), -1);
    deleted.push_back(record.clientAddress);
  };
  IdleClient(1);
  IdleClient(2);
  ClientWithOpens(3, {0});
  IdleClient(4);
  Cycle(10);
  EXPECT_TRUE(deleted.empty());
  Cycle(700);
  EXPECT_EQ(deleted, (std::vector<std::uint32_t>{1, 4}));
  Cycle(701);
  EXPECT_EQ(deleted, (std::vector<std::uint32_t>{1, 4, 2}));
}

TEST_F(AgeingTest, OnlyTheOneSecondAndThousandSecondRingsKeepARecord) {
  struct Case {
    const char* name;
    std::int32_t direction;
    std::int32_t scale;
    bool kept;
  };
  const Case cases[] = {
      {"sent_one_second", 0, 0, true},           {"received_one_second", 1, 0, true},
      {"sent_ten_seconds", 0, 1, false},         {"received_hundred_seconds", 1, 2, false},
      {"received_thousand_seconds", 1, 3, true},
  };
  for (const Case& c : cases) {
    stats::Statistics statistics;
    statistics.startTime = kStart;
    ASSERT_TRUE(PublishClose(queue_, EventShape{}));
    stats::RunAggregationCycle(statistics, queue_, state_, kStart + 1, hooks_);
    ASSERT_EQ(statistics.clientRecords.GetCount(), 1);
    // Far from the buckets the clock clears.
    ASSERT_TRUE(statistics.histories.RestoreBucket(*statistics.clientRecords.GetAt(0), c.direction,
                                                   c.scale, 900, 1));
    stats::RunAggregationCycle(statistics, queue_, state_, kStart + 602, hooks_);
    EXPECT_EQ(statistics.clientRecords.GetCount(), c.kept ? 1 : 0) << c.name;
  }
}

}  // namespace
