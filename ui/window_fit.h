// Where a window goes on a screen that may be smaller than the window was
// laid out for: a large scale factor on a small screen makes the dialog's
// fixed layout wider than the screen, and centring it then puts its left
// part, with the selectors, out of reach. Plain arithmetic, so that a table
// of screens tests it without one.
#pragma once

namespace ui {

// A rectangle in the screen's pixels: the left and top edge and the size.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const ScreenRect&) const = default;
};

// The rectangle `wanted` as it is where it fits inside `available` (the
// screen without its panels); otherwise first moved, then, where moving is
// not enough, shrunk, so that it fits. Each direction is fitted alone:
// a window that is only too wide keeps its height and its top. A window
// shrunk to the available width or height starts at its left or top edge.
// An empty `available` (no screen known) leaves `wanted` as it is.
ScreenRect FitWindow(const ScreenRect& wanted, const ScreenRect& available);

}  // namespace ui
