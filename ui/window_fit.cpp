#include "ui/window_fit.h"

#include <algorithm>

namespace ui {
namespace {

// One direction: the start and the length of the window against those of
// the screen.
void FitSpan(int& start, int& length, int availableStart, int availableLength) {
  if (length > availableLength) {
    length = availableLength;
    start = availableStart;
    return;
  }
  // Fits in length: moved in from whichever edge it passes, if any. The
  // sums are taken in 64 bits, as a wanted place far off the screen may
  // come from a stored geometry of another screen.
  const long long end = static_cast<long long>(availableStart) + availableLength - length;
  start = static_cast<int>(std::clamp<long long>(start, availableStart, end));
}

}  // namespace

ScreenRect FitWindow(const ScreenRect& wanted, const ScreenRect& available) {
  if (available.width <= 0 || available.height <= 0)
    return wanted;
  ScreenRect fitted = wanted;
  FitSpan(fitted.x, fitted.width, available.x, available.width);
  FitSpan(fitted.y, fitted.height, available.y, available.height);
  return fitted;
}

}  // namespace ui
