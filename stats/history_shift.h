// Where the buckets of a saved history stand after the program was down for
// a while: the rings go on as if the program had run through the downtime
// without traffic.
#pragma once

#include <cstdint>

#include "stats/traffic_history.h"

namespace stats {

struct HistoryShift {
  // Where the bucket clock counts from in the new run.
  std::int64_t clockStart = 0;
  // The clock at the new present time.
  BucketClock clock;
  // Per scale, the saved ages (buckets back from the saved cursor) that the
  // cycles of the downtime would have cleared: from ... to, empty when from
  // is greater than to. A negative from also clears the ages from + 1800
  // ... 1799.
  std::int64_t clearedFromAge[kScaleCount] = {1, 1, 1, 1};
  std::int64_t clearedToAge[kScaleCount] = {0, 0, 0, 0};
  // The cursors at the save.
  std::int32_t savedCursor[kScaleCount] = {0, 0, 0, 0};
};

// Plans the move of a history saved at `savedTime` by a clock that counted
// from `savedClockStart`, to the present time `now`.
//
// The clock keeps counting from the saved start, so every bucket keeps its
// place in its ring; what the downtime changes is which buckets a running
// program would have cleared. Each cycle clears the bucket after the
// cursor. Worked example on the one-second ring: saved at elapsed second
// 5000 (cursor 1400), started again at 5005 (cursor 1405). Cycles at 5001
// ... 5005 would have cleared buckets 1402 ... 1406: the seconds of the
// downtime read zero, and the buckets 1797 and 1798 old at the save (1403
// and 1402) have left the ring. Bucket 1401, 1799 old at the save, became
// current at 5001 without being cleared first, and keeps what it held, just
// as it would have in a running program.
//
// A clock that went backwards (now before savedTime) is taken as no
// downtime at all: the clock start moves back by the same step, the
// cursors stand where they stood and every bucket stays. Throwing weeks of
// history away over a clock correction would help nobody, and sessions
// whose open time now lies in the future are handled as in a running
// program (not aged, nothing on the one-second ring).
//
// A downtime so long that the clock's 32-bit elapsed time would wrap
// starts the clock afresh at `now`, and no bucket survives.
HistoryShift PlanHistoryShift(std::int64_t savedClockStart, std::int64_t savedTime,
                              const std::int32_t savedCursor[kScaleCount], std::int64_t now);

// Clears the buckets that cycles at every second after `from` and before
// `to` would have cleared, with the clock counting from `clockStart`. A
// restored history is moved as if cycles had run up to the new run's
// start; the first cycle may come seconds later (a large file takes that
// long to load), and the buckets those seconds passed must read zero as
// in a program that ran through them, not what they held a ring ago.
// Nothing is cleared when `to` is not after `from`.
void ClearPassedBuckets(TrafficHistory& history, std::int64_t clockStart, std::int64_t from,
                        std::int64_t to);

// The bucket of the new ring that saved bucket `bucket` of `scale` stands
// in, or -1 when the downtime cleared it.
std::int32_t ShiftedBucket(const HistoryShift& shift, std::int32_t scale, std::int32_t bucket);

}  // namespace stats
