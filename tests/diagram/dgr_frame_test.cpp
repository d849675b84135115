// The window frame: scroll bars, wheel, mouse clicks and the paint cycle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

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
  void FillSelector() {
    selector_->addItem("   TOTAL");
    selector_->addItem(" 10.  0.  0.  1");
    selector_->addItem(" 10.  0.  0.  2");
    selector_->addItem(" 10.  0.  0.  3 (office)");
    selector_->setCurrentIndex(1);
    QObject::connect(selector_, &QComboBox::currentIndexChanged, [this] { ++selectorSignals_; });
  }
  int selectorSignals_ = 0;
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
  FillSelector();
  PaintTableOf(3);
  view_.filterClient = Address(10, 0, 0, 2);
  dgr_->OnLButtonDown(50, dgr_->rowHeight - 1);
  EXPECT_EQ(view_.displayMode, kTrafficGraph);
  EXPECT_EQ(view_.filterClient, 0u);
  EXPECT_EQ(selector_->currentIndex(), 0);
  EXPECT_EQ(selectorSignals_, 0);  // no handler runs for this selection
}

TEST_F(DgrFrame, ClickPicksTheClientOfTheRow) {
  FillSelector();
  PaintTableOf(3);
  struct Case {
    std::int32_t firstRow;
    int line;  // 0 is the header line
    std::uint32_t client;
    int entry;
  };
  // Below the last row the last client is picked; on the header line of a
  // scrolled table the client just above the first row shown. The prefix
  // search finds the entry with a longer text for 10.0.0.3.
  const Case cases[] = {{0, 1, 1, 1}, {0, 2, 2, 2}, {0, 3, 3, 3},
                        {0, 9, 3, 3}, {1, 0, 1, 1}, {1, 1, 2, 2}};
  for (const Case& c : cases) {
    view_.displayMode = kDestinationPortTable;
    dgr_->firstRow = c.firstRow;
    dgr_->OnLButtonDown(10, c.line * dgr_->rowHeight + 2);
    EXPECT_EQ(view_.displayMode, kTrafficGraph);
    EXPECT_EQ(view_.filterClient, Address(10, 0, 0, c.client)) << c.firstRow << "/" << c.line;
    EXPECT_EQ(selector_->currentIndex(), c.entry) << c.firstRow << "/" << c.line;
  }
  EXPECT_EQ(selectorSignals_, 0);

  // A client without an entry leaves the selector without a selection.
  selector_->removeItem(2);
  view_.displayMode = kDestinationPortTable;
  dgr_->firstRow = 0;
  dgr_->OnLButtonDown(10, 2 * dgr_->rowHeight + 2);
  EXPECT_EQ(view_.filterClient, Address(10, 0, 0, 2));
  EXPECT_EQ(selector_->currentIndex(), -1);
}

TEST_F(DgrFrame, ClickInAnEmptyTableOnlySwitchesToTheGraph) {
  FillSelector();
  PaintTableOf(0);
  view_.filterClient = Address(10, 0, 0, 2);
  dgr_->OnLButtonDown(10, 40);
  EXPECT_EQ(view_.displayMode, kTrafficGraph);
  EXPECT_EQ(view_.filterClient, Address(10, 0, 0, 2));
  EXPECT_EQ(selector_->currentIndex(), 1);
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

TEST_F(DgrFrame, WheelOverAScrollBarAndKeysDoNotScrollTheirOwnWay) {
  dgr_->visibleWidth = 866;
  dgr_->UpdateScrollBars();
  // A turn toward the user over the bar is one step into the past, as over
  // the picture (Qt would move a horizontal bar three steps the other way).
  QWheelEvent toward(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(dgr_->horizontalScrollBar(), &toward);
  EXPECT_EQ(dgr_->bucketOffset, 18);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(dgr_, &left);
  QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  QApplication::sendEvent(dgr_, &pageDown);
  EXPECT_EQ(dgr_->bucketOffset, 18);
  EXPECT_FALSE(left.isAccepted());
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
