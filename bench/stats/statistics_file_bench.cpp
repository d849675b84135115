// What saving and loading the statistics costs at 10,000 and 100,000
// records: the copy taken on the user-interface thread (serialising), the
// worker's part (checksum and durable write), the load at start-up with an
// hour of downtime, and the file's size.
//
// Same-run baselines: an aggregation cycle over the same records with an
// empty queue (what the window spends every 300 ms anyway), building the
// same records through their own operations (what the load must at least
// do), and a plain memcpy of as many bytes as the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "platform/durable_file.h"
#include "stats/aggregation_cycle.h"
#include "stats/statistics_file.h"

namespace {

constexpr std::int64_t kStart = 1765000000;
constexpr std::int64_t kSaveTime = kStart + 200000;
// One busy client (full top lists, a dense one-second ring, many open
// sessions) per this many records; the others hold a little of everything.
constexpr std::int32_t kRecordsPerBusyClient = 100;

std::unique_ptr<stats::Statistics> BuildStatistics(std::int32_t records) {
  auto statistics = std::make_unique<stats::Statistics>();
  statistics->startTime = kStart;
  statistics->clock.Advance(kStart, kSaveTime);
  std::mt19937 random(7);
  const stats::DrawSource draw = [] { return 0; };
  for (std::int32_t i = 0; i < records; ++i) {
    const bool busy = i % kRecordsPerBusyClient == 0;
    stats::ClientRecord* record = statistics->clientRecords.CreateClient(
        0x50000000u + static_cast<std::uint32_t>(i), 0xC0A80001u, busy ? "wan" : "dmz");
    record->totalBits = static_cast<std::int64_t>(random() % 100000000);
    const int keys = busy ? 20 : 2;
    for (int k = 0; k < keys; ++k) {
      const std::int64_t value = static_cast<std::int64_t>(random() % 1000000);
      record->topDestinationPorts.Add(static_cast<std::uint32_t>(random() % 65536), value, draw);
      record->topDestinationPorts.Sort();
      record->topSourcePorts.Add(static_cast<std::uint32_t>(random() % 65536), value, draw);
      record->topSourcePorts.Sort();
      record->topDestinationAddresses.Add(static_cast<std::uint32_t>(random()), value, draw);
      record->topDestinationAddresses.Sort();
    }
    const int sessions = busy ? 50 : 1;
    for (int k = 0; k < sessions; ++k) {
      intake::OpenSession session{};
      session.openTime = kSaveTime - static_cast<std::int64_t>(random() % 3600);
      session.destinationAddress = static_cast<std::uint32_t>(random());
      session.sourcePort = static_cast<std::uint16_t>(random());
      session.destinationPort = 443;
      session.protocolLetter = 'T';
      statistics->clientRecords.AddOpenSession(*record, session);
    }
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s) {
      const std::int32_t buckets = busy && s == 0 ? stats::kBucketsPerRing : 4;
      for (std::int32_t b = 0; b < buckets; ++b) {
        const std::int32_t bucket =
            (statistics->clock.bucketCursor[s] - b + stats::kBucketsPerRing) %
            stats::kBucketsPerRing;
        statistics->histories.RestoreBucket(*record, stats::kSent, s, bucket,
                                            1 + random() % 100000);
        statistics->histories.RestoreBucket(*record, stats::kReceived, s, bucket,
                                            1 + random() % 1000000);
      }
    }
  }
  return statistics;
}

stats::SavedFigures Figures() {
  stats::SavedFigures figures;
  figures.listenPort = 514;
  figures.saveTime = kSaveTime;
  return figures;
}

// The copy the periodic save takes on the user-interface thread.
void BM_SerializeStatistics(benchmark::State& state) {
  const auto statistics = BuildStatistics(static_cast<std::int32_t>(state.range(0)));
  std::size_t size = 0;
  // The saver hands the buffer of the last save back for the next one.
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    stats::SerializeStatistics(*statistics, Figures(), bytes);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["bytes_per_record"] =
      static_cast<double>(size) / static_cast<double>(state.range(0));
}

// The worker's part: checksum, write, flush, rename.
void BM_SealAndWriteStatistics(benchmark::State& state) {
  const auto statistics = BuildStatistics(static_cast<std::int32_t>(state.range(0)));
  const std::vector<std::uint8_t> unsealed = stats::SerializeStatistics(*statistics, Figures());
  const std::string path = "/tmp/statistics_bench_" + std::to_string(::getpid()) + ".dat";
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> bytes = unsealed;
    state.ResumeTiming();
    stats::SealStatisticsFile(bytes);
    std::string error;
    if (!platform::WriteFileDurably(path, bytes.data(), bytes.size(), error))
      state.SkipWithError(error.c_str());
  }
  ::unlink(path.c_str());
}

// The load at start-up: reading the file and rebuilding the records, an
// hour after the save.
void BM_LoadStatistics(benchmark::State& state) {
  const auto statistics = BuildStatistics(static_cast<std::int32_t>(state.range(0)));
  std::vector<std::uint8_t> bytes = stats::SerializeStatistics(*statistics, Figures());
  stats::SealStatisticsFile(bytes);
  const std::string path = "/tmp/statistics_bench_load_" + std::to_string(::getpid()) + ".dat";
  std::string error;
  platform::WriteFileDurably(path, bytes.data(), bytes.size(), error);
  std::unique_ptr<stats::Statistics> previous;
  for (auto _ : state) {
    // Freeing the records of the last round is no part of the load.
    state.PauseTiming();
    previous.reset();
    auto loaded = std::make_unique<stats::Statistics>();
    loaded->startTime = kSaveTime + 3600;
    state.ResumeTiming();
    // Read as the program reads it at start-up.
    std::vector<std::uint8_t> file;
    platform::ReadWholeFile(path, std::size_t{1} << 31, file, error);
    const stats::LoadResult result = stats::LoadStatistics(file.data(), file.size(), 514, *loaded);
    if (result.error != stats::LoadError::kNone ||
        loaded->clientRecords.GetCount() != state.range(0))
      state.SkipWithError("the file did not load");
    previous = std::move(loaded);
  }
  ::unlink(path.c_str());
}

// Baseline: a cycle over the same records with nothing queued.
void BM_EmptyCycleBaseline(benchmark::State& state) {
  const auto statistics = BuildStatistics(static_cast<std::int32_t>(state.range(0)));
  intake::EventQueue queue;
  queue.Allocate(1000);
  intake::IntakeState intake;
  std::int64_t now = kSaveTime;
  for (auto _ : state) stats::RunAggregationCycle(*statistics, queue, intake, ++now);
}

// Baseline for the load: building the same records through their own
// operations (CreateClient, AddOpenSession, TopList::Add, SetBucket),
// random figures included, freed outside the timing.
void BM_BuildRecordsBaseline(benchmark::State& state) {
  std::unique_ptr<stats::Statistics> previous;
  for (auto _ : state) {
    state.PauseTiming();
    previous.reset();
    state.ResumeTiming();
    previous = BuildStatistics(static_cast<std::int32_t>(state.range(0)));
  }
}

// Baseline: copying as many bytes as the file holds.
void BM_MemcpyOfTheFileSizeBaseline(benchmark::State& state) {
  const auto statistics = BuildStatistics(static_cast<std::int32_t>(state.range(0)));
  const std::vector<std::uint8_t> bytes = stats::SerializeStatistics(*statistics, Figures());
  std::vector<std::uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
}

}  // namespace

BENCHMARK(BM_SerializeStatistics)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealAndWriteStatistics)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStatistics)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyCycleBaseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRecordsBaseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheFileSizeBaseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
