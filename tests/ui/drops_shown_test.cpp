// What the main window makes of the intake's faults: the drops in the
// status line and in the tray icon's tip, and the receiver's request for an
// extra drain answered between two cycles.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSystemTrayIcon>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/qt/control_id.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/qt_test_support.h"
#include "ui/process_state.h"
#include "ui/syslog_dlg.h"

namespace {

using ui::CSyslogDlg;

class DropsShownTest : public ::testing::Test {
 protected:
  DropsShownTest() {
    state_.queue.Allocate(100);
    state_.statistics.startTime = 1000;
    CSyslogDlg::SetTrayAvailabilityForTesting(true);
    window_ = std::make_unique<CSyslogDlg>(state_);
    window_->SetClock([] { return std::int64_t{1001}; });
  }
  ~DropsShownTest() override {
    window_.reset();
    CSyslogDlg::SetTrayAvailabilityForTesting(std::nullopt);
  }

  QString StatusText() {
    return platform::FindControlAs<QLabel>(window_.get(), CSyslogDlg::kStatusLine)->text();
  }

  testing_support::PrivateDesktop desktop_;
  ui::ProcessState state_;
  std::unique_ptr<CSyslogDlg> window_;
};

TEST_F(DropsShownTest, TrayTipAndStatusLineShowTheDropsOnlyOnceThereAreAny) {
  window_->OnSysCommand(CSyslogDlg::kScMinimize);
  ASSERT_NE(window_->TrayIcon(), nullptr);
  window_->OnTimer(1);
  EXPECT_EQ(window_->TrayIcon()->toolTip(), "Syslog");
  EXPECT_TRUE(StatusText().endsWith("%")) << StatusText().toStdString();

  state_.intake.kernelDropCount.store(3);
  for (int i = 0; i < 100; ++i) stats_testing::PublishClose(state_.queue, {});  // 99 fit
  window_->OnTimer(1);
  EXPECT_EQ(window_->TrayIcon()->toolTip(), "Syslog Dropped: 4");
  EXPECT_TRUE(StatusText().endsWith("% Dropped: 4")) << StatusText().toStdString();
}

TEST_F(DropsShownTest, DrainRequestIsAnsweredBeforeTheNextCycle) {
  stats_testing::EventShape shape;
  shape.client = 0x0A000063;  // 10.0.0.99
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(stats_testing::PublishOpen(state_.queue, shape));
  ASSERT_TRUE(state_.drainRequest.Raise());
  // Well before the cycle's first tick (300 ms after the window was
  // built), only the request's wake-up can drain the queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (state_.queue.QueueFill() != 0 && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(state_.queue.QueueFill(), 0);
  EXPECT_FALSE(state_.drainRequest.Outstanding());
  EXPECT_EQ(state_.statistics.sessionCount, 60);
  // The new client could be chosen at once, beside "   TOTAL".
  QComboBox* clients =
      platform::FindControlAs<QComboBox>(window_.get(), CSyslogDlg::kClientSelector);
  EXPECT_EQ(clients->count(), 2);
}

// A queue longer than a slice: the request's answer takes one slice at once
// and the rest in further slices between the window's other work, all
// before the cycle's first tick.
TEST_F(DropsShownTest, LongQueueIsDrainedInSlicesBeforeTheNextCycle) {
  ASSERT_TRUE(state_.queue.Allocate(3 * CSyslogDlg::kDrainSliceEvents));
  const int queued = 2 * static_cast<int>(CSyslogDlg::kDrainSliceEvents) + 10;
  stats_testing::EventShape shape;
  for (int i = 0; i < queued; ++i) {
    shape.client = 0x0A000001u + static_cast<std::uint32_t>(i % 3);
    ASSERT_TRUE(stats_testing::PublishOpen(state_.queue, shape));
  }
  ASSERT_TRUE(state_.drainRequest.Raise());
  window_->OnDrainRequest();
  EXPECT_EQ(state_.queue.QueueFill(), queued - static_cast<int>(CSyslogDlg::kDrainSliceEvents));
  EXPECT_EQ(state_.statistics.sessionCount, static_cast<int>(CSyslogDlg::kDrainSliceEvents));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (state_.queue.QueueFill() != 0 && std::chrono::steady_clock::now() < deadline) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(state_.queue.QueueFill(), 0);
  EXPECT_EQ(state_.statistics.sessionCount, queued);
  QComboBox* clients =
      platform::FindControlAs<QComboBox>(window_.get(), CSyslogDlg::kClientSelector);
  EXPECT_EQ(clients->count(), 4);
}

}  // namespace
