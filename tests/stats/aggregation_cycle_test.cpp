#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "platform/c_random.h"
#include "platform/movable_memory.h"
#include "stats/aggregation_cycle.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/recording_sink.h"

namespace {

using stats::ClientRecord;
using stats_testing::EventSpec;
using stats_testing::PublishClose;
using stats_testing::PublishOpen;

constexpr std::int64_t kStart = 1765000000;

class AggregationCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queue_.Allocate(1000));
    statistics_.startTime = kStart;
    hooks_.onClientCreated = [this] { ++created_; };
    hooks_.draw = [] { return 0; };
  }

  std::string Cycle(std::int64_t elapsed) {
    return stats::RunAggregationCycle(statistics_, queue_, state_, kStart + elapsed, hooks_);
  }
  ClientRecord* Record(std::int32_t index) { return statistics_.clientRecords.GetAt(index); }
  std::int32_t RecordCount() const { return statistics_.clientRecords.GetCount(); }

  testing_support::RecordingSink sink_;
  intake::EventQueue queue_;
  intake::IntakeState state_;
  stats::Statistics statistics_;
  stats::CycleHooks hooks_;
  int created_ = 0;
};

TEST_F(AggregationCycleTest, OpenAndCloseInOneCycleAreAccounted) {
  EventSpec spec;
  spec.time = kStart + 100;
  spec.origSent = 8000;
  spec.termSent = 16000;
  ASSERT_TRUE(PublishOpen(queue_, spec));
  ASSERT_TRUE(PublishClose(queue_, spec));
  Cycle(100);

  EXPECT_EQ(state_.currentTime.load(), kStart + 100);
  EXPECT_EQ(created_, 1);
  ASSERT_EQ(RecordCount(), 1);
  const ClientRecord& record = *Record(0);
  EXPECT_EQ(record.clientAddress, spec.client);
  EXPECT_EQ(record.firewallAddress, spec.firewall);
  EXPECT_STREQ(record.interfaceName, "wan");
  EXPECT_EQ(record.totalBits, 24000);
  EXPECT_EQ(record.maxOpenSessions, 1);
  EXPECT_EQ(record.openSessions.GetCount(), 0);
  EXPECT_EQ(statistics_.sessionCount, 1);
  EXPECT_EQ(statistics_.lostCount, 0);
  // Same second: one second long, all in the current bucket (100).
  EXPECT_EQ(record.history.counters[stats::kSent][0][100], 8000u);
  EXPECT_EQ(record.history.counters[stats::kReceived][0][100], 16000u);
  EXPECT_EQ(record.history.counters[stats::kSent][1][10], 800u);
  const stats::TopList* lists[] = {&record.topDestinationPorts, &record.topSourcePorts,
                                   &record.topDestinationAddresses};
  const std::uint32_t keys[] = {443, 40000, spec.destination};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(lists[i]->count, 1) << i;
    EXPECT_EQ(lists[i]->keys[0], keys[i]) << i;
    EXPECT_EQ(lists[i]->values[0], 24000) << i;
  }
}

TEST_F(AggregationCycleTest, UnmatchedClosesAreLostAndCreateTheirRecord) {
  EventSpec spec;
  spec.origSent = 800;
  // A close before its open, then the open, then a second client behind
  // another interface and a third behind another firewall.
  ASSERT_TRUE(PublishClose(queue_, spec));
  ASSERT_TRUE(PublishOpen(queue_, spec));
  EventSpec otherInterface = spec;
  otherInterface.interfaceName = "lan";
  ASSERT_TRUE(PublishClose(queue_, otherInterface));
  EventSpec otherFirewall = spec;
  otherFirewall.firewall = 0xC0A80002;
  ASSERT_TRUE(PublishClose(queue_, otherFirewall));
  Cycle(5);

  EXPECT_EQ(statistics_.lostCount, 3);
  EXPECT_EQ(statistics_.sessionCount, 4);
  EXPECT_EQ(created_, 3);
  ASSERT_EQ(RecordCount(), 3);
  EXPECT_EQ(Record(0)->openSessions.GetCount(), 1);  // the late open waits
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(Record(i)->totalBits, 0) << i;
}

TEST_F(AggregationCycleTest, StatusLineShowsTheFiguresFromBeforeTheDrain) {
  EventSpec spec;
  ASSERT_TRUE(PublishOpen(queue_, spec));
  state_.unknownCount = 4;
  EXPECT_EQ(Cycle(61),
            "  Work time: 0-0:1:1 Sessions: 0  Open: 0  Lost: 0%  Unknown: 4  Queue: 1 / 0.1%");
  EXPECT_EQ(Cycle(62),
            "  Work time: 0-0:1:2 Sessions: 1  Open: 1  Lost: 0 / 0.00%  Unknown: 4  Queue: 0 / "
            "0.1%");
}

TEST_F(AggregationCycleTest, EmptyCycleStillAdvancesAndClears) {
  EventSpec spec;
  ASSERT_TRUE(PublishOpen(queue_, spec));
  Cycle(0);
  ClientRecord* record = Record(0);
  record->history.counters[stats::kSent][0][11] = 5;
  record->history.counters[stats::kReceived][3][1] = 5;
  record->history.counters[stats::kSent][0][12] = 5;
  Cycle(10);
  EXPECT_EQ(statistics_.clock.bucketCursor[0], 10);
  EXPECT_EQ(record->history.counters[stats::kSent][0][11], 0u);
  EXPECT_EQ(record->history.counters[stats::kReceived][3][1], 0u);
  EXPECT_EQ(record->history.counters[stats::kSent][0][12], 5u);
}

TEST_F(AggregationCycleTest, ReadIndexWrapsAfterTheLastSlot) {
  ASSERT_TRUE(queue_.Allocate(4));
  EventSpec spec;
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PublishOpen(queue_, spec));
    Cycle(cycle);
  }
  EXPECT_EQ(queue_.ReadIndex(), 1);  // 9 events on a ring of 4
  EXPECT_EQ(statistics_.sessionCount, 9);
  EXPECT_EQ(Record(0)->openSessions.GetCount(), 9);
}

TEST_F(AggregationCycleTest, CloseRanksWithTheInjectedDraws) {
  EventSpec spec;
  spec.time = kStart;
  for (std::uint16_t port = 1; port <= 17; ++port) {
    spec.destinationPort = port;
    spec.origSent = port == 17 ? 100 : 1000;  // the 17th is a tenth of the last
    ASSERT_TRUE(PublishOpen(queue_, spec));
    ASSERT_TRUE(PublishClose(queue_, spec));
  }
  int draws = 0;
  hooks_.draw = [&draws] {
    ++draws;
    return 11;  // m = 11: a win
  };
  Cycle(1);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(Record(0)->topDestinationPorts.keys[15], 17u);
}

TEST_F(AggregationCycleTest, EventsWithoutMemoryAreDroppedAndTheCycleGoesOn) {
  EventSpec spec;
  ASSERT_TRUE(PublishClose(queue_, spec));
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  Cycle(1);
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_EQ(created_, 0);
  EXPECT_EQ(statistics_.sessionCount, 0);
  EXPECT_EQ(queue_.QueueFill(), 0);

  // An open whose session list cannot get its block is counted, not kept;
  // its close is then lost.
  ASSERT_TRUE(PublishClose(queue_, spec));
  Cycle(2);
  ASSERT_EQ(RecordCount(), 1);
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  ASSERT_TRUE(PublishOpen(queue_, spec));
  Cycle(3);
  platform::SetAllocationFailureHook(nullptr);
  ASSERT_TRUE(PublishClose(queue_, spec));
  Cycle(4);
  EXPECT_EQ(statistics_.sessionCount, 3);
  EXPECT_EQ(statistics_.lostCount, 2);
  EXPECT_EQ(sink_.Messages().size(), 2u);
}

// The drain looks ahead a few events to load their records early. Whatever
// it looks at, the result must be that of taking the events one at a time,
// also when an event creates the record that the next ones use.
TEST_F(AggregationCycleTest, LookingAheadGivesWhatOneEventAtATimeGives) {
  std::mt19937 random(99);
  std::vector<std::pair<EventSpec, bool>> events;
  std::vector<EventSpec> pending;
  for (int i = 0; i < 900; ++i) {
    if (i % 37 == 0) {  // a close without its open, some of new clients
      EventSpec lone;
      lone.client = 500 + random() % 4;
      lone.destinationPort = 9999;
      events.emplace_back(lone, true);
      continue;
    }
    if (!pending.empty() && random() % 2 == 0) {
      const std::size_t k = random() % pending.size();
      EventSpec close = pending[k];
      close.origSent = static_cast<std::int64_t>(random() % 100000);
      close.termSent = static_cast<std::int64_t>(random() % 100000);
      events.emplace_back(close, true);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    EventSpec open;
    open.client = 1 + random() % (i < 450 ? 5 : 60);  // later, new clients in bursts
    open.destinationPort = static_cast<std::uint16_t>(random() % 20);
    open.sourcePort = static_cast<std::uint16_t>(random() % 3);
    open.time = kStart + 100 - static_cast<std::int64_t>(random() % 4000);
    events.emplace_back(open, false);
    pending.push_back(open);
  }

  stats::Statistics oneByOne;
  stats::Statistics batched;
  for (stats::Statistics* statistics : {&oneByOne, &batched}) {
    statistics->startTime = kStart;
    statistics->clock.Advance(kStart, kStart + 100);
    int createdHere = 0;
    platform::CRandom draws(5);
    stats::CycleHooks hooks;
    hooks.draw = [&draws] { return draws.Next(); };
    hooks.onClientCreated = [&createdHere] { ++createdHere; };
    for (std::size_t first = 0; first < events.size(); first += 300) {
      for (std::size_t i = first; i < first + 300; ++i) {
        ASSERT_TRUE(stats_testing::Publish(queue_, events[i].first, events[i].second));
        if (statistics == &oneByOne) stats::DrainEvents(*statistics, queue_, kStart + 100, hooks);
      }
      stats::DrainEvents(*statistics, queue_, kStart + 100, hooks);
    }
    EXPECT_EQ(createdHere, statistics->clientRecords.GetCount());
  }
  EXPECT_EQ(batched.sessionCount, oneByOne.sessionCount);
  EXPECT_EQ(batched.lostCount, oneByOne.lostCount);
  ASSERT_EQ(batched.clientRecords.GetCount(), oneByOne.clientRecords.GetCount());
  for (std::int32_t i = 0; i < batched.clientRecords.GetCount(); ++i) {
    const ClientRecord& a = *batched.clientRecords.GetAt(i);
    const ClientRecord& b = *oneByOne.clientRecords.GetAt(i);
    // Everything but the session list's block address must be equal.
    EXPECT_EQ(std::memcmp(&a, &b, offsetof(ClientRecord, openSessions)), 0) << i;
    EXPECT_EQ(std::memcmp(&a.topDestinationPorts, &b.topDestinationPorts,
                          sizeof(ClientRecord) - offsetof(ClientRecord, topDestinationPorts)),
              0)
        << i;
    ASSERT_EQ(a.openSessions.GetCount(), b.openSessions.GetCount()) << i;
    for (std::int32_t k = 0; k < a.openSessions.GetCount(); ++k) {
      EXPECT_EQ(std::memcmp(a.openSessions.GetAt(k), b.openSessions.GetAt(k),
                            sizeof(intake::OpenSession)),
                0)
          << i << " " << k;
    }
  }
  EXPECT_GT(batched.lostCount, 0);
  EXPECT_GT(batched.clientRecords.GetCount(), 40);
}

class AgeingTest : public AggregationCycleTest {
 protected:
  // A record with open sessions opened at the given elapsed times.
  void ClientWithOpens(std::uint32_t client, const std::vector<std::int64_t>& openedAt) {
    EventSpec spec;
    spec.client = client;
    for (std::int64_t at : openedAt) {
      spec.time = kStart + at;
      spec.sourcePort = static_cast<std::uint16_t>(spec.sourcePort + 1);
      ASSERT_TRUE(PublishOpen(queue_, spec));
    }
  }
  // A record created by a close without its open: no session, no traffic.
  void IdleClient(std::uint32_t client) {
    EventSpec spec;
    spec.client = client;
    ASSERT_TRUE(PublishClose(queue_, spec));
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
    EventSpec spec;
    const std::int64_t now = kStart + 400000;
    spec.time = now - c.age;
    ASSERT_TRUE(PublishOpen(queue_, spec));
    spec.sourcePort = 1;
    ASSERT_TRUE(PublishOpen(queue_, spec));  // a second, equally old session
    stats::RunAggregationCycle(statistics, queue_, state_, now, hooks_);
    const std::int32_t afterOne = c.removed ? 1 : 2;
    ASSERT_EQ(statistics.clientRecords.GetCount(), 1) << c.name;
    EXPECT_EQ(statistics.clientRecords.GetAt(0)->openSessions.GetCount(), afterOne) << c.name;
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

TEST_F(AgeingTest, OnlyTheOneSecondAndThousandSecondRingsKeepARecord) {
  struct Case {
    const char* name;
    std::int32_t direction;
    std::int32_t scale;
    bool kept;
  };
  const Case cases[] = {
      {"sent_one_second", 0, 0, true},        {"received_one_second", 1, 0, true},
      {"sent_ten_seconds", 0, 1, false},      {"received_hundred_seconds", 1, 2, false},
      {"received_thousand_seconds", 1, 3, true},
  };
  for (const Case& c : cases) {
    stats::Statistics statistics;
    statistics.startTime = kStart;
    ASSERT_TRUE(PublishClose(queue_, EventSpec{}));
    stats::RunAggregationCycle(statistics, queue_, state_, kStart + 1, hooks_);
    ASSERT_EQ(statistics.clientRecords.GetCount(), 1);
    // Far from the buckets the clock clears.
    statistics.clientRecords.GetAt(0)->history.counters[c.direction][c.scale][900] = 1;
    stats::RunAggregationCycle(statistics, queue_, state_, kStart + 602, hooks_);
    EXPECT_EQ(statistics.clientRecords.GetCount(), c.kept ? 1 : 0) << c.name;
  }
}

}  // namespace
