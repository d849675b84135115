// The graph's columns summed from the sums per bucket of each firewall and
// interface against the same columns summed record by record, and the
// table's partial ranking against a full one: the figures and the pictures
// must be the same either way.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "diagram/client_table.h"
#include "diagram/graph_columns.h"
#include "diagram_fixture.h"

namespace diagram {
namespace {

using testing_support::Address;

constexpr std::uint32_t kFirewall1 = Address(10, 0, 0, 1);
constexpr std::uint32_t kFirewall2 = Address(10, 0, 0, 2);
constexpr std::int64_t kStart = 1'700'000'000;

class PaintSums : public testing_support::DiagramFixture {
 protected:
  // Forty records of eight clients behind two firewalls and three
  // interfaces, with sessions of every length spread over them, two of them
  // large enough to wrap counters. Spread before the sums exist, then
  // rebuilt, then spread and cleared through the sums as the cycle does.
  void FillRandomly(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto draw = [&random](std::uint32_t below) {
      return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random);
    };
    const char* interfaces[] = {"eth0", "wan", "dmz"};
    const std::uint32_t firewalls[] = {kFirewall1, kFirewall2};
    std::int64_t now = kStart + 200'000;
    SetTimes(kStart, now);
    for (int i = 0; i < 40; ++i) {
      const std::uint32_t client = Address(192, 168, 0, 1 + draw(8));
      const std::uint32_t firewall = firewalls[draw(2)];
      const char* name = interfaces[draw(3)];
      if (statistics_.clientRecords.FindClient(client, firewall, name) < 0)
        AddRecord(client, firewall, name);
    }
    // Spreads before the sums are live, then spreads and clearing that
    // they follow.
    auto spread = [&] {
      stats::ClientRecords& records = statistics_.clientRecords;
      stats::ClientRecord& record = *records.GetAt(
          static_cast<std::int32_t>(draw(static_cast<std::uint32_t>(records.GetCount()))));
      const std::int64_t sizes[] = {3, 5000, 2'000'000, 0xFFFF'FFFF, std::int64_t{1} << 36};
      const std::int64_t lifetimes[] = {1, 30, 700, 4000, 90'000, 2'000'000};
      ASSERT_TRUE(statistics_.histories.SpreadClose(record, statistics_.clock, now,
                                                    sizes[draw(5)] + draw(100), sizes[draw(5)],
                                                    now - lifetimes[draw(6)] - draw(50)));
    };
    for (int i = 0; i < 150; ++i) spread();
    ASSERT_TRUE(statistics_.histories.Rebuild());
    for (int i = 0; i < 300; ++i) {
      spread();
      if (i % 10 == 0) {
        now += 1 + draw(3);
        SetTimes(kStart, now);
        statistics_.histories.ClearNext(statistics_.clock);
      }
    }
  }

  void SetInterfaceFilter(const char* name) {
    std::memset(view_.filterInterface, 0, sizeof view_.filterInterface);
    std::strncpy(view_.filterInterface, name, sizeof view_.filterInterface - 1);
  }

  struct ViewCase {
    const char* name;
    std::uint32_t firewall;
    const char* interfaceName;
    std::uint32_t client;
  };
  static constexpr ViewCase kViews[] = {
      {"everything", 0, "", 0},
      {"one firewall", kFirewall2, "", 0},
      {"one interface", 0, "wan", 0},
      {"firewall and interface", kFirewall1, "dmz", 0},
      {"an interface nobody has", 0, "eth9", 0},
      {"one client", 0, "", Address(192, 168, 0, 3)},
      {"one client on one firewall", kFirewall1, "", Address(192, 168, 0, 5)},
  };
  void SelectView(const ViewCase& c) {
    view_.filterFirewall = c.firewall;
    SetInterfaceFilter(c.interfaceName);
    view_.filterClient = c.client;
  }
};

TEST_F(PaintSums, ColumnsFromGroupsEqualColumnsFromRecords) {
  FillRandomly(11);
  struct Window {
    std::int32_t newestAgo;  // buckets before the cursor
    std::int32_t columns;
  };
  const Window windows[] = {{0, 877}, {0, 1}, {3, 1800}, {0, 2000}, {1799, 877}, {900, 0}};
  for (const ViewCase& v : kViews) {
    SelectView(v);
    for (std::int32_t scale = 0; scale < stats::kScaleCount; ++scale) {
      for (const Window& w : windows) {
        const std::int32_t newest =
            (statistics_.clock.bucketCursor[scale] - w.newestAgo + stats::kBucketsPerRing) %
            stats::kBucketsPerRing;
        ColumnTotals fromRecords;
        ColumnTotals fromGroups;
        SumColumns(statistics_.clientRecords, view_, scale, newest, w.columns, fromRecords);
        SumColumns(statistics_.clientRecords, statistics_.histories.Totals(), view_, scale, newest,
                   w.columns, fromGroups);
        EXPECT_EQ(fromGroups.sent, fromRecords.sent)
            << v.name << ", scale " << scale << ", " << w.newestAgo << "/" << w.columns;
        EXPECT_EQ(fromGroups.received, fromRecords.received)
            << v.name << ", scale " << scale << ", " << w.newestAgo << "/" << w.columns;
      }
    }
  }
}

// Sums that disagree with the records on purpose show which way the
// columns were summed: from the groups for whole firewalls and interfaces,
// from the records for one client, and from the records while the sums are
// not live.
TEST_F(PaintSums, GroupsAreReadOnlyForWholeGroupsWhileLive) {
  SetTimes(kStart, kStart + 5000);
  stats::ClientRecord& record = AddRecord(Address(192, 168, 0, 1));
  const std::int32_t cursor = statistics_.clock.bucketCursor[0];
  ASSERT_TRUE(statistics_.histories.RestoreBucket(record, stats::kSent, 0, cursor, 900));
  // Sums of their own, told of a counter of 700 where the record holds 900.
  stats::BucketTotals sums;
  ASSERT_TRUE(sums.Rebuild(statistics_.clientRecords));
  sums.CounterChanged(record, stats::kSent, 0, cursor, 900, 700);
  struct Case {
    const char* name;
    std::uint32_t client;
    bool live;
    std::uint64_t expected;
  };
  const Case cases[] = {{"all clients", 0, true, 700},
                        {"one client", Address(192, 168, 0, 1), true, 900},
                        {"not live", 0, false, 900}};
  for (const Case& c : cases) {
    if (!c.live)
      sums = stats::BucketTotals{};
    view_.filterClient = c.client;
    ColumnTotals totals;
    SumColumns(statistics_.clientRecords, sums, view_, 0, cursor, 3, totals);
    EXPECT_EQ(totals.sent[0], c.expected) << c.name;
  }
}

TEST_F(PaintSums, GraphPicturesFromGroupsEqualPicturesFromRecords) {
  FillRandomly(12);
  for (const ViewCase& v : kViews) {
    SelectView(v);
    for (std::int32_t scale : {0, 2}) {
      SelectScale(scale);
      ASSERT_TRUE(statistics_.histories.Rebuild());
      dgr_->Paint(QSize(916, 184));
      const QImage fromGroups = dgr_->Frame().copy();
      const std::uint64_t newest =
          dgr_->lastGraph.totals.sent.at(0) + dgr_->lastGraph.totals.received.at(0);
      statistics_.histories.DropSums();
      dgr_->Paint(QSize(916, 184));
      EXPECT_TRUE(fromGroups == dgr_->Frame()) << v.name << ", scale " << scale;
      EXPECT_EQ(newest, dgr_->lastGraph.totals.sent.at(0) + dgr_->lastGraph.totals.received.at(0))
          << v.name << ", scale " << scale;
    }
  }
}

// Rows with many equal sums, ranked for the first k positions only, take
// the same places there as in a full ranking.
TEST_F(PaintSums, PartialRankingEqualsFullRanking) {
  SetTimes(kStart, kStart + 5000);
  std::mt19937 random(5);
  for (std::uint32_t i = 1; i <= 60; ++i) {
    const std::uint32_t sums[] = {0, 10, 10, 20, 35};
    Counter(AddRecord(Address(10, 0, 1, i)), stats::kSent, 0) = sums[random() % 5];
  }
  stats::OwnedRecordArray<ClientRow> full;
  const TableMode& mode = *TableModeFor(kDestinationPortTable);
  const std::int64_t grandTotal = BuildClientRows(statistics_.clientRecords, view_, 0, mode, full);
  for (std::int32_t k : {0, 1, 2, 15, 59, 60, 75}) {
    stats::OwnedRecordArray<ClientRow> partial;
    EXPECT_EQ(BuildClientRows(statistics_.clientRecords, view_, 0, mode, partial, k), grandTotal);
    ASSERT_EQ(partial.GetCount(), 60);
    for (std::int32_t p = 0; p < std::min(k, 60); ++p)
      EXPECT_EQ(partial.GetAt(p)->order, full.GetAt(p)->order) << "k " << k << ", position " << p;
  }
}

// A table paint ranks only the lines it shows; a click or a hover on a
// line scrolled to since then still finds the row a full ranking puts there.
TEST_F(PaintSums, RowsBeyondThePaintedLinesAreRankedWhenAskedFor) {
  SetTimes(kStart, kStart + 5000);
  for (std::uint32_t i = 1; i <= 80; ++i)
    Counter(AddRecord(Address(10, 0, 1, i)), stats::kSent, 0) = 1000 * ((i * 37) % 80 + 1);
  stats::OwnedRecordArray<ClientRow> full;
  BuildClientRows(statistics_.clientRecords, view_, 0, *TableModeFor(kDestinationPortTable), full);
  for (const std::int32_t position : {70, 3, 79}) {
    view_.displayMode = kDestinationPortTable;
    view_.filterClient = 0;  // the click before picked one
    dgr_->firstRow = 0;
    dgr_->Paint(QSize(916, 184));
    ASSERT_LT(dgr_->rankedRows, 70);
    dgr_->firstRow = position;
    const std::uint32_t expected = full.GetAt(full.GetAt(position)->order)->clientAddress;
    EXPECT_TRUE(dgr_->HoverText(100, dgr_->rowHeight + 2)
                    .startsWith(QString("Client 10.0.1.%1\n").arg(expected & 0xFF)))
        << position;
    picks_.clear();
    dgr_->OnLButtonDown(10, dgr_->rowHeight + 2);
    ASSERT_EQ(picks_.size(), 1u);
    EXPECT_EQ(picks_[0].first, expected) << position;
  }
}

}  // namespace
}  // namespace diagram
