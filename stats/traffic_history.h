// Traffic over time on four scales at once, each a ring of 1800 buckets, and
// the clock that says which bucket of each ring is the current one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/history_ring.h"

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

struct BucketClock;
class HistoryListener;

// Counters of bits per second, [direction][scale][bucket]: four rings of
// 1800 buckets in each direction. Additions wrap around at 2^32 by design.
// Each scale keeps only what is not zero (see HistoryRing), so a record
// costs what it holds. Plain data, moved as raw bytes with the record that
// holds it; all-zero bytes are an empty history. Its memory is given back
// by Release().
class TrafficHistory {
 public:
  // The counter of one bucket.
  std::uint32_t Bucket(std::int32_t direction, std::int32_t scale, std::int32_t bucket) const;
  // The counter `age` buckets before the cursor of `scale` (age 0 is the
  // current bucket).
  std::uint32_t BucketAtAge(std::int32_t direction, std::int32_t scale, std::int32_t age,
                            const BucketClock& clock) const;
  // Sets one counter; for tests and tools that build a history by hand.
  // Returns false when memory ran out (reported; nothing changed).
  bool SetBucket(std::int32_t direction, std::int32_t scale, std::int32_t bucket,
                 std::uint32_t value);

  // Sum of the 1800 counters of one ring, in 64 bits.
  std::uint64_t RingSum(std::int32_t direction, std::int32_t scale) const;
  // Adds counters first ... first + length - 1 of one ring (no wrap) to
  // into[0 ... length - 1].
  void AddBuckets(std::int32_t direction, std::int32_t scale, std::int32_t first,
                  std::int32_t length, std::uint64_t* into) const;
  // The buckets of the ring of `scale` that are not zero in either
  // direction, in bucket order, written to `out` (room for 1800 entries);
  // returns how many. Costs what the ring holds, not the whole ring.
  std::int32_t NonZeroBuckets(std::int32_t scale, HistoryRing::Entry* out) const {
    return rings_[scale].CopyUsed(out);
  }
  // Whether any counter of the ring of `scale`, in either direction, is not
  // zero.
  bool HasTraffic(std::int32_t scale) const;

  // Starts loading what a spread at the current cursors will touch.
  void Prefetch(const BucketClock& clock) const;

  // See ClearNextBuckets and SpreadSession below.
  void ClearNext(const BucketClock& clock);
  // Sets both counters of one bucket to zero. In the rare case that this
  // needs memory (a bucket inside a stretch of equal ones, after the clock
  // jumped) and none is left, the bucket keeps its counters, the memory
  // failure is reported and false is returned. When `cleared` is not null,
  // it receives the sent and received counters the bucket held (zero when
  // it held nothing or kept them).
  bool ClearBucket(std::int32_t scale, std::int32_t bucket, std::uint32_t* cleared = nullptr);
  bool Spread(const BucketClock& clock, std::int64_t currentTime, std::int64_t sent,
              std::int64_t received, std::int64_t openTime);
  // The same, telling `listener` (when not null) of each run it added.
  bool Spread(const BucketClock& clock, std::int64_t currentTime, std::int64_t sent,
              std::int64_t received, std::int64_t openTime, HistoryListener* listener);

  // Whether every counter is zero.
  bool IsEmpty() const;
  // Bytes of memory held beyond the history's own.
  std::size_t HeapBytes() const;
  // The storage of one scale, for tests that look at its form.
  const HistoryRing& Ring(std::int32_t scale) const { return rings_[scale]; }

  // Gives back all storage; the history is empty afterwards.
  void Release();

 private:
  HistoryRing rings_[kScaleCount];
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
// the one-second ring, as an average rate on the others. Returns false,
// changing nothing, when memory ran out (reported).
bool SpreadSession(TrafficHistory& history, const BucketClock& clock, std::int64_t currentTime,
                   std::int64_t sent, std::int64_t received, std::int64_t openTime);
// The same, telling `listener` (when not null) of every counter it changed.
bool SpreadSession(TrafficHistory& history, const BucketClock& clock, std::int64_t currentTime,
                   std::int64_t sent, std::int64_t received, std::int64_t openTime,
                   HistoryListener* listener);

}  // namespace stats
