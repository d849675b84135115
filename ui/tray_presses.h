// Which presses on the notification icon are button-down presses. Two
// presses of one button within the double-click time are a double click,
// whose second press is not a press of its own: a double click toggles the
// window once, and a third press starts over. The icon's platform reports
// every press alike, so the pairing is done here.
#pragma once

#include <cstdint>

namespace ui {

class TrayPresses {
 public:
  // A press at `nowMs` (any steady clock in milliseconds); returns whether
  // it is a button-down press rather than the second half of a double
  // click.
  // The platform's own report of a double click: its second press is
  // past, and the next press starts over.
  void DoubleClicked() { pairOpen_ = false; }

  bool IsButtonDown(std::int64_t nowMs, std::int64_t doubleClickMs) {
    if (pairOpen_ && nowMs - lastDownMs_ <= doubleClickMs) {
      pairOpen_ = false;
      return false;
    }
    pairOpen_ = true;
    lastDownMs_ = nowMs;
    return true;
  }

 private:
  bool pairOpen_ = false;  // the last press was a button-down one
  std::int64_t lastDownMs_ = 0;
};

}  // namespace ui
