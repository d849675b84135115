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

constexpr int DluToPixelsX(int units) { return MulDivRound(units, kDialogBaseWidth, 4); }
constexpr int DluToPixelsY(int units) { return MulDivRound(units, kDialogBaseHeight, 8); }

// A rectangle given as position and size in dialog units.
inline QRect DluRect(int x, int y, int width, int height) {
  return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(width), DluToPixelsY(height));
}

// The dialog font itself: 8 points at 96 dpi are 11 pixels. Liberation Sans
// stands in on Linux (it has Arial's metrics, close to the original's); the
// layouts in dialog units were drawn for a font of this size.
inline QFont DialogFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  return font;
}

}  // namespace platform
