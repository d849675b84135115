// What a close costs the history storage in the drain, against the plain
// dense counters the records held before (the same-run baseline): a stream
// of closed sessions of realistic lifetimes spread into the histories of
// many records, with the clearing of every cycle in between.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "stats/traffic_history.h"

namespace {

using stats::kBucketsPerRing;
using stats::kScaleCount;

constexpr std::int64_t kStart = 1765000000;
constexpr std::int32_t kClosesPerCycle = 10000;
constexpr std::int32_t kWarmUpCycles = 30;

// The history as it was: [direction][scale][bucket] plain counters, with the
// spreading and clearing that went with them.
struct DenseHistory {
  std::uint32_t counters[2][kScaleCount][kBucketsPerRing];
};

std::uint32_t Low32(std::int64_t value) {
  return static_cast<std::uint32_t>(value);
}

std::int32_t StepsOf(std::uint32_t d, std::uint32_t secondsPerStep) {
  const auto n = static_cast<std::int32_t>(d);
  if (n <= 0)
    return 0;
  const std::uint32_t steps = (static_cast<std::uint32_t>(n) + secondsPerStep - 1) / secondsPerStep;
  return steps < static_cast<std::uint32_t>(kBucketsPerRing) ? static_cast<std::int32_t>(steps)
                                                             : kBucketsPerRing;
}

void AddToRun(std::uint32_t* ring, std::int32_t newest, std::int32_t steps, std::uint32_t amount) {
  if (steps <= 0 || amount == 0)
    return;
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

void DenseSpread(DenseHistory& history, const stats::BucketClock& clock, std::int64_t now,
                 std::int64_t sent, std::int64_t received, std::int64_t openTime) {
  auto d = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) -
                                      static_cast<std::uint64_t>(openTime));
  if (d == 0)
    d = 1;
  {
    const auto divisor = static_cast<std::int64_t>(d);
    const std::int32_t steps = StepsOf(d, 1);
    const std::int32_t cursor = clock.bucketCursor[0];
    const std::int64_t counts[2] = {sent, received};
    for (std::int32_t direction = 0; direction < 2; ++direction) {
      std::uint32_t* ring = history.counters[direction][0];
      const std::uint32_t share = Low32(counts[direction] / divisor);
      const std::uint32_t remainder = Low32(counts[direction] % divisor);
      const std::int32_t extra = remainder < static_cast<std::uint32_t>(steps)
                                     ? static_cast<std::int32_t>(remainder)
                                     : steps;
      AddToRun(ring, cursor, extra, share + 1);
      const std::int32_t older = cursor - extra;
      AddToRun(ring, older < 0 ? older + kBucketsPerRing : older, steps - extra, share);
    }
  }
  for (std::int32_t s = 1; s < kScaleCount; ++s) {
    const auto n = static_cast<std::uint32_t>(stats::kScales[s].secondsPerBucket);
    d = (n / 2 + d) / n * n;
    if (d == 0)
      d = n;
    const auto divisor = static_cast<std::int64_t>(d);
    const std::uint64_t half = d / 2;
    const auto roundedSent = static_cast<std::int64_t>(static_cast<std::uint64_t>(sent) + half);
    const auto roundedReceived =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(received) + half);
    const std::int32_t steps = StepsOf(d, n);
    AddToRun(history.counters[0][s], clock.bucketCursor[s], steps, Low32(roundedSent / divisor));
    AddToRun(history.counters[1][s], clock.bucketCursor[s], steps,
             Low32(roundedReceived / divisor));
  }
}

void DenseClearNext(DenseHistory& history, const stats::BucketClock& clock) {
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    const std::int32_t next = (clock.bucketCursor[s] + 1) % kBucketsPerRing;
    history.counters[0][s][next] = 0;
    history.counters[1][s][next] = 0;
  }
}

// One closed session of the stream.
struct Close {
  std::uint32_t record;
  std::int32_t lifetime;
  std::int64_t sent;
  std::int64_t received;
};

// Session lengths as the drain benchmark draws them: mostly short, some
// minutes, a few long transfers and tunnels.
std::int32_t DrawLifetime(std::mt19937& random) {
  const std::uint32_t kind = random() % 100;
  if (kind < 70)
    return static_cast<std::int32_t>(1 + random() % 10);
  if (kind < 95)
    return static_cast<std::int32_t>(10 + random() % 290);
  if (kind < 99)
    return static_cast<std::int32_t>(300 + random() % 3300);
  return static_cast<std::int32_t>(3600 + random() % (3 * 3600));
}

std::vector<Close> DrawCycle(std::mt19937& random, std::uint32_t records) {
  std::vector<Close> closes(kClosesPerCycle);
  for (Close& close : closes) {
    close.record = random() % records;
    close.lifetime = DrawLifetime(random);
    close.sent = static_cast<std::int64_t>(random() % 2000000) * 8;
    close.received = static_cast<std::int64_t>(random() % 20000000) * 8;
  }
  return closes;
}

// The storage under test: the history of today, or the dense baseline.
template <typename History>
struct Store;

template <>
struct Store<stats::TrafficHistory> {
  explicit Store(std::uint32_t records) : histories(records) {}
  ~Store() {
    for (stats::TrafficHistory& history : histories) history.Release();
  }
  void Spread(const Close& c, const stats::BucketClock& clock, std::int64_t now) {
    stats::SpreadSession(histories[c.record], clock, now, c.sent, c.received, now - c.lifetime);
  }
  void Prefetch(const Close& c, const stats::BucketClock& clock) const {
    histories[c.record].Prefetch(clock);
  }
  void ClearNext(const stats::BucketClock& clock) {
    for (stats::TrafficHistory& history : histories) stats::ClearNextBuckets(history, clock);
  }
  std::vector<stats::TrafficHistory> histories;
};

template <>
struct Store<DenseHistory> {
  explicit Store(std::uint32_t records)
      : histories(static_cast<DenseHistory*>(std::calloc(records, sizeof(DenseHistory)))),
        count(records) {}
  ~Store() { std::free(histories); }
  void Spread(const Close& c, const stats::BucketClock& clock, std::int64_t now) {
    DenseSpread(histories[c.record], clock, now, c.sent, c.received, now - c.lifetime);
  }
  void Prefetch(const Close& c, const stats::BucketClock& clock) const {
    for (std::int32_t d = 0; d < 2; ++d) {
      for (std::int32_t s = 0; s < kScaleCount; ++s)
        __builtin_prefetch(&histories[c.record].counters[d][s][clock.bucketCursor[s]], 1);
    }
  }
  void ClearNext(const stats::BucketClock& clock) {
    for (std::uint32_t r = 0; r < count; ++r) DenseClearNext(histories[r], clock);
  }
  DenseHistory* histories;
  std::uint32_t count;
};

// Argument 0: the number of records. Each iteration is one cycle: the
// clearing (not timed), then 10,000 closes spread (timed). The two storages
// are measured in the same run, so their ratio is what to read.
template <typename History>
void BM_SpreadStream(benchmark::State& state) {
  const auto records = static_cast<std::uint32_t>(state.range(0));
  Store<History> store(records);
  std::mt19937 random(4711);
  stats::BucketClock clock;
  std::int64_t now = kStart + 100000;
  // Each close's storage is asked for a few closes ahead, as the drain
  // does with the records of the events it reads.
  constexpr std::size_t kAhead = 8;
  auto cycle = [&](const std::vector<Close>& closes) {
    for (std::size_t i = 0; i < closes.size(); ++i) {
      if (i + kAhead < closes.size())
        store.Prefetch(closes[i + kAhead], clock);
      store.Spread(closes[i], clock, now);
    }
  };
  auto nextSecond = [&] {
    ++now;
    clock.Advance(kStart, now);
    store.ClearNext(clock);
  };
  for (std::int32_t i = 0; i < kWarmUpCycles; ++i) {
    nextSecond();
    cycle(DrawCycle(random, records));
  }
  for (auto _ : state) {
    state.PauseTiming();
    nextSecond();
    const std::vector<Close> closes = DrawCycle(random, records);
    state.ResumeTiming();
    cycle(closes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kClosesPerCycle);
}
BENCHMARK(BM_SpreadStream<stats::TrafficHistory>)
    ->Arg(10)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpreadStream<DenseHistory>)
    ->Arg(10)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
