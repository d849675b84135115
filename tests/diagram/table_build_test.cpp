// The large table built in slices against the table built in one go on the
// same records: rows, their order, the grand total and every figure of a
// full row, with the records changed between the slices at every moment of
// the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "diagram/table_build.h"
#include "sliced_fixture.h"
#include "stats/statistics.h"

namespace diagram {
namespace {

using testing_support::Address;
using testing_support::ExpectedTable;
using testing_support::kSlicedFirewalls;

constexpr std::int64_t kStart = 1'700'000'000;

// A world of its own, so that a test can build many of them.
struct World {
  explicit World(std::uint32_t clients, std::uint32_t seed = 7) {
    statistics.startTime = kStart;
    statistics.clock.Advance(kStart, kStart + 5000);
    testing_support::FillClients(statistics, seed, clients);
  }
  stats::Statistics statistics;
};

// Steps the build `units` at a time until it finishes; false when it never
// does.
bool Finish(TableBuild& build, World& world, std::int64_t units, CompactTable& table) {
  for (int step = 0; step < 100000; ++step) {
    if (build.Step(world.statistics.clientRecords, world.statistics.budget, units, table))
      return true;
  }
  return false;
}

struct ViewCase {
  const char* name;
  std::uint32_t firewall;
  const char* interfaceName;
  std::uint32_t client;
};
constexpr ViewCase kViews[] = {
    {"everything", 0, "", 0},
    {"one firewall", kSlicedFirewalls[1], "", 0},
    {"one interface", 0, "wan", 0},
    {"firewall and interface", kSlicedFirewalls[0], "eth0", 0},
    {"an interface nobody has", 0, "dmz", 0},
    {"one client", 0, "", Address(192, 168, 3, 4)},
    {"one client on one firewall", kSlicedFirewalls[0], "", Address(192, 168, 3, 9)},
    {"a client nobody has", 0, "", Address(192, 168, 9, 9)},
};

ViewState ViewOf(const ViewCase& c) {
  ViewState view;
  view.filterFirewall = c.firewall;
  std::strncpy(view.filterInterface, c.interfaceName, sizeof view.filterInterface - 1);
  view.filterClient = c.client;
  return view;
}

TEST(TableBuild, EqualsTheTableBuiltInOneGo) {
  World world(40);
  const stats::ClientRecords& records = world.statistics.clientRecords;
  for (const ViewCase& v : kViews) {
    const ViewState view = ViewOf(v);
    // Scale -1: no scale selected, no traffic anywhere.
    for (const std::int32_t scale : {0, 2, -1}) {
      for (const std::int64_t units : {1, 7, 1 << 20}) {
        TableBuild build;
        CompactTable table;
        build.Start(records, world.statistics.budget, view, scale);
        ASSERT_TRUE(Finish(build, world, units, table));
        EXPECT_FALSE(build.Running());
        EXPECT_EQ(build.Restarts(), 0);
        EXPECT_EQ(table.Scale(), scale);
        for (const std::int32_t mode : {1, 2, 3}) {
          const std::string name = std::string(v.name) + ", scale " + std::to_string(scale) +
                                   ", mode " + std::to_string(mode) + ", " + std::to_string(units) +
                                   " units";
          testing_support::ExpectTable(
              table, records, testing_support::OneGoTable(records, view, scale, mode), mode, name);
        }
      }
    }
  }
}

// A table built again into the same blocks holds only the new build.
TEST(TableBuild, ANewBuildReplacesTheLastOne) {
  World world(30);
  const stats::ClientRecords& records = world.statistics.clientRecords;
  TableBuild build;
  CompactTable table;
  for (const ViewCase& v : {kViews[0], kViews[5], kViews[1], kViews[0]}) {
    const ViewState view = ViewOf(v);
    build.Start(records, world.statistics.budget, view, 0);
    ASSERT_TRUE(Finish(build, world, 5, table));
    testing_support::ExpectTable(table, records, testing_support::OneGoTable(records, view, 0, 1),
                                 1, v.name);
  }
}

// The records changed between two steps, at every moment of the build in
// turn. While the build still reads records, a change that deletes or
// moves some makes it begin again, and its table is that of the records
// after the change; records created since the build began are not in it.
// Once it only ranks, its table is that of the records before the change.
TEST(TableBuild, ChangesBetweenStepsAtEveryMoment) {
  struct Case {
    const char* name;
    std::function<void(stats::Statistics&)> change;
    bool movesRecords;  // deletes or moves records the build may have read
  };
  auto create = [](stats::Statistics& s, std::uint32_t client) {
    stats::ClientRecord* record = s.clientRecords.CreateClient(client, kSlicedFirewalls[0], "eth0");
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(s.histories.RestoreBucket(*record, stats::kSent, 0, s.clock.bucketCursor[0], 9999));
  };
  const Case cases[] = {
      {"evict the second record", [](stats::Statistics& s) { s.clientRecords.EvictClient(1); },
       true},
      {"evict the last record",
       [](stats::Statistics& s) { s.clientRecords.EvictClient(s.clientRecords.GetCount() - 1); },
       true},
      {"delete the third record", [](stats::Statistics& s) { s.clientRecords.DeleteClient(2); },
       true},
      {"evict one and create one",
       [&](stats::Statistics& s) {
         s.clientRecords.EvictClient(4);
         create(s, Address(172, 16, 0, 1));
       },
       true},
      {"delete one and create one",
       [&](stats::Statistics& s) {
         s.clientRecords.DeleteClient(0);
         create(s, Address(172, 16, 0, 2));
       },
       true},
      {"budget makes room and a record is created",
       [&](stats::Statistics& s) {
         s.budget.SetLimit(s.clientRecords.GetCount());
         s.budget.MakeRoom(s.clientRecords, {});
         create(s, Address(172, 16, 0, 3));
       },
       true},
      {"only created", [&](stats::Statistics& s) { create(s, Address(172, 16, 0, 4)); }, false},
  };
  constexpr std::int64_t kUnits = 3;
  for (const Case& c : cases) {
    for (int before = 0;; ++before) {
      World world(12);
      stats::Statistics& statistics = world.statistics;
      const ViewState view;
      const ExpectedTable atStart =
          testing_support::OneGoTable(statistics.clientRecords, view, 0, 1);
      TableBuild build;
      CompactTable table;
      build.Start(statistics.clientRecords, statistics.budget, view, 0);
      bool finished = false;
      for (int step = 0; step < before && !finished; ++step)
        finished = build.Step(statistics.clientRecords, statistics.budget, kUnits, table);
      if (finished)
        break;
      const bool reading = build.Reading();
      c.change(statistics);
      ASSERT_TRUE(Finish(build, world, kUnits, table));
      const std::string name = std::string(c.name) + " after " + std::to_string(before) + " steps" +
                               (reading ? ", reading" : ", ranking");
      const bool again = reading && c.movesRecords;
      EXPECT_EQ(build.Restarts(), again ? 1 : 0) << name;
      const ExpectedTable expected =
          again ? testing_support::OneGoTable(statistics.clientRecords, view, 0, 1) : atStart;
      // The full rows read the records as they stand: compared where the
      // records the table was built from are still all there.
      if (again || !c.movesRecords) {
        testing_support::ExpectTable(table, statistics.clientRecords, expected, 1, name);
      } else {
        ASSERT_EQ(table.RowCount(), static_cast<std::int32_t>(expected.rows.size())) << name;
        EXPECT_EQ(table.GrandTotal(), expected.grandTotal) << name;
        for (std::int32_t p = 0; p < table.RowCount(); ++p) {
          const ClientRow& row = expected.rows[static_cast<std::size_t>(p)];
          EXPECT_EQ(table.RowAt(p).clientAddress, row.clientAddress) << name << ", " << p;
          EXPECT_EQ(table.RowAt(p).sentSum, row.sentSum) << name << ", " << p;
          EXPECT_EQ(table.RowAt(p).receivedSum, row.receivedSum) << name << ", " << p;
        }
      }
    }
  }
}

// Under a flood at the client budget records go between nearly every two
// slices. The build begins again a few times, then goes on through the
// changes and ends, reading only records that exist (the sanitizers watch
// that): its rows are ranked, and each names a client that was there.
TEST(TableBuild, GoesOnThroughChangesThatNeverStop) {
  World world(60);
  stats::Statistics& statistics = world.statistics;
  stats::ClientRecords& records = statistics.clientRecords;
  std::vector<std::uint32_t> clients;
  for (std::int32_t i = 0; i < records.GetCount(); ++i)
    clients.push_back(records.GetAt(i)->clientAddress);
  TableBuild build;
  CompactTable table;
  build.Start(records, statistics.budget, ViewState{}, 0);
  std::uint32_t fresh = 0;
  bool finished = false;
  for (int step = 0; step < 10000 && !finished; ++step) {
    finished = build.Step(records, statistics.budget, 4, table);
    // One record goes from the part already read, one is created.
    records.EvictClient(step % 7);
    const std::uint32_t client = Address(172, 17, fresh >> 8 & 0xFF, fresh & 0xFF);
    ++fresh;
    ASSERT_NE(records.CreateClient(client, kSlicedFirewalls[0], "eth0"), nullptr);
    clients.push_back(client);
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(build.Restarts(), TableBuild::kRestartsBeforeGoingOn);
  ASSERT_GT(table.RowCount(), 0);
  std::vector<std::int32_t> indices;
  for (std::int32_t p = 0; p < table.RowCount(); ++p) {
    const CompactRow& row = table.RowAt(p);
    EXPECT_NE(std::find(clients.begin(), clients.end(), row.clientAddress), clients.end());
    if (p > 0) {
      const CompactRow& above = table.RowAt(p - 1);
      EXPECT_GE(above.sentSum + above.receivedSum, row.sentSum + row.receivedSum) << p;
    }
    // A full row finds what is left of the client's records.
    EXPECT_EQ(table.FullRow(p, records, *TableModeFor(1), indices).clientAddress,
              row.clientAddress);
  }
}

}  // namespace
}  // namespace diagram
