// What the client records of an internet-facing firewall cost in memory, and
// how long its aggregation cycles take.
//
// The mix: many internet sources that each open one or two short sessions to
// a published service, and a few busy internal clients with sessions of
// every length, as the simulator's traffic model sends them. Same-run
// baselines: the size a record had when every history was a fixed array of
// 2 x 4 x 1800 counters, and the cycle with ten records.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "platform/c_random.h"
#include "stats/aggregation_cycle.h"
#include "tests/stats/reference_spread.h"

namespace {

constexpr std::int64_t kStart = 1765000000;
// One busy internal client per this many records, at least one.
constexpr std::int32_t kRecordsPerBusyClient = 100;
// Cycles, one a second, over which the population arrives.
constexpr std::int32_t kArrivalCycles = 100;

std::int64_t ThreadMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

double ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// A session length in seconds for a busy client: mostly short, some
// minutes, a few long transfers.
std::int64_t BusyLifetime(std::mt19937& random) {
  const std::uint32_t kind = random() % 100;
  if (kind < 70)
    return 1 + random() % 10;
  if (kind < 95)
    return 10 + random() % 290;
  return 300 + random() % 3300;
}

// Builds the mix of `records` client records through the real drain and
// cycle, a second per cycle, and keeps it running at `eventsPerSecond`.
class MixedFirewall {
 public:
  // `extraQueue` more events fit the queue, for cycles that bring many.
  explicit MixedFirewall(std::int32_t records, std::int32_t extraQueue = 0)
      : busyClients_(std::max(1, records / kRecordsPerBusyClient)),
        sources_(records - busyClients_) {
    queue.Allocate(sources_ / kArrivalCycles * 4 + busyClients_ * 8 + 20000 + extraQueue * 4);
    statistics.startTime = kStart;
    hooks.draw = [this] { return draws_.Next(); };
  }

  // Lets the sources arrive over kArrivalCycles cycles; afterwards each
  // cycle brings new sources only at the given rate.
  void Arrive() {
    for (std::int32_t c = 0; c < kArrivalCycles; ++c) {
      const std::int32_t first = sources_ / kArrivalCycles * c;
      const std::int32_t last =
          c + 1 == kArrivalCycles ? sources_ : first + sources_ / kArrivalCycles;
      for (std::int32_t s = first; s < last; ++s) Source(static_cast<std::uint32_t>(s));
      Busy(2);
      Cycle(1);
    }
  }

  // Queues about `events` events: internet sources (new ones, or with
  // `newSources` false ones seen before), and sessions of the busy clients
  // in turn, about half and half.
  void Queue(std::int32_t events, bool newSources) {
    for (std::int32_t e = 0; e < events; e += 5) {
      Source(newSources
                 ? nextSource_++
                 : static_cast<std::uint32_t>(random_() % static_cast<std::uint32_t>(sources_)));
      BusySession(nextBusy_++ % static_cast<std::uint32_t>(busyClients_));
    }
  }

  // Queues the sessions of `count` internet sources never seen before.
  void Newcomers(std::int32_t count) {
    for (std::int32_t n = 0; n < count; ++n) Source(nextSource_++);
  }

  // Runs one cycle `seconds` after the last and returns the processor
  // time it took, in microseconds: the machine is shared, and the time of
  // this thread alone is what the cycle costs.
  std::int64_t Cycle(std::int64_t seconds) {
    now_ += seconds;
    const std::int64_t begin = ThreadMicros();
    stats::RunAggregationCycle(statistics, queue, state, now_, hooks);
    return ThreadMicros() - begin;
  }

  stats::Statistics statistics;
  intake::EventQueue queue;
  intake::IntakeState state;
  stats::CycleHooks hooks;

 private:
  void Session(std::uint32_t client, std::uint32_t firewall, const char* name,
               std::uint32_t destination, std::uint16_t port, std::int64_t lifetime,
               std::int64_t sent, std::int64_t received) {
    const auto sourcePort = static_cast<std::uint16_t>(1024 + random_() % 60000);
    for (int close = 0; close < 2; ++close) {
      intake::ConnEvent& slot = queue.CurrentSlot();
      std::memset(slot.interfaceName, 0, sizeof slot.interfaceName);
      std::strcpy(slot.interfaceName, name);
      slot.sourceAddress = client;
      slot.firewallAddress = firewall;
      // The open is stamped its lifetime ago, so that the close spreads
      // over that lifetime.
      slot.session = {
          now_ - lifetime, destination, sourcePort, port, 'T', static_cast<std::uint8_t>(close)};
      slot.origSent = sent;
      slot.termSent = received;
      queue.PublishEvent();
    }
  }

  // An internet source: one or two short sessions to the published server.
  void Source(std::uint32_t n) {
    const std::uint32_t address = 0x50000000u + n * 7919u;
    const int sessions = random_() % 3 == 0 ? 2 : 1;
    for (int k = 0; k < sessions; ++k) {
      Session(address, 0xC0A80001u, "dmz", 0xC0A80A0Au, 443, 1 + random_() % 5,
              static_cast<std::int64_t>(400 + random_() % 4000) * 8,
              static_cast<std::int64_t>(2000 + random_() % 40000) * 8);
    }
  }

  // One session of busy internal client `b`.
  void BusySession(std::uint32_t b) {
    Session(0x0A000000u + b, 0xC0A80001u, "wan",
            0xC6336400u + static_cast<std::uint32_t>(random_() % 4096),
            static_cast<std::uint16_t>(random_() % 3 == 0 ? 80 : 443), BusyLifetime(random_),
            static_cast<std::int64_t>(random_() % 200000) * 8,
            static_cast<std::int64_t>(random_() % 2000000) * 8);
  }

  // `perClient` sessions of every busy internal client.
  void Busy(int perClient) {
    for (std::int32_t b = 0; b < busyClients_; ++b) {
      for (int k = 0; k < perClient; ++k) BusySession(static_cast<std::uint32_t>(b));
    }
  }

  std::int32_t busyClients_;
  std::int32_t sources_;
  std::uint32_t nextSource_ = 0x00800000;
  std::uint32_t nextBusy_ = 0;
  std::int64_t now_ = kStart;
  std::mt19937 random_{4242};
  platform::CRandom draws_{1};
};

// Argument 0: the records. Resident bytes per record of the mix, against
// the fixed-size record of the same fields with dense counters.
void BM_ResidentPerRecordOfTheMix(benchmark::State& state) {
  const auto records = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    auto firewall = std::make_unique<MixedFirewall>(records);
    const double before = ResidentBytes();
    firewall->Arrive();
    const double after = ResidentBytes();
    const stats::ClientRecords& list = firewall->statistics.clientRecords;
    double heap = 0;
    double busiest = 0;
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
      const stats::ClientRecord& record = *list.GetAt(i);
      const double bytes =
          static_cast<double>(record.History().HeapBytes()) +
          static_cast<double>(record.OpenSessions().GetCapacity()) * sizeof(intake::OpenSession) +
          static_cast<double>(record.topDestinationPorts.HeapBytes() +
                              record.topSourcePorts.HeapBytes() +
                              record.topDestinationAddresses.HeapBytes());
      heap += bytes;
      busiest = std::max(busiest, bytes + sizeof(stats::ClientRecord));
    }
    const double count = list.GetCount();
    state.counters["records"] = count;
    state.counters["resident_per_record"] = (after - before) / count;
    state.counters["resident_MB"] = (after - before) / 1e6;
    state.counters["sizeof_record"] = sizeof(stats::ClientRecord);
    state.counters["heap_per_record"] = heap / count;
    state.counters["busiest_record"] = busiest;
    // Every ring dense, with the allocator's 16 bytes per block.
    state.counters["all_dense_record"] =
        sizeof(stats::ClientRecord) + stats::kScaleCount * (sizeof(std::uint32_t) * 2 * 1800 + 16);
    state.counters["baseline_sizeof_record"] = sizeof(stats::ClientRecord) -
                                               sizeof(stats::TrafficHistory) +
                                               sizeof(stats_testing::DenseHistory);
  }
}
BENCHMARK(BM_ResidentPerRecordOfTheMix)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Argument 0: the records at the start; argument 1: 1 when new sources
// arrive all the time (a thousand records a cycle), 0 when the sources are
// those seen before. The longest of 100 cycles of 300 ms at 20,000 events a
// second, ageing included (the run is past its first 600 s).
void BM_LongestCycleOfTheMix(benchmark::State& state) {
  const auto records = static_cast<std::int32_t>(state.range(0));
  MixedFirewall firewall(records);
  firewall.Arrive();
  firewall.Cycle(600);
  std::int64_t longest = 0;
  std::int64_t total = 0;
  std::int64_t cycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int c = 0; c < 100; ++c) {
      firewall.Queue(6000, state.range(1) != 0);
      // Three cycles share a second.
      const std::int64_t micros = firewall.Cycle(c % 3 == 0 ? 1 : 0);
      longest = std::max(longest, micros);
      total += micros;
      ++cycles;
    }
    state.ResumeTiming();
  }
  state.counters["records"] = firewall.statistics.clientRecords.GetCount();
  state.counters["longest_ms"] = static_cast<double>(longest) / 1000.0;
  state.counters["mean_ms"] = static_cast<double>(total) / 1000.0 / static_cast<double>(cycles);
}
BENCHMARK(BM_LongestCycleOfTheMix)
    ->Args({10, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({4000000, 0})
    ->Args({4000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Argument 0: the records at the start; argument 1: new sources a second.
// Three cycles of 300 ms a second, each with its share of newcomers and
// 3,000 events of known sources and busy clients, until the records have
// grown by 120 % (100,000 to 220,000 for the first case): the longest cycle
// shows what growing the record array and its index costs on the way.
void BM_LongestCycleWhileSourcesArrive(benchmark::State& state) {
  const auto records = static_cast<std::int32_t>(state.range(0));
  const auto perCycle = static_cast<std::int32_t>(state.range(1) / 3);
  for (auto _ : state) {
    state.PauseTiming();
    auto firewall = std::make_unique<MixedFirewall>(records, perCycle * 3 + 10000);
    firewall->Arrive();
    firewall->Cycle(600);
    const std::int32_t goal = records + records / 5 * 6;
    std::int64_t longest = 0;
    std::int64_t total = 0;
    std::int64_t cycles = 0;
    stats::ClientRecords& list = firewall->statistics.clientRecords;
    for (std::int32_t c = 0; list.GetCount() < goal; ++c) {
      firewall->Newcomers(perCycle);
      firewall->Queue(3000, false);
      const std::int64_t micros = firewall->Cycle(c % 3 == 0 ? 1 : 0);
      longest = std::max(longest, micros);
      total += micros;
      ++cycles;
    }
    state.counters["records"] = list.GetCount();
    state.counters["cycles"] = static_cast<double>(cycles);
    state.counters["longest_ms"] = static_cast<double>(longest) / 1000.0;
    state.counters["mean_ms"] = static_cast<double>(total) / 1000.0 / static_cast<double>(cycles);
    state.counters["sizeof_record"] = sizeof(stats::ClientRecord);
    firewall.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LongestCycleWhileSourcesArrive)
    ->Args({100000, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Argument 0: the records, which is also the client limit; argument 1: new
// sources a second. A flood at the limit: every cycle brings its share of
// forged sources (one short session each) and 3,000 events of known sources
// and busy clients, and as many records make room. Sixty cycles, three a
// second, past the first 600 s so that the ageing runs too; the longest
// cycle and the drain per event (its events over its time, the clearing
// and the ageing included) against the 100,000 records of the first case.
void BM_LongestCycleAtTheLimit(benchmark::State& state) {
  const auto records = static_cast<std::int32_t>(state.range(0));
  const auto perCycle = static_cast<std::int32_t>(state.range(1) / 3);
  for (auto _ : state) {
    state.PauseTiming();
    auto firewall = std::make_unique<MixedFirewall>(records, perCycle * 3 + 10000);
    firewall->Arrive();
    firewall->Cycle(600);
    firewall->statistics.budget.SetLimit(records);
    std::int64_t longest = 0;
    std::int64_t total = 0;
    std::int64_t events = 0;
    constexpr std::int32_t kCycles = 60;
    for (std::int32_t c = 0; c < kCycles; ++c) {
      const std::int32_t before = firewall->queue.QueueFill();
      firewall->Newcomers(perCycle);
      firewall->Queue(3000, false);
      events += firewall->queue.QueueFill() - before;
      const std::int64_t micros = firewall->Cycle(c % 3 == 0 ? 1 : 0);
      longest = std::max(longest, micros);
      total += micros;
    }
    state.counters["records"] = firewall->statistics.clientRecords.GetCount();
    state.counters["evicted"] = static_cast<double>(firewall->statistics.budget.EvictedCount());
    state.counters["longest_ms"] = static_cast<double>(longest) / 1000.0;
    state.counters["mean_ms"] = static_cast<double>(total) / 1000.0 / kCycles;
    state.counters["ns_per_event"] =
        static_cast<double>(total) * 1000.0 / static_cast<double>(events);
    firewall.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LongestCycleAtTheLimit)
    ->Args({100000, 100000})
    ->Args({1000000, 100000})
    ->Args({4000000, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Argument 0: the records. The first ageing pass of a run in which every
// other record is idle (made by a close without its open): half of them
// go in one cycle.
void BM_FirstAgeingCycle(benchmark::State& state) {
  const auto records = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto firewall = std::make_unique<MixedFirewall>(records);
    firewall->Arrive();
    stats::ClientRecords& list = firewall->statistics.clientRecords;
    for (std::int32_t i = 0; i < list.GetCount(); i += 2)
      firewall->statistics.histories.ClearHistory(*list.GetAt(i));
    firewall->Cycle(500);
    const std::int32_t before = list.GetCount();
    state.ResumeTiming();
    const std::int64_t micros = firewall->Cycle(1);
    state.counters["cycle_ms"] = static_cast<double>(micros) / 1000.0;
    state.counters["deleted"] = before - list.GetCount();
    state.PauseTiming();
    firewall.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstAgeingCycle)->Arg(10)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
