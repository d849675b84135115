// SIGINT and SIGTERM (Ctrl+C in a terminal, a desktop log-out) end the run as
// a normal close does. The handler only writes to a pipe; the user-interface
// thread reads it and runs the given function.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; `onSignal` runs on the user-interface thread.
  explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  std::function<void()> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
