// The extra drain the receiver asks for, and the drain's cap: the drain step
// alone at the latest cycle's time, and never longer than one queue's worth
// while events keep coming.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/aggregation_cycle.h"
#include "tests/stats/stats_test_support.h"

namespace {

using stats_testing::EventShape;
using stats_testing::kStart;
using stats_testing::PublishClose;
using stats_testing::PublishOpen;

class RequestedDrainTest : public stats_testing::CycleTest {};

TEST_F(RequestedDrainTest, TakesTheWaitingEventsAndRefreshesTheSelectorsOnce) {
  Cycle(50);
  std::vector<std::int32_t> refreshes;
  hooks_.onClientsCreated = [&] { refreshes.push_back(RecordCount()); };
  EventShape shape;
  shape.time = kStart + 50;
  shape.origSent = 800;
  for (std::uint32_t i = 0; i < 3; ++i) {
    shape.client = 0x0A000001u + i;
    ASSERT_TRUE(PublishOpen(queue_, shape));
    ASSERT_TRUE(PublishClose(queue_, shape));
  }
  stats::RunRequestedDrain(statistics_, queue_, state_, hooks_);

  EXPECT_EQ(queue_.QueueFill(), 0);
  EXPECT_EQ(created_, 3);
  EXPECT_EQ(refreshes, std::vector<std::int32_t>{3});
  EXPECT_EQ(statistics_.sessionCount, 3);
  EXPECT_EQ(Record(2)->totalBits, 800);
  EXPECT_EQ(state_.currentTime.load(), kStart + 50);  // the clock waits for the next cycle

  stats::RunRequestedDrain(statistics_, queue_, state_, hooks_);  // nothing new: no refresh
  EXPECT_EQ(refreshes.size(), 1u);
}

// A producer that refills the queue as fast as the drain empties it (here
// from the creation hook, a new client each time) would keep a drain that
// takes everything going for ever.
TEST_F(RequestedDrainTest, DrainDuringAFloodEndsAfterOneQueuesWorth) {
  ASSERT_TRUE(queue_.Allocate(8));
  EventShape shape;
  std::uint32_t next = 1;
  auto publishNext = [&] {
    shape.client = next++;
    return PublishClose(queue_, shape);
  };
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(publishNext());
  hooks_.onClientCreated = [&] {
    ++created_;
    publishNext();
  };
  stats::DrainEvents(statistics_, queue_, kStart, hooks_);
  EXPECT_EQ(created_, 8);
  EXPECT_EQ(queue_.QueueFill(), 7);  // what came meanwhile waits for the next drain
  EXPECT_EQ(queue_.DropCount(), 0u);
}

// A long queue taken in slices: each slice takes at most its share and says
// whether more may wait, and the slices together leave the same figures as
// one whole drain of the same events at the same time.
TEST_F(RequestedDrainTest, SlicesAddUpToOneWholeDrain) {
  struct Engine {
    intake::EventQueue queue;
    intake::IntakeState state;
    stats::Statistics statistics;
  };
  // Opens and closes of four clients, a few closes without their open.
  auto publishAll = [](intake::EventQueue& queue) {
    EventShape shape;
    shape.time = kStart + 5;
    for (std::uint32_t i = 0; i < 23; ++i) {
      shape.client = 0x0A000001u + i % 4;
      shape.sourcePort = static_cast<std::uint16_t>(40000 + i % 5);
      shape.origSent = 1000 * (i + 1);
      shape.termSent = 7 * i;
      if (i % 3 != 2 && !PublishOpen(queue, shape))
        return false;
      if (i % 2 == 0 && !PublishClose(queue, shape))
        return false;
    }
    return true;
  };
  stats::CycleHooks hooks;
  hooks.draw = [] { return 0; };
  Engine whole;
  ASSERT_TRUE(whole.queue.Allocate(100));
  whole.statistics.startTime = kStart;
  stats::RunAggregationCycle(whole.statistics, whole.queue, whole.state, kStart + 9, hooks);
  ASSERT_TRUE(publishAll(whole.queue));
  const std::int32_t total = whole.queue.QueueFill();
  EXPECT_FALSE(stats::RunRequestedDrain(whole.statistics, whole.queue, whole.state, hooks));

  for (const std::uint32_t slice : {1u, 4u, 12u, static_cast<std::uint32_t>(total), 100u}) {
    SCOPED_TRACE(slice);
    Engine sliced;
    ASSERT_TRUE(sliced.queue.Allocate(100));
    sliced.statistics.startTime = kStart;
    stats::RunAggregationCycle(sliced.statistics, sliced.queue, sliced.state, kStart + 9, hooks);
    ASSERT_TRUE(publishAll(sliced.queue));
    for (int calls = 0;; ++calls) {
      ASSERT_LE(calls, total + 1);
      const std::int32_t before = sliced.queue.QueueFill();
      const bool more =
          stats::RunRequestedDrain(sliced.statistics, sliced.queue, sliced.state, hooks, slice);
      const std::int32_t taken = before - sliced.queue.QueueFill();
      EXPECT_EQ(taken, std::min<std::int32_t>(before, static_cast<std::int32_t>(slice)));
      EXPECT_EQ(more, taken == static_cast<std::int32_t>(slice));
      if (!more)
        break;
    }
    EXPECT_EQ(sliced.queue.QueueFill(), 0);
    EXPECT_EQ(sliced.statistics.sessionCount, whole.statistics.sessionCount);
    EXPECT_EQ(sliced.statistics.lostCount, whole.statistics.lostCount);
    ASSERT_EQ(sliced.statistics.clientRecords.GetCount(),
              whole.statistics.clientRecords.GetCount());
    for (std::int32_t i = 0; i < whole.statistics.clientRecords.GetCount(); ++i) {
      const stats::ClientRecord* a = sliced.statistics.clientRecords.GetAt(i);
      const stats::ClientRecord* b = whole.statistics.clientRecords.GetAt(i);
      EXPECT_EQ(a->clientAddress, b->clientAddress);
      EXPECT_EQ(a->totalBits, b->totalBits);
      EXPECT_EQ(a->OpenSessions().GetCount(), b->OpenSessions().GetCount());
    }
  }
}

// A queue of no slots never holds an event: a slice of it says so at once,
// so that its caller does not re-arm for ever.
TEST_F(RequestedDrainTest, SliceOfAQueueWithoutSlotsWantsNoMore) {
  intake::EventQueue none;
  EXPECT_FALSE(stats::RunRequestedDrain(statistics_, none, state_, hooks_, 4));
}

TEST_F(RequestedDrainTest, StatusLineEndsWithWhatWasDroppedAndWhatTheLogRefused) {
  const std::string today =
      "  Work time: 0-0:0:1 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 0 / 0.0%";
  EXPECT_EQ(Cycle(1), today);

  ASSERT_TRUE(queue_.Allocate(4));
  EventShape shape;
  for (int i = 0; i < 5; ++i) PublishClose(queue_, shape);  // 3 fit, 2 are dropped
  state_.kernelDropCount.store(10);
  EXPECT_EQ(Cycle(2),
            "  Work time: 0-0:0:2 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 3 / 75.0% "
            "Dropped: 12");
  state_.logErrorCount.store(4);
  EXPECT_EQ(Cycle(3),
            "  Work time: 0-0:0:3 Sessions: 3  Open: 0  Lost: 3 / 100.00%  Unknown: 0  Queue: 0 / "
            "75.0% Dropped: 12 Log errors: 4");
}

}  // namespace
