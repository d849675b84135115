#include "platform/qt/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace platform {
namespace {

int signalPipe[2] = {-1, -1};
// Set by the handler for every signal but SIGHUP; read by start-up.
volatile std::sig_atomic_t endSignalSeen = 0;
// Set by CatchTerminationSignalsEarly(): the next object keeps what the
// pipe holds. Main thread only.
bool keepHeldSignals = false;

void OnSignal(int number) {
  const int savedErrno = errno;
  if (number != SIGHUP)
    endSignalSeen = 1;
  const char byte = static_cast<char>(number);
  // Only async-signal-safe work here: one write to the pipe. A full pipe
  // only means enough signals already wait.
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

// Signals that came while nobody listened (between two runs in one
// process) must not end the next run.
void DrainPipe() {
  char buffer[64];
  while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
  }
  endSignalSeen = 0;
}

// The pipe first, then the handlers that write to it. False when the pipe
// cannot be made: the signals then keep their default actions.
bool InstallHandlers() {
  // A peer that goes away must not kill the program; writes report EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaction(number, &action, nullptr);
  return true;
}

}  // namespace

void CatchTerminationSignalsEarly() {
  keepHeldSignals = InstallHandlers();
}

bool EndSignalPending() {
  return endSignalSeen != 0;
}

TerminationSignals::TerminationSignals(std::function<void()> onEnd, std::function<void()> onHangUp,
                                       QObject* parent)
    : QObject(parent), onEnd_(std::move(onEnd)), onHangUp_(std::move(onHangUp)) {
  if (!InstallHandlers())
    return;
  if (!keepHeldSignals)
    DrainPipe();
  keepHeldSignals = false;
  // The notifier reports a pipe that already holds bytes as soon as the
  // event loop runs, so a signal held from the start is not lost.
  notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[64];
    bool end = false;
    bool hangUp = false;
    for (ssize_t count; (count = ::read(signalPipe[0], buffer, sizeof buffer)) > 0;) {
      for (ssize_t i = 0; i < count; ++i) {
        if (buffer[i] == SIGHUP) {
          hangUp = true;
        } else {
          end = true;
        }
      }
    }
    if (hangUp && onHangUp_)
      onHangUp_();
    if (end && onEnd_)
      onEnd_();
  });
}

TerminationSignals::~TerminationSignals() {
  delete notifier_;
  notifier_ = nullptr;
}

}  // namespace platform
