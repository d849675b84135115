// The graph at many records (the threshold lowered to the few records of a
// test) against the graph summed over every record in one go: one client's
// columns probed under each firewall and interface while the sums per
// bucket are live, and every column walked in slices while they are not.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>

#include "sliced_fixture.h"

namespace diagram {
namespace {

using testing_support::Address;
using testing_support::kSlicedFirewalls;

constexpr QSize kClientSize(916, 184);

class SlicedGraph : public testing_support::SlicedFixture {
 protected:
  void SetUp() override {
    SlicedFixture::SetUp();
    FillClients(33, 45);
    view_.displayMode = kTrafficGraph;
  }

  struct Figures {
    QImage picture;
    ColumnTotals totals;
  };
  // A paint in one go, or a paint at many records: with live sums at once,
  // otherwise a paint that starts the walk, the slices and the paint that
  // shows it.
  Figures PaintGraph(bool sliced) {
    dgr_->slicedFrom = sliced ? 1 : Dgr::kSlicedFromRecords;
    dgr_->unitsPerSlice = 5;
    dgr_->OnTimer();
    dgr_->Paint(kClientSize);
    if (dgr_->SlicedWorkPending()) {
      EXPECT_TRUE(FinishSlices());
      dgr_->Paint(kClientSize);
    }
    return {dgr_->Frame().copy(), dgr_->lastGraph.totals};
  }

  struct ViewCase {
    const char* name;
    std::uint32_t firewall;
    const char* interfaceName;
    std::uint32_t client;
  };
  static constexpr ViewCase kViews[] = {
      {"one client", 0, "", Address(192, 168, 3, 5)},
      {"a client on four pairs", 0, "", Address(192, 168, 3, 12)},
      {"one client on one firewall", kSlicedFirewalls[1], "", Address(192, 168, 3, 12)},
      {"one client on one interface", 0, "wan", Address(192, 168, 3, 30)},
      {"a client nobody has", 0, "", Address(192, 168, 9, 9)},
      {"everything", 0, "", 0},
      {"one firewall", kSlicedFirewalls[0], "", 0},
  };
  void SelectView(const ViewCase& c) {
    view_.filterFirewall = c.firewall;
    std::memset(view_.filterInterface, 0, sizeof view_.filterInterface);
    std::strncpy(view_.filterInterface, c.interfaceName, sizeof view_.filterInterface - 1);
    view_.filterClient = c.client;
  }

  void ExpectSame(const Figures& sliced, const Figures& oneGo, const std::string& name) {
    EXPECT_TRUE(sliced.picture == oneGo.picture) << name;
    EXPECT_EQ(sliced.totals.sent, oneGo.totals.sent) << name;
    EXPECT_EQ(sliced.totals.received, oneGo.totals.received) << name;
  }
};

TEST_F(SlicedGraph, EqualsTheGraphSummedInOneGo) {
  for (const bool live : {true, false}) {
    for (const ViewCase& v : kViews) {
      SelectView(v);
      for (const std::int32_t scale : {0, 2}) {
        SelectScale(scale);
        const std::string name = std::string(v.name) + ", scale " + std::to_string(scale) +
                                 (live ? ", live sums" : ", no sums");
        if (live) {
          ASSERT_TRUE(statistics_.histories.Rebuild());
        } else {
          statistics_.histories.DropSums();
        }
        const Figures oneGo = PaintGraph(false);
        const std::uint64_t newest = oneGo.totals.sent.at(0) + oneGo.totals.received.at(0);
        EXPECT_EQ(newest != 0, v.client != Address(192, 168, 9, 9)) << name;
        ExpectSame(PaintGraph(true), oneGo, name);
      }
    }
  }
}

// A client's record that an eviction moved to another index, one evicted,
// and one created since: the probes find each where it is now.
TEST_F(SlicedGraph, ProbesFindRecordsWhereverTheyAre) {
  ASSERT_TRUE(statistics_.histories.Rebuild());
  const std::uint32_t client = Address(192, 168, 3, 12);
  view_.filterClient = client;
  stats::ClientRecords& records = statistics_.clientRecords;
  std::int32_t first = -1;
  for (std::int32_t i = 0; i < records.GetCount() && first < 0; ++i) {
    if (records.GetAt(i)->clientAddress == client)
      first = i;
  }
  ASSERT_GE(first, 0);
  records.EvictClient(first);
  records.EvictClient(0);  // moves the last record, maybe the client's, to the front
  stats::ClientRecord* added = records.CreateClient(client, Address(10, 0, 0, 9), "dmz");
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(statistics_.histories.RestoreBucket(*added, stats::kSent, 0,
                                                  statistics_.clock.bucketCursor[0], 4321));
  const Figures oneGo = PaintGraph(false);
  ExpectSame(PaintGraph(true), oneGo, "after evictions");
}

// Without sums the first paint at many records keeps the picture it has
// until the walk is done; the hover read-out stays with that picture.
TEST_F(SlicedGraph, WithoutSumsTheOldPictureStaysUntilTheWalkIsDone) {
  statistics_.histories.DropSums();
  const Figures before = PaintGraph(false);
  // More traffic in the newest bucket, which the walk will find.
  ASSERT_TRUE(statistics_.histories.RestoreBucket(*statistics_.clientRecords.GetAt(0), stats::kSent,
                                                  0, statistics_.clock.bucketCursor[0],
                                                  90'000'000));
  dgr_->slicedFrom = 1;
  dgr_->unitsPerSlice = 5;
  dgr_->Paint(kClientSize);
  EXPECT_TRUE(dgr_->SlicedWorkPending());
  EXPECT_TRUE(dgr_->Frame() == before.picture);
  EXPECT_EQ(dgr_->lastGraph.totals.sent, before.totals.sent);
  ASSERT_TRUE(FinishSlices());
  dgr_->Paint(kClientSize);
  const Figures sliced{dgr_->Frame().copy(), dgr_->lastGraph.totals};
  EXPECT_FALSE(sliced.picture == before.picture);
  ExpectSame(sliced, PaintGraph(false), "after the walk");
}

}  // namespace
}  // namespace diagram
