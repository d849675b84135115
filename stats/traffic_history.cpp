#include "stats/traffic_history.h"

namespace stats {
namespace {

// The bucket that follows `bucket` on its ring, wrapping after the last.
std::int32_t NextBucket(std::int32_t bucket) {
  return bucket + 1 == kBucketsPerRing ? 0 : bucket + 1;
}

// Adds `amount` to the `steps` buckets that end with `newest` and go back in
// time from it, wrapping below bucket 0 to bucket 1799; steps is at most one
// ring. The run is split into at most two contiguous pieces so that the
// compiler can vectorise the additions, which wrap at 2^32 by design.
void AddToRun(std::uint32_t* ring, std::int32_t newest, std::int32_t steps, std::uint32_t amount) {
  if (steps <= 0 || amount == 0)
    return;
  // Most sessions are short: a single bucket needs no loop.
  if (steps == 1) {
    ring[newest] += amount;
    return;
  }
  const std::int32_t oldest = newest - steps + 1;
  auto addRange = [amount](std::uint32_t* first, std::int32_t length) {
    for (std::int32_t i = 0; i < length; ++i) first[i] += amount;
  };
  if (oldest >= 0) {
    addRange(ring + oldest, steps);
  } else {
    addRange(ring, newest + 1);
    addRange(ring + kBucketsPerRing + oldest, -oldest);
  }
}

// How many buckets a walk back from the cursor touches: it starts with a
// budget of n seconds (n taken as a signed 32-bit number, so a budget at or
// beyond 2^31 touches nothing), spends `secondsPerStep` per bucket and stops
// before it comes round to the cursor again.
std::int32_t StepsOf(std::uint32_t d, std::uint32_t secondsPerStep) {
  const auto n = static_cast<std::int32_t>(d);
  if (n <= 0)
    return 0;
  const std::uint32_t steps = (static_cast<std::uint32_t>(n) + secondsPerStep - 1) / secondsPerStep;
  return steps < static_cast<std::uint32_t>(kBucketsPerRing) ? static_cast<std::int32_t>(steps)
                                                             : kBucketsPerRing;
}

// The low 32 bits of a signed 64-bit quotient or remainder by d (d >= 1,
// so neither can overflow).
std::uint32_t Low32(std::int64_t value) {
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::int32_t SecondsPerBucket(std::int32_t scale) {
  return scale >= 0 && scale < kScaleCount ? kScales[scale].secondsPerBucket : 1;
}

std::uint32_t BucketClock::Advance(std::int64_t startTime, std::int64_t presentTime) {
  // The elapsed time is cut to 32 bits and read unsigned: a clock set back
  // before the start gives a huge e rather than a negative one, and the
  // cursors stay inside their rings either way.
  const auto e = static_cast<std::uint32_t>(static_cast<std::uint64_t>(presentTime) -
                                            static_cast<std::uint64_t>(startTime));
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    const auto seconds = static_cast<std::uint32_t>(kScales[s].secondsPerBucket);
    bucketCursor[s] = static_cast<std::int32_t>((e / seconds) % kBucketsPerRing);
  }
  return e;
}

void BucketClock::SelectScale(std::int32_t index) {
  // The views index the rings by scaleIndex, so a selection outside the
  // four scales (nothing selected gives -1) shows the one-second scale,
  // whose bucketSeconds of 1 is what such a selection has always given.
  scaleIndex = index >= 0 && index < kScaleCount ? index : 0;
  bucketSeconds = SecondsPerBucket(index);
}

std::uint32_t TrafficHistory::Bucket(std::int32_t direction, std::int32_t scale,
                                     std::int32_t bucket) const {
  return counters_[direction][scale][bucket];
}

std::uint32_t TrafficHistory::BucketAtAge(std::int32_t direction, std::int32_t scale,
                                          std::int32_t age, const BucketClock& clock) const {
  const std::int32_t bucket =
      ((clock.bucketCursor[scale] - age) % kBucketsPerRing + kBucketsPerRing) % kBucketsPerRing;
  return Bucket(direction, scale, bucket);
}

bool TrafficHistory::SetBucket(std::int32_t direction, std::int32_t scale, std::int32_t bucket,
                               std::uint32_t value) {
  counters_[direction][scale][bucket] = value;
  return true;
}

std::uint64_t TrafficHistory::RingSum(std::int32_t direction, std::int32_t scale) const {
  const std::uint32_t* ring = counters_[direction][scale];
  std::uint64_t sum = 0;
  for (std::int32_t b = 0; b < kBucketsPerRing; ++b) sum += ring[b];
  return sum;
}

void TrafficHistory::AddBuckets(std::int32_t direction, std::int32_t scale, std::int32_t first,
                                std::int32_t length, std::uint64_t* into) const {
  const std::uint32_t* ring = counters_[direction][scale];
  for (std::int32_t i = 0; i < length; ++i) into[i] += ring[first + i];
}

bool TrafficHistory::HasTraffic(std::int32_t scale) const {
  // In chunks, OR-ed together, so that an idle ring is read at full speed
  // and a busy one stops early.
  constexpr std::int32_t kChunk = 120;
  static_assert(kBucketsPerRing % kChunk == 0);
  for (std::int32_t direction = 0; direction < kDirectionCount; ++direction) {
    const std::uint32_t* ring = counters_[direction][scale];
    for (std::int32_t first = 0; first < kBucketsPerRing; first += kChunk) {
      std::uint32_t any = 0;
      for (std::int32_t i = 0; i < kChunk; ++i) any |= ring[first + i];
      if (any != 0)
        return true;
    }
  }
  return false;
}

void TrafficHistory::Prefetch(const BucketClock& clock) const {
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    for (std::int32_t direction = 0; direction < kDirectionCount; ++direction) {
      __builtin_prefetch(&counters_[direction][s][clock.bucketCursor[s]], 1);
    }
  }
}

// The counters live inside the history itself, so there is nothing to give
// back.
void TrafficHistory::Release() {}

void TrafficHistory::ClearNext(const BucketClock& clock) {
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    const std::int32_t next = NextBucket(clock.bucketCursor[s]);
    counters_[kSent][s][next] = 0;
    counters_[kReceived][s][next] = 0;
  }
}

bool TrafficHistory::Spread(const BucketClock& clock, std::int64_t currentTime,
                            std::int64_t sent, std::int64_t received, std::int64_t openTime) {
  // The lifetime in whole seconds, low 32 bits; a session that opened and
  // closed within one second counts as one second long.
  auto d = static_cast<std::uint32_t>(static_cast<std::uint64_t>(currentTime) -
                                      static_cast<std::uint64_t>(openTime));
  if (d == 0)
    d = 1;

  // One-second ring: the d most recent buckets each get the per-second
  // share, and the remainder goes one unit each to the most recent ones, so
  // a session of up to 1800 seconds is counted exactly.
  {
    const auto divisor = static_cast<std::int64_t>(d);
    const std::int32_t steps = StepsOf(d, 1);
    const std::int32_t cursor = clock.bucketCursor[0];
    const std::int64_t counts[kDirectionCount] = {sent, received};
    for (std::int32_t direction = 0; direction < kDirectionCount; ++direction) {
      std::uint32_t* ring = counters_[direction][0];
      const std::uint32_t share = Low32(counts[direction] / divisor);
      const std::uint32_t remainder = Low32(counts[direction] % divisor);
      // The remainder is counted down one unit per bucket while it is not
      // zero; taken unsigned, a negative one outlasts any run. So the
      // `extra` newest buckets get one more than the others.
      const std::int32_t extra = remainder < static_cast<std::uint32_t>(steps)
                                     ? static_cast<std::int32_t>(remainder)
                                     : steps;
      AddToRun(ring, cursor, extra, share + 1);
      const std::int32_t older = cursor - extra;
      AddToRun(ring, older < 0 ? older + kBucketsPerRing : older, steps - extra, share);
    }
  }

  // Coarser rings: the lifetime rounded to whole buckets, each scale
  // rounding the previous scale's result (445 s: 450, then 500, then 1000),
  // and every bucket of that span gets the session's average rate.
  for (std::int32_t s = 1; s < kScaleCount; ++s) {
    const auto n = static_cast<std::uint32_t>(kScales[s].secondsPerBucket);
    d = (n / 2 + d) / n * n;  // unsigned 32-bit: the sum may wrap
    if (d == 0)
      d = n;
    const auto divisor = static_cast<std::int64_t>(d);
    const std::uint64_t half = d / 2;
    // The half is added in unsigned 64 bits, where a count near the top of
    // the range wraps instead of overflowing.
    const auto roundedSent = static_cast<std::int64_t>(static_cast<std::uint64_t>(sent) + half);
    const auto roundedReceived =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(received) + half);
    const std::int32_t steps = StepsOf(d, n);
    AddToRun(counters_[kSent][s], clock.bucketCursor[s], steps,
             Low32(roundedSent / divisor));
    AddToRun(counters_[kReceived][s], clock.bucketCursor[s], steps,
             Low32(roundedReceived / divisor));
  }
  return true;
}

void ClearNextBuckets(TrafficHistory& history, const BucketClock& clock) {
  history.ClearNext(clock);
}

bool SpreadSession(TrafficHistory& history, const BucketClock& clock, std::int64_t currentTime,
                   std::int64_t sent, std::int64_t received, std::int64_t openTime) {
  return history.Spread(clock, currentTime, sent, received, openTime);
}

}  // namespace stats
