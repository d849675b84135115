// The receiver's request for an extra drain: raised when the queue passes
// half full, at most one outstanding, never holding up the receiver, and
// enough to keep a burst many times the queue's size from being dropped
// while the drain keeps up.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "intake/drain_request.h"
#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "intake/receiver.h"
#include "platform/log_file.h"
#include "tests/support/loopback_sender.h"
#include "tests/support/recording_sink.h"

namespace {

using namespace std::chrono_literals;

const std::string kClose =
    "<134>Dec 15 15:00:25 fw01 FW: CONN: prio=1 event=conn_close conn=close connipproto=TCP "
    "connrecvif=lan connsrcip=10.0.20.122 connsrcport=19920 conndestif=wan "
    "conndestip=198.51.100.21 conndestport=80 origsent=1106 termsent=920";

bool Readable(int descriptor) {
  pollfd wait{descriptor, POLLIN, 0};
  return ::poll(&wait, 1, 0) == 1;
}

class DrainRequestTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kCapacity = 16;

  void SetUp() override { ASSERT_TRUE(queue_.Allocate(kCapacity)); }

  // One datagram handed to the receiver as its thread would.
  void Receive() {
    std::string bytes = kClose;
    bytes.push_back('\0');
    receiver_.HandleDatagram(bytes.data(), static_cast<std::int32_t>(kClose.size()), 0x7F000001);
  }

  testing_support::RecordingSink sink_;
  intake::EventQueue queue_;
  intake::IntakeState state_;
  platform::LogFile log_;
  intake::DrainRequest request_;
  intake::Receiver receiver_{queue_, state_, log_, &request_};
};

// The user-interface thread answers every wake-up with a drain: a burst of
// 60 queues' worth loses nothing, and every request comes as the queue
// passes its half.
TEST_F(DrainRequestTest, BurstIsNotDroppedWhileTheDrainKeepsUp) {
  constexpr int kBurst = 60 * kCapacity;
  int requests = 0;
  int consumed = 0;
  for (int i = 0; i < kBurst; ++i) {
    Receive();
    if (!Readable(request_.WakeDescriptor()))
      continue;
    EXPECT_EQ(queue_.QueueFill(), kCapacity / 2 + 1) << i;
    ASSERT_TRUE(request_.Take());
    ++requests;
    while (queue_.Front() != nullptr) {
      queue_.PopFront();
      ++consumed;
    }
  }
  EXPECT_EQ(queue_.DropCount(), 0u);
  EXPECT_EQ(consumed + queue_.QueueFill(), kBurst);
  EXPECT_EQ(requests, kBurst / (kCapacity / 2 + 1));
  EXPECT_FALSE(Readable(request_.WakeDescriptor()));
}

// Nobody answers: the receiver goes on at once for every datagram, drops
// what does not fit (counted), and however often the queue passes its half
// or overflows, one request is outstanding and one signal waits.
TEST_F(DrainRequestTest, UnansweredRequestStaysSingleAndNeverHoldsUpTheReceiver) {
  constexpr int kBurst = 1000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBurst; ++i) Receive();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(request_.Outstanding());
  EXPECT_EQ(queue_.DropCount(), static_cast<std::uint64_t>(kBurst - (kCapacity - 1)));
  EXPECT_EQ(intake::DroppedCount(queue_, state_), queue_.DropCount());
  std::uint64_t signals = 0;
  ASSERT_EQ(::read(request_.WakeDescriptor(), &signals, sizeof signals),
            static_cast<ssize_t>(sizeof signals));
  EXPECT_EQ(signals, 1u);
  EXPECT_TRUE(request_.Take());
  EXPECT_FALSE(request_.Take());  // taken once only
}

// The real threads: a receiver fed over loopback and a consumer standing in
// for the user-interface thread, woken only by the request. Whatever the
// machine's load, every datagram is accounted for: drained, or counted as
// dropped at the queue or at the socket.
TEST(DrainRequestThreads, EveryDatagramIsDrainedOrCountedAsDropped) {
  testing_support::RecordingSink sink;
  intake::EventQueue queue;
  ASSERT_TRUE(queue.Allocate(64));
  intake::IntakeState state;
  platform::LogFile log;
  intake::DrainRequest request;
  intake::Receiver receiver(queue, state, log, &request);
  receiver.Start(0, 256);
  const std::uint16_t port = receiver.WaitUntilListening(5s);
  ASSERT_NE(port, 0);

  std::atomic<bool> stop{false};
  std::atomic<int> consumed{0};
  std::thread consumer([&] {
    while (!stop.load()) {
      pollfd wait{request.WakeDescriptor(), POLLIN, 0};
      if (::poll(&wait, 1, 10) != 1)
        continue;
      request.Take();
      while (queue.Front() != nullptr) {
        queue.PopFront();
        consumed.fetch_add(1);
      }
    }
  });

  constexpr int kBurst = 3000;
  testing_support::LoopbackSender sender(port);
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(sender.Send(kClose));
  // One unrecognised datagram after a pause: it reaches an empty socket and
  // brings the socket's last drop count with it.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(sender.Send("last"));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (state.unknownCount.load() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  receiver.Stop();
  stop.store(true);
  consumer.join();
  while (queue.Front() != nullptr) {
    queue.PopFront();
    consumed.fetch_add(1);
  }
  EXPECT_EQ(state.unknownCount.load(), 1);
  EXPECT_EQ(static_cast<std::uint64_t>(consumed.load()) + intake::DroppedCount(queue, state),
            static_cast<std::uint64_t>(kBurst));
}

}  // namespace
