#include "app/syslog_app.h"

#include <QApplication>
#include <QTimer>

#include "app/command_line.h"
#include "app/process_state.h"
#include "app/settings_dialog.h"
#include "app/settings_persistence.h"
#include "intake/receiver.h"
#include "platform/c_random.h"
#include "platform/calendar_clock.h"
#include "platform/qt/gui_message_sink.h"
#include "platform/qt/message_box.h"
#include "platform/qt/settings_store.h"
#include "platform/qt/termination_signals.h"
#include "ui/syslog_dlg.h"

namespace app {
namespace {

constexpr char kLogFileName[] = "Syslog.txt";

}  // namespace

CSyslogApp::CSyslogApp(std::string commandLine) : commandLine_(std::move(commandLine)) {}

CSyslogApp::~CSyslogApp() = default;

bool CSyslogApp::InitInstance() {
  // A hidden main window and a closed notice must not end the run: only the
  // main window's own end does.
  QApplication::setQuitOnLastWindowClosed(false);

  // Every variable at its start value.
  auto state = std::make_unique<ProcessState>();
  platform::GuiMessageSink messages;

  platform::SettingsStore store(QString::fromLatin1(kSettingsKey),
                                platform::ExecutableBaseName());
  if (!LoadSettings(store, *state)) {
    SettingsDialog firstRun(*state);
    if (firstRun.exec() != QDialog::Accepted) return false;
    // The length entered in the first-run dialog is the one this run uses.
    state->settings.queueCapacity = state->settings.queueLength;
  }
  ApplyZeroGuards(*state);

  if (!state->queue.Allocate(state->settings.queueCapacity)) {
    platform::ShowMessageBox(QStringLiteral("Error. Can`t allocate memory for queue!"));
    return false;
  }

  ApplyCommandLinePort(commandLine_, state->settings.listenPort);

  if (state->intake.saveLog.load() != 0) {
    // No message when this fails: the run goes on without a log.
    state->logFile.OpenForAppend(kLogFileName);
  }

  const std::int64_t now = platform::CurrentCalendarTime();
  state->statistics.startTime = now;
  state->intake.currentTime.store(now);
  platform::SeedRandom(static_cast<std::uint32_t>(now));

  intake::Receiver receiver(state->queue, state->intake, state->logFile);
  receiver.Start(state->settings.listenPort, state->settings.bufferSizeKb);

  // SIGINT and SIGTERM end the run as a close does; during shutdown they
  // wait, so that the settings are written whole.
  ui::CSyslogDlg* running = nullptr;
  platform::TerminationSignals terminationSignals([&running] {
    if (running == nullptr) return;
    // A dialog or message box open over the window has its own loop, which
    // must end first for the run to end.
    while (QWidget* modal = QApplication::activeModalWidget()) {
      if (modal == running || !modal->close()) break;
    }
    running->EndDialog(ui::CSyslogDlg::kResultCancel);
  });
  {
    ui::CSyslogDlg window(*state);
    running = &window;
    auto endRun = [&window] { window.EndDialog(ui::CSyslogDlg::kResultCancel); };
    messages.SetCloseHandler(endRun);
    // A close request the receiver made before the window existed (its
    // socket could not be opened) ends the run as soon as it starts.
    if (messages.CloseRequested()) QTimer::singleShot(0, &window, endRun);
    if (onWindowReady) onWindowReady(window, *state);
    window.exec();
    messages.SetCloseHandler(nullptr);
    running = nullptr;
  }

  // The receiver goes first, so that nothing writes to the log file or the
  // queue after they are released; a message box it waits for is let go.
  messages.BeginShutdown();
  receiver.Stop();

  SaveSettings(store, *state);
  state->logFile.Close();
  state->queue.Free();
  return false;
}

}  // namespace app
