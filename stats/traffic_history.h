// Traffic over time on four scales at once, each a ring of 1800 buckets, and
// the clock that says which bucket of each ring is the current one.
#pragma once

#include <cstdint>

namespace stats {

constexpr std::int32_t kBucketsPerRing = 1800;
constexpr std::int32_t kScaleCount = 4;
constexpr std::int32_t kDirectionCount = 2;
constexpr std::int32_t kCountersPerDirection = kScaleCount * kBucketsPerRing;

// Direction 0 holds what the client sent (origsent), 1 what it received
// (termsent).
enum Direction : std::int32_t { kSent = 0, kReceived = 1 };

struct ScaleInfo {
  std::int32_t secondsPerBucket;
  const char* selectorText;  // the entry of the scale selector
};

// The four scales, finest first.
inline constexpr ScaleInfo kScales[kScaleCount] = {
    {1, "   1:1"}, {10, "  1:10"}, {100, " 1:100"}, {1000, "1:1000"}};

// 1, 10, 100 or 1000 for scales 0 to 3; 1 for any other value.
std::int32_t SecondsPerBucket(std::int32_t scale);

// Counters of bits per second, [direction][scale][bucket]; element
// [d][s][b] lies at flat position d * 7200 + s * 1800 + b. Additions wrap
// around at 2^32 by design.
struct TrafficHistory {
  std::uint32_t counters[kDirectionCount][kScaleCount][kBucketsPerRing];
};

// The process-wide bucket clock, used on the user-interface thread only.
struct BucketClock {
  std::int32_t bucketCursor[kScaleCount] = {0, 0, 0, 0};  // current bucket per scale
  std::int32_t scaleIndex = 0;                            // the scale the diagram shows
  std::int32_t bucketSeconds = 1;                         // SecondsPerBucket(scaleIndex)

  // Recomputes the cursors for `presentTime` and returns e, the low 32 bits
  // of the seconds elapsed since `startTime`.
  std::uint32_t Advance(std::int64_t startTime, std::int64_t presentTime);

  // Sets scaleIndex and bucketSeconds from the scale selector's selection
  // (-1 when nothing is selected).
  void SelectScale(std::int32_t index);
};

// Clears, in both directions, the bucket after the cursor of every ring: the
// oldest one, which becomes current when the cursor next moves.
void ClearNextBuckets(TrafficHistory& history, const BucketClock& clock);

// Spreads a closed session's sent and received bits over the buckets its
// lifetime (currentTime - openTime, at least one second) covered: exactly on
// the one-second ring, as an average rate on the others.
void SpreadSession(TrafficHistory& history, const BucketClock& clock, std::int64_t currentTime,
                   std::int64_t sent, std::int64_t received, std::int64_t openTime);

}  // namespace stats
