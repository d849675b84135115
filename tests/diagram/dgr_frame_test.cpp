// The window frame: scroll bars, wheel, mouse clicks and the paint cycle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "diagram/drawing_tools.h"
#include "diagram_fixture.h"

namespace diagram {
namespace {

using testing_support::Address;

class DgrFrame : public testing_support::DiagramFixture {
 protected:
  // Clients 10.0.0.1 ... 10.0.0.count, ranked in that order, painted once
  // as a table so that the window holds their rows.
  void PaintTableOf(std::uint32_t count) {
    SetTimes(1000, 2000);
    for (std::uint32_t i = 1; i <= count; ++i) {
      Counter(AddRecord(Address(10, 0, 0, i)), stats::kSent, 0) = 1000 * (count + 1 - i);
    }
    view_.displayMode = kDestinationPortTable;
    dgr_->Paint(QSize(906, 184));
  }
};

TEST_F(DgrFrame, CreateGivesTheWindowItsIdAndFont) {
  EXPECT_EQ(platform::FindControl(parent_.get(), Dgr::kDiagramId), dgr_);
  EXPECT_EQ(dgr_->parentWidget(), parent_.get());
  EXPECT_EQ(dgr_->geometry(), QRect(0, 25, 918, 203));
  EXPECT_EQ(dgr_->diagramFont.family(), "Arial");
  EXPECT_EQ(dgr_->diagramFont.pixelSize(), 10);
  EXPECT_EQ(dgr_->windowTitle(), "MyDiagram");
}

TEST_F(DgrFrame, FourRightClicksReturnToTheGraph) {
  const std::int32_t expected[] = {1, 2, 3, 0};
  for (std::int32_t mode : expected) {
    dgr_->OnRButtonDown();
    EXPECT_EQ(view_.displayMode, mode);
  }
}

TEST_F(DgrFrame, LeftClickInTheGraphOpensThePortTable) {
  view_.filterClient = Address(10, 0, 0, 7);
  dgr_->OnLButtonDown(100, 100);
  EXPECT_EQ(view_.displayMode, kDestinationPortTable);
  EXPECT_EQ(view_.filterClient, Address(10, 0, 0, 7));
}

TEST_F(DgrFrame, ClickOnTheHeaderSelectsAllClients) {
  PaintTableOf(3);
  view_.filterClient = Address(10, 0, 0, 2);
  dgr_->OnLButtonDown(50, dgr_->rowHeight - 1);
  EXPECT_EQ(view_.displayMode, kTrafficGraph);
  EXPECT_EQ(view_.filterClient, 0u);
  const std::vector<std::pair<std::uint32_t, bool>> expected = {{0u, true}};
  EXPECT_EQ(picks_, expected);
}

TEST_F(DgrFrame, ClickPicksTheClientOfTheRow) {
  PaintTableOf(3);
  struct Case {
    std::int32_t firstRow;
    int line;  // 0 is the header line
    std::uint32_t client;
  };
  // Below the last row the last client is picked; on the header line of a
  // scrolled table the client just above the first row shown.
  const Case cases[] = {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {0, 9, 3}, {1, 0, 1}, {1, 1, 2}};
  for (const Case& c : cases) {
    view_.displayMode = kDestinationPortTable;
    dgr_->firstRow = c.firstRow;
    picks_.clear();
    dgr_->OnLButtonDown(10, c.line * dgr_->rowHeight + 2);
    EXPECT_EQ(view_.displayMode, kTrafficGraph);
    EXPECT_EQ(view_.filterClient, Address(10, 0, 0, c.client)) << c.firstRow << "/" << c.line;
    const std::vector<std::pair<std::uint32_t, bool>> expected = {
        {Address(10, 0, 0, c.client), false}};
    EXPECT_EQ(picks_, expected) << c.firstRow << "/" << c.line;
  }
}

TEST_F(DgrFrame, ClickInAnEmptyTableOnlySwitchesToTheGraph) {
  PaintTableOf(0);
  view_.filterClient = Address(10, 0, 0, 2);
  dgr_->OnLButtonDown(10, 40);
  EXPECT_EQ(view_.displayMode, kTrafficGraph);
  EXPECT_EQ(view_.filterClient, Address(10, 0, 0, 2));
  EXPECT_TRUE(picks_.empty());
}

TEST_F(DgrFrame, HorizontalBarFigures) {
  dgr_->visibleWidth = 866;
  dgr_->UpdateScrollBars();
  EXPECT_EQ(dgr_->HorizontalBar().max, 99);
  EXPECT_EQ(dgr_->HorizontalBar().page, 49);
  EXPECT_EQ(dgr_->HorizontalBar().pos, 51);  // 934 / 18
  QScrollBar* bar = dgr_->horizontalScrollBar();
  EXPECT_EQ(bar->maximum(), 51);  // Qt counts thumb positions: 99 - 49 + 1
  EXPECT_EQ(bar->pageStep(), 49);
  EXPECT_EQ(bar->value(), 51);
  // The vertical bar's page exceeds its range: hidden.
  EXPECT_GT(dgr_->VerticalBar().page, dgr_->VerticalBar().max - dgr_->VerticalBar().min);
  EXPECT_EQ(dgr_->verticalScrollBar()->maximum(), 0);

  dgr_->OnHScroll(kPageLeft, 0);
  EXPECT_EQ(dgr_->bucketOffset, 866);
  dgr_->OnHScroll(kPageLeft, 0);
  EXPECT_EQ(dgr_->bucketOffset, 933);  // 1799 - 866
  EXPECT_EQ(dgr_->HorizontalBar().pos, 0);
  EXPECT_EQ(bar->value(), 0);
  dgr_->OnHScroll(kThumbTrack, 10);
  EXPECT_EQ(dgr_->bucketOffset, 1800 - 180 - 866);
  dgr_->OnHScroll(kLineRight, 0);
  EXPECT_EQ(dgr_->bucketOffset, 1800 - 180 - 866 - 18);
  dgr_->OnHScroll(kPageRight, 0);
  EXPECT_EQ(dgr_->bucketOffset, 0);
  dgr_->OnHScroll(kEndScroll, 0);
  EXPECT_EQ(dgr_->bucketOffset, 0);
  // Past the newest position the unsigned difference goes below zero: the
  // view stays at the present rather than jumping to the oldest end.
  dgr_->OnHScroll(kThumbTrack, 60);
  EXPECT_EQ(dgr_->bucketOffset, 0);
}

TEST_F(DgrFrame, WheelStepsOneLineWhateverItsSize) {
  dgr_->visibleWidth = 866;
  EXPECT_TRUE(dgr_->OnMouseWheel(-120));
  EXPECT_EQ(dgr_->bucketOffset, 18);
  dgr_->OnMouseWheel(-960);
  EXPECT_EQ(dgr_->bucketOffset, 36);
  dgr_->OnMouseWheel(0);
  EXPECT_EQ(dgr_->bucketOffset, 36);
  for (int i = 0; i < 5; ++i) dgr_->OnMouseWheel(1);
  EXPECT_EQ(dgr_->bucketOffset, 0);

  PaintTableOf(40);
  dgr_->visibleRows = 15;
  dgr_->OnMouseWheel(-1);
  dgr_->OnMouseWheel(-1);
  EXPECT_EQ(dgr_->firstRow, 2);
  dgr_->OnMouseWheel(120);
  EXPECT_EQ(dgr_->firstRow, 1);
}

TEST_F(DgrFrame, WheelOverAScrollBarStepsOneLine) {
  dgr_->visibleWidth = 866;
  dgr_->UpdateScrollBars();
  // A turn toward the user over the bar is one step into the past, as over
  // the picture (Qt would move a horizontal bar three steps the other way).
  QWheelEvent toward(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(dgr_->horizontalScrollBar(), &toward);
  EXPECT_EQ(dgr_->bucketOffset, 18);
}

// Each key lands where the bar's own action (or, for Home and End, paging
// the bar to its end) lands from the same start.
TEST_F(DgrFrame, KeysScrollThroughTheBarsPositions) {
  PaintTableOf(40);
  dgr_->OnSize(906, 184);
  struct Case {
    const char* name;
    std::int32_t displayMode;
    std::int32_t start;  // bucketOffset in the graph, firstRow in the tables
    int key;
    int action;  // the bar's action, or -1 / -2 for paging to the start / the end
  };
  constexpr int kToStart = -1;
  constexpr int kToEnd = -2;
  const Case cases[] = {
      {"graph_left", kTrafficGraph, 100, Qt::Key_Left, QAbstractSlider::SliderSingleStepSub},
      {"graph_right", kTrafficGraph, 100, Qt::Key_Right, QAbstractSlider::SliderSingleStepAdd},
      {"graph_right_at_present", kTrafficGraph, 0, Qt::Key_Right,
       QAbstractSlider::SliderSingleStepAdd},
      {"graph_page_up", kTrafficGraph, 100, Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
      {"graph_page_down", kTrafficGraph, 900, Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
      {"graph_home", kTrafficGraph, 100, Qt::Key_Home, kToStart},
      {"graph_end", kTrafficGraph, 700, Qt::Key_End, kToEnd},
      {"table_up", kDestinationPortTable, 5, Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
      {"table_down", kDestinationPortTable, 5, Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd},
      {"table_page_up", kSourcePortTable, 20, Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
      {"table_page_down", kDestinationAddressTable, 5, Qt::Key_PageDown,
       QAbstractSlider::SliderPageStepAdd},
      {"table_home", kDestinationPortTable, 17, Qt::Key_Home, kToStart},
      {"table_end", kDestinationPortTable, 3, Qt::Key_End, kToEnd},
  };
  auto position = [this](bool graph) { return graph ? dgr_->bucketOffset : dgr_->firstRow; };
  auto start = [this](const Case& c) {
    view_.displayMode = c.displayMode;
    dgr_->bucketOffset = c.displayMode == kTrafficGraph ? c.start : 0;
    dgr_->firstRow = c.displayMode == kTrafficGraph ? 0 : c.start;
    dgr_->UpdateScrollBars();
  };
  for (const Case& c : cases) {
    const bool graph = c.displayMode == kTrafficGraph;
    QScrollBar* bar = graph ? dgr_->horizontalScrollBar() : dgr_->verticalScrollBar();
    start(c);
    if (c.action >= 0) {
      bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(c.action));
    } else {
      const auto page = c.action == kToStart ? QAbstractSlider::SliderPageStepSub
                                             : QAbstractSlider::SliderPageStepAdd;
      for (int i = 0; i < 200; ++i) bar->triggerAction(page);
    }
    const std::int32_t byBar = position(graph);
    const int barValue = bar->value();

    start(c);
    QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
    QApplication::sendEvent(dgr_, &key);
    EXPECT_TRUE(key.isAccepted()) << c.name;
    EXPECT_EQ(position(graph), byBar) << c.name;
    EXPECT_EQ(bar->value(), barValue) << c.name;
  }

  // Keys that do not scroll this view, and Escape, go on to the main window.
  for (int key : {Qt::Key_Escape, Qt::Key_Up, Qt::Key_A}) {
    view_.displayMode = kTrafficGraph;
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(dgr_, &event);
    EXPECT_FALSE(event.isAccepted()) << key;
  }
}

TEST_F(DgrFrame, BucketOffsetStaysInsideTheRingInAnyWidth) {
  dgr_->OnSize(2000, 184);  // wider than the ring
  EXPECT_EQ(dgr_->visibleWidth, 1960);
  for (int code : {kLineLeft, kPageLeft, kThumbTrack, kThumbPosition}) {
    dgr_->OnHScroll(code, 0);
    EXPECT_EQ(dgr_->bucketOffset, 0) << code;
  }
  EXPECT_GT(dgr_->HorizontalBar().page, dgr_->HorizontalBar().max);  // hidden

  dgr_->OnSize(20, 184);  // too narrow for any column
  for (int i = 0; i < 200; ++i) dgr_->OnHScroll(kLineLeft, 0);
  EXPECT_EQ(dgr_->bucketOffset, 1799);
  dgr_->OnHScroll(kPageRight, 0);  // a page of -20 buckets
  EXPECT_EQ(dgr_->bucketOffset, 1799);
  dgr_->OnHScroll(kPageLeft, 0);
  EXPECT_EQ(dgr_->bucketOffset, 1779);
  SetTimes(1000, 5000);
  dgr_->Paint(QSize(20, 184));
  EXPECT_EQ(dgr_->Frame().size(), QSize(20, 184));
}

// At a client width of exactly 40 the graph has one column (x = 35) and
// the bar follows its formula: page (0 + 17) / 18 = 0, shown.
TEST_F(DgrFrame, FortyPixelWindowHasOneColumnAndAShownBar) {
  dgr_->OnSize(40, 184);
  EXPECT_EQ(dgr_->visibleWidth, 0);
  EXPECT_EQ(dgr_->HorizontalBar().page, 0);
  EXPECT_EQ(dgr_->HorizontalBar().max, 99);
  EXPECT_EQ(dgr_->HorizontalBar().pos, 99);  // 1800 / 18 = 100, kept within the range
  EXPECT_LE(dgr_->HorizontalBar().page, dgr_->HorizontalBar().max);  // not hidden
  EXPECT_EQ(dgr_->horizontalScrollBar()->maximum(), 99);
  dgr_->OnHScroll(kLineLeft, 0);
  EXPECT_EQ(dgr_->bucketOffset, 18);
  EXPECT_EQ(dgr_->HorizontalBar().pos, 99);  // 1782 / 18
  dgr_->OnHScroll(kLineRight, 0);

  SetTimes(1000, 1000);
  Counter(AddRecord(Address(10, 0, 0, 1)), stats::kSent, 0) = 1;
  dgr_->Paint(QSize(40, 184));
  EXPECT_EQ(dgr_->Frame().pixel(35, 100) & 0xFFFFFFu, kSentBrush);
  EXPECT_EQ(dgr_->Frame().pixel(36, 100) & 0xFFFFFFu, kWhite);
  EXPECT_EQ(dgr_->Frame().pixel(34, 100) & 0xFFFFFFu, kWhite);
}

TEST_F(DgrFrame, VerticalScrollingStaysWithinTheRows) {
  PaintTableOf(10);
  dgr_->visibleRows = 15;
  for (int code : {kLineRight, kPageRight, kThumbTrack}) {
    dgr_->OnVScroll(code, 7);
    EXPECT_EQ(dgr_->firstRow, 0) << code;
  }
  dgr_->visibleRows = 4;
  dgr_->UpdateScrollBars();
  EXPECT_EQ(dgr_->VerticalBar().max, 9);
  EXPECT_EQ(dgr_->VerticalBar().page, 4);
  dgr_->OnVScroll(kPageRight, 0);
  EXPECT_EQ(dgr_->firstRow, 4);
  dgr_->OnVScroll(kPageRight, 0);
  EXPECT_EQ(dgr_->firstRow, 6);  // 10 - 4
  EXPECT_EQ(dgr_->verticalScrollBar()->value(), 6);
  dgr_->OnVScroll(kThumbPosition, 2);
  EXPECT_EQ(dgr_->firstRow, 2);
  dgr_->OnVScroll(kLineLeft, 0);
  dgr_->OnVScroll(kLineLeft, 0);
  dgr_->OnVScroll(kLineLeft, 0);
  EXPECT_EQ(dgr_->firstRow, 0);
}

TEST_F(DgrFrame, ResizeSetsTheVisibleFigures) {
  dgr_->rowHeight = 13;
  dgr_->OnSize(916, 200);
  EXPECT_EQ(dgr_->visibleWidth, 876);
  EXPECT_EQ(dgr_->visibleRows, 14);
  dgr_->OnSize(916, 5);
  EXPECT_EQ(dgr_->visibleRows, 0);
}

TEST_F(DgrFrame, PaintCycleDrawsTheWholeClientArea) {
  SetTimes(1000, 1000);
  Counter(AddRecord(Address(10, 0, 0, 1)), stats::kSent, 0) = 1;
  dgr_->Paint(QSize(916, 184));
  EXPECT_EQ(dgr_->Frame().size(), QSize(916, 184));
  EXPECT_EQ(dgr_->clientRect.right, 916);
  EXPECT_EQ(dgr_->clientRect.bottom, 184);
  EXPECT_EQ(dgr_->Frame().pixel(911, 100) & 0xFFFFFFu, 0xB4B4FFu);
}

}  // namespace
}  // namespace diagram
