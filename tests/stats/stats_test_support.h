// Builds connection events straight into an event queue, as the receiver
// would, and a fixture that runs cycles over them, for the tests of the
// aggregation cycle and the ageing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "intake/conn_event.h"
#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "stats/aggregation_cycle.h"
#include "stats/grow_failures.h"
#include "tests/support/recording_sink.h"

namespace stats_testing {

// Ends a run of failed growths that an earlier test left under way, as a
// cycle without a failure does, so that the next failure is said again.
inline void EndGrowFailureRun() {
  stats::CloseGrowFailureRun();
  stats::CloseGrowFailureRun();
}

constexpr std::int64_t kStart = 1765000000;

struct EventShape {
  std::uint32_t client = 0x0A000001;
  std::uint32_t firewall = 0xC0A80001;
  const char* interfaceName = "wan";
  std::uint32_t destination = 0xC6336415;
  std::uint16_t sourcePort = 40000;
  std::uint16_t destinationPort = 443;
  char protocol = 'T';
  std::int64_t time = 0;  // the receiver's stamp
  std::int64_t origSent = 0;
  std::int64_t termSent = 0;
};

// Publishes an open (isClose false) or a close event; the slot's earlier
// contents are left where an event of that kind does not write them.
inline bool Publish(intake::EventQueue& queue, const EventShape& shape, bool isClose) {
  intake::ConnEvent& slot = queue.CurrentSlot();
  std::memset(slot.interfaceName, 0, sizeof slot.interfaceName);
  std::strncpy(slot.interfaceName, shape.interfaceName, sizeof slot.interfaceName - 1);
  slot.session.openTime = shape.time;
  slot.session.destinationAddress = shape.destination;
  slot.session.sourcePort = shape.sourcePort;
  slot.session.destinationPort = shape.destinationPort;
  slot.session.protocolLetter = shape.protocol;
  slot.session.isClose = isClose ? 1 : 0;
  slot.sourceAddress = shape.client;
  slot.firewallAddress = shape.firewall;
  if (isClose) {
    slot.origSent = shape.origSent;
    slot.termSent = shape.termSent;
  }
  return queue.PublishEvent();
}

inline bool PublishOpen(intake::EventQueue& queue, const EventShape& shape) {
  return Publish(queue, shape, false);
}
inline bool PublishClose(intake::EventQueue& queue, const EventShape& shape) {
  return Publish(queue, shape, true);
}

// A fresh engine with a queue of 1000 slots, started at kStart, whose
// draws always win and whose record creations are counted.
class CycleTest : public ::testing::Test {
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
  stats::ClientRecord* Record(std::int32_t index) { return statistics_.clientRecords.GetAt(index); }
  std::int32_t RecordCount() const { return statistics_.clientRecords.GetCount(); }

  testing_support::RecordingSink sink_;
  intake::EventQueue queue_;
  intake::IntakeState state_;
  stats::Statistics statistics_;
  stats::CycleHooks hooks_;
  int created_ = 0;
};

}  // namespace stats_testing
