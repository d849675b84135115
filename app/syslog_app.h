// The application object: runs the whole life of the process in one call,
// from reading the settings to writing them back.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {
class CSyslogDlg;
}

namespace app {

struct ProcessState;

class CSyslogApp {
 public:
  // `commandLine` is everything after the executable's name, as one string.
  explicit CSyslogApp(std::string commandLine);
  ~CSyslogApp();

  // Starts up, runs the main window until it closes, shuts down. Returns
  // false on every path, so no other event loop follows.
  bool InitInstance();

  // Tests look in while the main window runs: called right before the
  // window's modal run starts (the receiver is already started).
  std::function<void(ui::CSyslogDlg& window, ProcessState& state)> onWindowReady;

 private:
  std::string commandLine_;
};

}  // namespace app
