// What one repaint of the diagram costs with 1, 100 and 10,000 client
// records in view, for the graph and for a table, on a client area of
// 916 x 184. Below Dgr::kSlicedFromRecords every paint rebuilds the view
// from all records, once a second.
//
// Baselines in the same run: the one-record paint, and the straightforward
// way of gathering the same figures (every record visited for every column;
// rows found by a linear search and ranked by exchanging neighbours), which
// the painting replaces by one pass over the records and a stable sort.
// At 100,000 records the graph is painted both from the records and from
// the sums per bucket of each firewall and interface, and the table's two
// parts (ring sums, ranking) are measured apart, ranking in full against
// ranking only the lines shown. BM_PaintTable and BM_PaintGraph paint in
// one go whatever the number of records.
//
// From 100,000 records on the window works in slices: BM_SlicedTable,
// BM_ClientGraph and BM_TableUnderFlood measure that at 100,000 to
// 4,000,000 records against the paint in one go in the same run
// (sliced_bench.cpp).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bench/diagram/bench_world.h"
#include "diagram/client_table.h"
#include "diagram/dgr.h"
#include "diagram/graph_columns.h"
#include "intake/intake_state.h"
#include "stats/statistics.h"

namespace {

using diagram_bench::kColumns;
using diagram_bench::World;
using diagram_bench::WorldOf;

// The graph sums the records one by one while the sums per bucket are not
// live (the old way), and reads the groups' sums once they are.
void UseGroupSums(World& world, bool use) {
  stats::HistoryKeeper& histories = world.statistics.histories;
  if (!use) {
    histories.DropSums();
  } else if (!histories.Totals().IsLive()) {
    histories.Rebuild();
  }
}

// Argument 0: the records; argument 1: 1 for the mix of an
// internet-facing firewall; argument 2 (graph only): 1 for the sums per
// bucket, 0 for the sum over the records.
void PaintView(benchmark::State& state, std::int32_t mode) {
  World& world = WorldOf(static_cast<int>(state.range(0)), state.range(1) != 0);
  world.view = {};
  world.view.displayMode = mode;
  world.dgr->slicedFrom = std::numeric_limits<std::int32_t>::max();
  if (mode == diagram::kTrafficGraph)
    UseGroupSums(world, state.range(2) != 0);
  for (auto _ : state) {
    world.dgr->Paint(QSize(916, 184));
    benchmark::DoNotOptimize(world.dgr->Frame().constBits());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PaintGraph(benchmark::State& state) {
  PaintView(state, diagram::kTrafficGraph);
}
void BM_PaintTable(benchmark::State& state) {
  PaintView(state, diagram::kDestinationPortTable);
}
BENCHMARK(BM_PaintGraph)
    ->ArgsProduct({{1, 100, 10000, 100000}, {0}, {0, 1}})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintTable)
    ->ArgsProduct({{1, 100, 10000, 100000}, {0}})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Baseline: the column totals gathered column by column, visiting every
// record for every column.
void BM_ColumnTotalsPerColumn(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  const stats::ClientRecords& records = world.statistics.clientRecords;
  const std::int32_t newest = world.statistics.clock.bucketCursor[0];
  for (auto _ : state) {
    std::uint64_t maximum = 0;
    for (int j = 0; j < kColumns; ++j) {
      const int bucket = (newest - j + stats::kBucketsPerRing) % stats::kBucketsPerRing;
      std::uint64_t sent = 0;
      std::uint64_t received = 0;
      for (std::int32_t i = 0; i < records.GetCount(); ++i) {
        const stats::ClientRecord& record = *records.GetAt(i);
        if (!world.view.InView(record))
          continue;
        sent += record.History().Bucket(stats::kSent, 0, bucket);
        received += record.History().Bucket(stats::kReceived, 0, bucket);
      }
      maximum = std::max({maximum, sent, received});
    }
    benchmark::DoNotOptimize(maximum);
  }
}
// The same figures as the graph paint gathers them.
void BM_ColumnTotalsPerRecord(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  diagram::ColumnTotals totals;
  for (auto _ : state) {
    diagram::SumColumns(world.statistics.clientRecords, world.view, 0,
                        world.statistics.clock.bucketCursor[0], kColumns, totals);
    benchmark::DoNotOptimize(totals.sent.data());
  }
}
// The same figures from the sums per bucket of the firewall and interface.
void BM_ColumnTotalsByGroup(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  UseGroupSums(world, true);
  diagram::ColumnTotals totals;
  for (auto _ : state) {
    diagram::SumColumns(world.statistics.clientRecords, world.statistics.histories.Totals(),
                        world.view, 0, world.statistics.clock.bucketCursor[0], kColumns, totals);
    benchmark::DoNotOptimize(totals.sent.data());
  }
}
BENCHMARK(BM_ColumnTotalsPerColumn)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnTotalsPerRecord)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnTotalsByGroup)->Arg(100000)->Unit(benchmark::kMillisecond);

// Baseline: rows found by a linear search and ranked by exchanging
// neighbours, pass after pass.
void BM_RowsBySearchAndExchange(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  const stats::ClientRecords& records = world.statistics.clientRecords;
  struct Row {
    std::uint32_t client;
    std::int64_t sum;
    std::int32_t order;
  };
  std::vector<Row> rows;
  for (auto _ : state) {
    rows.clear();
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
      const stats::ClientRecord& record = *records.GetAt(i);
      std::int64_t sum =
          diagram::RingSum(record, stats::kSent, 0) + diagram::RingSum(record, stats::kReceived, 0);
      std::size_t r = 0;
      while (r < rows.size() && rows[r].client != record.clientAddress) ++r;
      if (r == rows.size())
        rows.push_back({record.clientAddress, 0, static_cast<int>(r)});
      rows[r].sum += sum;
    }
    for (std::size_t last = rows.size(); last > 1; --last) {
      bool exchanged = false;
      for (std::size_t p = 0; p + 1 < last; ++p) {
        if (rows[static_cast<std::size_t>(rows[p].order)].sum <
            rows[static_cast<std::size_t>(rows[p + 1].order)].sum) {
          std::swap(rows[p].order, rows[p + 1].order);
          exchanged = true;
        }
      }
      if (!exchanged)
        break;
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
// The same rows as the table paint builds them.
void BM_RowsByMapAndStableSort(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  stats::OwnedRecordArray<diagram::ClientRow> rows;
  for (auto _ : state) {
    benchmark::DoNotOptimize(diagram::BuildClientRows(world.statistics.clientRecords, world.view, 0,
                                                      *diagram::TableModeFor(1), rows));
  }
}
BENCHMARK(BM_RowsBySearchAndExchange)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsByMapAndStableSort)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parts of a table paint at 100,000 busy records, one by one: the ring
// sums of every record (what the rows are ranked by), and the ranking of
// the rows, in full (argument 0) or of the 16 positions a table of 184
// pixels shows (argument 16).
void BM_TableRingSums(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  const stats::ClientRecords& records = world.statistics.clientRecords;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
      const stats::ClientRecord& record = *records.GetAt(i);
      sum +=
          diagram::RingSum(record, stats::kSent, 0) + diagram::RingSum(record, stats::kReceived, 0);
    }
    benchmark::DoNotOptimize(sum);
  }
}
void BM_TableRanking(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  stats::OwnedRecordArray<diagram::ClientRow> rows;
  diagram::BuildClientRows(world.statistics.clientRecords, world.view, 0, *diagram::TableModeFor(1),
                           rows);
  const auto ranked = static_cast<std::int32_t>(state.range(1));
  for (auto _ : state) {
    diagram::RankClientRows(rows, ranked == 0 ? rows.GetCount() : ranked);
    benchmark::DoNotOptimize(rows.GetAt(0)->order);
  }
}
// The rows as a whole: ranked in full (the old way) or only as far as
// shown.
void BM_TableRows(benchmark::State& state) {
  World& world = WorldOf(static_cast<int>(state.range(0)));
  stats::OwnedRecordArray<diagram::ClientRow> rows;
  const auto ranked = static_cast<std::int32_t>(state.range(1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(diagram::BuildClientRows(
        world.statistics.clientRecords, world.view, 0, *diagram::TableModeFor(1), rows,
        ranked == 0 ? world.statistics.clientRecords.GetCount() : ranked));
  }
}
BENCHMARK(BM_TableRingSums)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRanking)->Args({100000, 0})->Args({100000, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableRows)->Args({100000, 0})->Args({100000, 16})->Unit(benchmark::kMillisecond);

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
