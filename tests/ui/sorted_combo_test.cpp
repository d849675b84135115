#include <QComboBox>
#include <cstdint>

#include <gtest/gtest.h>

#include "ui/selector_model.h"
#include "ui/sorted_combo.h"

namespace {

QStringList Entries(const QComboBox& box) {
  QStringList texts;
  for (int i = 0; i < box.count(); ++i) texts << box.itemText(i);
  return texts;
}

// The list's own model stands in for the box's standard one: what the box
// offers by itself still works on it.
TEST(SortedComboTest, TheBoxOwnCallsWorkOnTheListModel) {
  QComboBox box;
  ui::SortedCombo combo(&box, true);
  box.addItem(QStringLiteral("   TOTAL"));
  EXPECT_EQ(box.currentIndex(), 0);  // a list that was empty selects its first entry
  combo.Add(QString::fromLatin1("\xC9t"));
  combo.Add(QStringLiteral("dmz"));
  combo.Add(QStringLiteral("\xE9t"));  // equal to "\xC9t" without case: after it
  box.insertItem(1, QStringLiteral("lan"));
  EXPECT_EQ(Entries(box), (QStringList{"   TOTAL", "lan", "dmz", QString::fromLatin1("\xC9t"),
                                       QString::fromLatin1("\xE9t")}));
  EXPECT_EQ(box.findText(QStringLiteral("dmz")), 2);
  EXPECT_EQ(combo.IndexOf(QString::fromLatin1("\xE9t")), 4);
  box.setItemText(1, QStringLiteral("LAN"));
  EXPECT_EQ(combo.Text(1), QStringLiteral("LAN"));
  combo.SetCurSel(2);
  combo.Delete(2);  // the selected entry: nothing stays selected
  EXPECT_EQ(box.currentIndex(), -1);
  box.removeItem(1);
  EXPECT_EQ(Entries(box),
            (QStringList{"   TOTAL", QString::fromLatin1("\xC9t"), QString::fromLatin1("\xE9t")}));
  EXPECT_FALSE(box.itemData(1, Qt::UserRole).isValid());
}

// A list with many changes is replaced at once; it ends with the model's
// entries and selection, also when the model selects nothing (the box
// itself selects the first entry of a list that it is given), and nothing
// of the replacement is reported as the person's choice.
TEST(SortedComboTest, AReplacedListEndsWithTheModelsEntriesAndSelection) {
  QComboBox box;
  ui::SortedCombo combo(&box, true);
  ui::SelectorModel model;
  combo.Add(QStringLiteral("   TOTAL"));  // as the window starts its lists
  combo.SetCurSel(0);
  int reported = 0;
  QObject::connect(&box, &QComboBox::activated, [&reported] { ++reported; });
  QObject::connect(&box, &QComboBox::currentIndexChanged, [&reported] { ++reported; });

  std::uint32_t client = 0x0A000000u;
  for (const bool selectNone : {false, true, false}) {
    // More new clients than are worth replaying one by one, in descending
    // order: every one sorts before those listed.
    for (int i = 0; i < 300; ++i) {
      model.ClientCreated(client, 0x0A0000F0u, i % 2 == 0 ? "lan" : "wan");
      model.Refresh();
      client -= 3;
    }
    const std::vector<std::string> texts = model.Texts(ui::Selector::kClient);
    if (selectNone) {
      model.SelectNone(ui::Selector::kClient);
    } else {
      model.SelectText(ui::Selector::kClient, texts[texts.size() / 2]);
    }
    combo.Mirror(model, ui::Selector::kClient);

    QStringList expected;
    for (const std::string& text : model.Texts(ui::Selector::kClient)) {
      expected << QString::fromLatin1(text.c_str());
    }
    EXPECT_EQ(Entries(box), expected);
    const std::optional<std::string> selected = model.SelectedText(ui::Selector::kClient);
    EXPECT_EQ(box.currentIndex(),
              selected ? combo.IndexOf(QString::fromLatin1(selected->c_str())) : -1);
  }
  EXPECT_EQ(reported, 0);
}

}  // namespace
