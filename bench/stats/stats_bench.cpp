// What the statistics engine costs: draining events with few and many
// clients, spreading one session, one whole cycle, and the memory of the
// client records.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "platform/c_random.h"
#include "stats/aggregation_cycle.h"
#include "stats/traffic_history.h"
#include "tests/stats/reference_spread.h"

namespace {

constexpr std::int64_t kStart = 1765000000;
// About what a busy firewall sends in one 300 ms cycle.
constexpr std::int32_t kEventsPerCycle = 10000;
// Open sessions a client keeps at most in the generated traffic.
constexpr std::size_t kOpenSessionsPerClient = 8;

// A session length in seconds: mostly short, some minutes, a few long
// transfers and tunnels.
std::int64_t DrawLifetime(std::mt19937& random) {
  const std::uint32_t kind = random() % 100;
  if (kind < 70)
    return 1 + random() % 10;
  if (kind < 95)
    return 10 + random() % 290;
  if (kind < 99)
    return 300 + random() % 3300;
  return 3600 + random() % (3 * 3600);
}

// Generates realistic traffic for `clientCount` clients behind two
// firewalls: opens, and closes of sessions opened earlier, chosen at random.
class TrafficGenerator {
 public:
  // With `skewed`, a few clients send most of the traffic, as on a real
  // network: the client drawn is N * u^4 for u uniform in [0, 1), so the
  // busiest tenth of the clients sends about 56% of the events.
  TrafficGenerator(std::int32_t clientCount, bool skewed)
      : clients_(static_cast<std::size_t>(clientCount)), skewed_(skewed) {}

  // Queues one open per client, so that every record exists.
  void OpenEveryClient(intake::EventQueue& queue, std::int64_t now) {
    for (std::size_t c = 0; c < clients_.size(); ++c) Open(queue, c, now);
  }

  // Queues `count` events, about half opens and half closes.
  void Queue(intake::EventQueue& queue, std::int32_t count, std::int64_t now) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::size_t c = DrawClient();
      std::vector<Pending>& pending = clients_[c];
      if (pending.empty() || (pending.size() < kOpenSessionsPerClient && random_() % 2 == 0)) {
        Open(queue, c, now);
      } else {
        const std::size_t k = random_() % pending.size();
        Close(queue, c, pending[k]);
        pending[k] = pending.back();
        pending.pop_back();
      }
    }
  }

 private:
  std::size_t DrawClient() {
    if (!skewed_)
      return random_() % clients_.size();
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    const auto c = static_cast<std::size_t>(static_cast<double>(clients_.size()) * u * u * u * u);
    return c < clients_.size() ? c : clients_.size() - 1;
  }

  struct Pending {
    std::uint32_t destination;
    std::uint16_t sourcePort;
    std::uint16_t destinationPort;
  };

  intake::ConnEvent& Slot(intake::EventQueue& queue, std::size_t c) {
    intake::ConnEvent& slot = queue.CurrentSlot();
    std::memcpy(slot.interfaceName, c % 3 == 0 ? "lan" : "wan", 4);
    slot.sourceAddress = 0x0A000000u + static_cast<std::uint32_t>(c / 2);
    slot.firewallAddress = 0xC0A80001u + static_cast<std::uint32_t>(c % 2);
    return slot;
  }

  void Open(intake::EventQueue& queue, std::size_t c, std::int64_t now) {
    static const std::uint16_t kPorts[] = {80, 443, 53, 25, 993, 22, 3389, 8080};
    const Pending session{0xC6336400u + static_cast<std::uint32_t>(random_() % 4096),
                          static_cast<std::uint16_t>(1024 + random_() % 60000),
                          kPorts[random_() % std::size(kPorts)]};
    intake::ConnEvent& slot = Slot(queue, c);
    // Stamped as if it had opened its lifetime ago, so that the close
    // spreads over that lifetime.
    slot.session = {now - DrawLifetime(random_),
                    session.destination,
                    session.sourcePort,
                    session.destinationPort,
                    'T',
                    0};
    queue.PublishEvent();
    clients_[c].push_back(session);
  }

  void Close(intake::EventQueue& queue, std::size_t c, const Pending& session) {
    intake::ConnEvent& slot = Slot(queue, c);
    slot.session = {0, session.destination, session.sourcePort, session.destinationPort, 'T', 1};
    slot.origSent = static_cast<std::int64_t>(random_() % 2000000) * 8;
    slot.termSent = static_cast<std::int64_t>(random_() % 20000000) * 8;
    queue.PublishEvent();
  }

  std::mt19937 random_{12345};
  std::vector<std::vector<Pending>> clients_;
  bool skewed_;
};

// Minor page faults of the process so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A running engine with `clientCount` records that each hold some open
// sessions.
struct Engine {
  explicit Engine(std::int32_t clientCount, bool skewed = false) : traffic(clientCount, skewed) {
    queue.Allocate(kEventsPerCycle + clientCount + 1);
    statistics.startTime = kStart;
    hooks.draw = [this] { return draws.Next(); };
    now = kStart + 1000;
    traffic.OpenEveryClient(queue, now);
    stats::RunAggregationCycle(statistics, queue, state, now, hooks);
    // Warm up to the steady number of open sessions.
    for (int i = 0; i < 5; ++i) Cycle();
  }
  void Cycle() {
    traffic.Queue(queue, kEventsPerCycle, ++now);
    stats::RunAggregationCycle(statistics, queue, state, now, hooks);
  }

  intake::EventQueue queue;
  intake::IntakeState state;
  stats::Statistics statistics;
  stats::CycleHooks hooks;
  platform::CRandom draws{1};
  TrafficGenerator traffic;
  std::int64_t now;
};

// The same number of drains at every size, so that every size sees the
// same events per record.
constexpr int kDrainIterations = 40;

// Argument 0: the number of clients; argument 1: 1 for skewed traffic;
// argument 2: 1 for a warm heap. A fresh process pays for every page of
// fresh memory its records grow into (cold); a program that has run for a
// while reuses the memory of records it has aged out (warm), which an engine
// of the same size built and dropped first stands in for.
// Keeps the C library from giving the free memory at the top of the heap
// back to the system while it lives. The library gives it back lazily, at
// some later free, so the setting must last as long as the measurement.
class KeptHeap {
 public:
  explicit KeptHeap(bool keep) : keep_(keep) {
    if (keep_)
      ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  ~KeptHeap() {
    if (keep_)
      ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }
  KeptHeap(const KeptHeap&) = delete;
  KeptHeap& operator=(const KeptHeap&) = delete;

 private:
  bool keep_;
};

void BM_DrainEvents(benchmark::State& state) {
  // The C library would give the dropped engine's memory back to the
  // system; a running program keeps its heap, so keep it here.
  const KeptHeap keptHeap(state.range(2) != 0);
  if (state.range(2) != 0) {
    Engine warmUp(static_cast<std::int32_t>(state.range(0)), state.range(1) != 0);
    for (int i = 0; i < kDrainIterations; ++i) warmUp.Cycle();
  }
  Engine engine(static_cast<std::int32_t>(state.range(0)), state.range(1) != 0);
  const long faultsBefore = MinorFaults();
  for (auto _ : state) {
    state.PauseTiming();
    ++engine.now;
    engine.statistics.clock.Advance(kStart, engine.now);
    engine.traffic.Queue(engine.queue, kEventsPerCycle, engine.now);
    state.ResumeTiming();
    stats::DrainEvents(engine.statistics, engine.queue, engine.now, engine.hooks);
  }
  state.SetItemsProcessed(state.iterations() * kEventsPerCycle);
  state.counters["records"] = engine.statistics.clientRecords.GetCount();
  state.counters["open_sessions"] = engine.statistics.clientRecords.OpenSessionTotal();
  // Pages touched for the first time while draining: each is a trap into
  // the kernel, which on a virtual machine costs microseconds.
  state.counters["faults_per_event"] = static_cast<double>(MinorFaults() - faultsBefore) /
                                       static_cast<double>(state.iterations() * kEventsPerCycle);
}
BENCHMARK(BM_DrainEvents)
    ->Args({10, 0, 0})
    ->Args({1000, 0, 0})
    ->Args({10000, 0, 0})
    ->Args({100000, 0, 0})
    ->Args({1000000, 0, 0})
    ->Args({10, 1, 0})
    ->Args({10000, 1, 0})
    ->Args({10, 0, 1})
    ->Args({10000, 0, 1})
    ->Args({100000, 0, 1})
    ->Iterations(kDrainIterations)
    ->Unit(benchmark::kMicrosecond);

// Argument 0: the clients. The baseline of BM_DrainEvents: the same events
// handed over one at a time, so that the drain cannot look ahead; the copy
// into the queue is timed here, a few nanoseconds per event.
void BM_DrainOneAtATime(benchmark::State& state) {
  Engine engine(static_cast<std::int32_t>(state.range(0)));
  std::vector<intake::ConnEvent> events;
  events.reserve(kEventsPerCycle);
  for (auto _ : state) {
    state.PauseTiming();
    ++engine.now;
    engine.statistics.clock.Advance(kStart, engine.now);
    engine.traffic.Queue(engine.queue, kEventsPerCycle, engine.now);
    events.clear();
    while (const intake::ConnEvent* event = engine.queue.Front()) {
      events.push_back(*event);
      engine.queue.PopFront();
    }
    state.ResumeTiming();
    for (const intake::ConnEvent& event : events) {
      engine.queue.CurrentSlot() = event;
      engine.queue.PublishEvent();
      stats::DrainEvents(engine.statistics, engine.queue, engine.now, engine.hooks);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEventsPerCycle);
}
BENCHMARK(BM_DrainOneAtATime)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Argument 0: the lifetime in seconds; argument 1: 1 for the bucket-by-bucket
// walk the runs replace (the baseline).
void BM_SpreadSession(benchmark::State& state) {
  stats_testing::ScopedHistory history;
  auto dense = std::make_unique<stats_testing::DenseHistory>();
  stats::BucketClock clock;
  clock.Advance(kStart, kStart + 987654);
  const std::int64_t now = kStart + 987654;
  const std::int64_t lifetime = state.range(0);
  const bool walk = state.range(1) != 0;
  for (auto _ : state) {
    if (walk) {
      stats_testing::ReferenceSpread(*dense, clock, now, 123456789, 987654321, now - lifetime);
    } else {
      stats::SpreadSession(*history, clock, now, 123456789, 987654321, now - lifetime);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SpreadSession)->ArgsProduct({{1, 3600, 7 * 24 * 3600}, {0, 1}});

// Argument 0: 1 for a session over the whole ring, 0 for one of 20
// seconds; argument 1: 1 for the walk over the ring's counters that the
// kept sums replace (the baseline). What a table paint pays per record and
// direction.
void BM_RingSum(benchmark::State& state) {
  stats_testing::ScopedHistory history;
  stats::BucketClock clock;
  clock.Advance(kStart, kStart + 987654);
  const std::int64_t now = kStart + 987654;
  const std::int64_t lifetime = state.range(0) != 0 ? 1800 : 20;
  stats::SpreadSession(*history, clock, now, 123456789, 987654321, now - lifetime);
  const bool walk = state.range(1) != 0;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    if (walk) {
      std::uint64_t buckets[stats::kBucketsPerRing] = {};
      history->AddBuckets(stats::kSent, 0, 0, stats::kBucketsPerRing, buckets);
      for (const std::uint64_t b : buckets) sum += b;
    } else {
      sum = history->RingSum(stats::kSent, 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["dense"] = history->Ring(0).IsDense() ? 1 : 0;
}
BENCHMARK(BM_RingSum)->ArgsProduct({{0, 1}, {0, 1}});

void BM_FullCycle(benchmark::State& state) {
  Engine engine(10000);
  for (auto _ : state) {
    state.PauseTiming();
    engine.traffic.Queue(engine.queue, kEventsPerCycle, ++engine.now);
    state.ResumeTiming();
    // Clock, clearing, status line, drain and (past 600 s) ageing.
    benchmark::DoNotOptimize(stats::RunAggregationCycle(engine.statistics, engine.queue,
                                                        engine.state, engine.now, engine.hooks));
  }
  state.counters["records"] = engine.statistics.clientRecords.GetCount();
}
BENCHMARK(BM_FullCycle)->Unit(benchmark::kMillisecond);

// Resident set size of the process in bytes.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

void BM_ClientRecordMemory(benchmark::State& state) {
  for (auto _ : state) {
    const double before = ResidentBytes();
    auto engine = std::make_unique<Engine>(10000);
    const double after = ResidentBytes();
    state.counters["sizeof_record"] = sizeof(stats::ClientRecord);
    state.counters["resident_MB_10000"] = (after - before) / 1e6;
    state.counters["resident_per_record"] = (after - before) / 10000;
    state.counters["capacity"] = engine->statistics.clientRecords.GetCount();
  }
}
BENCHMARK(BM_ClientRecordMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
