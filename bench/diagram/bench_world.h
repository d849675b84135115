// The records the diagram's benchmarks paint: a run of two hours with
// `count` clients behind one firewall and interface, built through the
// statistics' own calls, and a window over them.
#pragma once

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "diagram/dgr.h"
#include "intake/intake_state.h"
#include "stats/statistics.h"

namespace diagram_bench {

inline constexpr std::int64_t kNow = 1'700'000'000;
inline constexpr int kColumns = 877;  // of a 916-pixel client area

// A run of two hours with `count` clients, each with traffic in every
// one-second bucket and a full destination-port list. With `mixed`, only
// every hundredth client is that busy, and the others are internet sources
// with a session or two in the last half hour, as an internet-facing
// firewall sees them.
struct World {
  World(int count, bool mixed) {
    statistics.startTime = kNow - 7200;
    intake.currentTime.store(kNow);
    statistics.clock.Advance(statistics.startTime, kNow);
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < count; ++i) {
      stats::ClientRecord* record = statistics.clientRecords.CreateClient(
          0x0A000000u + static_cast<std::uint32_t>(i), 0x0A0000FEu, "eth0");
      if (mixed && i % 100 != 0) {
        const std::int32_t cursor = statistics.clock.bucketCursor[0];
        for (std::uint32_t k = 0, n = 1 + next() % 3; k < n; ++k) {
          const auto b = static_cast<std::int32_t>((cursor + 1800 - next() % 1700) % 1800);
          statistics.histories.RestoreBucket(*record, stats::kSent, 0, b, next() % 5000);
          statistics.histories.RestoreBucket(*record, stats::kReceived, 0, b, next() % 40000);
        }
        record->totalBits = 400'000;
        record->topDestinationPorts.Add(443, 400'000);
        continue;
      }
      for (int b = 0; b < stats::kBucketsPerRing; ++b) {
        statistics.histories.RestoreBucket(*record, stats::kSent, 0, b, next() % 100000);
        statistics.histories.RestoreBucket(*record, stats::kReceived, 0, b, next() % 400000);
      }
      record->totalBits = 1'000'000'000;
      for (std::uint32_t k = 0; k < 16; ++k) record->topDestinationPorts.Add(k + 1, next() % 1000);
      record->topDestinationPorts.Sort();
    }
    parent = std::make_unique<QWidget>();
    dgr = diagram::Dgr::Create(parent.get(), QRect(0, 25, 918, 203), diagram::Dgr::kDiagramId,
                               statistics, intake, view);
    dgr->visibleWidth = 876;
  }
  stats::Statistics statistics;
  intake::IntakeState intake;
  diagram::ViewState view;
  std::unique_ptr<QWidget> parent;
  diagram::Dgr* dgr = nullptr;
};

// One world per size, built once: building 10,000 records takes longer
// than painting them.
inline World& WorldOf(int count, bool mixed = false) {
  static std::vector<std::pair<std::pair<int, bool>, std::unique_ptr<World>>> worlds;
  for (auto& [key, world] : worlds) {
    if (key == std::make_pair(count, mixed))
      return *world;
  }
  worlds.emplace_back(std::make_pair(count, mixed), std::make_unique<World>(count, mixed));
  return *worlds.back().second;
}

}  // namespace diagram_bench
