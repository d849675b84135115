// Names in the main window: the "Show names" switch, the selectors' texts,
// the client find under the client selector, and the tray icon's menu.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "platform/qt/control_id.h"
#include "tests/diagram/fake_name_source.h"
#include "tests/support/qt_test_support.h"
#include "ui/process_state.h"
#include "ui/settings_dialog.h"
#include "ui/syslog_dlg.h"

namespace {

using ui::CSyslogDlg;

// Packs four octets into one number with the first in the top byte, so Ip(10, 1, 4, 23) is
// 0x0A010417. Shifts bind tighter than |, hence no parentheses. Octets must stay within 0 to 255:
// a larger one would spill into its neighbour's bits.
constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}
constexpr std::uint32_t kFirewall = Ip(10, 0, 0, 1);

// Each test starts with a window over four clients behind one firewall, one client name, one
// firewall name and one group, with names switched off. Tests drive it through commands, key
// presses and selector indexes, then compare the selectors' texts with the filters in state_.view.
class NamesInWindowTest : public ::testing::Test {
 protected:
  NamesInWindowTest() {
    state_.queue.Allocate(100);
    state_.statistics.startTime = 1000;
    names_.clients[Ip(10, 1, 4, 23)] = "Accounting printer";
    names_.firewalls[kFirewall] = "fw01";
    names_.groups = {{"Office", Ip(10, 1, 0, 0), 16}};
    state_.names = &names_;
    CSyslogDlg::SetTrayAvailabilityForTesting(true);
    window_ = std::make_unique<CSyslogDlg>(state_);
    // The clock stands still at the start time, so a timer cycle sees no time pass.
    window_->SetClock([] { return std::int64_t{1000}; });
    for (const std::uint32_t client :
         {Ip(10, 0, 31, 1), Ip(10, 0, 31, 12), Ip(10, 1, 4, 23), Ip(10, 1, 9, 9)}) {
      // EXPECT rather than ASSERT, because a fatal assertion returns from the function and does
      // not compile in a constructor.
      EXPECT_NE(state_.statistics.clientRecords.CreateClient(client, kFirewall, "eth0"), nullptr);
      // The record store and the selectors are told of a client separately; the refresh after the
      // loop brings the entries up to date.
      window_->Selectors().ClientCreated(client, kFirewall, "eth0");
    }
    window_->RefreshFilters();
  }
  ~NamesInWindowTest() override {
    // The window goes before the tray override is lifted, so it never runs against the machine's
    // real notification area.
    window_.reset();
    CSyslogDlg::SetTrayAvailabilityForTesting(std::nullopt);
  }

  QComboBox* Combo(int id) { return platform::FindControlAs<QComboBox>(window_.get(), id); }
  QStringList Entries(int id) {
    QStringList texts;
    for (int i = 0; i < Combo(id)->count(); ++i) texts << Combo(id)->itemText(i);
    return texts;
  }
  // Finds an entry by the command number in its data, whatever its text or position; null when
  // none matches. Data that is no number reads as 0, so 0 is no usable command here.
  QAction* MenuAction(QMenu* menu, unsigned command) {
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator() && action->data().toUInt() == command)
        return action;
    }
    return nullptr;
  }
  // Delivers the press directly to the target, whatever has the focus, and returns once it is
  // handled, so callers can check the effect at once.
  static void Key(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  }
  // The key code is 0 because the field takes the character from the event's text. The find must
  // have been opened before, or ClientFind() may have no field to type into.
  void TypeIntoFind(const QString& text) {
    for (const QChar c : text) Key(window_->ClientFind()->Field(), 0, QString(c));
  }
  QStringList Listed() {
    QStringList texts;
    QListWidget* list = window_->ClientFind()->List();
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }

  // Members are destroyed in reverse order, so the desktop, the names and the state all outlive
  // the window that uses them.
  testing_support::PrivateDesktop desktop_;
  testing_support::FakeNameSource names_;
  ui::ProcessState state_;
  std::unique_ptr<CSyslogDlg> window_;
};

TEST_F(NamesInWindowTest, ShowNamesIsATickedMenuEntryThatNamesTheSelectorsEntries) {
  QAction* showNames = MenuAction(window_->WindowMenu(), CSyslogDlg::kCmdShowNames);
  ASSERT_NE(showNames, nullptr);
  EXPECT_EQ(showNames->text(), "Show names");
  EXPECT_TRUE(showNames->isCheckable());
  // The menu is never really opened here, so the signal is sent by hand before the tick is read.
  emit window_->WindowMenu()->aboutToShow();
  EXPECT_FALSE(showNames->isChecked());
  // Off, the default: the entries are the addresses alone.
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector),
            (QStringList{"   TOTAL", " 10.  0. 31.  1", " 10.  0. 31. 12", " 10.  1.  4. 23",
                         " 10.  1.  9.  9"}));
  EXPECT_EQ(Entries(CSyslogDlg::kFirewallSelector), (QStringList{"   TOTAL", " 10.  0.  0.  1"}));

  showNames->trigger();
  EXPECT_TRUE(state_.view.showNames);
  emit window_->WindowMenu()->aboutToShow();
  EXPECT_TRUE(showNames->isChecked());
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector),
            (QStringList{"   TOTAL", "Office 10.1.0.0/16", " 10.  0. 31.  1", " 10.  0. 31. 12",
                         " 10.  1.  4. 23 Accounting printer", " 10.  1.  9.  9"}));
  EXPECT_EQ(Entries(CSyslogDlg::kFirewallSelector),
            (QStringList{"   TOTAL", " 10.  0.  0.  1 fw01"}));
  // A named entry is still selected by its address.
  Combo(CSyslogDlg::kClientSelector)->setCurrentIndex(4);
  window_->OnClientChange();
  EXPECT_EQ(state_.view.filterClient, Ip(10, 1, 4, 23));
  // A new client is listed among the addresses, after the groups.
  ASSERT_NE(state_.statistics.clientRecords.CreateClient(Ip(9, 9, 9, 9), kFirewall, "eth0"),
            nullptr);
  window_->Selectors().ClientCreated(Ip(9, 9, 9, 9), kFirewall, "eth0");
  window_->RefreshFilters();
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector).mid(0, 3),
            (QStringList{"   TOTAL", "Office 10.1.0.0/16", "  9.  9.  9.  9"}));
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->currentText(),
            " 10.  1.  4. 23 Accounting printer");

  window_->OnSysCommand(CSyslogDlg::kCmdShowNames);
  EXPECT_FALSE(state_.view.showNames);
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector),
            (QStringList{"   TOTAL", "  9.  9.  9.  9", " 10.  0. 31.  1", " 10.  0. 31. 12",
                         " 10.  1.  4. 23", " 10.  1.  9.  9"}));
  // Switching names off changes the texts and drops the group entry, but the filter stays.
  EXPECT_EQ(state_.view.filterClient, Ip(10, 1, 4, 23));
}

TEST_F(NamesInWindowTest, AGroupsEntryNarrowsTheViewAndStaysSelected) {
  window_->SetShowNames(true);
  QComboBox* clients = Combo(CSyslogDlg::kClientSelector);
  ASSERT_EQ(clients->itemText(1), "Office 10.1.0.0/16");
  clients->setCurrentIndex(1);
  window_->OnClientChange();
  // A group and a single client exclude each other: while a group is chosen the client filter is
  // 0, and a prefix of -1 means no group.
  EXPECT_EQ(state_.view.filterClient, 0u);
  EXPECT_EQ(state_.view.filterGroupPrefix, 16);
  EXPECT_EQ(state_.view.filterGroupNetwork, Ip(10, 1, 0, 0));
  // Refreshes keep the group's entry selected.
  window_->RefreshFilters();
  EXPECT_EQ(clients->currentIndex(), 1);
  EXPECT_EQ(state_.view.filterGroupPrefix, 16);
  // "   TOTAL" ends the group.
  clients->setCurrentIndex(0);
  window_->OnClientChange();
  EXPECT_EQ(state_.view.filterGroupPrefix, -1);
  EXPECT_FALSE(state_.view.NarrowsClients());
}

TEST_F(NamesInWindowTest, TypingIntoTheClientSelectorFindsAndEscapeGoesBack) {
  Combo(CSyslogDlg::kClientSelector)->setCurrentIndex(4);
  window_->OnClientChange();
  ASSERT_EQ(state_.view.filterClient, Ip(10, 1, 9, 9));

  Key(Combo(CSyslogDlg::kClientSelector), Qt::Key_1, "1");
  ASSERT_NE(window_->ClientFind(), nullptr);
  EXPECT_TRUE(window_->ClientFind()->isVisible());
  EXPECT_EQ(window_->ClientFind()->Field()->text(), "1");
  TypeIntoFind("0.0.31.1");
  EXPECT_EQ(Listed(), (QStringList{"10.0.31.1", "10.0.31.12"}));
  // The first match is shown at once; the arrows walk the matches.
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 31, 1));
  Key(window_->ClientFind()->Field(), Qt::Key_Down);
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 31, 12));
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->currentText(), " 10.  0. 31. 12");

  Key(window_->ClientFind()->Field(), Qt::Key_Escape);
  EXPECT_FALSE(window_->ClientFind()->isVisible());
  EXPECT_EQ(state_.view.filterClient, Ip(10, 1, 9, 9));
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->currentIndex(), 4);
  // Escape in the find leaves the window where it is.
  EXPECT_EQ(window_->result(), 0);
}

TEST_F(NamesInWindowTest, FindByNameAndEnterKeepsTheChoice) {
  window_->OnSysCommand(CSyslogDlg::kCmdFindClient);
  ASSERT_TRUE(window_->ClientFind()->isVisible());
  // Names are found regardless of case, and even while "Show names" is off.
  TypeIntoFind("PRINTER");
  EXPECT_EQ(Listed(), (QStringList{"10.1.4.23  Accounting printer"}));
  Key(window_->ClientFind()->Field(), Qt::Key_Return);
  EXPECT_FALSE(window_->ClientFind()->isVisible());
  EXPECT_EQ(state_.view.filterClient, Ip(10, 1, 4, 23));

  window_->OnSysCommand(CSyslogDlg::kCmdFindClient);
  TypeIntoFind("nothing like it");
  EXPECT_EQ(Listed(), (QStringList{"No client matches"}));
  // The only row is a message, not a client, so Enter must leave the earlier choice alone.
  Key(window_->ClientFind()->Field(), Qt::Key_Return);
  EXPECT_EQ(state_.view.filterClient, Ip(10, 1, 4, 23));
}

TEST_F(NamesInWindowTest, ChoosingAGroupNarrowsTheViewToItsClients) {
  window_->OnSysCommand(CSyslogDlg::kCmdFindClient);
  TypeIntoFind("office");
  ASSERT_EQ(Listed(), (QStringList{"Office 10.1.0.0/16"}));
  Key(window_->ClientFind()->Field(), Qt::Key_Return);
  EXPECT_EQ(state_.view.filterClient, 0u);
  EXPECT_EQ(state_.view.filterGroupPrefix, 16);
  EXPECT_EQ(state_.view.filterGroupNetwork, Ip(10, 1, 0, 0));
  EXPECT_TRUE(state_.view.PassesClient(Ip(10, 1, 9, 9)));
  EXPECT_FALSE(state_.view.PassesClient(Ip(10, 0, 31, 1)));
  // A client chosen in the selector ends the group.
  Combo(CSyslogDlg::kClientSelector)->setCurrentIndex(1);
  // Names are off, so the selector has no group entry and index 1 is the first address, 10.0.31.1.
  window_->OnClientChange();
  EXPECT_EQ(state_.view.filterGroupPrefix, -1);
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 31, 1));
}

TEST_F(NamesInWindowTest, NewNamesRedrawOnceAtTheNextCycle) {
  window_->SetShowNames(true);
  names_.clients[Ip(10, 0, 31, 1)] = "Door";
  // The changed name comes with a new generation number, and the entry is read after one timer
  // cycle without a refresh call from the test. Index 2 follows the total and the group.
  ++names_.generation;
  window_->OnTimer(1);
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector)[2], " 10.  0. 31.  1 Door");
}

TEST_F(NamesInWindowTest, TrayMenuShowsHidesOpensSettingsAndCloses) {
  window_->OnSysCommand(CSyslogDlg::kScMinimize);
  ASSERT_NE(window_->TrayIcon(), nullptr);
  QMenu* menu = window_->TrayMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(window_->TrayIcon()->contextMenu(), menu);
  QStringList texts;
  for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(texts, (QStringList{"Show", "-", "Settings", "Close"}));

  // One action serves both ways; its text is brought up to date when the menu is about to show, so
  // the signal precedes each check.
  QAction* showOrHide = menu->actions()[0];
  emit menu->aboutToShow();
  EXPECT_EQ(showOrHide->text(), "Show");
  showOrHide->trigger();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(state_.windowShown, 1);
  emit menu->aboutToShow();
  EXPECT_EQ(showOrHide->text(), "Hide");
  showOrHide->trigger();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(state_.windowShown, 0);

  bool settingsOpened = false;
  // Registered before the trigger, since a modal dialog holds up the call that opens it until this
  // callback closes it.
  testing_support::WhenModalOpens<ui::SettingsDialog>([&](ui::SettingsDialog& dialog) {
    settingsOpened = true;
    dialog.reject();
  });
  // Separators count as actions, so Settings is at 2 and Close at 3.
  menu->actions()[2]->trigger();
  EXPECT_TRUE(settingsOpened);

  // A marker result, so the check below passes only if Close itself sets the result.
  window_->setResult(77);
  menu->actions()[3]->trigger();
  EXPECT_EQ(window_->result(), CSyslogDlg::kResultClose);
}

}  // namespace
