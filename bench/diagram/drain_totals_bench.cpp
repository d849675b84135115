// What keeping the sums per bucket adds to the drain: the same stream of
// opens and closes (sessions of 1 to 120 seconds, one per open) drained
// into 10, 10,000 and 100,000 records, a second apart, with the sums not live (argument 1 =
// 0, the baseline of the same run) and live (1). Argument 2 is the traffic:
// 0 about 0.56 Gbit/s in all, 1 about 5.6 Gbit/s, where the sums of a
// bucket pass 2^32 and every addition has to look at the record's own
// counters to tell whether one wrapped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "intake/event_queue.h"
#include "stats/aggregation_cycle.h"
#include "stats/statistics.h"

namespace {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int32_t kSessions = 512;  // per drain: as many opens, then as many closes

void Publish(intake::EventQueue& queue, std::uint32_t client, std::int64_t time, bool isClose,
             std::uint16_t port, std::int64_t sent, std::int64_t received) {
  intake::ConnEvent& slot = queue.CurrentSlot();
  std::memset(&slot, 0, sizeof slot);
  std::strncpy(slot.interfaceName, "wan", sizeof slot.interfaceName - 1);
  slot.session.openTime = time;
  slot.session.destinationAddress = 0xC6336415u;
  slot.session.sourcePort = port;
  slot.session.destinationPort = 443;
  slot.session.protocolLetter = 'T';
  slot.session.isClose = isClose ? 1 : 0;
  slot.sourceAddress = client;
  slot.firewallAddress = 0xC0A80001u;
  slot.origSent = sent;
  slot.termSent = received;
  queue.PublishEvent();
}

void BM_DrainWithTotals(benchmark::State& state) {
  const auto records = static_cast<std::uint32_t>(state.range(0));
  auto statistics = std::make_unique<stats::Statistics>();
  statistics->startTime = kNow - 7200;
  statistics->clock.Advance(statistics->startTime, kNow);
  for (std::uint32_t i = 0; i < records; ++i)
    statistics->clientRecords.CreateClient(0x0A000000u + i, 0xC0A80001u, "wan");
  if (state.range(1) != 0)
    statistics->histories.Rebuild();
  intake::EventQueue queue;
  queue.Allocate(4 * kSessions);
  stats::CycleHooks hooks;
  hooks.draw = [] { return 0; };
  std::mt19937 random(42);
  struct Session {
    std::uint32_t client;
    std::uint16_t port;
    std::int64_t lifetime;
  };
  Session sessions[kSessions];
  std::int64_t now = kNow;
  const std::uint32_t scaleDown = state.range(2) != 0 ? 1 : 10;
  for (auto _ : state) {
    state.PauseTiming();
    // A second passes per drain, and the cycle clears the buckets after the
    // cursors, as the program does, so the counters stay at what a second
    // of this traffic gives.
    ++now;
    statistics->clock.Advance(statistics->startTime, now);
    statistics->histories.ClearNext(statistics->clock);
    for (Session& session : sessions) {
      session = {0x0A000000u + static_cast<std::uint32_t>(random() % records),
                 static_cast<std::uint16_t>(1024 + random() % 60000),
                 1 + static_cast<std::int64_t>(random() % 120)};
      Publish(queue, session.client, now - session.lifetime, false, session.port, 0, 0);
    }
    for (const Session& session : sessions) {
      Publish(queue, session.client, now, true, session.port,
              static_cast<std::int64_t>(random() % (2'000'000 / scaleDown)),
              static_cast<std::int64_t>(random() % (20'000'000 / scaleDown)));
    }
    state.ResumeTiming();
    stats::DrainEvents(*statistics, queue, now, hooks);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kSessions);
}
BENCHMARK(BM_DrainWithTotals)->ArgsProduct({{10, 10000, 100000}, {0, 1}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
