// Sends the model's lines at a steady rate until a count or a duration is
// reached: the simulator's sending loop, also run by the tests.
#pragma once

#include <atomic>
#include <cstdint>

#include "tools/simulator/traffic_model.h"
#include "tools/simulator/traffic_sender.h"

namespace simulator {

struct RunLimits {
  double rate = 1000.0;          // datagrams per second, > 0
  std::uint64_t count = 0;       // 0: no limit by count
  double durationSeconds = 0.0;  // 0: no limit by time
};

struct RunSummary {
  std::uint64_t sent = 0;
  std::uint64_t opens = 0;
  std::uint64_t closes = 0;
  std::uint64_t closesWithoutOpen = 0;  // included in `closes`
  std::uint64_t noise = 0;
  std::uint64_t failed = 0;  // refused by the system, not counted above
  int lastError = 0;         // errno of the last refusal
  double seconds = 0.0;
};

// Sends until `limits` is reached or `stop` (may be null) becomes true.
// With neither limit set it stops after kDefaultSeconds. Datagram k leaves
// no earlier than k / rate seconds after the start; a sender that falls
// behind catches up in bursts rather than stretching the run.
RunSummary SendTraffic(TrafficModel& model, TrafficSender& sender, const RunLimits& limits,
                       const std::atomic<bool>* stop);

constexpr double kDefaultSeconds = 10.0;

}  // namespace simulator
