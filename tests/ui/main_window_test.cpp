#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "diagram/dgr.h"
#include "platform/qt/control_id.h"
#include "tests/support/qt_test_support.h"
#include "ui/about_dlg.h"
#include "ui/process_state.h"
#include "ui/settings_dialog.h"
#include "ui/syslog_dlg.h"

namespace {

using ui::CSyslogDlg;

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    state_.queue.Allocate(100);
    state_.statistics.startTime = 1000;
    CSyslogDlg::SetTrayAvailabilityForTesting(true);
    window_ = std::make_unique<CSyslogDlg>(state_);
    window_->SetClock([this] { return now_; });
  }
  ~MainWindowTest() override {
    window_.reset();
    CSyslogDlg::SetTrayAvailabilityForTesting(std::nullopt);
  }

  QComboBox* Combo(int id) { return platform::FindControlAs<QComboBox>(window_.get(), id); }
  QStringList Entries(int id) {
    QStringList texts;
    for (int i = 0; i < Combo(id)->count(); ++i) texts << Combo(id)->itemText(i);
    return texts;
  }
  void Flush() { QApplication::processEvents(); }

  testing_support::PrivateDesktop desktop_;
  ui::ProcessState state_;
  std::int64_t now_ = 1000;
  std::unique_ptr<CSyslogDlg> window_;
};

TEST_F(MainWindowTest, SizeLayoutPlacesStatusLineAndDiagram) {
  window_->OnSize(0, 1200, 500);
  EXPECT_EQ(platform::FindControl(window_.get(), CSyslogDlg::kStatusLine)->geometry(),
            QRect(370, 2, 1033, 21));
  EXPECT_EQ(window_->Diagram()->geometry(), QRect(0, 25, 1200, 475));
  EXPECT_EQ(platform::ControlId(window_->Diagram()), CSyslogDlg::kDiagram);
}

// Showing the window is no sizing: the diagram keeps the rectangle it was
// built with, larger than the window, and the status line its first place,
// until the window is sized for real. The caption has no close button.
TEST_F(MainWindowTest, DiagramKeepsItsBuiltRectangleUntilTheWindowIsSized) {
  QWidget* statusLine = platform::FindControl(window_.get(), CSyslogDlg::kStatusLine);
  const QRect builtStatusLine = statusLine->geometry();
  window_->show();
  Flush();
  EXPECT_EQ(window_->Diagram()->geometry(), QRect(0, 25, 918, 203));
  EXPECT_EQ(statusLine->geometry(), builtStatusLine);
  EXPECT_FALSE(window_->windowFlags().testFlag(Qt::WindowCloseButtonHint));

  window_->resize(1000, 300);
  Flush();
  EXPECT_EQ(window_->Diagram()->geometry(), QRect(0, 25, 1000, 275));
  EXPECT_EQ(statusLine->geometry(), QRect(370, 2, 833, 21));
}

TEST(TrayPresses, SecondPressOfADoubleClickIsNoButtonDown) {
  ui::TrayPresses presses;
  const struct {
    std::int64_t at;
    bool down;
  } steps[] = {
      {1000, true},   // a press
      {1300, false},  // and its double click
      {1500, true},   // a third press starts over
      {1950, true},   // too late to pair with it
      {2300, false},  // pairs with the one before
      {2400, true},
  };
  for (const auto& step : steps)
    EXPECT_EQ(presses.IsButtonDown(step.at, 400), step.down) << step.at;
  // Where the platform reports the second press as the double click itself,
  // the press after it starts over.
  EXPECT_TRUE(presses.IsButtonDown(5000, 400));
  presses.DoubleClicked();
  EXPECT_TRUE(presses.IsButtonDown(5300, 400));
}

TEST_F(MainWindowTest, SelectorsStartWithTotalAndTheFinestScale) {
  for (int id : {CSyslogDlg::kClientSelector, CSyslogDlg::kFirewallSelector,
                 CSyslogDlg::kInterfaceSelector}) {
    EXPECT_EQ(Entries(id), QStringList{"   TOTAL"}) << id;
    EXPECT_EQ(Combo(id)->currentIndex(), 0);
  }
  EXPECT_EQ(Entries(CSyslogDlg::kScaleSelector),
            (QStringList{"   1:1", "  1:10", " 1:100", "1:1000"}));
  EXPECT_EQ(Combo(CSyslogDlg::kScaleSelector)->currentIndex(), 0);
  EXPECT_EQ(state_.statistics.clock.bucketSeconds, 1);
}

TEST_F(MainWindowTest, FirstPaintSendsTheWindowToTheNotificationArea) {
  window_->show();
  Flush();
  window_->OnPaint();  // whether or not the platform painted already
  EXPECT_FALSE(window_->FirstPaintPending());
  Flush();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(state_.windowShown, 0);
  ASSERT_NE(window_->TrayIcon(), nullptr);
  EXPECT_EQ(window_->TrayIcon()->toolTip(), "Syslog");
  EXPECT_TRUE(window_->TrayIcon()->isVisible());
}

TEST_F(MainWindowTest, TrayPressesToggleTheWindowAndOtherMessagesDoNothing) {
  window_->OnSysCommand(CSyslogDlg::kScMinimize);
  ASSERT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->OnTrayNotify(0, CSyslogDlg::kLButtonDown), 1);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(state_.windowShown, 1);
  EXPECT_EQ(window_->OnTrayNotify(0, CSyslogDlg::kLButtonDblClk), 1);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->OnTrayNotify(0, CSyslogDlg::kRButtonDown), 1);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(state_.windowShown, 0);
  // The icon stays for the rest of the run, also while the window is shown.
  window_->OnTrayNotify(0, CSyslogDlg::kRButtonDown);
  EXPECT_TRUE(window_->TrayIcon()->isVisible());
}

TEST_F(MainWindowTest, EscapeOnAnyControlHidesTheWindowAndEnterDoesNotEndTheRun) {
  window_->OnTrayNotify(0, CSyslogDlg::kLButtonDown);
  ASSERT_TRUE(window_->isVisible());
  window_->setResult(77);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &enter);
  QApplication::sendEvent(Combo(CSyslogDlg::kFirewallSelector), &enter);
  Flush();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->result(), 77);

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(Combo(CSyslogDlg::kClientSelector), &escape);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(state_.windowShown, 0);
  EXPECT_EQ(window_->result(), 77);
}

// A program started with the desktop may come before its notification
// area: the window waits for the area, hidden, and goes there once it comes;
// without one after the wait (none at all here, where the wait is over at
// once), it stays reachable in the task bar.
TEST_F(MainWindowTest, WithoutANotificationAreaTheWindowWaitsThenStaysReachable) {
  struct Case {
    const char* name;
    int waitMilliseconds;
    int areaAfterMilliseconds;  // -1: never
    bool inTray;
  };
  const Case cases[] = {
      {"no_wait_goes_to_the_task_bar", 0, -1, false},
      {"the_area_comes_during_the_wait", 5000, 400, true},
      {"the_area_never_comes", 600, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSyslogDlg::SetTrayAvailabilityForTesting(false);
    window_ = std::make_unique<CSyslogDlg>(state_);
    window_->SetTrayWait(c.waitMilliseconds);
    window_->show();
    Flush();
    window_->OnSysCommand(CSyslogDlg::kScMinimize);
    Flush();
    if (c.waitMilliseconds > 0) {
      // Hidden while it waits: nothing to reach yet, nothing in the way.
      EXPECT_FALSE(window_->isVisible());
      EXPECT_TRUE(window_->WaitingForTray());
    }
    if (c.areaAfterMilliseconds >= 0) {
      testing_support::RunEventsFor(c.areaAfterMilliseconds);
      CSyslogDlg::SetTrayAvailabilityForTesting(true);
    }
    testing_support::RunEventsFor(c.waitMilliseconds > 0 ? 800 : 50);
    EXPECT_FALSE(window_->WaitingForTray());
    if (c.inTray) {
      ASSERT_NE(window_->TrayIcon(), nullptr);
      EXPECT_TRUE(window_->TrayIcon()->isVisible());
      EXPECT_FALSE(window_->isVisible());
    } else {
      EXPECT_EQ(window_->TrayIcon(), nullptr);
      EXPECT_TRUE(window_->isVisible());
      EXPECT_TRUE(window_->isMinimized());
    }
  }
}

TEST_F(MainWindowTest, WindowMenuOffersTheProgramsCommandsAfterASeparator) {
  QStringList texts;
  for (QAction* action : window_->WindowMenu()->actions()) {
    texts << (action->isSeparator() ? QString("-") : action->text());
  }
  EXPECT_EQ(texts,
            (QStringList{"&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "-",
                         "&About Syslog...", "Settings", "Senders and limits...",
                         "Find client...\tCtrl+F", "Show names", "Export...", "Close\tAlt-F4"}));
}

TEST_F(MainWindowTest, AboutAndSettingsRunModallyAndCloseEndsTheWindowWithZero) {
  QString aboutText;
  testing_support::WhenModalOpens<ui::CAboutDlg>([&](ui::CAboutDlg& about) {
    for (QLabel* label : about.findChildren<QLabel*>()) {
      if (!label->text().isEmpty())
        aboutText = label->text();
    }
    about.accept();
  });
  window_->OnSysCommand(0x1F);  // the low four bits do not matter
  EXPECT_EQ(aboutText, "Syslog Version 3.01");

  state_.settings.queueLength = 321;
  QString shownLength;
  testing_support::WhenModalOpens<ui::SettingsDialog>([&](ui::SettingsDialog& dialog) {
    shownLength =
        platform::FindControlAs<QLineEdit>(&dialog, ui::SettingsDialog::kQueueLength)->text();
    dialog.reject();
  });
  window_->OnSysCommand(CSyslogDlg::kCmdSettings);
  EXPECT_EQ(shownLength, "321");

  window_->OnTrayNotify(0, CSyslogDlg::kLButtonDown);
  window_->setResult(77);
  window_->OnSysCommand(CSyslogDlg::kCmdClose);
  EXPECT_EQ(window_->result(), CSyslogDlg::kResultClose);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowTest, TimerRunsTheCycleAndShowsTheStatusLine) {
  now_ = 1000 + 86400 + 3723;
  window_->OnTimer(1);
  auto* status = platform::FindControlAs<QLabel>(window_.get(), CSyslogDlg::kStatusLine);
  EXPECT_EQ(status->text(),
            "  Work time: 1-1:2:3 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 0 / 0.0%");
  EXPECT_EQ(state_.intake.currentTime.load(), now_);
}

}  // namespace

namespace {

// The diagram tells the window which client a click picked; the window
// selects that client's entry (or none) without running its own handler.
TEST_F(MainWindowTest, ClientPickedInTheDiagramSelectsItsEntry) {
  for (std::uint32_t last : {2u, 1u, 3u}) {
    ASSERT_NE(state_.statistics.clientRecords.CreateClient(0x0A000000u | last, 0x0A000001u, "eth0"),
              nullptr);
    window_->Selectors().ClientCreated(0x0A000000u | last, 0x0A000001u, "eth0");
  }
  window_->RefreshFilters();
  ASSERT_EQ(Entries(CSyslogDlg::kClientSelector),
            QStringList({"   TOTAL", " 10.  0.  0.  1", " 10.  0.  0.  2", " 10.  0.  0.  3"}));
  auto* diagram = qobject_cast<diagram::Dgr*>(window_->Diagram());
  ASSERT_NE(diagram, nullptr);
  struct Case {
    const char* name;
    std::uint32_t client;
    bool allClients;
    int entry;
  };
  const Case cases[] = {{"second", 0x0A000002u, false, 2},
                        {"all", 0, true, 0},
                        {"third", 0x0A000003u, false, 3},
                        {"unlisted", 0x0A000009u, false, -1}};
  for (const Case& c : cases) {
    state_.view.filterClient = 0x01020304u;
    emit diagram->clientPicked(c.client, c.allClients);
    EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->currentIndex(), c.entry) << c.name;
    EXPECT_EQ(state_.view.filterClient, 0x01020304u) << c.name;  // no refresh ran
  }
}

}  // namespace

namespace {

// A selector opens to the layout's 372 pixels from the top of its field to
// the bottom of its list, and a longer list scrolls within them.
TEST_F(MainWindowTest, SelectorListsOpenToTheirLayoutHeight) {
  for (std::uint32_t last = 1; last <= 200; ++last) {
    ASSERT_NE(state_.statistics.clientRecords.CreateClient(0x0A000000u | last, 0x0A000001u, "eth0"),
              nullptr);
    window_->Selectors().ClientCreated(0x0A000000u | last, 0x0A000001u, "eth0");
  }
  window_->RefreshFilters();
  // The first paint sends the window away; the tray icon brings it back.
  window_->show();
  Flush();
  window_->OnPaint();  // whether or not the platform painted already
  Flush();
  window_->OnTrayNotify(0, CSyslogDlg::kLButtonDown);
  Flush();
  ASSERT_TRUE(window_->isVisible());
  struct Case {
    const char* name;
    int id;
    bool scrolls;
  };
  const Case cases[] = {{"clients", CSyslogDlg::kClientSelector, true},
                        {"firewalls", CSyslogDlg::kFirewallSelector, false}};
  for (const Case& c : cases) {
    QComboBox* box = Combo(c.id);
    box->showPopup();
    Flush();
    QWidget* list = box->view()->parentWidget();
    ASSERT_TRUE(list->isVisible()) << c.name;
    EXPECT_LE(box->height() + list->height(), 372) << c.name;
    if (c.scrolls) {
      EXPECT_EQ(box->height() + list->height(), 372) << c.name;
      // The last entry lies below the open list, and scrolling reaches it.
      QAbstractItemView* view = box->view();
      const QModelIndex last = box->model()->index(box->count() - 1, 0);
      EXPECT_FALSE(view->viewport()->rect().intersects(view->visualRect(last))) << c.name;
      view->scrollToBottom();
      EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(last))) << c.name;
    }
    box->hidePopup();
    Flush();
  }
}

}  // namespace
