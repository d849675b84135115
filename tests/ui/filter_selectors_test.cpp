#include <QApplication>
#include <QComboBox>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "platform/qt/control_id.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/qt_test_support.h"
#include "ui/process_state.h"
#include "ui/syslog_dlg.h"

namespace {

using ui::CSyslogDlg;

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return a << 24 | b << 16 | c << 8 | d;
}

class FilterSelectorsTest : public ::testing::Test {
 protected:
  FilterSelectorsTest() {
    state_.queue.Allocate(100);
    window_ = std::make_unique<CSyslogDlg>(state_);
  }

  // Records made and deleted here are told to the selectors, as the
  // aggregation cycle tells them.
  void AddRecord(std::uint32_t client, std::uint32_t firewall, const char* name) {
    ASSERT_NE(state_.statistics.clientRecords.CreateClient(client, firewall, name), nullptr);
    window_->Selectors().ClientCreated(client, firewall, name);
  }
  void DeleteRecord(std::int32_t index) {
    const stats::ClientRecord& record = *state_.statistics.clientRecords.GetAt(index);
    window_->Selectors().ClientDeleted(record.clientAddress, record.firewallAddress,
                                       record.interfaceName);
    state_.statistics.clientRecords.DeleteClient(index);
  }
  QComboBox* Combo(int id) { return platform::FindControlAs<QComboBox>(window_.get(), id); }
  QStringList Entries(int id) {
    QStringList texts;
    const QComboBox* box = Combo(id);
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  }
  // The person picks an entry: the selection changes, then the handler runs.
  void Choose(int id, const QString& text) {
    QComboBox* box = Combo(id);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }

  // Queues an open (kept by the ageing for its session) or a close without
  // its open (a record the first ageing pass deletes) for this client.
  void Queue(std::uint32_t client, bool open, const char* name = "lan") {
    stats_testing::EventShape shape;
    shape.client = client;
    shape.firewall = Ip(10, 1, 1, 1);
    shape.interfaceName = name;
    ASSERT_TRUE(stats_testing::Publish(state_.queue, shape, !open));
  }
  void CycleAt(std::int64_t seconds) {
    window_->SetClock([seconds] { return seconds; });
    window_->OnTimer(1);
  }
  // The drop-down lists show exactly what the model holds.
  void ExpectListsMirrorTheModel(const char* where) {
    const struct {
      int id;
      ui::Selector selector;
    } lists[] = {{CSyslogDlg::kFirewallSelector, ui::Selector::kFirewall},
                 {CSyslogDlg::kInterfaceSelector, ui::Selector::kInterface},
                 {CSyslogDlg::kClientSelector, ui::Selector::kClient}};
    for (const auto& list : lists) {
      QStringList texts;
      for (const std::string& text : window_->Selectors().Texts(list.selector)) {
        texts << QString::fromLatin1(text.c_str());
      }
      EXPECT_EQ(Entries(list.id), texts) << where << " " << list.id;
      const std::optional<std::string> selected = window_->Selectors().SelectedText(list.selector);
      ASSERT_TRUE(selected.has_value()) << where;
      EXPECT_EQ(Combo(list.id)->currentText(), QString::fromLatin1(selected->c_str()))
          << where << " " << list.id;
    }
  }

  testing_support::PrivateDesktop desktop_;
  ui::ProcessState state_;
  std::unique_ptr<CSyslogDlg> window_;
};

TEST_F(FilterSelectorsTest, FirstRecordIsListedAndSelectionsStayOnTotal) {
  AddRecord(Ip(10, 0, 0, 5), Ip(192, 168, 1, 1), "wan");
  window_->RefreshFilters();
  EXPECT_EQ(Entries(CSyslogDlg::kFirewallSelector), (QStringList{"   TOTAL", "192.168.  1.  1"}));
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector), (QStringList{"   TOTAL", "wan"}));
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector), (QStringList{"   TOTAL", " 10.  0.  0.  5"}));
  for (int id : {CSyslogDlg::kFirewallSelector, CSyslogDlg::kInterfaceSelector,
                 CSyslogDlg::kClientSelector}) {
    EXPECT_EQ(Combo(id)->currentIndex(), 0) << id;
  }
  EXPECT_EQ(state_.view.filterFirewall, 0u);
  EXPECT_EQ(state_.view.filterClient, 0u);
}

TEST_F(FilterSelectorsTest, AggregationCycleListsNewRecords) {
  intake::ConnEvent& slot = state_.queue.CurrentSlot();
  slot = {};
  std::strcpy(slot.interfaceName, "dmz");
  slot.sourceAddress = Ip(10, 0, 0, 9);
  slot.firewallAddress = Ip(127, 0, 0, 11);
  slot.session.isClose = 0;
  ASSERT_TRUE(state_.queue.PublishEvent());
  window_->SetClock([] { return std::int64_t{10}; });
  window_->OnTimer(1);
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector), (QStringList{"   TOTAL", " 10.  0.  0.  9"}));
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector), (QStringList{"   TOTAL", "dmz"}));
}

TEST_F(FilterSelectorsTest, ChoosingAFirewallPrunesInterfacesAndClientsAndFallsBackToTotal) {
  const std::uint32_t fw1 = Ip(10, 1, 1, 1), fw2 = Ip(10, 2, 2, 2);
  AddRecord(Ip(10, 0, 0, 1), fw1, "lan");
  AddRecord(Ip(10, 0, 0, 2), fw2, "dmz");
  AddRecord(Ip(10, 0, 0, 3), fw2, "lan");
  window_->RefreshFilters();

  Choose(CSyslogDlg::kInterfaceSelector, "dmz");
  EXPECT_STREQ(state_.view.filterInterface, "dmz");
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector), (QStringList{"   TOTAL", " 10.  0.  0.  2"}));
  Choose(CSyslogDlg::kClientSelector, " 10.  0.  0.  2");
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 0, 2));

  // Firewall 1 has no "dmz": the interface selection goes, and with it the
  // client's, and both fall back to "   TOTAL".
  Choose(CSyslogDlg::kFirewallSelector, " 10.  1.  1.  1");
  EXPECT_EQ(state_.view.filterFirewall, fw1);
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector), (QStringList{"   TOTAL", "lan"}));
  EXPECT_EQ(Combo(CSyslogDlg::kInterfaceSelector)->currentIndex(), 0);
  EXPECT_STREQ(state_.view.filterInterface, "");
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector), (QStringList{"   TOTAL", " 10.  0.  0.  1"}));
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->currentIndex(), 0);
  EXPECT_EQ(state_.view.filterClient, 0u);

  // "   TOTAL" again lists every record's interface and client again.
  Choose(CSyslogDlg::kFirewallSelector, "   TOTAL");
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector), (QStringList{"   TOTAL", "dmz", "lan"}));
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector),
            (QStringList{"   TOTAL", " 10.  0.  0.  1", " 10.  0.  0.  2", " 10.  0.  0.  3"}));
  // The firewall list never shrinks.
  EXPECT_EQ(Entries(CSyslogDlg::kFirewallSelector),
            (QStringList{"   TOTAL", " 10.  1.  1.  1", " 10.  2.  2.  2"}));
}

// Records that exist before the window (a restored run's) are listed from
// its start, and the refreshes that follow know them: a firewall's choice
// keeps the restored records that fit it.
TEST_F(FilterSelectorsTest, RecordsFoundAtTheStartAreListedAndKnownToLaterRefreshes) {
  const std::uint32_t fw1 = Ip(10, 1, 1, 1), fw2 = Ip(10, 2, 2, 2);
  window_.reset();
  stats::ClientRecords& records = state_.statistics.clientRecords;
  ASSERT_NE(records.CreateClient(Ip(10, 0, 0, 2), fw2, "lan"), nullptr);
  ASSERT_NE(records.CreateClient(Ip(10, 0, 0, 1), fw1, "dmz"), nullptr);
  window_ = std::make_unique<CSyslogDlg>(state_);
  EXPECT_EQ(Entries(CSyslogDlg::kFirewallSelector),
            (QStringList{"   TOTAL", " 10.  1.  1.  1", " 10.  2.  2.  2"}));
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector), (QStringList{"   TOTAL", "dmz", "lan"}));
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector),
            (QStringList{"   TOTAL", " 10.  0.  0.  1", " 10.  0.  0.  2"}));
  ExpectListsMirrorTheModel("at the start");

  AddRecord(Ip(10, 0, 0, 3), fw1, "wan");
  Choose(CSyslogDlg::kFirewallSelector, " 10.  1.  1.  1");
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector), (QStringList{"   TOTAL", "dmz", "wan"}));
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector),
            (QStringList{"   TOTAL", " 10.  0.  0.  1", " 10.  0.  0.  3"}));
  Choose(CSyslogDlg::kClientSelector, " 10.  0.  0.  1");
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 0, 1));
}

TEST_F(FilterSelectorsTest, InterfaceNamesAreMatchedExactlyNotByPrefixOrCase) {
  AddRecord(Ip(10, 0, 0, 1), Ip(10, 1, 1, 1), "wan2");
  AddRecord(Ip(10, 0, 0, 2), Ip(10, 1, 1, 1), "wan");
  AddRecord(Ip(10, 0, 0, 3), Ip(10, 1, 1, 1), "WAN");
  window_->RefreshFilters();
  QStringList names = Entries(CSyslogDlg::kInterfaceSelector);
  names.sort();
  EXPECT_EQ(names, (QStringList{"   TOTAL", "WAN", "wan", "wan2"}));
}

TEST_F(FilterSelectorsTest, OddInterfaceNamesNeverDisplaceTotal) {
  // An empty name counts as listed; a name that sorts before the blanks of
  // "   TOTAL" is listed after it.
  AddRecord(Ip(10, 0, 0, 1), Ip(10, 1, 1, 1), "");
  AddRecord(Ip(10, 0, 0, 2), Ip(10, 1, 1, 1), "\tx");
  AddRecord(Ip(10, 0, 0, 3), Ip(10, 1, 1, 1), "wan");
  window_->RefreshFilters();
  window_->RefreshFilters();
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector), (QStringList{"   TOTAL", "\tx", "wan"}));
  EXPECT_EQ(Combo(CSyslogDlg::kInterfaceSelector)->currentIndex(), 0);
  EXPECT_STREQ(state_.view.filterInterface, "");
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->count(), 4);

  Choose(CSyslogDlg::kFirewallSelector, " 10.  1.  1.  1");
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector).first(), "   TOTAL");
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->count(), 4);
}

TEST_F(FilterSelectorsTest, PurgedClientLeavesAtTheNextRefresh) {
  AddRecord(Ip(10, 0, 0, 1), Ip(10, 1, 1, 1), "lan");
  AddRecord(Ip(10, 0, 0, 2), Ip(10, 1, 1, 1), "lan");
  window_->RefreshFilters();
  Choose(CSyslogDlg::kClientSelector, " 10.  0.  0.  2");
  DeleteRecord(1);
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 0, 2));  // until the next refresh
  window_->RefreshFilters();
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector), (QStringList{"   TOTAL", " 10.  0.  0.  1"}));
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->currentIndex(), 0);
  EXPECT_EQ(state_.view.filterClient, 0u);
}

// Each record a cycle creates gets its own refresh: the selected client,
// purged by the ageing, is pruned by the refresh for the first new record,
// and its own record coming back later in the same drain does not select
// it again.
TEST_F(FilterSelectorsTest, PurgedSelectedClientRecreatedLaterInADrainFallsBackToTotal) {
  Queue(Ip(10, 0, 0, 1), true);
  Queue(Ip(10, 0, 0, 2), false);
  CycleAt(10);
  Choose(CSyslogDlg::kClientSelector, " 10.  0.  0.  2");
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 0, 2));
  CycleAt(700);  // the ageing deletes 10.0.0.2, which has nothing to show
  EXPECT_EQ(state_.statistics.clientRecords.GetCount(), 1);
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 0, 2));  // until the next refresh

  Queue(Ip(10, 0, 0, 3), true);
  Queue(Ip(10, 0, 0, 2), true);
  CycleAt(701);
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector),
            (QStringList{"   TOTAL", " 10.  0.  0.  1", " 10.  0.  0.  2", " 10.  0.  0.  3"}));
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->currentIndex(), 0);
  EXPECT_EQ(state_.view.filterClient, 0u);
}

// A selection the code makes in the list itself, as the diagram's click
// does, is what the next refresh reads; no selection falls back to
// "   TOTAL".
TEST_F(FilterSelectorsTest, RefreshReadsASelectionMadeInTheListByCode) {
  Queue(Ip(10, 0, 0, 1), true);
  Queue(Ip(10, 0, 0, 2), true);
  CycleAt(10);
  QComboBox* clients = Combo(CSyslogDlg::kClientSelector);
  {
    const QSignalBlocker blocker(clients);
    clients->setCurrentIndex(clients->findText(" 10.  0.  0.  2"));
  }
  Queue(Ip(10, 0, 0, 3), true);
  CycleAt(11);
  EXPECT_EQ(clients->currentText(), " 10.  0.  0.  2");
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 0, 2));
  {
    const QSignalBlocker blocker(clients);
    clients->setCurrentIndex(-1);
  }
  Queue(Ip(10, 0, 0, 4), true);
  CycleAt(12);
  EXPECT_EQ(clients->currentIndex(), 0);
  EXPECT_EQ(state_.view.filterClient, 0u);
}

// A few new entries are inserted into the lists, many make them filled
// anew; either way they end as the model's lists, selections included.
TEST_F(FilterSelectorsTest, ListsMirrorTheModelAfterFewAndManyCreations) {
  ASSERT_TRUE(state_.queue.Allocate(1000));  // room for one drain of 600
  const char* names[] = {"lan", "LAN", "dmz", "\xC9t", "\xE9t"};
  for (std::uint32_t i = 0; i < 5; ++i) Queue(Ip(10, 0, 0, 1 + i), true, names[i]);
  CycleAt(10);
  ExpectListsMirrorTheModel("few");
  EXPECT_EQ(Entries(CSyslogDlg::kInterfaceSelector),
            (QStringList{"   TOTAL", "dmz", "lan", "LAN", QString::fromLatin1("\xC9t"),
                         QString::fromLatin1("\xE9t")}));
  Choose(CSyslogDlg::kClientSelector, " 10.  0.  0.  3");

  for (std::uint32_t i = 0; i < 600; ++i) Queue(Ip(10, 0, 3, 0) + 7 * i, true, names[i % 5]);
  CycleAt(11);
  ExpectListsMirrorTheModel("many");
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->count(), 606);
  EXPECT_EQ(state_.view.filterClient, Ip(10, 0, 0, 3));

  Choose(CSyslogDlg::kInterfaceSelector, "dmz");
  ExpectListsMirrorTheModel("choice");
  EXPECT_EQ(Combo(CSyslogDlg::kClientSelector)->count(), 1 + 1 + 120);
}

// Random drains (large ones rebuild the lists, small ones replay their
// changes), ageing, choices and code-made selections through the window:
// after every refresh the lists and the filters are exactly the model's.
TEST_F(FilterSelectorsTest, ListsFollowTheModelThroughRandomCyclesAndChoices) {
  const char* names[] = {"lan", "LAN", "dmz", "wan", "\xC9t", "\xE9t"};
  const int ids[] = {CSyslogDlg::kFirewallSelector, CSyslogDlg::kInterfaceSelector,
                     CSyslogDlg::kClientSelector};
  ASSERT_TRUE(state_.queue.Allocate(1000));  // room for drains that rebuild the lists
  std::mt19937 random(7);
  std::int64_t now = 400;
  std::uint32_t fresh = Ip(10, 9, 0, 0);
  for (int step = 0; step < 80; ++step) {
    const std::string where = "step " + std::to_string(step);
    if (random() % 3 == 0) {
      QComboBox* box = Combo(ids[random() % 3]);
      const int index = static_cast<int>(random() % static_cast<unsigned>(box->count()));
      box->setCurrentIndex(index);
      emit box->activated(index);
      ExpectListsMirrorTheModel((where + " choice").c_str());
    } else if (random() % 2 == 0) {
      QComboBox* clients = Combo(CSyslogDlg::kClientSelector);
      const QSignalBlocker blocker(clients);
      const int index = static_cast<int>(random() % static_cast<unsigned>(clients->count()));
      clients->setCurrentIndex(index - 1);  // -1: no selection
    }
    // A drain of a few or of many events over a small set of clients, so
    // that records are purged and come back, and one new client, so that
    // the drain refreshes.
    const unsigned count = random() % 8 == 0 ? 300 + random() % 100 : random() % 6;
    for (unsigned i = 0; i < count; ++i) {
      stats_testing::EventShape shape;
      shape.client = Ip(10, 0, random() % 4, 1 + random() % 250);
      shape.firewall = Ip(10, 1, 1, 1 + random() % 3);
      shape.interfaceName = names[random() % 6];
      ASSERT_TRUE(stats_testing::Publish(state_.queue, shape, random() % 3 != 0));
    }
    Queue(fresh++, true);
    now += random() % 40;
    CycleAt(now);
    ExpectListsMirrorTheModel(where.c_str());
    const ui::SelectorModel& model = window_->Selectors();
    EXPECT_EQ(state_.view.filterFirewall, model.FilterFirewall()) << where;
    EXPECT_EQ(std::string(state_.view.filterInterface), model.FilterInterface()) << where;
    EXPECT_EQ(state_.view.filterClient, model.FilterClient()) << where;
    if (HasFailure())
      return;
  }
  EXPECT_GT(now, 700);  // the ageing ran for most of the steps
}

// Drains of thousands of new clients after thousands of deletions, as
// under a flood of sources: the client list shows the model's list after
// each, its selection stays on a client that keeps its record and falls
// back when the selected client's record goes, and the diagram's click
// finds entries across the whole list.
TEST_F(FilterSelectorsTest, ListsFollowDrainsOfThousandsOfNewAndDeletedClients) {
  ASSERT_TRUE(state_.queue.Allocate(5000));
  QComboBox* clients = Combo(CSyslogDlg::kClientSelector);
  for (std::uint32_t i = 0; i < 2000; ++i)
    AddRecord(Ip(10, 1, 0, 0) + 3 * i, Ip(10, 1, 1, 1), "lan");
  for (std::uint32_t i = 0; i < 2000; ++i)
    AddRecord(Ip(10, 2, 0, 0) + 5 * i, Ip(10, 1, 1, 1), "lan");
  window_->RefreshFilters();
  ExpectListsMirrorTheModel("listed");
  EXPECT_EQ(clients->count(), 4001);

  // Each drain follows the deletion of the last thousand records.
  const struct {
    const char* name;
    std::uint32_t chosen;
    bool kept;
  } cases[] = {{"a client whose record goes", Ip(10, 2, 0, 0) + 5 * 1999, false},
               {"a client that keeps its record", Ip(10, 1, 0, 0) + 3 * 700, true}};
  std::int64_t now = 10;  // before the ageing starts
  std::uint32_t fresh = Ip(10, 3, 0, 0);
  for (const auto& c : cases) {
    Choose(CSyslogDlg::kClientSelector,
           QString::fromStdString(ui::SelectorModel::AddressText(c.chosen)));
    ASSERT_EQ(state_.view.filterClient, c.chosen) << c.name;
    for (int i = 0; i < 1000; ++i) DeleteRecord(state_.statistics.clientRecords.GetCount() - 1);
    for (int i = 0; i < 2500; ++i) Queue(fresh++, true);
    CycleAt(now++);
    ExpectListsMirrorTheModel(c.name);
    EXPECT_EQ(state_.view.filterClient, c.kept ? c.chosen : 0u) << c.name;
  }
  EXPECT_EQ(clients->count(), 1 + 2000 + 5000);

  // The diagram's click: the entry of a client anywhere in the list, none
  // for a client that is not listed, "   TOTAL" for all.
  for (const std::uint32_t client : {Ip(10, 1, 0, 0), Ip(10, 1, 0, 0) + 3 * 1999, fresh - 1,
                                     Ip(10, 2, 0, 0), Ip(10, 3, 0, 0) + 2500}) {
    window_->OnClientPicked(client, false);
    const int expected =
        clients->findText(QString::fromStdString(ui::SelectorModel::AddressText(client)));
    EXPECT_EQ(clients->currentIndex(), expected) << client;
  }
  window_->OnClientPicked(0, true);
  EXPECT_EQ(clients->currentIndex(), 0);
}

TEST_F(FilterSelectorsTest, ScaleChoiceSetsTheScaleAndLeavesTheListsAlone) {
  AddRecord(Ip(10, 0, 0, 1), Ip(10, 1, 1, 1), "lan");
  window_->RefreshFilters();
  const QStringList clients = Entries(CSyslogDlg::kClientSelector);
  Choose(CSyslogDlg::kScaleSelector, "  1:10");
  EXPECT_EQ(state_.statistics.clock.scaleIndex, 1);
  EXPECT_EQ(state_.statistics.clock.bucketSeconds, 10);
  Choose(CSyslogDlg::kScaleSelector, "1:1000");
  EXPECT_EQ(state_.statistics.clock.bucketSeconds, 1000);
  EXPECT_EQ(Entries(CSyslogDlg::kClientSelector), clients);
}

}  // namespace
