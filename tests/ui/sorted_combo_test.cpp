#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
