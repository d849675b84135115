// The extra drain the receiver asks for, and the drain's cap: the drain step
// alone at the latest cycle's time, and never longer than one queue's worth
// while events keep coming.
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
