// The web view's long answers at the sizes where they matter (Google
// Benchmark), each against a baseline of the window's own work in the same
// run:
//
// BM_Table/<records>/<format>: /api/table of every row (format 0 JSON,
// 1 CSV) as the connection produces it: in chunks of work, the build first
// (the window's own TableBuild), then the rows. The time of an iteration
// is the whole answer; longest_ms is the longest chunk, the longest the
// user-interface thread (and an aggregation cycle waiting on it) is held
// by the answer beyond the connection's 8 ms slice (longest_cpu_ms the
// same in processor time); mb is the answer's size. Against BM_TableBuildOnly: the build alone, as
// the window's large table makes it.
//
// BM_GraphPng/<records>: /api/graph.png of every client at 906 x 300,
// painted and encoded. Against BM_GraphPaintOnly: the window's paint of
// the same view and size.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <string>

#include "bench/diagram/bench_world.h"
#include "diagram/dgr.h"
#include "web/qt/graph_picture.h"
#include "web/qt/table_answer.h"

namespace {

using diagram_bench::WorldOf;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The processor time this thread has used, in milliseconds: unlike the
// clock, not lengthened by other programs on a shared machine.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The work of one chunk of the connection's slices (web_connection.cpp).
constexpr std::int64_t kUnitsPerChunk = 2048;

void BM_Table(benchmark::State& state) {
  diagram_bench::World& world = WorldOf(static_cast<int>(state.range(0)), true);
  web::TableQuery query;
  query.view.displayMode = diagram::kDestinationPortTable;
  query.scale = 0;
  query.format = state.range(1) == 0 ? web::TableFormat::kJson : web::TableFormat::kCsv;
  double longest = 0;
  double longestCpu = 0;
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    web::TableAnswer answer(world.statistics, nullptr, query);
    bytes = 0;
    bool done = false;
    while (!done) {
      out.clear();
      const auto start = std::chrono::steady_clock::now();
      const double startCpu = ThreadMilliseconds();
      done = answer.Produce(kUnitsPerChunk, out);
      longestCpu = std::max(longestCpu, ThreadMilliseconds() - startCpu);
      longest = std::max(longest, Milliseconds(std::chrono::steady_clock::now() - start).count());
      bytes += out.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["longest_ms"] = longest;
  state.counters["longest_cpu_ms"] = longestCpu;
  state.counters["mb"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Table)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_TableBuildOnly(benchmark::State& state) {
  diagram_bench::World& world = WorldOf(static_cast<int>(state.range(0)), true);
  diagram::ViewState view;
  view.displayMode = diagram::kDestinationPortTable;
  diagram::TableBuild build;
  diagram::CompactTable table;
  for (auto _ : state) {
    build.Start(world.statistics.clientRecords, world.statistics.budget, view, 0);
    while (!build.Step(world.statistics.clientRecords, world.statistics.budget, kUnitsPerChunk,
                       table)) {
    }
    benchmark::DoNotOptimize(table.RowCount());
  }
}
BENCHMARK(BM_TableBuildOnly)
    ->Arg(1'000'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

web::GraphQuery GraphQueryOf() {
  web::GraphQuery query;
  query.view.displayMode = diagram::kTrafficGraph;
  query.scale = 0;
  return query;
}

void BM_GraphPng(benchmark::State& state) {
  diagram_bench::World& world = WorldOf(static_cast<int>(state.range(0)), true);
  world.statistics.histories.Rebuild();
  const web::GraphQuery query = GraphQueryOf();
  std::size_t size = 0;
  for (auto _ : state) {
    size = static_cast<std::size_t>(
        web::PngOf(web::PaintGraphPicture(world.statistics, world.intake, query)).size());
    benchmark::DoNotOptimize(size);
  }
  state.counters["kb"] = static_cast<double>(size) / 1e3;
}
BENCHMARK(BM_GraphPng)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_GraphPaintOnly(benchmark::State& state) {
  diagram_bench::World& world = WorldOf(static_cast<int>(state.range(0)), true);
  world.statistics.histories.Rebuild();
  world.view = {};
  const web::GraphQuery query = GraphQueryOf();
  for (auto _ : state) {
    world.dgr->Paint(QSize(query.width, query.height));
    benchmark::DoNotOptimize(world.dgr->Frame().constBits());
  }
}
BENCHMARK(BM_GraphPaintOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
