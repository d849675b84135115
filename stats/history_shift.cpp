#include "stats/history_shift.h"

#include <algorithm>

namespace stats {
namespace {

std::uint32_t ElapsedLow32(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(to) -
                                    static_cast<std::uint64_t>(from));
}

}  // namespace

HistoryShift PlanHistoryShift(std::int64_t savedClockStart, std::int64_t savedTime,
                              const std::int32_t savedCursor[kScaleCount], std::int64_t now) {
  HistoryShift shift;
  for (std::int32_t s = 0; s < kScaleCount; ++s) shift.savedCursor[s] = savedCursor[s];
  // Calendar times are bounded by the caller (far below 2^62), so these
  // differences cannot overflow.
  if (now <= savedTime) {
    shift.clockStart = savedClockStart - (savedTime - now);
    shift.clock.Advance(shift.clockStart, now);
    return shift;
  }
  const std::int64_t savedElapsed = ElapsedLow32(savedClockStart, savedTime);
  const std::int64_t elapsed = savedElapsed + (now - savedTime);
  if (elapsed > std::int64_t{0xFFFFFFFF}) {
    shift.clockStart = now;
    for (std::int32_t s = 0; s < kScaleCount; ++s) {
      shift.clearedFromAge[s] = 0;
      shift.clearedToAge[s] = kBucketsPerRing - 1;
    }
    shift.clock.Advance(shift.clockStart, now);
    return shift;
  }
  shift.clockStart = savedClockStart;
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    const std::int64_t seconds = kScales[s].secondsPerBucket;
    // Absolute bucket numbers: at the save, at the first cycle after it
    // (one second later) and now. The cycle at bucket A clears the bucket
    // after the cursor, which held bucket A + 1 - 1800: saved age
    // savedBucket + 1799 - A.
    const std::int64_t savedBucket = savedElapsed / seconds;
    const std::int64_t firstBucket = (savedElapsed + 1) / seconds;
    const std::int64_t nowBucket = elapsed / seconds;
    // Ages below 0 stand for the ages a ring further on (age + 1800): a
    // downtime long enough clears the bucket that the first cycle let
    // become current, once the cursor comes round to it again.
    shift.clearedFromAge[s] = savedBucket + kBucketsPerRing - 1 - nowBucket;
    shift.clearedToAge[s] = savedBucket + kBucketsPerRing - 1 - firstBucket;
    if (nowBucket - firstBucket + 1 >= kBucketsPerRing) {
      shift.clearedFromAge[s] = 0;
      shift.clearedToAge[s] = kBucketsPerRing - 1;
    }
  }
  shift.clock.Advance(shift.clockStart, now);
  return shift;
}

void ClearPassedBuckets(TrafficHistory& history, std::int64_t clockStart, std::int64_t from,
                        std::int64_t to) {
  const std::int64_t fromElapsed = ElapsedLow32(clockStart, from);
  const std::int64_t toElapsed = ElapsedLow32(clockStart, to);
  // A clock set back, or an elapsed time that wrapped in between: the
  // cycles' own clearing is all there is, as in a running program.
  if (to - from < 2 || toElapsed - fromElapsed != to - from)
    return;
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    const std::int64_t seconds = kScales[s].secondsPerBucket;
    // The cycle at second t clears the bucket after t's: absolute buckets
    // from the one after from + 1's to the one after to - 1's.
    const std::int64_t first = (fromElapsed + 1) / seconds + 1;
    const std::int64_t last = (toElapsed - 1) / seconds + 1;
    const std::int64_t count = std::min<std::int64_t>(last - first + 1, kBucketsPerRing);
    for (std::int64_t b = first; b < first + count; ++b)
      history.ClearBucket(s, static_cast<std::int32_t>(b % kBucketsPerRing));
  }
}

std::int32_t ShiftedBucket(const HistoryShift& shift, std::int32_t scale, std::int32_t bucket) {
  const std::int64_t savedAge =
      (shift.savedCursor[scale] - bucket + kBucketsPerRing) % kBucketsPerRing;
  const std::int64_t from = shift.clearedFromAge[scale];
  if ((savedAge >= from && savedAge <= shift.clearedToAge[scale]) ||
      savedAge >= from + kBucketsPerRing)
    return -1;
  // The clock counts from the same start, or from one moved back with the
  // clock, so the ring positions are those of the save.
  return bucket;
}

}  // namespace stats
