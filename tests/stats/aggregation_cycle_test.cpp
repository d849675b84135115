#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "platform/c_random.h"
#include "platform/movable_memory.h"
#include "stats/aggregation_cycle.h"
#include "tests/stats/reference_spread.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/recording_sink.h"

namespace {

using stats::ClientRecord;
using stats_testing::EventShape;
using stats_testing::kStart;
using stats_testing::PublishClose;
using stats_testing::PublishOpen;

class AggregationCycleTest : public stats_testing::CycleTest {};

TEST_F(AggregationCycleTest, OpenAndCloseInOneCycleAreAccounted) {
  EventShape shape;
  shape.time = kStart + 100;
  shape.origSent = 8000;
  shape.termSent = 16000;
  ASSERT_TRUE(PublishOpen(queue_, shape));
  ASSERT_TRUE(PublishClose(queue_, shape));
  Cycle(100);

  EXPECT_EQ(state_.currentTime.load(), kStart + 100);
  EXPECT_EQ(created_, 1);
  ASSERT_EQ(RecordCount(), 1);
  const ClientRecord& record = *Record(0);
  EXPECT_EQ(record.clientAddress, shape.client);
  EXPECT_EQ(record.firewallAddress, shape.firewall);
  EXPECT_STREQ(record.interfaceName, "wan");
  EXPECT_EQ(record.totalBits, 24000);
  EXPECT_EQ(record.maxOpenSessions, 1);
  EXPECT_EQ(record.OpenSessions().GetCount(), 0);
  EXPECT_EQ(statistics_.sessionCount, 1);
  EXPECT_EQ(statistics_.lostCount, 0);
  // Same second: one second long, all in the current bucket (100).
  EXPECT_EQ(record.History().Bucket(stats::kSent, 0, 100), 8000u);
  EXPECT_EQ(record.History().Bucket(stats::kReceived, 0, 100), 16000u);
  EXPECT_EQ(record.History().Bucket(stats::kSent, 1, 10), 800u);
  const stats::TopListView lists[] = {record.topDestinationPorts, record.topSourcePorts,
                                      record.topDestinationAddresses};
  const std::uint32_t keys[] = {443, 40000, shape.destination};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(lists[i].count, 1) << i;
    EXPECT_EQ(lists[i].keys[0], keys[i]) << i;
    EXPECT_EQ(lists[i].values[0], 24000) << i;
  }
}

TEST_F(AggregationCycleTest, UnmatchedClosesAreLostAndCreateTheirRecord) {
  EventShape shape;
  shape.origSent = 800;
  // A close before its open, then the open, then a second client behind
  // another interface and a third behind another firewall.
  ASSERT_TRUE(PublishClose(queue_, shape));
  ASSERT_TRUE(PublishOpen(queue_, shape));
  EventShape otherInterface = shape;
  otherInterface.interfaceName = "lan";
  ASSERT_TRUE(PublishClose(queue_, otherInterface));
  EventShape otherFirewall = shape;
  otherFirewall.firewall = 0xC0A80002;
  ASSERT_TRUE(PublishClose(queue_, otherFirewall));
  Cycle(5);

  EXPECT_EQ(statistics_.lostCount, 3);
  EXPECT_EQ(statistics_.sessionCount, 4);
  EXPECT_EQ(created_, 3);
  ASSERT_EQ(RecordCount(), 3);
  EXPECT_EQ(Record(0)->OpenSessions().GetCount(), 1);  // the late open waits
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(Record(i)->totalBits, 0) << i;
}

TEST_F(AggregationCycleTest, StatusLineShowsTheFiguresFromBeforeTheDrain) {
  EventShape shape;
  ASSERT_TRUE(PublishOpen(queue_, shape));
  state_.unknownCount = 4;
  EXPECT_EQ(Cycle(61),
            "  Work time: 0-0:1:1 Sessions: 0  Open: 0  Lost: 0%  Unknown: 4  Queue: 1 / 0.1%");
  EXPECT_EQ(Cycle(62),
            "  Work time: 0-0:1:2 Sessions: 1  Open: 1  Lost: 0 / 0.00%  Unknown: 4  Queue: 0 / "
            "0.1%");
}

TEST_F(AggregationCycleTest, EmptyCycleStillAdvancesAndClears) {
  EventShape shape;
  ASSERT_TRUE(PublishOpen(queue_, shape));
  Cycle(0);
  ClientRecord* record = Record(0);
  stats::HistoryKeeper& histories = statistics_.histories;
  ASSERT_TRUE(histories.RestoreBucket(*record, stats::kSent, 0, 11, 5));
  ASSERT_TRUE(histories.RestoreBucket(*record, stats::kReceived, 3, 1, 5));
  ASSERT_TRUE(histories.RestoreBucket(*record, stats::kSent, 0, 12, 5));
  Cycle(10);
  EXPECT_EQ(statistics_.clock.bucketCursor[0], 10);
  EXPECT_EQ(record->History().Bucket(stats::kSent, 0, 11), 0u);
  EXPECT_EQ(record->History().Bucket(stats::kReceived, 3, 1), 0u);
  EXPECT_EQ(record->History().Bucket(stats::kSent, 0, 12), 5u);
}

TEST_F(AggregationCycleTest, ReadIndexWrapsAfterTheLastSlot) {
  ASSERT_TRUE(queue_.Allocate(4));
  EventShape shape;
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PublishOpen(queue_, shape));
    Cycle(cycle);
  }
  EXPECT_EQ(queue_.ReadIndex(), 1);  // 9 events on a ring of 4
  EXPECT_EQ(statistics_.sessionCount, 9);
  EXPECT_EQ(Record(0)->OpenSessions().GetCount(), 9);
}

TEST_F(AggregationCycleTest, CloseRanksWithTheInjectedDraws) {
  EventShape shape;
  shape.time = kStart;
  for (std::uint16_t port = 1; port <= 17; ++port) {
    shape.destinationPort = port;
    shape.origSent = port == 17 ? 100 : 1000;  // the 17th is a tenth of the last
    ASSERT_TRUE(PublishOpen(queue_, shape));
    ASSERT_TRUE(PublishClose(queue_, shape));
  }
  int draws = 0;
  hooks_.draw = [&draws] {
    ++draws;
    return 11;  // m = 11: a win
  };
  Cycle(1);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(Record(0)->topDestinationPorts.Get().keys[15], 17u);
}

TEST_F(AggregationCycleTest, EventsWithoutMemoryAreDroppedAndTheCycleGoesOn) {
  stats_testing::EndGrowFailureRun();
  const std::uint64_t failuresBefore = stats::GrowFailureCount();
  EventShape shape;
  ASSERT_TRUE(PublishClose(queue_, shape));
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  Cycle(1);
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_EQ(created_, 0);
  EXPECT_EQ(statistics_.sessionCount, 0);
  EXPECT_EQ(queue_.QueueFill(), 0);

  // An open whose session list cannot get its block is counted, not kept;
  // its close is then lost.
  ASSERT_TRUE(PublishClose(queue_, shape));
  Cycle(2);
  ASSERT_EQ(RecordCount(), 1);
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  ASSERT_TRUE(PublishOpen(queue_, shape));
  Cycle(3);
  platform::SetAllocationFailureHook(nullptr);
  ASSERT_TRUE(PublishClose(queue_, shape));
  const std::string line = Cycle(4);
  EXPECT_EQ(statistics_.sessionCount, 3);
  EXPECT_EQ(statistics_.lostCount, 2);
  // Cycle 2 had no failure: the failures of cycles 1 and 3 are two runs,
  // each said once; the status line counts every failure of the run.
  EXPECT_EQ(sink_.OwnNotices(),
            (std::vector<std::string>{stats::kGrowFailedText, stats::kGrowFailedText}));
  const std::uint64_t failures = stats::GrowFailureCount() - failuresBefore;
  EXPECT_GE(failures, 2u);
  EXPECT_TRUE(line.ends_with(" Memory errors: " + std::to_string(failures))) << line;
}

// A close needs blocks for the record's top lists and its history. When any
// of them cannot be had, the close is dropped whole: the session stays open,
// the history, the top lists and the totals are as before, and one message
// says why. The same close is then taken once memory is back.
// A list of one key keeps it in the record; a close that brings a second
// key needs the list's block, and when it cannot have it nothing of the
// close may count: not the history, the total or any list.
TEST_F(AggregationCycleTest, CloseWithoutMemoryForItsListsChangesNothing) {
  struct Case {
    const char* name;
    std::size_t failingBytes;  // allocations of this size fail
    int failFrom;              // the first failing one of them (0: every one)
  };
  const Case cases[] = {
      {"first top list", sizeof(stats::TopList), 0},
      {"third top list", sizeof(stats::TopList), 2},
  };
  std::int64_t second = 10;
  std::uint32_t client = 100;
  for (const Case& c : cases) {
    EventShape first;
    first.client = client++;
    first.time = kStart + second;
    first.origSent = 4000;
    first.termSent = 9000;
    ASSERT_TRUE(PublishOpen(queue_, first));
    Cycle(second);
    ASSERT_TRUE(PublishClose(queue_, first));
    Cycle(second + 1);
    auto find = [&] {
      return Record(statistics_.clientRecords.FindClient(first.client, first.firewall, "wan"));
    };
    ASSERT_NE(find(), nullptr) << c.name;
    ASSERT_EQ(find()->totalBits, 13000) << c.name;
    const std::uint64_t sentBefore = find()->History().RingSum(stats::kSent, 0);

    EventShape other = first;
    other.time = kStart + second + 2;
    other.sourcePort = 40001;
    other.destinationPort = 80;
    other.destination = first.destination + 1;
    ASSERT_TRUE(PublishOpen(queue_, other));
    Cycle(second + 2);
    const std::size_t notices = sink_.OwnNotices().size();
    int seen = 0;
    platform::SetAllocationFailureHook(
        [&](std::size_t bytes) { return bytes == c.failingBytes && seen++ >= c.failFrom; });
    ASSERT_TRUE(PublishClose(queue_, other));
    Cycle(second + 3);
    platform::SetAllocationFailureHook(nullptr);
    const ClientRecord& record = *find();
    EXPECT_EQ(record.OpenSessions().GetCount(), 1) << c.name;
    EXPECT_EQ(record.History().RingSum(stats::kSent, 0), sentBefore) << c.name;
    EXPECT_EQ(record.totalBits, 13000) << c.name;
    const stats::TopListView lists[] = {record.topDestinationPorts, record.topSourcePorts,
                                        record.topDestinationAddresses};
    const std::uint32_t keys[] = {first.destinationPort, first.sourcePort, first.destination};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(lists[i].count, 1) << c.name << " list " << i;
      EXPECT_EQ(lists[i].keys[0], keys[i]) << c.name << " list " << i;
      EXPECT_EQ(lists[i].values[0], 13000) << c.name << " list " << i;
    }
    ASSERT_EQ(sink_.OwnNotices().size(), notices + 1) << c.name;
    EXPECT_EQ(sink_.OwnNotices().back(), stats::kGrowFailedText) << c.name;

    ASSERT_TRUE(PublishClose(queue_, other));
    Cycle(second + 4);
    EXPECT_EQ(find()->OpenSessions().GetCount(), 0) << c.name;
    EXPECT_EQ(find()->totalBits, 26000) << c.name;
    EXPECT_EQ(find()->topSourcePorts.Get().count, 2) << c.name;
    EXPECT_EQ(find()->topSourcePorts.Get().keys[1], other.sourcePort) << c.name;
    EXPECT_GT(find()->History().RingSum(stats::kSent, 0), sentBefore) << c.name;
    second += 5;
  }
}

// The drain looks ahead a few events to load their records early. Whatever
// it looks at, the result must be that of taking the events one at a time,
// also when an event creates the record that the next ones use.
TEST_F(AggregationCycleTest, LookingAheadGivesWhatOneEventAtATimeGives) {
  std::mt19937 random(99);
  std::vector<std::pair<EventShape, bool>> events;
  std::vector<EventShape> pending;
  for (int i = 0; i < 900; ++i) {
    if (i % 37 == 0) {  // a close without its open, some of new clients
      EventShape lone;
      lone.client = 500 + random() % 4;
      lone.destinationPort = 9999;
      events.emplace_back(lone, true);
      continue;
    }
    if (!pending.empty() && random() % 2 == 0) {
      const std::size_t k = random() % pending.size();
      EventShape close = pending[k];
      close.origSent = static_cast<std::int64_t>(random() % 100000);
      close.termSent = static_cast<std::int64_t>(random() % 100000);
      events.emplace_back(close, true);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    EventShape open;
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
        if (statistics == &oneByOne)
          stats::DrainEvents(*statistics, queue_, kStart + 100, hooks);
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
    // Everything but the addresses of the blocks must be equal.
    EXPECT_EQ(stats_testing::FirstDifference(a.History(), b.History()), "") << i;
    EXPECT_EQ(a.totalBits, b.totalBits) << i;
    EXPECT_EQ(a.clientAddress, b.clientAddress) << i;
    EXPECT_EQ(a.firewallAddress, b.firewallAddress) << i;
    EXPECT_STREQ(a.interfaceName, b.interfaceName) << i;
    EXPECT_EQ(a.maxOpenSessions, b.maxOpenSessions) << i;
    EXPECT_EQ(a.lastSeen, b.lastSeen) << i;
    for (const stats::TopListSlot ClientRecord::*list :
         {&ClientRecord::topDestinationPorts, &ClientRecord::topSourcePorts,
          &ClientRecord::topDestinationAddresses}) {
      const stats::TopListView x = a.*list;
      const stats::TopListView y = b.*list;
      ASSERT_EQ(x.count, y.count) << i;
      for (std::int32_t k = 0; k < x.count; ++k) {
        EXPECT_EQ(x.keys[k], y.keys[k]) << i;
        EXPECT_EQ(x.values[k], y.values[k]) << i;
      }
    }
    ASSERT_EQ(a.OpenSessions().GetCount(), b.OpenSessions().GetCount()) << i;
    for (std::int32_t k = 0; k < a.OpenSessions().GetCount(); ++k) {
      const intake::OpenSession& x = *a.OpenSessions().GetAt(k);
      const intake::OpenSession& y = *b.OpenSessions().GetAt(k);
      EXPECT_EQ(x.openTime, y.openTime) << i << " " << k;
      EXPECT_EQ(x.destinationAddress, y.destinationAddress) << i << " " << k;
      EXPECT_EQ(x.sourcePort, y.sourcePort) << i << " " << k;
      EXPECT_EQ(x.destinationPort, y.destinationPort) << i << " " << k;
      EXPECT_EQ(x.protocolLetter, y.protocolLetter) << i << " " << k;
      EXPECT_EQ(x.isClose, y.isClose) << i << " " << k;
    }
  }
  EXPECT_GT(batched.lostCount, 0);
  EXPECT_GT(batched.clientRecords.GetCount(), 40);
}

}  // namespace

namespace {

// The selectors are refreshed once per drain that created records, and
// before the ageing, so a record that the same cycle's ageing deletes has
// still been seen by the refresh.
TEST_F(AggregationCycleTest, CreationsAreReportedOnceAfterTheDrainBeforeTheAgeing) {
  std::vector<std::int32_t> recordsSeen;
  hooks_.onClientsCreated = [&] { recordsSeen.push_back(RecordCount()); };
  EventShape shape;
  for (std::uint32_t i = 0; i < 3; ++i) {
    shape.client = 0x0A000001u + i;
    ASSERT_TRUE(PublishClose(queue_, shape));  // lost: the record has no traffic
  }
  Cycle(700);  // past the first 600 seconds: the ageing runs in this cycle
  EXPECT_EQ(created_, 3);
  EXPECT_EQ(recordsSeen, std::vector<std::int32_t>{3});
  EXPECT_LT(RecordCount(), 3);  // the ageing deleted idle records after the refresh

  Cycle(701);  // nothing created: no refresh
  EXPECT_EQ(recordsSeen.size(), 1u);
}

}  // namespace
