// Qt's events reach the window's handlers: mouse, wheel, scroll bars, the
// timer and the paint event that copies the off-screen picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "diagram_fixture.h"

namespace diagram {
namespace {

using testing_support::Address;

// Synthetic events go to the viewport of a shown window, and the tests then read the state its
// handlers leave behind. SetUp must run first, since bar visibility and the visible width depend
// on a completed show and resize. sendEvent returns only after delivery, so each expectation can
// follow its event directly.
class DgrEvents : public testing_support::DiagramFixture {
 protected:
  void SetUp() override {
    DiagramFixture::SetUp();
    parent_->resize(918, 240);
    parent_->show();
    // Qt holds back resize events for hidden widgets, so the pending show and layout work is run
    // before any test reads a size.
    QApplication::processEvents();
  }
  void Press(QEvent::Type type, Qt::MouseButton button, QPoint at) {
    QMouseEvent event(type, QPointF(at), dgr_->viewport()->mapToGlobal(QPointF(at)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(dgr_->viewport(), &event);
  }
  void Wheel(int delta) {
    const QPointF at(100, 50);
    // The pixel delta stays null and the turn is given as an angle; a negative one scrolls into
    // the past.
    QWheelEvent event(at, dgr_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(dgr_->viewport(), &event);
  }
};

TEST_F(DgrEvents, ClientAreaExcludesBorderAndBars) {
  EXPECT_EQ(dgr_->visibleWidth, dgr_->viewport()->width() - 40);
  // The parent's 918 pixels less a border of one pixel on each side.
  EXPECT_LE(dgr_->viewport()->width(), 916);
  EXPECT_TRUE(dgr_->horizontalScrollBar()->isVisible());  // the graph scrolls sideways
  EXPECT_FALSE(dgr_->verticalScrollBar()->isVisible());
}

TEST_F(DgrEvents, MouseButtonsSwitchViews) {
  Press(QEvent::MouseButtonPress, Qt::RightButton, {10, 10});
  EXPECT_EQ(view_.displayMode, kDestinationPortTable);
  Press(QEvent::MouseButtonPress, Qt::RightButton, {10, 10});
  EXPECT_EQ(view_.displayMode, kDestinationAddressTable);
  Press(QEvent::MouseButtonPress, Qt::LeftButton, {10, 10});
  EXPECT_EQ(view_.displayMode, kTrafficGraph);
  // The second press of a double click is no press of its own.
  Press(QEvent::MouseButtonDblClick, Qt::LeftButton, {10, 10});
  // Handled as a press, it would have opened the port table from the graph.
  EXPECT_EQ(view_.displayMode, kTrafficGraph);
}

TEST_F(DgrEvents, WheelAndBarsScrollTheGraph) {
  Wheel(-120);
  EXPECT_EQ(dgr_->bucketOffset, 18);
  Wheel(120);
  EXPECT_EQ(dgr_->bucketOffset, 0);
  QScrollBar* bar = dgr_->horizontalScrollBar();
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  // Older buckets lie to the left, so the offset grows as the bar's value falls. With at most 876
  // columns visible, a full page fits below the limit of 1799 - 876 = 923.
  EXPECT_EQ(dgr_->bucketOffset, dgr_->visibleWidth);
  EXPECT_EQ(bar->value(), dgr_->HorizontalBar().pos);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(dgr_->bucketOffset, dgr_->visibleWidth - 18);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);  // no code of its own
  EXPECT_EQ(dgr_->bucketOffset, dgr_->visibleWidth - 18);
  // Qt's own slider move must not leave the bar out of step with the view.
  EXPECT_EQ(bar->value(), dgr_->HorizontalBar().pos);
}

TEST_F(DgrEvents, PaintEventShowsTheOffScreenPicture) {
  // With start and present equal, only the newest column is drawn.
  SetTimes(1000, 1000);
  Counter(AddRecord(Address(10, 0, 0, 1)), stats::kSent, 0) = 1;
  // QImage equality also compares formats, hence the conversion.
  const QImage shown = dgr_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(dgr_->Frame().size(), dgr_->viewport()->size());
  EXPECT_EQ(shown, dgr_->Frame());
  // The newest column lies five pixels from the right edge, x = 911 at width 916; the mask drops
  // the alpha byte.
  EXPECT_NE(dgr_->Frame().pixel(dgr_->viewport()->width() - 5, 100) & 0xFFFFFFu, 0xFFFFFFu);
}

}  // namespace
}  // namespace diagram
