// The "Senders and limits" dialog: what it takes, what it refuses (naming
// the field, and staying open), and what applies at once.
#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "intake/sender_filter.h"
#include "platform/memory_limit.h"
#include "platform/qt/control_id.h"
#include "stats/client_budget.h"
#include "tests/support/qt_test_support.h"
#include "ui/process_state.h"
#include "ui/senders_dialog.h"

namespace {

using ui::SendersDialog;

// Reaches a field by the id that SendersDialog declares for it, so the tests fill in the dialog
// without access to its members.
QLineEdit* Field(QWidget& dialog, int id) {
  return platform::FindControlAs<QLineEdit>(&dialog, id);
}

// Each case builds its own desktop, state and dialog, so the message count, the limits and the
// filter count checked at the end come from that case alone.
TEST(SendersDialog, TakesWhatCanWorkAndRefusesTheRestNamingTheField) {
  struct Case {
    const char* name;
    const char* firewalls;
    const char* listenAddress;
    const char* clientLimit;
    const char* nameServer;
    // Empty: taken. Otherwise the field the message must begin with.
    const char* refusedField;
  };
  // Cases aimed at another field enter "0" as the limit, because an empty limit is itself refused.
  // The limit is tried on both sides of its upper bound: 100000000 is taken, 100000001 is not, and
  // 99999999999 does not even fit in 32 bits.
  const Case cases[] = {
      {"defaults", "", "", "0", "", ""},
      {"addresses_and_ranges", "192.168.1.1, 10.0.0.0/8 172.16.0.0/12", "127.0.0.1", "5000", "",
       ""},
      {"blanks_around_the_limit", "", "", " 100000000 ", "", ""},
      {"bad_octet", "10.0.0.300", "", "0", "", "Firewalls"},
      {"bad_prefix", "10.0.0.0/33", "", "0", "", "Firewalls"},
      {"words", "fw01", "", "0", "", "Firewalls"},
      {"listen_not_an_address", "", "localhost", "0", "", "Listen address"},
      {"listen_three_parts", "", "10.0.1", "0", "", "Listen address"},
      {"limit_letters", "", "", "many", "", "Client limit"},
      {"limit_empty", "", "", "", "", "Client limit"},
      {"limit_negative", "", "", "-1", "", "Client limit"},
      {"limit_too_large", "", "", "100000001", "", "Client limit"},
      {"limit_far_too_large", "", "", "99999999999", "", "Client limit"},
      {"name_server", "", "", "0", "127.0.0.1:5353", ""},
      {"name_server_default_port", "", "", "0", "192.0.2.53", ""},
      {"name_server_word", "", "", "0", "ns.example", "Name server"},
      {"name_server_port_zero", "", "", "0", "127.0.0.1:0", "Name server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::PrivateDesktop desktop;  // records the message instead of showing it
    ui::ProcessState state;
    // No case enters 7, so a 7 read back after a refusal shows that neither the setting nor the
    // budget was written.
    state.settings.clientLimit = 7;
    state.statistics.budget.SetLimit(7);
    int filtersHandedOver = 0;
    state.senderFilterChanged = [&filtersHandedOver](const intake::SenderFilter&) {
      ++filtersHandedOver;
    };
    SendersDialog dialog(state);
    // Shown first because the refused cases check isVisible() later, which would be false for a
    // dialog that was never shown.
    dialog.show();
    Field(dialog, SendersDialog::kFirewalls)->setText(c.firewalls);
    Field(dialog, SendersDialog::kListenAddress)->setText(c.listenAddress);
    Field(dialog, SendersDialog::kClientLimit)->setText(c.clientLimit);
    Field(dialog, SendersDialog::kNameServer)->setText(c.nameServer);
    dialog.OnOkClicked();
    const std::string refused = c.refusedField;
    if (refused.empty()) {
      EXPECT_TRUE(desktop.Messages().isEmpty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      // The settings keep the text as typed, with its mix of commas and blanks, not a normalized
      // form.
      EXPECT_EQ(state.settings.firewalls, c.firewalls);
      EXPECT_EQ(state.settings.listenAddress, c.listenAddress);
      EXPECT_EQ(state.settings.nameServer, c.nameServer);
      EXPECT_EQ(filtersHandedOver, std::string(c.firewalls).empty() ? 0 : 1);
      continue;
    }
    // An assertion that ends the test, since the next check reads the first message.
    ASSERT_EQ(desktop.Messages().size(), 1);
    EXPECT_TRUE(desktop.Messages()[0].startsWith(QString::fromStdString(refused)))
        << desktop.Messages()[0].toStdString();
    // The result alone would not tell an open dialog from a cancelled one; being visible does.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Nothing was taken over, not even the fields that were right.
    EXPECT_EQ(state.settings.clientLimit, 7);
    EXPECT_EQ(state.statistics.budget.Limit(), 7);
    EXPECT_TRUE(state.settings.firewalls.empty());
    EXPECT_TRUE(state.settings.nameServer.empty());
    EXPECT_EQ(filtersHandedOver, 0);
  }
}

// A changed client limit applies at once; 0 sets it from the memory.
TEST(SendersDialog, AChangedLimitAppliesAtOnce) {
  testing_support::PrivateDesktop desktop;
  ui::ProcessState state;
  // Both rounds share one state, so the 0 replaces a limit of 2500 that was really set.
  for (const char* text : {"2500", "0"}) {
    SendersDialog dialog(state);
    dialog.show();
    Field(dialog, SendersDialog::kClientLimit)->setText(text);
    dialog.OnOkClicked();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << text;
  }
  // The setting stays 0 while the budget holds the number worked out from the memory.
  EXPECT_EQ(state.settings.clientLimit, 0);
  EXPECT_EQ(state.statistics.budget.Limit(),
            stats::ClientBudget::AutomaticLimit(platform::UsableMemoryBytes()));
  state.settings.clientLimit = 2500;
  ui::ApplyClientLimit(state);
  EXPECT_EQ(state.statistics.budget.Limit(), 2500);
}

// "Look up names" shows the setting and hands a change on.
TEST(SendersDialog, LookUpNamesIsShownAndTaken) {
  testing_support::PrivateDesktop desktop;
  ui::ProcessState state;
  EXPECT_EQ(state.settings.lookUpNames, 1);
  // Off comes first because the setting starts as 1; each round then makes a change, and the
  // second dialog must show what the first one stored.
  for (const bool on : {false, true}) {
    SendersDialog dialog(state);
    dialog.show();
    auto* check = platform::FindControlAs<QCheckBox>(&dialog, SendersDialog::kLookUpNames);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->isChecked(), !on);
    check->setChecked(on);
    dialog.OnOkClicked();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(state.settings.lookUpNames, on ? 1 : 0);
  }
}

}  // namespace
