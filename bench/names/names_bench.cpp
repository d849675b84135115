// What the names cost. The drain with the reverse lookups on against the
// same drain with them off, in alternate rounds of one run, so that the
// ratio is measured under the same load; the tick the window's thread pays
// for them; and the memory of the group index, the names file's exact
// names and the lookups' cache at 1,000,000 entries.
#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "intake/event_queue.h"
#include "names/group_index.h"
#include "names/lookup_cache.h"
#include "names/name_book.h"
#include "names/name_service.h"
#include "stats/aggregation_cycle.h"
#include "stats/statistics.h"
#include "tests/names/dnsmasq_server.h"

namespace {

constexpr std::int64_t kStart = 1765000000;
constexpr std::int32_t kEventsPerDrain = 10000;
constexpr std::uint32_t kFirstClient = 0x0A000000u;  // 10.0.0.0

// A drain's worth of traffic for `clients` clients: each event opens a
// session for a client without one, or closes its session with traffic.
class Traffic {
 public:
  explicit Traffic(std::int32_t clients) : open_(static_cast<std::size_t>(clients), 0) {}

  void Queue(intake::EventQueue& queue, std::int32_t count, std::int64_t now) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::size_t c = random_() % open_.size();
      intake::ConnEvent& slot = queue.CurrentSlot();
      std::memcpy(slot.interfaceName, "wan", 4);
      slot.sourceAddress = kFirstClient + static_cast<std::uint32_t>(c);
      slot.firewallAddress = 0xC0A80001u;
      const std::uint16_t port = static_cast<std::uint16_t>(1024 + c % 50000);
      if (open_[c] == 0) {
        slot.session = {now - 5, 0xC6336401u, port, 443, 'T', 0};
        open_[c] = 1;
      } else {
        slot.session = {0, 0xC6336401u, port, 443, 'T', 1};
        slot.origSent = static_cast<std::int64_t>(random_() % 200000) * 8;
        slot.termSent = static_cast<std::int64_t>(random_() % 2000000) * 8;
        open_[c] = 0;
      }
      queue.PublishEvent();
    }
  }

 private:
  std::vector<std::uint8_t> open_;
  std::mt19937 random_{12345};
};

double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Argument 0: the client records. Each iteration drains twice, once with
// the lookups off and once with them on (at the program's rate, against a
// real name server) and ticked as the window ticks them, with a new page
// of clients on the screen each time. The lookups start again for each
// round that has them on; a bucket of one token keeps that restart from
// sending a burst the running program sends only once, at its start. The
// drain's own processor time is the measure (the machine is shared, and
// time spent waiting for the processor is no cost of the drain); its wall
// time is shown beside it.
void BM_DrainLookupsOffAndOn(benchmark::State& state) {
  const auto clients = static_cast<std::int32_t>(state.range(0));
  names_test::DnsmasqServer server({{"10.0.0.1", "first.example"}}, 600);
  if (!server.Ready()) {
    state.SkipWithError("dnsmasq is not available");
    return;
  }
  intake::EventQueue queue;
  queue.Allocate(kEventsPerDrain + clients + 1);
  stats::Statistics statistics;
  statistics.startTime = kStart;
  std::int64_t now = kStart + 1000;
  Traffic traffic(clients);
  // Every client once, so that every record exists.
  for (int round = 0; round < 2 * clients / kEventsPerDrain + 2; ++round) {
    traffic.Queue(queue, kEventsPerDrain, ++now);
    statistics.clock.Advance(kStart, now);
    stats::DrainEvents(statistics, queue, now);
  }
  names::NameService service;
  names::ReverseResolver::Options options;
  options.nameServer = server.Address();
  options.burst = 1;
  using Clock = std::chrono::steady_clock;
  double cpu[2] = {0, 0};
  double wall[2] = {0, 0};
  std::vector<std::uint32_t> page(names::NameService::kMostPreferred);
  std::uint32_t next = 0;
  std::int64_t tickSecond = 0;
  for (auto _ : state) {
    for (int on = 0; on < 2; ++on) {
      if (on == 1)
        service.SetLookups(true, options);
      for (std::uint32_t& address : page)
        address = kFirstClient + (next++ % static_cast<std::uint32_t>(clients));
      service.Prefer(page);
      service.Tick(statistics.clientRecords, ++tickSecond);
      traffic.Queue(queue, kEventsPerDrain, ++now);
      statistics.clock.Advance(kStart, now);
      const Clock::time_point start = Clock::now();
      const double startCpu = ThreadSeconds();
      stats::DrainEvents(statistics, queue, now);
      cpu[on] += ThreadSeconds() - startCpu;
      wall[on] += std::chrono::duration<double>(Clock::now() - start).count();
      service.Tick(statistics.clientRecords, tickSecond);
      if (on == 1)
        service.SetLookups(false, options);
    }
  }
  const double events = static_cast<double>(state.iterations()) * kEventsPerDrain;
  state.counters["off_cpu_ns_per_event"] = cpu[0] / events * 1e9;
  state.counters["on_cpu_ns_per_event"] = cpu[1] / events * 1e9;
  state.counters["on_over_off_cpu"] = cpu[1] / cpu[0];
  state.counters["on_over_off_wall"] = wall[1] / wall[0];
  state.counters["records"] = statistics.clientRecords.GetCount();
  state.counters["queries"] = server.PtrQueries();
}
BENCHMARK(BM_DrainLookupsOffAndOn)->Arg(100000)->Iterations(100)->Unit(benchmark::kMillisecond);

// What one tick costs the window's thread: a slice of the walk for the
// busiest clients, the page on the screen checked against the cache.
// Argument 0: the client records, every tenth of them busy.
void BM_Tick(benchmark::State& state) {
  stats::ClientRecords records;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    stats::ClientRecord* record =
        records.CreateClient(kFirstClient + static_cast<std::uint32_t>(i), 1, "wan");
    record->totalBits = i % 10 == 0 ? stats::ClientBudget::kBusyBits * (1 + i % 977) : 800;
    records.UpdateEvictionKey(*record);
  }
  names::NameService service;
  // Lookups on against a server that is not there: nothing is answered, so
  // every address stays wanted.
  service.SetLookups(true, {.nameServer = "127.0.0.1:9"});
  std::vector<std::uint32_t> page(names::NameService::kMostPreferred);
  for (std::size_t i = 0; i < page.size(); ++i)
    page[i] = kFirstClient + static_cast<std::uint32_t>(i * 7);
  service.Prefer(page);
  for (auto _ : state) service.Tick(records, 0);
  state.counters["records_walked_per_tick"] = names::NameService::kRecordsPerTick;
}
BENCHMARK(BM_Tick)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A scattered address for entry i.
std::uint32_t Scattered(std::uint32_t i) {
  std::uint32_t x = i * 0x9E3779B1u;
  x ^= x >> 16;
  return x;
}

// The group index of 1,000,000 ranges: /24 networks, every fourth with a
// /28 inside, named like "Site 123456".
void BM_GroupIndexMemory(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::size_t heap = 0, counted = 0;
  double lookupNs = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    std::vector<names::Group> groups;
    groups.reserve(count);
    for (std::uint32_t i = 0; groups.size() < count; ++i) {
      const std::uint32_t network = 0x0A000000u + (i << 8);
      groups.push_back({"Site " + std::to_string(i), network, 24});
      if (i % 4 == 0 && groups.size() < count)
        groups.push_back({"Corner " + std::to_string(i), network + 16, 28});
    }
    const names::GroupIndex index(std::move(groups));
    heap = HeapInUse() - before;
    counted = index.MemoryBytes();
    std::uint64_t found = 0;
    constexpr int kLookups = 1000000;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < kLookups; ++i)
      found += index.GroupOf(0x0A000000u + Scattered(i) % (count << 8)) != nullptr;
    lookupNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        kLookups;
    benchmark::DoNotOptimize(found);
  }
  state.counters["heap_bytes"] = static_cast<double>(heap);
  state.counters["bytes_per_group"] = static_cast<double>(heap) / static_cast<double>(count);
  state.counters["counted_bytes"] = static_cast<double>(counted);
  state.counters["group_of_ns"] = lookupNs;
}
BENCHMARK(BM_GroupIndexMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The names file's 1,000,000 exact names ("Host 123456").
void BM_NameBookMemory(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::size_t heap = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    names::NamesFileContents contents;
    contents.clients.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
      contents.clients.push_back({kFirstClient + i, "Host " + std::to_string(i)});
    // The contents' own names are freed once the book is built.
    const names::NameBook book(std::move(contents));
    heap = HeapInUse() - before;
    benchmark::DoNotOptimize(book.NameOf(kFirstClient + 17));
  }
  state.counters["heap_bytes"] = static_cast<double>(heap);
  state.counters["bytes_per_name"] = static_cast<double>(heap) / static_cast<double>(count);
}
BENCHMARK(BM_NameBookMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The lookups' cache with 1,000,000 answers: most a name of a typical
// length ("host-10-0-12-34.dyn.example.net"), every fifth NXDOMAIN.
void BM_LookupCacheMemory(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::size_t heap = 0, counted = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    {
      names::LookupCache cache;
      cache.SetCapacity(count);
      names::ReverseResolver::Answer answer;
      for (std::uint32_t i = 0; i < count; ++i) {
        answer.address = Scattered(i);
        if (i % 5 == 0) {
          answer.outcome = names::ReverseResolver::Outcome::kNoName;
          answer.name.clear();
        } else {
          answer.outcome = names::ReverseResolver::Outcome::kName;
          answer.name = "host-10-" + std::to_string(i % 256) + "-" + std::to_string(i / 256 % 256) +
                        "-" + std::to_string(i % 97) + ".dyn.example.net";
          answer.ttlSeconds = 3600;
        }
        cache.Store(answer, 0);
      }
      heap = HeapInUse() - before;
      counted = cache.MemoryBytes();
    }
  }
  state.counters["heap_bytes"] = static_cast<double>(heap);
  state.counters["bytes_per_entry"] = static_cast<double>(heap) / static_cast<double>(count);
  state.counters["counted_bytes"] = static_cast<double>(counted);
}
BENCHMARK(BM_LookupCacheMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
