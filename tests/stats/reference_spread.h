// The spreading of a closed session written bucket by bucket into plain
// dense counters, as it has always been: the oracle for the engine's
// history in the tests and its baseline in the benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "stats/traffic_history.h"

namespace stats_testing {

// The history as a plain array, [direction][scale][bucket].
struct DenseHistory {
  std::uint32_t counters[stats::kDirectionCount][stats::kScaleCount][stats::kBucketsPerRing];
};

// A TrafficHistory that gives its storage back when it goes.
struct ScopedHistory {
  ScopedHistory() = default;
  ~ScopedHistory() { history.Release(); }
  ScopedHistory(const ScopedHistory&) = delete;
  ScopedHistory& operator=(const ScopedHistory&) = delete;
  stats::TrafficHistory* operator->() { return &history; }
  stats::TrafficHistory& operator*() { return history; }

  stats::TrafficHistory history{};
};

// The first bucket where the two differ, as "direction/scale/bucket", or
// an empty text when every counter is the same.
inline std::string FirstDifference(const stats::TrafficHistory& actual,
                                   const DenseHistory& expected) {
  for (std::int32_t d = 0; d < stats::kDirectionCount; ++d) {
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s) {
      for (std::int32_t b = 0; b < stats::kBucketsPerRing; ++b) {
        if (actual.Bucket(d, s, b) != expected.counters[d][s][b]) {
          return std::to_string(d) + "/" + std::to_string(s) + "/" + std::to_string(b) + ": " +
                 std::to_string(actual.Bucket(d, s, b)) + " instead of " +
                 std::to_string(expected.counters[d][s][b]);
        }
      }
    }
  }
  return {};
}

// The first bucket where two histories differ, as FirstDifference tells it.
inline std::string FirstDifference(const stats::TrafficHistory& actual,
                                   const stats::TrafficHistory& expected) {
  auto dense = std::make_unique<DenseHistory>();
  for (std::int32_t d = 0; d < stats::kDirectionCount; ++d) {
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s) {
      for (std::int32_t b = 0; b < stats::kBucketsPerRing; ++b)
        dense->counters[d][s][b] = expected.Bucket(d, s, b);
    }
  }
  return FirstDifference(actual, *dense);
}

inline void ReferenceSpread(DenseHistory& h, const stats::BucketClock& clock, std::int64_t now,
                            std::int64_t sent, std::int64_t received, std::int64_t openTime) {
  std::uint32_t d = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) -
                                               static_cast<std::uint64_t>(openTime));
  if (d == 0)
    d = 1;
  std::uint32_t qS = static_cast<std::uint32_t>(sent / static_cast<std::int64_t>(d));
  std::uint32_t rS = static_cast<std::uint32_t>(sent % static_cast<std::int64_t>(d));
  std::uint32_t qR = static_cast<std::uint32_t>(received / static_cast<std::int64_t>(d));
  std::uint32_t rR = static_cast<std::uint32_t>(received % static_cast<std::int64_t>(d));
  std::int32_t b = clock.bucketCursor[0];
  std::int32_t n = static_cast<std::int32_t>(d);
  while (n > 0) {
    h.counters[1][0][b] += qR;
    if (rR != 0) {
      h.counters[1][0][b] += 1;
      --rR;
    }
    h.counters[0][0][b] += qS;
    if (rS != 0) {
      h.counters[0][0][b] += 1;
      --rS;
    }
    b = b == 0 ? 1799 : b - 1;
    if (b == clock.bucketCursor[0])
      break;
    --n;
  }
  const std::uint32_t scaleSeconds[] = {0, 10, 100, 1000};
  for (int s = 1; s < 4; ++s) {
    const std::uint32_t N = scaleSeconds[s];
    d = ((N / 2) + d) / N * N;
    if (d == 0)
      d = N;
    qS = static_cast<std::uint32_t>(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(sent) + d / 2) /
        static_cast<std::int64_t>(d));
    qR = static_cast<std::uint32_t>(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(received) + d / 2) /
        static_cast<std::int64_t>(d));
    b = clock.bucketCursor[s];
    n = static_cast<std::int32_t>(d);
    while (n > 0) {
      h.counters[0][s][b] += qS;
      h.counters[1][s][b] += qR;
      b = b == 0 ? 1799 : b - 1;
      if (b == clock.bucketCursor[s])
        break;
      n -= static_cast<std::int32_t>(N);
    }
  }
}

}  // namespace stats_testing
