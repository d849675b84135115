// The window's tables done in slices (the threshold lowered to the few
// records of a test) against the paint in one go on the same records: the
// picture, the rows at every position, the hover read-out, the click and
// the scroll bar, with records deleted and evicted between the slices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>
#include <vector>

#include "sliced_fixture.h"

namespace diagram {
namespace {

using testing_support::Address;
using testing_support::kSlicedFirewalls;

constexpr QSize kClientSize(906, 184);

// What a table paint shows and answers.
struct TableFace {
  QImage picture;
  std::int32_t rowCount = 0;
  std::vector<ClientRow> rows;       // by display position
  std::vector<QString> hovers;       // of every line, the header line first
  std::vector<std::uint32_t> picks;  // the client a click on each line picks (0: all)
  ScrollInfo bar;
};

class SlicedTablePaint : public testing_support::SlicedFixture {
 protected:
  void SetUp() override {
    SlicedFixture::SetUp();
    FillClients(21, 45);
    dgr_->OnSize(kClientSize.width(), kClientSize.height());
  }

  // Paints in one go, or in slices run to the end (a paint that starts the
  // build, the slices, and the paint that shows it), then once more with
  // the first row kept within the rows, as the paint cycle keeps it.
  void PaintTable(bool sliced) {
    dgr_->slicedFrom = sliced ? 1 : Dgr::kSlicedFromRecords;
    dgr_->unitsPerSlice = 5;
    dgr_->OnTimer();
    dgr_->Paint(kClientSize);
    if (sliced) {
      ASSERT_TRUE(FinishSlices());
    }
    dgr_->UpdateScrollBars();
    dgr_->Paint(kClientSize);
  }

  TableFace Face() {
    TableFace face;
    face.picture = dgr_->Frame().copy();
    face.rowCount = dgr_->RowCount();
    for (std::int32_t p = 0; p < face.rowCount; ++p) face.rows.push_back(dgr_->ShownRow(p));
    const std::int32_t mode = view_.displayMode;
    const std::uint32_t filter = view_.filterClient;
    for (int line = 0; line * dgr_->rowHeight < kClientSize.height(); ++line) {
      const int y = line * dgr_->rowHeight + 2;
      face.hovers.push_back(dgr_->HoverText(100, y));
      picks_.clear();
      dgr_->OnLButtonDown(10, y);
      face.picks.push_back(picks_.empty() ? 0xFFFFFFFFu : picks_[0].first);
      view_.displayMode = mode;
      view_.filterClient = filter;
    }
    dgr_->UpdateScrollBars();
    face.bar = dgr_->VerticalBar();
    return face;
  }

  void ExpectSameFace(const TableFace& sliced, const TableFace& oneGo, const std::string& name) {
    EXPECT_TRUE(sliced.picture == oneGo.picture) << name;
    ASSERT_EQ(sliced.rowCount, oneGo.rowCount) << name;
    for (std::size_t p = 0; p < oneGo.rows.size(); ++p)
      testing_support::ExpectRow(sliced.rows[p], oneGo.rows[p], name, static_cast<int>(p));
    EXPECT_EQ(sliced.hovers, oneGo.hovers) << name;
    EXPECT_EQ(sliced.picks, oneGo.picks) << name;
    EXPECT_EQ(sliced.bar.max, oneGo.bar.max) << name;
    EXPECT_EQ(sliced.bar.page, oneGo.bar.page) << name;
    EXPECT_EQ(sliced.bar.pos, oneGo.bar.pos) << name;
  }
};

TEST_F(SlicedTablePaint, LooksAndAnswersAsTheTableInOneGo) {
  struct Case {
    const char* name;
    std::uint32_t firewall;
    std::uint32_t client;
    std::int32_t scale;
    std::int32_t firstRow;
  };
  const Case cases[] = {
      {"everything", 0, 0, 0, 0},
      {"scrolled", 0, 0, 0, 17},
      {"scrolled to the end", 0, 0, 2, 1000},
      {"one firewall", kSlicedFirewalls[1], 0, 2, 0},
      {"one client", 0, Address(192, 168, 3, 7), 0, 0},
  };
  for (const Case& c : cases) {
    for (const std::int32_t mode :
         {kDestinationPortTable, kDestinationAddressTable, kSourcePortTable}) {
      const std::string name = std::string(c.name) + ", mode " + std::to_string(mode);
      view_.displayMode = mode;
      view_.filterFirewall = c.firewall;
      view_.filterClient = c.client;
      SelectScale(c.scale);
      dgr_->firstRow = c.firstRow;
      PaintTable(false);
      const TableFace oneGo = Face();
      dgr_->firstRow = c.firstRow;
      PaintTable(true);
      ExpectSameFace(Face(), oneGo, name);
      EXPECT_GT(dgr_->LargeTableBytes(), 0u) << name;
    }
  }
}

// Records deleted or evicted while the build reads them: the build begins
// again, and the table it finishes with is that of the records after the
// change. In between, the rows of the latest finished build keep answering
// hovers and clicks, whatever became of their records.
TEST_F(SlicedTablePaint, RecordsChangedBetweenSlices) {
  view_.displayMode = kDestinationPortTable;
  PaintTable(true);
  stats::ClientRecords& records = statistics_.clientRecords;
  dgr_->OnTimer();
  dgr_->Paint(kClientSize);
  for (int slice = 0; slice < 30; ++slice) ASSERT_TRUE(dgr_->RunSlice());
  // The clients of the top rows lose records: a hover or click on their
  // rows still works from what is left.
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t client = dgr_->ShownRow(k).clientAddress;
    for (std::int32_t i = records.GetCount() - 1; i >= 0; --i) {
      if (records.GetAt(i)->clientAddress == client)
        records.EvictClient(i);
    }
  }
  records.DeleteClient(3);
  ASSERT_NE(records.CreateClient(Address(172, 16, 0, 1), kSlicedFirewalls[0], "eth0"), nullptr);
  const TableFace before = Face();
  EXPECT_EQ(before.rowCount, 45);
  ASSERT_TRUE(FinishSlices());
  dgr_->Paint(kClientSize);
  const TableFace sliced = Face();
  PaintTable(false);
  ExpectSameFace(sliced, Face(), "after the change");
}

TEST_F(SlicedTablePaint, TheSliceTimerRunsTheBuild) {
  view_.displayMode = kDestinationPortTable;
  dgr_->slicedFrom = 1;
  dgr_->unitsPerSlice = 50;
  dgr_->Paint(kClientSize);
  EXPECT_TRUE(dgr_->SlicedWorkPending());
  EXPECT_EQ(dgr_->RowCount(), 0);
  for (int turn = 0; turn < 10000 && dgr_->SlicedWorkPending(); ++turn)
    QApplication::processEvents();
  EXPECT_FALSE(dgr_->SlicedWorkPending());
  EXPECT_EQ(dgr_->RowCount(), 45);
}

// A paint starts another build only after a tick of the repaint timer, or
// when the view asks for other rows.
TEST_F(SlicedTablePaint, OneBuildPerTickOrChangeOfView) {
  view_.displayMode = kDestinationPortTable;
  PaintTable(true);
  dgr_->Paint(kClientSize);
  EXPECT_FALSE(dgr_->SlicedWorkPending());
  view_.displayMode = kSourcePortTable;  // the same rows with another list
  dgr_->Paint(kClientSize);
  EXPECT_FALSE(dgr_->SlicedWorkPending());
  SelectScale(2);
  dgr_->Paint(kClientSize);
  EXPECT_TRUE(dgr_->SlicedWorkPending());
  ASSERT_TRUE(FinishSlices());
  dgr_->OnTimer();
  dgr_->Paint(kClientSize);
  EXPECT_TRUE(dgr_->SlicedWorkPending());
}

TEST_F(SlicedTablePaint, FewRecordsAgainPaintInOneGo) {
  view_.displayMode = kDestinationPortTable;
  PaintTable(true);
  EXPECT_EQ(dgr_->rows.GetCount(), 0);
  PaintTable(false);
  EXPECT_EQ(dgr_->rows.GetCount(), 45);
  EXPECT_EQ(dgr_->RowCount(), 45);
  EXPECT_EQ(dgr_->LargeTableBytes(), 0u);
}

}  // namespace
}  // namespace diagram
