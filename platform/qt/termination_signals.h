// The signals a desktop run gets from outside. SIGINT, SIGTERM and SIGQUIT
// (Ctrl+C or Ctrl+\ in a terminal, a desktop log-out, a service manager's
// stop) end the run as a normal close does; SIGHUP asks for the raw log to
// be reopened (after a log rotation); SIGPIPE is ignored. The handlers only
// write the signal's number to a pipe; the user-interface thread reads it
// and runs the given function.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; `onEnd` and `onHangUp` run on the user-interface
  // thread. Either may be empty.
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
