// The application object: runs the whole life of the process in one call,
// from reading the settings to writing them back.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {
class CSyslogDlg;
}

namespace ui {
struct ProcessState;
}

namespace app {

using ui::ProcessState;

class CSyslogApp {
 public:
  // `commandLine` is everything after the executable's name, as one string.
  explicit CSyslogApp(std::string commandLine);
  ~CSyslogApp();

  // How the run ended, as the process's exit status: a service manager or
  // a script tells a normal end from an error by it.
  enum ExitStatus {
    kExitNormal = 0,  // closed by the person or by SIGTERM, SIGINT, SIGQUIT; first-run Cancel
    kExitError = 1,   // the socket, the queue, the settings file or the final save failed
    kExitBadCommandLine = 2,  // the command line named a port that cannot work
  };

  // Starts up, runs the main window until it closes, shuts down. Returns
  // false on every path, so no other event loop follows.
  bool InitInstance();
  // Valid after InitInstance().
  int ExitCode() const { return exitCode_; }

  // Tests look in while the main window runs: called right before the
  // window's modal run starts (the receiver is already started).
  std::function<void(ui::CSyslogDlg& window, ProcessState& state)> onWindowReady;

 private:
  std::string commandLine_;
  int exitCode_ = kExitNormal;
};

}  // namespace app
