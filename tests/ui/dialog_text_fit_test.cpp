// Every text of the settings dialog and the About box shows whole in its
// control, at 1x and at 2x, measured with the dialog's own font: the
// layout keeps its positions and gives a text room to the right.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/qt/dialog_units.h"
#include "ui/about_dlg.h"
#include "ui/process_state.h"
#include "ui/senders_dialog.h"
#include "ui/settings_dialog.h"

namespace {

// Room a text needs besides its glyphs: a check box's indicator and the gap
// after it, which the style draws in pixels and doubles at 2x.
int Decoration(const QWidget& control) {
  if (const auto* box = qobject_cast<const QCheckBox*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
           box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
  }
  return 0;
}

QString TextOf(const QWidget& control) {
  if (const auto* label = qobject_cast<const QLabel*>(&control))
    return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
    return button->text();
  return {};
}

// Checks every static text and check box of `dialog` (those `only` names,
// when given); returns how many.
int ExpectTextsFit(const QDialog& dialog, const char* name, const QStringList& only = {}) {
  int checked = 0;
  for (const QWidget* control : dialog.findChildren<QWidget*>()) {
    const bool isText = qobject_cast<const QLabel*>(control) != nullptr ||
                        qobject_cast<const QCheckBox*>(control) != nullptr;
    const QString text = TextOf(*control);
    if (!isText || text.isEmpty() || (!only.isEmpty() && !only.contains(text)))
      continue;
    ++checked;
    const QRect rect = control->geometry();
    for (int scale : {1, 2}) {
      // At 2x the glyphs come from the font at twice its pixel size.
      QFont font = control->font();
      font.setPixelSize(font.pixelSize() * scale);
      const QFontMetrics metrics(font);
      const int width = metrics.horizontalAdvance(text) + Decoration(*control) * scale;
      EXPECT_LE(width, rect.width() * scale)
          << name << " \"" << text.toStdString() << "\" at " << scale << "x";
      EXPECT_LE(metrics.height(), rect.height() * scale)
          << name << " \"" << text.toStdString() << "\" at " << scale << "x";
      // The control stays inside the dialog.
      EXPECT_LE(rect.right(), dialog.width()) << name << " \"" << text.toStdString() << "\"";
    }
  }
  return checked;
}

TEST(DialogTextFit, SettingsDialogShowsEveryTextWhole) {
  ui::ProcessState state;
  ui::SettingsDialog dialog(state);
  EXPECT_EQ(ExpectTextsFit(dialog, "settings"), 9);  // 7 static texts, 2 check boxes
}

// The names' rows of "Senders and limits": the check box and the name
// server's labels.
TEST(DialogTextFit, SendersDialogShowsItsNamesTextsWhole) {
  ui::ProcessState state;
  ui::SendersDialog dialog(state);
  const QStringList texts = {QStringLiteral("Look up names"), QStringLiteral("Name server"),
                             QStringLiteral("address[:port]; empty: the system's name servers")};
  EXPECT_EQ(ExpectTextsFit(dialog, "senders", texts), 3);
}

TEST(DialogTextFit, AboutBoxShowsItsTextWhole) {
  ui::CAboutDlg about{QIcon()};
  EXPECT_EQ(ExpectTextsFit(about, "about"), 1);
}

// The texts keep the positions of the layout; only their width may grow.
TEST(DialogTextFit, TextsKeepTheirPlaces) {
  ui::ProcessState state;
  ui::SettingsDialog dialog(state);
  struct Place {
    const char* text;
    int x, y;
  };
  const Place places[] = {{"Port", 8, 10},
                          {"Save log to syslog.txt", 7, 62},
                          {"Save only unknown messages", 20, 76},
                          {"Sesson LifeTime", 7, 24},
                          {"hr", 83, 24},
                          {"Buffer size", 7, 36},
                          {"Kb", 83, 36},
                          {"Queue length", 7, 49},
                          {"messages", 93, 49}};
  for (const Place& place : places) {
    const QWidget* found = nullptr;
    for (const QWidget* control : dialog.findChildren<QWidget*>()) {
      if (TextOf(*control) == QString::fromLatin1(place.text))
        found = control;
    }
    ASSERT_NE(found, nullptr) << place.text;
    EXPECT_EQ(found->pos(),
              QPoint(platform::DluToPixelsX(place.x), platform::DluToPixelsY(place.y)))
        << place.text;
  }
}

}  // namespace
