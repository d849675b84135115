// The window on screens of every size: kept where it fits, moved, then
// shrunk where it does not.
#include <gtest/gtest.h>

#include "ui/window_fit.h"

namespace ui {
namespace {

TEST(WindowFit, MovesThenShrinksOnlyWhatDoesNotFit) {
  struct Case {
    const char* name;
    ScreenRect wanted;
    ScreenRect available;
    ScreenRect expected;
  };
  const Case cases[] = {
      {"fits: kept", {186, 295, 908, 210}, {0, 0, 1280, 800}, {186, 295, 908, 210}},
      {"fits exactly", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
      // A scale factor of 2 on a 1280 x 800 screen: 640 x 400 pixels, and
      // the window centred at x = -134 (-268 device pixels).
      {"scale 2, too wide", {-134, 95, 908, 210}, {0, 0, 640, 400}, {0, 95, 640, 210}},
      {"off to the right", {900, 100, 300, 200}, {0, 0, 1024, 768}, {724, 100, 300, 200}},
      {"off the top", {100, -50, 300, 200}, {0, 0, 1024, 768}, {100, 0, 300, 200}},
      {"below a panel at the top", {100, 10, 300, 200}, {0, 28, 1024, 740}, {100, 28, 300, 200}},
      {"too high and too wide", {-10, -10, 2000, 1000}, {0, 0, 800, 600}, {0, 0, 800, 600}},
      {"second screen to the left",
       {-1500, 100, 908, 210},
       {-1920, 0, 1920, 1080},
       {-1500, 100, 908, 210}},
      {"far off from a stored place",
       {2147483000, 0, 908, 210},
       {0, 0, 1280, 800},
       {372, 0, 908, 210}},
      {"no screen known", {-134, 95, 908, 210}, {0, 0, 0, 0}, {-134, 95, 908, 210}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitWindow(c.wanted, c.available), c.expected);
  }
}

}  // namespace
}  // namespace ui
