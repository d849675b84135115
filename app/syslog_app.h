// The application object: runs the whole life of the process in one call,
// from reading the settings to writing them back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/command_line.h"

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
  // `commandLine` is everything after the executable's name, as one string
  // (split at its blanks and read as ParseCommandLine reads the words).
  explicit CSyslogApp(std::string commandLine);
  explicit CSyslogApp(CommandLine commandLine);
  ~CSyslogApp();

  // What the command line asked for (the web view reads "--web" here).
  const CommandLine& Arguments() const { return commandLine_; }

  // Nobody sees this run's screen (an offscreen platform, or a virtual
  // display only a screenshot looks at): a first run takes the default
  // settings instead of waiting in the settings dialog, and every notice
  // also goes to standard error. "--headless" implies it. Set before
  // InitInstance().
  void SetUnwatched(bool unwatched) { unwatched_ = unwatched; }

  // How the run ended, as the process's exit status: a service manager or
  // a script tells a normal end from an error by it.
  enum ExitStatus {
    kExitNormal = 0,  // closed by the person or by SIGTERM, SIGINT, SIGQUIT; first-run Cancel
    kExitError = 1,   // the socket, the queue, the settings file or the final save failed
    kExitBadCommandLine = 2,  // an unknown switch, or a port that is no address:port or cannot work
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
  CommandLine commandLine_;
  bool unwatched_ = false;
  int exitCode_ = kExitNormal;
};

}  // namespace app
