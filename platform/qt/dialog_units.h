// Window layouts are given in dialog units of the dialog font "MS Shell Dlg"
// 8 pt, which at 96 dpi has an average character 6 pixels wide and 13 high:
// one unit is a quarter of the width across and an eighth of the height down.
#pragma once

#include <QFont>
#include <QRect>

namespace platform {

constexpr int kDialogBaseWidth = 6;
constexpr int kDialogBaseHeight = 13;

// Rounds to the nearest pixel, halves away from zero, as the conversion of
// dialog templates always has.
constexpr int MulDivRound(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

constexpr int DluToPixelsX(int units) {
  return MulDivRound(units, kDialogBaseWidth, 4);
}
constexpr int DluToPixelsY(int units) {
  return MulDivRound(units, kDialogBaseHeight, 8);
}

// A rectangle given as position and size in dialog units.
inline QRect DluRect(int x, int y, int width, int height) {
  return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(width), DluToPixelsY(height));
}

// The dialog font itself. The layouts in dialog units were drawn for a font
// whose average character is 6 pixels wide (the base unit above). Liberation
// Sans stands in on Linux (it has Arial's metrics); at 11 pixels its average
// character is 6.4 pixels and the longest texts outgrow their controls
// ("Sesson LifeTime" needs 81 of its 78 pixels), at 10 pixels it is 5.8, the
// measure the layouts were drawn for, and every text shows whole, also at
// twice the resolution, where glyphs are not rounded to whole pixels.
inline QFont DialogFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(10);
  return font;
}

}  // namespace platform
