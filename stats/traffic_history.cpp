#include "stats/traffic_history.h"

#include "stats/grow_failures.h"
#include "stats/history_listener.h"
#include "stats/varbuf.h"

namespace stats {
namespace {

// The bucket that follows `bucket` on its ring, wrapping after the last.
std::int32_t NextBucket(std::int32_t bucket) {
  return bucket + 1 == kBucketsPerRing ? 0 : bucket + 1;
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
  return rings_[scale].Get(direction, bucket);
}

std::uint32_t TrafficHistory::BucketAtAge(std::int32_t direction, std::int32_t scale,
                                          std::int32_t age, const BucketClock& clock) const {
  const std::int32_t bucket =
      ((clock.bucketCursor[scale] - age) % kBucketsPerRing + kBucketsPerRing) % kBucketsPerRing;
  return Bucket(direction, scale, bucket);
}

bool TrafficHistory::SetBucket(std::int32_t direction, std::int32_t scale, std::int32_t bucket,
                               std::uint32_t value) {
  if (!rings_[scale].ReserveBucket(bucket, value)) {
    ReportGrowFailure();
    return false;
  }
  rings_[scale].Set(direction, bucket, value);
  return true;
}

std::uint64_t TrafficHistory::RingSum(std::int32_t direction, std::int32_t scale) const {
  return rings_[scale].Sum(direction);
}

void TrafficHistory::AddBuckets(std::int32_t direction, std::int32_t scale, std::int32_t first,
                                std::int32_t length, std::uint64_t* into) const {
  rings_[scale].AddRange(direction, first, length, into);
}

bool TrafficHistory::HasTraffic(std::int32_t scale) const {
  return rings_[scale].HasTraffic();
}

bool TrafficHistory::IsEmpty() const {
  for (const HistoryRing& ring : rings_) {
    if (ring.HasTraffic())
      return false;
  }
  return true;
}

std::size_t TrafficHistory::HeapBytes() const {
  std::size_t bytes = 0;
  for (const HistoryRing& ring : rings_) bytes += ring.HeapBytes();
  return bytes;
}

void TrafficHistory::Prefetch(const BucketClock& clock) const {
  for (std::int32_t s = 0; s < kScaleCount; ++s) rings_[s].Prefetch(clock.bucketCursor[s]);
}

void TrafficHistory::Release() {
  for (HistoryRing& ring : rings_) ring.Release();
}

void TrafficHistory::ClearNext(const BucketClock& clock) {
  for (std::int32_t s = 0; s < kScaleCount; ++s) ClearBucket(s, NextBucket(clock.bucketCursor[s]));
}

bool TrafficHistory::ClearBucket(std::int32_t scale, std::int32_t bucket, std::uint32_t* cleared) {
  if (cleared != nullptr) {
    cleared[0] = 0;
    cleared[1] = 0;
  }
  // A bucket in the middle of a run needs room to split it; without the
  // memory it keeps what it holds, and the person learns why.
  if (rings_[scale].MayHold(bucket) && !rings_[scale].Clear(bucket, cleared)) {
    ReportGrowFailure();
    return false;
  }
  return true;
}

bool TrafficHistory::Spread(const BucketClock& clock, std::int64_t currentTime, std::int64_t sent,
                            std::int64_t received, std::int64_t openTime) {
  return Spread(clock, currentTime, sent, received, openTime, nullptr);
}

bool TrafficHistory::Spread(const BucketClock& clock, std::int64_t currentTime, std::int64_t sent,
                            std::int64_t received, std::int64_t openTime,
                            HistoryListener* listener) {
  // What each ring gets, worked out first: the room is made for all four
  // before any counter changes, so that a spread that cannot get its memory
  // leaves the history as it was.
  struct Run {
    std::int32_t steps;
    std::uint32_t sent;
    std::int32_t sentExtra;
    std::uint32_t received;
    std::int32_t receivedExtra;
  };
  Run runs[kScaleCount];

  // The lifetime in whole seconds, low 32 bits; a session that opened and
  // closed within one second counts as one second long.
  auto d = static_cast<std::uint32_t>(static_cast<std::uint64_t>(currentTime) -
                                      static_cast<std::uint64_t>(openTime));
  if (d == 0)
    d = 1;

  // One-second ring: the d most recent buckets each get the per-second
  // share, and the remainder goes one unit each to the most recent ones, so
  // a session of up to 1800 seconds is counted exactly. The remainder is
  // counted down one unit per bucket while it is not zero; taken unsigned,
  // a negative one outlasts any run. So the `extra` newest buckets get one
  // more than the others.
  {
    const auto divisor = static_cast<std::int64_t>(d);
    const std::int32_t steps = StepsOf(d, 1);
    auto extraOf = [steps](std::uint32_t remainder) {
      return remainder < static_cast<std::uint32_t>(steps) ? static_cast<std::int32_t>(remainder)
                                                           : steps;
    };
    runs[0] = {steps, Low32(sent / divisor), extraOf(Low32(sent % divisor)),
               Low32(received / divisor), extraOf(Low32(received % divisor))};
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
    runs[s] = {StepsOf(d, n), Low32(roundedSent / divisor), 0, Low32(roundedReceived / divisor), 0};
  }

  // A run that adds nothing anywhere needs no room (and gets none, so that
  // a session without bytes does not make a ring dense): it is planned as
  // no run at all.
  auto addsNothing = [](const Run& run) {
    return run.steps == 0 ||
           (run.sent == 0 && run.sentExtra == 0 && run.received == 0 && run.receivedExtra == 0);
  };
  auto planOf = [&](std::int32_t s) {
    const Run& run = runs[s];
    return HistoryRing::RunPlan(clock.bucketCursor[s], addsNothing(run) ? 0 : run.steps, run.sent,
                                run.sentExtra, run.received, run.receivedExtra);
  };
  static_assert(kScaleCount == 4);
  const HistoryRing::RunPlan plans[kScaleCount] = {planOf(0), planOf(1), planOf(2), planOf(3)};
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    if (!rings_[s].ReserveRun(plans[s])) {
      ReportGrowFailure();
      return false;
    }
  }
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    if (addsNothing(runs[s]))
      continue;
    const Run& run = runs[s];
    const std::uint64_t sumsBefore[kDirectionCount] = {rings_[s].Sum(kSent),
                                                       rings_[s].Sum(kReceived)};
    rings_[s].AddRun(plans[s]);
    if (listener != nullptr) {
      // The ring's sums are exact modulo 2^64, and each counter that
      // wrapped gained 2^32 less than it was given (fewer than 1800 of
      // them, so the shortfall is never a multiple of 2^64): a sum that
      // gained all of the run's amount says no counter of its direction
      // wrapped.
      auto given = [&run](std::uint32_t amount, std::int32_t extra) {
        const std::int32_t extraSteps = extra < 0 ? 0 : (extra < run.steps ? extra : run.steps);
        return static_cast<std::uint64_t>(run.steps) * amount +
               static_cast<std::uint64_t>(extraSteps);
      };
      std::uint32_t wrapped = 0;
      if (rings_[s].Sum(kSent) - sumsBefore[kSent] != given(run.sent, run.sentExtra))
        wrapped |= 1u;
      if (rings_[s].Sum(kReceived) - sumsBefore[kReceived] !=
          given(run.received, run.receivedExtra))
        wrapped |= 2u;
      listener->RunAdded(*this, s, clock.bucketCursor[s], run.steps, run.sent, run.sentExtra,
                         run.received, run.receivedExtra, wrapped);
    }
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

bool SpreadSession(TrafficHistory& history, const BucketClock& clock, std::int64_t currentTime,
                   std::int64_t sent, std::int64_t received, std::int64_t openTime,
                   HistoryListener* listener) {
  return history.Spread(clock, currentTime, sent, received, openTime, listener);
}

}  // namespace stats
