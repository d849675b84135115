/*
 * Turns the traffic model's output into a fixed corpus once, then replays it in a loop over
 * loopback. The corpus owns the line texts, and its runs hold only views into them, so sending
 * copies no strings here. Feed walks the runs in order, waits for each one's due time when a rate
 * is set, and reports what the sender took and how long it needed.
 */
#include "bench/intake/loopback_feed.h"

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "tools/simulator/traffic_model.h"

namespace intake_bench {
namespace {

// Lines are regrouped by firewall within blocks of this many, which keeps
// each firewall's own order (its closes after their opens) and the mix of
// the traffic over the corpus.
constexpr std::size_t kRegroupBlock = 1024;
constexpr std::size_t kMostPerRun = 32;

timespec ToTimespec(std::int64_t nanoseconds) {
  return {static_cast<time_t>(nanoseconds / 1000000000),
          static_cast<long>(nanoseconds % 1000000000)};
}

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

Corpus::Corpus(std::size_t lines, int firewalls) : firewalls_(firewalls) {
  simulator::TrafficConfig config;
  config.seed = 1;
  config.firewalls = firewalls;
  config.clients = 400;
  config.startTime = 1797346825;
  config.linesPerSecond = 20000.0;
  simulator::TrafficModel model(config);
  std::vector<int> firewallOf;
  std::size_t totalLength = 0;
  std::size_t connections = 0;
  texts_.reserve(lines);
  for (std::size_t i = 0; i < lines; ++i) {
    const simulator::TrafficLine& line = model.Next();
    texts_.push_back(line.text);
    firewallOf.push_back(line.firewall);
    totalLength += line.text.size();
    if (line.kind != simulator::LineKind::kNoise)
      ++connections;
  }
  meanLength_ = static_cast<double>(totalLength) / static_cast<double>(lines);
  connectionShare_ = static_cast<double>(connections) / static_cast<double>(lines);

  // Runs never cross a block or mix firewalls: 70 lines of one firewall in a block become runs of
  // 32, 32 and 6.
  for (std::size_t block = 0; block < lines; block += kRegroupBlock) {
    const std::size_t end = std::min(lines, block + kRegroupBlock);
    for (int firewall = 0; firewall < firewalls; ++firewall) {
      Run run{firewall, {}};
      for (std::size_t i = block; i < end; ++i) {
        if (firewallOf[i] != firewall)
          continue;
        // The view points into texts_, which must not grow or change from here on.
        run.datagrams.push_back(texts_[i]);
        if (run.datagrams.size() == kMostPerRun) {
          runs_.push_back(run);
          run.datagrams.clear();
        }
      }
      if (!run.datagrams.empty())
        runs_.push_back(run);
    }
  }
}

FeedResult Feed(simulator::TrafficSender& sender, const Corpus& corpus, double rate,
                std::uint64_t count) {
  // Sleeps of tens of microseconds must end on time, not 50 us late.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  const auto& runs = corpus.Runs();
  const std::int64_t start = MonotonicNanoseconds();
  FeedResult result;
  std::size_t next = 0;
  while (result.sent < count) {
    const Corpus::Run& run = runs[next];
    // Wraps to the first run, so a count larger than the corpus repeats it.
    next = next + 1 == runs.size() ? 0 : next + 1;
    if (rate > 0.0) {
      // Due times count from the start, so a late wake-up does not shift later runs: at 20,000 per
      // second, the run after 32 sent datagrams is due at 1.6 ms. A sender behind schedule skips
      // the sleep and catches up.
      const auto due =
          start + static_cast<std::int64_t>(static_cast<double>(result.sent) / rate * 1e9);
      if (due > MonotonicNanoseconds()) {
        const timespec until = ToTimespec(due);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
      }
    }
    // Cuts the last run short so that the total never exceeds count.
    const int want =
        static_cast<int>(std::min<std::uint64_t>(run.datagrams.size(), count - result.sent));
    const int took = sender.SendBatch(run.firewall, run.datagrams.data(), want);
    // Loopback refuses nothing in normal operation; stop rather than spin.
    if (took <= 0)
      break;
    // After a partial batch only the accepted datagrams count; the rest of that run is skipped.
    result.sent += static_cast<std::uint64_t>(took);
  }
  result.seconds = static_cast<double>(MonotonicNanoseconds() - start) / 1e9;
  return result;
}

}  // namespace intake_bench
