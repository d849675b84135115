/*
 * Sends log datagrams over loopback to a running receiver and follows them through the queue and
 * the aggregation cycle into one client record and a status line. The receiver works on its own
 * thread, while the test calls the cycle itself with chosen times, so the expected seconds are
 * fixed. Both sides share the event queue and the intake state, and the test waits on their
 * counters before it runs the next cycle, which could otherwise find the queue still empty.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "intake/ipv4_text.h"
#include "intake/receiver.h"
#include "platform/log_file.h"
#include "stats/aggregation_cycle.h"
#include "tests/support/loopback_sender.h"
#include "tests/support/recording_sink.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kStart = 1765000000;

const std::string kClose =
    "<134>Dec 15 15:00:25 fw01 FW: CONN: prio=1 event=conn_close conn=close connipproto=TCP "
    "connrecvif=lan connsrcip=10.0.20.122 connsrcport=19920 conndestif=wan "
    "conndestip=198.51.100.21 conndestport=80 origsent=1106 termsent=920";
// Protocol, addresses and ports are those of kClose, so that the close finds this session.
const std::string kOpen =
    "<134>Dec 15 15:00:22 fw01 FW: CONN: prio=1 event=conn_open conn=open connipproto=TCP "
    "connrecvif=lan connsrcip=10.0.20.122 connsrcport=19920 conndestif=wan "
    "conndestip=198.51.100.21 conndestport=80";
const std::string kNoise =
    "<134>Dec 15 15:00:25 fw01 FW: RULE: prio=3 event=ruleset_drop_packet action=drop";

void SendTo(std::uint16_t port, const std::string& text) {
  testing_support::LoopbackSender sender(port);
  ASSERT_TRUE(sender.Send(text));
}

// Waits until the receiver has published `events` events in all and counted
// `unknown` unrecognised datagrams.
void WaitFor(const intake::EventQueue& queue, const intake::IntakeState& state, std::int32_t events,
             std::int32_t unknown) {
  // A steady clock, so that setting the system time cannot stretch or cut the wait.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline &&
         (queue.WriteIndex() < events || state.unknownCount.load() < unknown)) {
    std::this_thread::sleep_for(1ms);
  }
  // The loop also ends when a counter has gone past its target or time has run out; the exact
  // comparison catches both.
  ASSERT_EQ(queue.WriteIndex(), events);
  ASSERT_EQ(state.unknownCount.load(), unknown);
}

// Real datagrams through the receiver thread into the queue, drained by the
// cycle on this thread while the receiver keeps running.
TEST(StatsEndToEnd, DatagramsBecomeClientStatistics) {
  testing_support::RecordingSink sink;
  intake::EventQueue queue;
  ASSERT_TRUE(queue.Allocate(1000));
  intake::IntakeState state;
  platform::LogFile log;
  // Made after the queue, state and log it is given, and so destroyed before them.
  intake::Receiver receiver(queue, state, log);
  stats::Statistics statistics;
  statistics.startTime = kStart;
  state.currentTime.store(kStart);
  int created = 0;
  stats::CycleHooks hooks;
  hooks.onClientCreated = [&created] { ++created; };

  receiver.Start(0, 256);
  // Start was given port 0, so the system picks a free one, and the number has to be asked for
  // here.
  const std::uint16_t port = receiver.WaitUntilListening(5s);
  ASSERT_NE(port, 0);

  // The open is stamped with the time of the cycle before it arrived.
  stats::RunAggregationCycle(statistics, queue, state, kStart + 50, hooks);
  SendTo(port, kOpen);
  SendTo(port, kNoise);
  WaitFor(queue, state, 1, 1);
  // Takes in the open, stamped 50, and moves the current time to 53, which the close sent next is
  // stamped with: a session of three seconds.
  stats::RunAggregationCycle(statistics, queue, state, kStart + 53, hooks);
  SendTo(port, kClose);
  // WriteIndex counts on after the queue is drained, so the target is 2, not 1.
  WaitFor(queue, state, 2, 1);
  stats::RunAggregationCycle(statistics, queue, state, kStart + 53, hooks);
  const std::string status =
      stats::RunAggregationCycle(statistics, queue, state, kStart + 54, hooks);
  receiver.Stop();

  EXPECT_EQ(status,
            "  Work time: 0-0:0:54 Sessions: 1  Open: 0  Lost: 0 / 0.00%  Unknown: 1  Queue: 0 / "
            "0.1%");
  EXPECT_EQ(created, 1);
  ASSERT_EQ(statistics.clientRecords.GetCount(), 1);
  const stats::ClientRecord& record = *statistics.clientRecords.GetAt(0);
  EXPECT_EQ(record.clientAddress, intake::ParseIPv4("10.0.20.122"));
  // The firewall is the address the datagram came from, here loopback, not the name fw01 in its
  // text.
  EXPECT_EQ(record.firewallAddress, intake::ParseIPv4("127.0.0.1"));
  EXPECT_STREQ(record.interfaceName, "wan");
  // Both directions in bits: 2026 bytes * 8 = 16208.
  const std::int64_t bits = (1106 + 920) * 8;
  EXPECT_EQ(record.totalBits, bits);
  EXPECT_EQ(record.topDestinationPorts.Get().keys[0], 80u);
  EXPECT_EQ(record.topSourcePorts.Get().keys[0], 19920u);
  EXPECT_EQ(record.topDestinationAddresses.Get().keys[0], intake::ParseIPv4("198.51.100.21"));
  for (const stats::TopListView list :
       {record.topDestinationPorts.Get(), record.topSourcePorts.Get(),
        record.topDestinationAddresses.Get()}) {
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.values[0], bits);
  }
  // Three seconds, newest bucket (53) first: 8848 sent and 7360 received
  // bits with a remainder of one each.
  const stats::TrafficHistory& history = record.History();
  const std::uint32_t sent[] = {2950, 2949, 2949};
  const std::uint32_t received[] = {2454, 2453, 2453};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(history.Bucket(stats::kSent, 0, 53 - k), sent[k]) << k;
    EXPECT_EQ(history.Bucket(stats::kReceived, 0, 53 - k), received[k]) << k;
  }
  // The three seconds fill buckets 51 to 53; the second of the open itself gets nothing.
  EXPECT_EQ(history.Bucket(stats::kSent, 0, 50), 0u);
  // Ten-second ring: 3 s round to 0, so one bucket of 10 s at (8848 + 5) / 10.
  EXPECT_EQ(history.Bucket(stats::kSent, 1, 5), 885u);
  EXPECT_TRUE(sink.Messages().empty());
}

}  // namespace
