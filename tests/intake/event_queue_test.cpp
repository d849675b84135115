#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "platform/movable_memory.h"

namespace {

using intake::ConnEvent;
using intake::EventQueue;

// Publishes one event whose sourceAddress carries `tag`.
bool Publish(EventQueue& queue, std::uint32_t tag) {
  queue.CurrentSlot().sourceAddress = tag;
  return queue.PublishEvent();
}

TEST(EventQueue, FillAndMaximumFollowTheRing) {
  EventQueue queue;
  ASSERT_TRUE(queue.Allocate(4));
  EXPECT_EQ(queue.NextIndex(2), 3);
  EXPECT_EQ(queue.NextIndex(3), 0);

  // Read index 1, write index 3: fill 2; publishing from slot 3 wraps to 0
  // and fills the queue (capacity - 1).
  ASSERT_TRUE(Publish(queue, 1));
  queue.PopFront();
  ASSERT_TRUE(Publish(queue, 2));
  ASSERT_TRUE(Publish(queue, 3));
  EXPECT_EQ(queue.ReadIndex(), 1);
  EXPECT_EQ(queue.WriteIndex(), 3);
  EXPECT_EQ(queue.QueueFill(), 2);
  ASSERT_TRUE(Publish(queue, 4));
  EXPECT_EQ(queue.WriteIndex(), 0);
  EXPECT_EQ(queue.QueueFill(), 3);
  EXPECT_EQ(queue.MaxFill(), 3);
}

TEST(EventQueue, FullQueueDropsTheNewEventAndKeepsTheWaitingOnes) {
  EventQueue queue;
  ASSERT_TRUE(queue.Allocate(3));
  EXPECT_TRUE(Publish(queue, 10));
  EXPECT_TRUE(Publish(queue, 11));
  EXPECT_FALSE(Publish(queue, 12));  // would make the ring look empty
  EXPECT_FALSE(Publish(queue, 13));
  EXPECT_EQ(queue.DropCount(), 2u);
  EXPECT_EQ(queue.QueueFill(), 2);
  EXPECT_EQ(queue.MaxFill(), 2);

  ASSERT_NE(queue.Front(), nullptr);
  EXPECT_EQ(queue.Front()->sourceAddress, 10u);
  queue.PopFront();
  EXPECT_EQ(queue.Front()->sourceAddress, 11u);
  queue.PopFront();
  EXPECT_EQ(queue.Front(), nullptr);
}

TEST(EventQueue, WithOneSlotNothingEverWaits) {
  EventQueue queue;
  ASSERT_TRUE(queue.Allocate(1));
  EXPECT_EQ(queue.NextIndex(0), 0);
  EXPECT_FALSE(Publish(queue, 1));
  EXPECT_EQ(queue.Front(), nullptr);
  EXPECT_EQ(queue.MaxFill(), 0);
}

TEST(EventQueue, FillIsRightAcrossTheWrapAndNeverReachesCapacity) {
  EventQueue queue;
  ASSERT_TRUE(queue.Allocate(1000));
  for (int i = 0; i < 998; ++i) {
    Publish(queue, static_cast<std::uint32_t>(i));
    queue.PopFront();
  }
  EXPECT_TRUE(Publish(queue, 1));
  EXPECT_TRUE(Publish(queue, 2));
  EXPECT_EQ(queue.WriteIndex(), 0);
  EXPECT_EQ(queue.ReadIndex(), 998);
  EXPECT_EQ(queue.QueueFill(), 2);

  for (int i = 0; i < 2000; ++i) Publish(queue, 0);
  EXPECT_EQ(queue.MaxFill(), 999);
  EXPECT_EQ(queue.QueueFill(), 999);
}

TEST(EventQueue, RefusesCapacitiesItCannotHold) {
  EventQueue queue;
  EXPECT_FALSE(queue.Allocate(0));
  EXPECT_FALSE(queue.Allocate(-1));
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  EXPECT_FALSE(queue.Allocate(1000));
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_FALSE(queue.IsAllocated());
  EXPECT_TRUE(queue.Allocate(1000));
}

// One producer and one consumer at full speed: every event arrives once, in
// order, with the fields the producer wrote, or is counted as dropped.
TEST(EventQueueConcurrency, ProducerAndConsumerHandOverWithoutLoss) {
  EventQueue queue;
  ASSERT_TRUE(queue.Allocate(64));
  constexpr std::uint32_t kEvents = 200000;
  std::atomic<bool> producerDone{false};

  std::thread producer([&] {
    for (std::uint32_t i = 1; i <= kEvents; ++i) {
      ConnEvent& slot = queue.CurrentSlot();
      slot.sourceAddress = i;
      slot.origSent = static_cast<std::int64_t>(i) * 3;
      slot.session.destinationPort = static_cast<std::uint16_t>(i);
      while (!queue.PublishEvent()) {
        // Full: this test wants every event, so it waits instead of dropping.
        std::this_thread::yield();
      }
    }
    producerDone.store(true, std::memory_order_release);
  });

  // Mismatches are counted rather than asserted on the spot: the consumer
  // must go on draining, or the producer would wait for ever and the test
  // could not join it.
  std::uint32_t expected = 1;
  std::uint32_t firstWrong = 0;
  while (expected <= kEvents) {
    const ConnEvent* event = queue.Front();
    if (event == nullptr) {
      std::this_thread::yield();
      continue;
    }
    const bool right = event->sourceAddress == expected &&
                       event->origSent == static_cast<std::int64_t>(expected) * 3 &&
                       event->session.destinationPort == static_cast<std::uint16_t>(expected);
    if (!right && firstWrong == 0)
      firstWrong = expected;
    queue.PopFront();
    ++expected;
  }
  producer.join();
  EXPECT_EQ(firstWrong, 0u) << "first event out of order or torn";
  EXPECT_TRUE(producerDone.load());
  EXPECT_EQ(queue.Front(), nullptr);
  EXPECT_LE(queue.MaxFill(), 63);
}

}  // namespace
