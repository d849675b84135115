// The signals a desktop run gets from outside. SIGINT, SIGTERM and SIGQUIT
// (Ctrl+C or Ctrl+\ in a terminal, a desktop log-out, a service manager's
// stop) end the run as a normal close does; SIGHUP asks for the raw log to
// be reopened (after a log rotation); SIGPIPE is ignored. The handlers only
// write the signal's number to a pipe; the user-interface thread reads it
// and runs the given function.
//
// A service manager may stop the program at any moment, also while it is
// still starting: main() catches the signals first thing, and one that
// comes before anybody listens waits in the pipe for the run to see it.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

// Installs the handlers now, before anything slow happens, so that an
// early signal is held instead of killing the process. The first
// TerminationSignals object then takes what was held; without this call
// each object starts afresh. Call once, at the start of main().
void CatchTerminationSignalsEarly();

// Whether SIGINT, SIGTERM or SIGQUIT came since the handlers were installed
// (or since the last TerminationSignals object started afresh): start-up
// asks it at the points where the run can still end before it began.
// Async-signal-safe to read; any thread.
bool EndSignalPending();

class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers (unless main() did); `onEnd` and `onHangUp` run
  // on the user-interface thread, from its event loop. Either may be empty.
  // Signals held since CatchTerminationSignalsEarly() are delivered once
  // the event loop runs; signals left from an earlier object are dropped.
  explicit TerminationSignals(std::function<void()> onEnd, std::function<void()> onHangUp = nullptr,
                              QObject* parent = nullptr);
  // Stops reacting, but leaves the handlers in place: a signal that comes
  // while the run shuts down (writing its settings) or after it must not
  // kill the process and turn a normal end into a killed one.
  ~TerminationSignals() override;

 private:
  std::function<void()> onEnd_;
  std::function<void()> onHangUp_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
