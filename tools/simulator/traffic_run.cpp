/*
 * Paces a traffic model's lines onto a sender against one steady clock. Each pass of the loop
 * checks the stop flag and the limits, works out how many datagrams are due since the start, then
 * either sleeps or sends a burst and tallies it.
 */
#include "tools/simulator/traffic_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace simulator {

RunSummary SendTraffic(TrafficModel& model, TrafficSender& sender, const RunLimits& limits,
                       const std::atomic<bool>* stop) {
  using Clock = std::chrono::steady_clock;
  // A count given alone leaves the duration at 0 or below, which the loop takes as no time limit.
  const double duration =
      limits.count == 0 && limits.durationSeconds <= 0.0 ? kDefaultSeconds : limits.durationSeconds;
  const double rate = limits.rate > 0.0 ? limits.rate : 1.0;
  // The most sent in one go before the clock and the stop flag are looked
  // at again, so that a sender far behind still stops in time.
  constexpr std::uint64_t kMostPerBurst = 256;

  RunSummary summary;
  const Clock::time_point start = Clock::now();
  std::uint64_t attempted = 0;
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
      break;
    if (limits.count != 0 && attempted >= limits.count)
      break;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (duration > 0.0 && elapsed >= duration)
      break;

    // Datagrams due by now: those numbered below elapsed * rate, plus the first.
    std::uint64_t due = static_cast<std::uint64_t>(elapsed * rate) + 1;
    if (limits.count != 0)
      due = std::min(due, limits.count);
    if (due <= attempted) {
      // The wake-up time is counted from the start, so delays don't add up: with 250 attempted at
      // 1000 per second, it is 0.25 s after the start.
      const double next = static_cast<double>(attempted) / rate;
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next)));
      continue;
    }
    const std::uint64_t burst = std::min(due - attempted, kMostPerBurst);
    for (std::uint64_t i = 0; i < burst; ++i, ++attempted) {
      const TrafficLine& line = model.Next();
      // A refused line isn't retried. It still counts as attempted, so pace and count limit hold,
      // but it enters no tally by kind.
      if (!sender.Send(line.firewall, line.text)) {
        ++summary.failed;
        summary.lastError = sender.LastError();
        continue;
      }
      ++summary.sent;
      switch (line.kind) {
        case LineKind::kOpen:
          ++summary.opens;
          break;
        case LineKind::kClose:
          ++summary.closes;
          if (line.withoutOpen)
            ++summary.closesWithoutOpen;
          break;
        case LineKind::kNoise:
          ++summary.noise;
          break;
      }
    }
  }
  summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return summary;
}

}  // namespace simulator
