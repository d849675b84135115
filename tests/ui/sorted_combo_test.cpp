#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intake/ipv4_text.h"
#include "ui/combo_list_model.h"
#include "ui/selector_model.h"
#include "ui/sorted_combo.h"

namespace {

QStringList Entries(const QComboBox& box) {
  QStringList texts;
  for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
  return texts;
}

// Everything a caller can read back from a box, row by row.
void ExpectSameBox(const QComboBox& expected, const QComboBox& actual, const char* where) {
  ASSERT_EQ(Entries(actual), Entries(expected)) << where;
  for (int i = 0; i < expected.count(); ++i) {
    for (const int role :
         {int{Qt::DisplayRole}, int{Qt::EditRole}, int{Qt::UserRole}, int{Qt::ToolTipRole}}) {
      EXPECT_EQ(actual.itemData(i, role), expected.itemData(i, role))
          << where << " row " << i << " role " << role;
    }
    EXPECT_EQ(actual.itemIcon(i).isNull(), expected.itemIcon(i).isNull()) << where << " row " << i;
  }
  EXPECT_EQ(actual.currentIndex(), expected.currentIndex()) << where;
  EXPECT_EQ(actual.currentText(), expected.currentText()) << where;
}

// The list's own model stands in for the box's standard one: the box's own
// calls, icons, user data and texts beyond Latin-1 included, leave it as
// they leave a box with its standard model.
TEST(SortedComboTest, TheBoxOwnCallsActAsOnAStandardBox) {
  QPixmap pixmap(4, 4);
  pixmap.fill(Qt::red);
  const QIcon icon(pixmap);
  const std::function<void(QComboBox&)> steps[] = {
      [](QComboBox& box) { box.addItem(QStringLiteral("   TOTAL")); },
      [](QComboBox& box) { box.addItem(QStringLiteral("b"), QVariant(7)); },
      [&icon](QComboBox& box) { box.addItem(icon, QStringLiteral("c")); },
      [](QComboBox& box) {
        box.insertItem(1, QString::fromUtf8("\xC5\x82\xC3\xB3"
                                            "d\xC5\xBA"));
      },
      [](QComboBox& box) {
        box.addItems({QStringLiteral("x"), QStringLiteral("y")});
      },
      [](QComboBox& box) { box.setItemText(2, QString::fromLatin1("\xC9t")); },
      [](QComboBox& box) { box.setItemData(4, QStringLiteral("tip"), Qt::ToolTipRole); },
      [](QComboBox& box) { box.setItemText(1, QStringLiteral("plain again")); },
      [](QComboBox& box) { box.setCurrentIndex(3); },
      [](QComboBox& box) { box.removeItem(3); },
      [](QComboBox& box) { box.setItemData(1, QVariant(), Qt::DisplayRole); },
      [](QComboBox& box) { box.insertItem(2, QStringLiteral("z"), QStringLiteral("data")); },
  };
  QComboBox standard;
  QComboBox listed;
  const ui::SortedCombo combo(&listed);
  ASSERT_NE(listed.model(), standard.model());
  int step = 0;
  for (const auto& apply : steps) {
    apply(standard);
    apply(listed);
    ExpectSameBox(standard, listed, ("step " + std::to_string(step++)).c_str());
  }
  EXPECT_EQ(listed.findText(QStringLiteral("y")), standard.findText(QStringLiteral("y")));
  EXPECT_EQ(listed.findData(QStringLiteral("data")), standard.findData(QStringLiteral("data")));
  // A second wrapper of the same box takes its entries over.
  const ui::SortedCombo again(&listed);
  EXPECT_EQ(again.Count(), standard.count());
}

// Sorted places, searches and selections, texts equal without case kept
// in the order they came, and a text too long for the quick comparison.
TEST(SortedComboTest, EntriesGoToTheirSortedPlaces) {
  QComboBox box;
  ui::SortedCombo combo(&box, true);
  combo.Add(QStringLiteral("   TOTAL"));
  combo.SetCurSel(0);
  const QString longName = QStringLiteral("a name of forty characters, for a test.");
  for (const QString& text : {QString::fromLatin1("\xC9t"), QStringLiteral("dmz"),
                              QString::fromLatin1("\xE9t"), longName, QStringLiteral("  lan")}) {
    combo.Add(text);
  }
  EXPECT_EQ(Entries(box),
            (QStringList{"   TOTAL", "  lan", longName, "dmz", QString::fromLatin1("\xC9t"),
                         QString::fromLatin1("\xE9t")}));
  EXPECT_EQ(combo.IndexOf(QString::fromLatin1("\xE9t")), 5);
  EXPECT_EQ(combo.IndexOf(longName), 2);
  EXPECT_EQ(combo.IndexOf(QStringLiteral("DMZ")), -1);
  EXPECT_EQ(combo.FindPrefix(QStringLiteral("A NAME")), 2);
  EXPECT_EQ(combo.FindPrefix(QString::fromLatin1("\xE9")), 4);
  EXPECT_EQ(combo.FindPrefix(QStringLiteral("q")), -1);
  EXPECT_EQ(box.currentIndex(), 0);
  combo.SetCurSel(3);
  combo.Delete(3);  // the selected entry: nothing stays selected
  EXPECT_EQ(box.currentIndex(), -1);
}

// A list with many changes is replaced at once, and one with few changes
// after that takes them one by one: either way it ends with the model's
// entries and selection, also when the model selects nothing (the box may
// select an entry of its own on the way), and nothing is reported.
TEST(SortedComboTest, ReplacedAndReplayedListsEndWithTheModelsEntriesAndSelection) {
  QComboBox box;
  ui::SortedCombo combo(&box, true);
  ui::SelectorModel model;
  combo.Add(QStringLiteral("   TOTAL"));  // as the window starts its lists
  combo.SetCurSel(0);
  int reported = 0;
  QObject::connect(&box, &QComboBox::activated, [&reported] { ++reported; });
  QObject::connect(&box, &QComboBox::currentIndexChanged, [&reported] { ++reported; });

  std::uint32_t client = 0x0A000000u;
  const struct {
    int created;
    int deleted;
    bool selectNone;
  } rounds[] = {{300, 0, false}, {300, 0, true}, {5, 3, false}, {300, 40, false}, {2, 4, true}};
  for (const auto& round : rounds) {
    // New clients in descending order, each sorting before those listed.
    for (int i = 0; i < round.created; ++i) {
      model.ClientCreated(client, 0x0A0000F0u, i % 2 == 0 ? "lan" : "wan");
      model.Refresh();
      client -= 3;
    }
    // The newest clients go again.
    for (int i = 1; i <= round.deleted; ++i) {
      const std::uint32_t gone = client + 3u * static_cast<std::uint32_t>(i);
      const int index = round.created - i;  // the name it was created with
      model.ClientDeleted(gone, 0x0A0000F0u, index % 2 == 0 ? "lan" : "wan");
    }
    model.Refresh();
    const std::vector<std::string> texts = model.Texts(ui::Selector::kClient);
    const std::string picked = texts[texts.size() / 2];
    if (round.selectNone) {
      model.SelectNone(ui::Selector::kClient);
    } else {
      model.SelectText(ui::Selector::kClient, picked);
    }
    combo.Mirror(model, ui::Selector::kClient);

    QStringList expected;
    for (const std::string& text : texts) expected << QString::fromLatin1(text.c_str());
    EXPECT_EQ(Entries(box), expected);
    EXPECT_EQ(box.currentIndex(), round.selectNone ? -1 : static_cast<int>(texts.size() / 2));
    EXPECT_EQ(box.currentText().toStdString(), round.selectNone ? "" : picked);
  }
  EXPECT_EQ(reported, 0);
}

// A standard box filled with the model's texts and selection, as a list
// built afresh would be.
void ExpectShowsTheModel(const QComboBox& box, const ui::SelectorModel& model,
                         ui::Selector selector, const std::string& where) {
  QComboBox fresh;
  for (const std::string& text : model.Texts(selector)) fresh.addItem(QString::fromLatin1(text));
  const std::optional<std::string> selected = model.SelectedText(selector);
  fresh.setCurrentIndex(selected ? fresh.findText(QString::fromLatin1(*selected)) : -1);
  ExpectSameBox(fresh, box, where.c_str());
}

bool ShowsTheModelsAddresses(const QComboBox& box) {
  const auto* list = qobject_cast<const ui::ComboListModel*>(box.model());
  return list != nullptr && list->Bound();
}

// The model's client list under drains as a flood brings them: thousands
// of new and deleted clients between two mirrors, with the selection on an
// entry, on none, on "   TOTAL", and on an entry whose records went. After
// every mirror the box holds exactly what a box built afresh from the
// model would, row by row and role by role, and nothing was reported.
TEST(SortedComboTest, AnAddressListAfterManyChangesEqualsAFreshlyBuiltList) {
  QComboBox box;
  ui::SortedCombo combo(&box, true);
  combo.Add(QStringLiteral("   TOTAL"));  // as the window starts its lists
  combo.SetCurSel(0);
  int reported = 0;
  QObject::connect(&box, &QComboBox::activated, [&reported] { ++reported; });
  QObject::connect(&box, &QComboBox::currentIndexChanged, [&reported] { ++reported; });
  ui::SelectorModel model;
  std::mt19937 random(3);
  std::vector<std::uint32_t> clients;  // those with a record
  enum class Pick { kEntry, kNone, kTotal, kEntryThatGoes };
  const struct {
    std::size_t created, deleted;
    Pick pick;
  } drains[] = {{5000, 0, Pick::kEntry},           {3000, 3000, Pick::kEntryThatGoes},
                {4000, 2500, Pick::kNone},         {2, 1, Pick::kEntry},
                {1000, 4000, Pick::kTotal},        {0, 0, Pick::kEntry},
                {3000, 3000, Pick::kEntryThatGoes}};
  int round = 0;
  for (const auto& drain : drains) {
    const std::string where = "drain " + std::to_string(round++);
    const std::vector<std::string> before = model.Texts(ui::Selector::kClient);
    switch (drain.pick) {
      case Pick::kEntry:
      case Pick::kEntryThatGoes:
        model.SelectText(ui::Selector::kClient, before[before.size() / 2]);
        break;
      case Pick::kNone:
        model.SelectNone(ui::Selector::kClient);
        break;
      case Pick::kTotal:
        model.SelectTotal(ui::Selector::kClient);
        break;
    }
    std::shuffle(clients.begin(), clients.end(), random);
    for (std::size_t i = 0; i < drain.deleted && !clients.empty(); ++i) {
      model.ClientDeleted(clients.back(), 0x0A0000F0u, "wan");
      clients.pop_back();
    }
    if (drain.pick == Pick::kEntryThatGoes) {
      const std::uint32_t gone = intake::ParseIPv4(before[before.size() / 2].c_str());
      model.ClientDeleted(gone, 0x0A0000F0u, "wan");
      std::erase(clients, gone);
    }
    for (std::size_t i = 0; i < drain.created; ++i) {
      const std::uint32_t client = static_cast<std::uint32_t>(random());
      model.ClientCreated(client, 0x0A0000F0u, "wan");
      model.Refresh();
      clients.push_back(client);
    }
    model.Refresh();
    combo.Mirror(model, ui::Selector::kClient);
    ExpectShowsTheModel(box, model, ui::Selector::kClient, where);
    EXPECT_TRUE(ShowsTheModelsAddresses(box)) << where;
    if (HasFailure())
      return;
  }
  EXPECT_EQ(reported, 0);
}

// Fills a box as the window does and mirrors `count` random clients to it.
std::vector<std::uint32_t> ListClients(ui::SortedCombo& combo, ui::SelectorModel& model,
                                       std::size_t count, std::uint32_t seed) {
  combo.Add(QStringLiteral("   TOTAL"));
  combo.SetCurSel(0);
  std::mt19937 random(seed);
  std::vector<std::uint32_t> clients;
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(static_cast<std::uint32_t>(random()));
    model.ClientCreated(clients.back(), 0x0A0000F0u, "wan");
  }
  model.Refresh();
  combo.Mirror(model, ui::Selector::kClient);
  return clients;
}

// The search of the diagram's click and of the mirror's selection, on a
// list that shows the model's addresses: for every text it can be given,
// the same answer as a scan of the rows from the first, the prefix search
// ignoring case.
TEST(SortedComboTest, SearchesOfAnAddressListAnswerAsAScanOfItsRows) {
  QComboBox box;
  ui::SortedCombo combo(&box, true);
  ui::SelectorModel model;
  for (const std::uint32_t edge : {0u, 1u, 0x01020304u, 0x0A000001u, 0x0A00000Au, 0x0A000064u,
                                   0x64000000u, 0xC0A80001u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    model.ClientCreated(edge, 0x0A0000F0u, "wan");
  }
  const std::vector<std::uint32_t> clients = ListClients(combo, model, 3000, 9);
  ASSERT_TRUE(ShowsTheModelsAddresses(box));

  QStringList texts = {QString(),
                       QStringLiteral(" "),
                       QStringLiteral("  "),
                       QStringLiteral("   T"),
                       QStringLiteral("   t"),
                       QStringLiteral("   TOTAL"),
                       QStringLiteral("   ToTaL"),
                       QStringLiteral("   TOTALS"),
                       QStringLiteral("TOTAL"),
                       QStringLiteral("  0"),
                       QStringLiteral("  1.  2.  3.  4"),
                       QStringLiteral("  1.  2.  3.  5"),
                       QStringLiteral("255.255.255.255"),
                       QStringLiteral("255.255.255.2550"),
                       QStringLiteral("300.  0.  0.  0"),
                       QStringLiteral("1.2.3.4"),
                       QString::fromUtf8("\xEF\xBC\x91"),            // a full-width digit one
                       QString::fromUtf8("  \xD9\xA1.  2.  3.  4"),  // an Arabic-Indic one
                       QString::fromUtf8("   \xE2\x84\xAAOTAL"),     // the Kelvin sign, a K
                       QString::fromLatin1("   TOT\xC1L")};
  std::mt19937 random(4);
  for (std::size_t i = 0; i < clients.size(); i += 150) {
    const QString listed = QString::fromStdString(ui::SelectorModel::AddressText(clients[i]));
    const QString unlisted =
        QString::fromStdString(ui::SelectorModel::AddressText(clients[i] ^ 0x00000100u));
    for (int length = 0; length <= 15; ++length) {
      texts << listed.left(length) << unlisted.left(length);
    }
    QString changed = listed;
    changed[static_cast<qsizetype>(random() % 15)] = QLatin1Char("x0 ."[random() % 4]);
    texts << listed + QLatin1Char('0') << changed << listed.toLower();
  }
  const QString alphabet = QStringLiteral(" 0123456789.TtOoALx");
  for (int i = 0; i < 2000; ++i) {
    QString text;
    for (std::size_t length = random() % 18; length > 0; --length) {
      text += alphabet[static_cast<qsizetype>(random() % static_cast<unsigned>(alphabet.size()))];
    }
    texts << text;
  }
  for (const QString& text : texts) {
    int prefix = -1, exact = -1;
    for (int i = box.count() - 1; i >= 0; --i) {
      if (box.itemText(i).startsWith(text, Qt::CaseInsensitive))
        prefix = i;
      if (box.itemText(i) == text)
        exact = i;
    }
    EXPECT_EQ(combo.FindPrefix(text), prefix) << '"' << text.toStdString() << '"';
    EXPECT_EQ(combo.IndexOf(text), exact) << '"' << text.toStdString() << '"';
  }
}

// While the box's list is open, an address list keeps the rows it shows,
// whatever the mirrors in the meantime bring; its selection follows the
// model's where the entry is shown. A pick in it reads the row that was
// shown; once the list has closed, the list follows the model, by the
// next mirror or from the event loop without one.
TEST(SortedComboTest, AnOpenAddressListKeepsItsRowsUntilItCloses) {
  const struct {
    const char* name;
    std::size_t listed;  // at the first mirror: few are replayed, many shown from the model
    bool pick;           // closed by a pick, and mirrored after it as the window does
  } cases[] = {
      {"shown from the model, closed by a pick", 3000, true},
      {"shown from the model, closed without a pick", 3000, false},
      {"replayed, closed without a pick", 100, false},
  };
  for (const auto& c : cases) {
    QComboBox box;
    ui::SortedCombo combo(&box, true);
    ui::SelectorModel model;
    std::vector<std::uint32_t> clients = ListClients(combo, model, c.listed, 2);
    ASSERT_EQ(ShowsTheModelsAddresses(box), c.listed > 256) << c.name;
    const std::uint32_t chosen = clients[clients.size() / 2];
    model.SelectText(ui::Selector::kClient, ui::SelectorModel::AddressText(chosen));
    combo.Mirror(model, ui::Selector::kClient);
    box.show();
    box.showPopup();
    QApplication::processEvents();
    ASSERT_TRUE(box.view()->isVisible()) << c.name;
    const QStringList shown = Entries(box);

    // Two drains: many new clients and a third of the listed ones gone,
    // then a few more; the selection stays, then moves to "   TOTAL".
    std::mt19937 random(5);
    for (std::size_t i = 0; i < clients.size(); i += 3) {
      if (clients[i] != chosen)
        model.ClientDeleted(clients[i], 0x0A0000F0u, "wan");
    }
    for (int i = 0; i < 2000; ++i) {
      model.ClientCreated(static_cast<std::uint32_t>(random()), 0x0A0000F0u, "wan");
      model.Refresh();
    }
    combo.Mirror(model, ui::Selector::kClient);
    EXPECT_EQ(Entries(box), shown) << c.name;
    EXPECT_EQ(box.currentText().toStdString(), ui::SelectorModel::AddressText(chosen)) << c.name;
    for (int i = 0; i < 3; ++i) {
      model.ClientCreated(static_cast<std::uint32_t>(random()), 0x0A0000F0u, "wan");
      model.Refresh();
    }
    model.SelectTotal(ui::Selector::kClient);
    combo.Mirror(model, ui::Selector::kClient);
    EXPECT_EQ(Entries(box), shown) << c.name;
    EXPECT_EQ(box.currentIndex(), 0) << c.name;

    if (c.pick) {
      // As the box does for a click in its list: the row becomes current,
      // the list closes, and then the window reads the row's text.
      const int row = static_cast<int>(shown.size()) / 3;
      box.setCurrentIndex(row);
      box.hidePopup();
      const QString picked = box.itemText(box.currentIndex());
      EXPECT_EQ(picked, shown[row]) << c.name;
      model.SelectText(ui::Selector::kClient, picked.toStdString());
      model.Refresh();
      combo.Mirror(model, ui::Selector::kClient);
    } else {
      box.hidePopup();
      EXPECT_EQ(Entries(box), shown) << c.name;  // until the event loop runs
    }
    QApplication::processEvents();
    ExpectShowsTheModel(box, model, ui::Selector::kClient, c.name);
    EXPECT_TRUE(ShowsTheModelsAddresses(box)) << c.name;
  }
}

// The box's own calls on a list that shows the model's addresses leave it
// as they leave a standard box with the same entries. Its entries are then
// its own again, as any list's: a mirror of a few changes replays them
// into it, and one of many replaces it by the model's list.
TEST(SortedComboTest, TheBoxOwnCallsOnAnAddressListActAsOnAStandardBox) {
  QComboBox listed;
  ui::SortedCombo combo(&listed, true);
  ui::SelectorModel model;
  ListClients(combo, model, 1000, 6);
  ASSERT_TRUE(ShowsTheModelsAddresses(listed));
  QComboBox standard;
  standard.addItems(Entries(listed));
  standard.setCurrentIndex(listed.currentIndex());
  QPixmap pixmap(4, 4);
  pixmap.fill(Qt::blue);
  const QIcon icon(pixmap);
  const std::function<void(QComboBox&)> steps[] = {
      [](QComboBox& box) { box.setItemData(5, QStringLiteral("tip"), Qt::ToolTipRole); },
      [](QComboBox& box) { box.setItemText(0, QStringLiteral("all")); },
      [](QComboBox& box) { box.insertItem(2, QStringLiteral("y"), QVariant(3)); },
      [](QComboBox& box) { box.removeItem(7); },
      [&icon](QComboBox& box) { box.addItem(icon, QStringLiteral("z")); },
      [](QComboBox& box) { box.setCurrentIndex(4); },
  };
  int step = 0;
  for (const auto& apply : steps) {
    apply(standard);
    apply(listed);
    ExpectSameBox(standard, listed, ("step " + std::to_string(step++)).c_str());
  }
  EXPECT_FALSE(ShowsTheModelsAddresses(listed));
  model.ClientCreated(0x0B000001u, 0x0A0000F0u, "wan");
  model.Refresh();
  combo.Mirror(model, ui::Selector::kClient);
  EXPECT_EQ(listed.count(), standard.count() + 1);
  EXPECT_GE(listed.findText(QStringLiteral("y")), 0);
  EXPECT_GE(listed.findText(QStringLiteral(" 11.  0.  0.  1")), 0);
  for (std::uint32_t i = 2; i < 300; ++i) model.ClientCreated(0x0B000000u + i, 0x0A0000F0u, "wan");
  model.Refresh();
  combo.Mirror(model, ui::Selector::kClient);
  ExpectShowsTheModel(listed, model, ui::Selector::kClient, "many changes");
  EXPECT_TRUE(ShowsTheModelsAddresses(listed));
}

}  // namespace
