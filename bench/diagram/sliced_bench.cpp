// The diagram at 100,000, 1,000,000 and 4,000,000 client records (an
// internet-facing firewall's mix: a flood of sources with a session or two,
// every hundredth one busy), part of diagram_bench.
//
// BM_SlicedTable: a table as the window makes it from
// Dgr::kSlicedFromRecords on: the paint that starts the build, every slice
// of it, and the paint that shows it. The time of an iteration is the total
// time to a finished table; longest_ms is the longest single piece of work
// on the window thread (a slice or a paint; longest_cpu_ms the same in
// processor time, which other programs on a shared machine do not
// lengthen); bytes_per_client what the large table's state holds (the
// finished table and the build's working arrays) per client shown.
// Against BM_OneGoTable in the same run: the paint that builds and ranks
// every row at once, as every paint did below the threshold (its
// bytes_per_client: the ClientRow array it fills).
//
// BM_ClientGraph: the graph of one busy client, argument 1 the way: 0 the
// paint in one go (a walk over every record per paint), 1 the probes of the
// client's records under each firewall and interface group while the sums
// per bucket are live (every paint), 2 the walk in slices while they are
// not (the paint that starts it, its slices and the paint that shows it).
//
// BM_TableUnderFlood: the table shown while records are created and
// evicted at 100,000 a second, on the event loop (see there).
#include <benchmark/benchmark.h>
#include <time.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "bench/diagram/bench_world.h"
#include "diagram/dgr.h"

namespace {

using diagram_bench::World;
using diagram_bench::WorldOf;

constexpr QSize kClientSize(916, 184);
// A busy client of every world: every hundredth one is.
constexpr std::uint32_t kBusyClient = 0x0A000000u + 4200;

using Milliseconds = std::chrono::duration<double, std::milli>;

// The processor time this thread has used, in milliseconds.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times each piece of work on the window thread and keeps the longest, by
// the clock and by the processor time the thread used.
class Pieces {
 public:
  template <typename Work>
  auto Time(const Work& work) {
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = ThreadMilliseconds();
    auto result = work();
    longest_ = std::max(longest_, Milliseconds(std::chrono::steady_clock::now() - start).count());
    longestCpu_ = std::max(longestCpu_, ThreadMilliseconds() - startCpu);
    ++count_;
    return result;
  }
  void Report(benchmark::State& state, const std::string& prefix = "") const {
    state.counters[prefix + "longest_ms"] = longest_;
    state.counters[prefix + "longest_cpu_ms"] = longestCpu_;
  }
  std::int64_t Count() const { return count_; }

 private:
  double longest_ = 0;
  double longestCpu_ = 0;
  std::int64_t count_ = 0;
};

void TimedPaint(diagram::Dgr& dgr, Pieces& pieces) {
  pieces.Time([&] {
    dgr.Paint(kClientSize);
    return 0;
  });
}

// One refresh as the window does it from the threshold on: the paint after
// a tick of the repaint timer, the slices it started, and the paint that
// shows the result.
void Refresh(diagram::Dgr& dgr, Pieces& pieces) {
  dgr.OnTimer();
  TimedPaint(dgr, pieces);
  while (pieces.Time([&] { return dgr.RunSlice(); })) {
  }
  TimedPaint(dgr, pieces);
}

World& TableWorld(benchmark::State& state, std::int32_t slicedFrom) {
  World& world = WorldOf(static_cast<int>(state.range(0)), true);
  world.statistics.histories.Rebuild();
  world.view = {};
  world.view.displayMode = diagram::kDestinationPortTable;
  world.dgr->slicedFrom = slicedFrom;
  world.dgr->firstRow = 0;
  return world;
}

void BM_SlicedTable(benchmark::State& state) {
  World& world = TableWorld(state, diagram::Dgr::kSlicedFromRecords);
  diagram::Dgr& dgr = *world.dgr;
  Pieces warmUp;
  Refresh(dgr, warmUp);  // the first build takes its blocks
  Pieces pieces;
  for (auto _ : state) Refresh(dgr, pieces);
  pieces.Report(state);
  warmUp.Report(state, "first_");
  state.counters["pieces"] =
      static_cast<double>(pieces.Count()) / static_cast<double>(state.iterations());
  state.counters["bytes_per_client"] =
      static_cast<double>(dgr.LargeTableBytes()) / static_cast<double>(dgr.RowCount());
}

void BM_OneGoTable(benchmark::State& state) {
  World& world = TableWorld(state, std::numeric_limits<std::int32_t>::max());
  diagram::Dgr& dgr = *world.dgr;
  dgr.Paint(kClientSize);
  Pieces pieces;
  for (auto _ : state) TimedPaint(dgr, pieces);
  pieces.Report(state);
  state.counters["bytes_per_client"] =
      static_cast<double>(static_cast<std::size_t>(dgr.rows.GetCapacity()) *
                          sizeof(diagram::ClientRow)) /
      static_cast<double>(dgr.rows.GetCount());
}

BENCHMARK(BM_SlicedTable)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OneGoTable)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ClientGraph(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)), true);
  const auto way = state.range(1);
  if (way == 2) {
    world.statistics.histories.DropSums();
  } else {
    world.statistics.histories.Rebuild();
  }
  world.view = {};
  world.view.filterClient = kBusyClient;
  diagram::Dgr& dgr = *world.dgr;
  dgr.slicedFrom =
      way == 0 ? std::numeric_limits<std::int32_t>::max() : diagram::Dgr::kSlicedFromRecords;
  Pieces warmUp;
  Refresh(dgr, warmUp);
  Pieces pieces;
  for (auto _ : state) {
    if (way == 2) {
      Refresh(dgr, pieces);
    } else {
      TimedPaint(dgr, pieces);
    }
  }
  pieces.Report(state);
  state.counters["pieces"] =
      static_cast<double>(pieces.Count()) / static_cast<double>(state.iterations());
  world.statistics.histories.Rebuild();
}
BENCHMARK(BM_ClientGraph)
    ->ArgsProduct({{100'000, 1'000'000, 4'000'000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The table shown under a flood at the client budget, on the event loop as
// the program runs it: a 300 ms timer stands for the aggregation cycle and
// creates 30,000 records (100,000 a second), the budget evicting as many;
// a one-second timer repaints the table, and the slice timer builds it.
// longest_gap_ms is the longest time from the start of one cycle to the
// start of the next (300 ms when nothing holds them up, more when a cycle
// itself takes longer), longest_cycle_ms the longest cycle itself (the
// records' own work), tables_per_second the tables finished. Argument 1:
// 1 as the window works from the threshold on, 0 every paint in one go (the
// baseline). The flood changes the records, so the world is one of its own
// (one record more).
void BM_TableUnderFlood(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)) + 1, true);
  stats::Statistics& statistics = world.statistics;
  statistics.histories.Rebuild();
  statistics.budget.SetLimit(statistics.clientRecords.GetCount());
  world.view = {};
  world.view.displayMode = diagram::kDestinationPortTable;
  diagram::Dgr& dgr = *world.dgr;
  dgr.slicedFrom = state.range(1) != 0 ? diagram::Dgr::kSlicedFromRecords
                                       : std::numeric_limits<std::int32_t>::max();
  // New sources only: a key made twice would turn every eviction into a
  // deletion that moves the records behind it. Kept across runs, which
  // share the world.
  static std::uint32_t nextClient = 0x51000000u;
  double longestGap = 0;
  double longestCycle = 0;
  std::int64_t tables = 0;
  double seconds = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QTimer cycle;
    QTimer repaint;
    auto previous = std::chrono::steady_clock::now();
    bool wasPending = false;
    QObject::connect(&cycle, &QTimer::timeout, [&] {
      const auto start = std::chrono::steady_clock::now();
      longestGap = std::max(longestGap, Milliseconds(start - previous).count());
      previous = start;
      for (int k = 0; k < 30'000; ++k) {
        statistics.budget.MakeRoom(statistics.clientRecords, {});
        stats::ClientRecord* record =
            statistics.clientRecords.CreateClient(nextClient++, 0x0A0000FEu, "eth0");
        if (record != nullptr) {
          statistics.histories.RestoreBucket(*record, stats::kSent, 0,
                                             statistics.clock.bucketCursor[0], 800);
        }
      }
      longestCycle =
          std::max(longestCycle, Milliseconds(std::chrono::steady_clock::now() - start).count());
      // The slice timer's work ended since the last look: a table was
      // finished.
      const bool pending = dgr.SlicedWorkPending();
      if (wasPending && !pending)
        ++tables;
      wasPending = pending;
    });
    QObject::connect(&repaint, &QTimer::timeout, [&] {
      dgr.OnTimer();
      dgr.Paint(kClientSize);
      wasPending = wasPending || dgr.SlicedWorkPending();
    });
    cycle.start(300);
    repaint.start(1000);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    seconds += 10;
  }
  statistics.budget.SetLimit(0);
  state.counters["longest_gap_ms"] = longestGap;
  state.counters["longest_cycle_ms"] = longestCycle;
  state.counters["tables_per_second"] = static_cast<double>(tables) / seconds;
}
BENCHMARK(BM_TableUnderFlood)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({4'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
