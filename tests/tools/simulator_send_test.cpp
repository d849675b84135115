#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "intake/receiver.h"
#include "platform/log_file.h"
#include "tests/support/recording_sink.h"
#include "tests/tools/traffic_expectation.h"
#include "tools/simulator/traffic_model.h"
#include "tools/simulator/traffic_run.h"
#include "tools/simulator/traffic_sender.h"

namespace {

using namespace std::chrono_literals;

simulator::TrafficConfig Config() {
  simulator::TrafficConfig config;
  config.seed = 11;
  config.firewalls = 3;
  config.clients = 50;
  config.startTime = 1797346825;
  config.linesPerSecond = 10000.0;
  return config;
}

// The simulator's sending loop into a live receiver on a free port: every
// datagram arrives (loopback, a paced rate, room in the socket and the
// queue), connection events are published in the order they were sent with
// the fields and the firewall address meant, and the rest is counted as
// unrecognised.
TEST(SimulatorSendTest, ReceiverGetsWhatWasSent) {
  testing_support::RecordingSink sink;
  intake::EventQueue queue;
  ASSERT_TRUE(queue.Allocate(5000));
  intake::IntakeState state;
  platform::LogFile logFile;
  intake::Receiver receiver(queue, state, logFile);
  receiver.Start(0, 2048);
  const std::uint16_t port = receiver.WaitUntilListening(5s);
  ASSERT_NE(port, 0);

  std::string error;
  auto sender = simulator::TrafficSender::Create(0x7F000001, port, 3, error);
  ASSERT_NE(sender, nullptr) << error;
  simulator::TrafficModel model(Config());
  simulator::RunLimits limits;
  limits.rate = 10000.0;
  limits.count = 3000;
  const simulator::RunSummary summary = simulator::SendTraffic(model, *sender, limits, nullptr);
  ASSERT_EQ(summary.sent, 3000u);
  ASSERT_EQ(summary.failed, 0u);
  ASSERT_EQ(summary.opens + summary.closes + summary.noise, summary.sent);

  const std::uint64_t events = summary.opens + summary.closes;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (static_cast<std::uint64_t>(queue.QueueFill()) +
                 static_cast<std::uint64_t>(state.unknownCount.load()) <
             summary.sent &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  receiver.Stop();
  EXPECT_EQ(static_cast<std::uint64_t>(queue.QueueFill()), events);
  EXPECT_EQ(static_cast<std::uint64_t>(state.unknownCount.load()), summary.noise);
  EXPECT_EQ(queue.DropCount(), 0u);
  EXPECT_TRUE(sink.Messages().empty());
  EXPECT_TRUE(sink.Notices().empty());

  // The same seed gives the same lines again: match them to the events.
  simulator::TrafficModel replay(Config());
  for (std::uint64_t i = 0; i < summary.sent; ++i) {
    const simulator::TrafficLine& line = replay.Next();
    if (line.kind == simulator::LineKind::kNoise)
      continue;
    const intake::ConnEvent* event = queue.Front();
    ASSERT_NE(event, nullptr) << "line " << i;
    tools_testing::ExpectEventMatches(*event, line);
    EXPECT_EQ(event->firewallAddress, simulator::TrafficModel::FirewallAddress(line.firewall));
    queue.PopFront();
    if (::testing::Test::HasFailure())
      return;
  }
  EXPECT_EQ(queue.Front(), nullptr);
}

}  // namespace
