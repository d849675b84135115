#include "app/syslog_app.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/names_runtime.h"
#include "app/run_figures.h"
#include "app/saved_statistics.h"
#include "app/settings_persistence.h"
#include "app/statistics_load.h"
#include "app/statistics_saver.h"
#include "intake/ipv4_text.h"
#include "intake/receiver.h"
#include "intake/sender_filter.h"
#include "platform/c_random.h"
#include "platform/calendar_clock.h"
#include "platform/durable_file.h"
#include "platform/qt/gui_message_sink.h"
#include "platform/qt/message_box.h"
#include "platform/qt/settings_store.h"
#include "platform/qt/termination_signals.h"
#include "ui/process_state.h"
#include "ui/senders_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/syslog_dlg.h"
#include "web/qt/web_start.h"
#include "web/web_address.h"

namespace app {
namespace {

constexpr char kLogFileName[] = "Syslog.txt";
constexpr int kStatisticsSaveMilliseconds = 10 * 60 * 1000;
constexpr int kRefusedSendersCheckMilliseconds = 1000;
constexpr int kFirstRunStoreCheckMilliseconds = 50;
// How often the window looks at a load under way: its share in the status
// line, and the hand-over once it is done.
constexpr int kLoadCheckMilliseconds = 50;

// The periodic save's interval: ten minutes, or the seconds in
// SYSLOG_SAVE_SECONDS, with which a benchmark sees a save without waiting
// ten minutes for it.
int StatisticsSaveMilliseconds() {
  if (const char* text = std::getenv("SYSLOG_SAVE_SECONDS"); text != nullptr) {
    const long seconds = std::strtol(text, nullptr, 10);
    if (seconds > 0 && seconds <= 24 * 3600)
      return static_cast<int>(seconds * 1000);
  }
  return kStatisticsSaveMilliseconds;
}

// A ".new" beside the statistics file is a save that a kill or a crash cut
// short: the file itself is whole (the old one), the copy is of no use.
void RemoveStaleSave(const std::string& path) {
  std::string error;
  const std::int64_t size = platform::RemoveStaleTemporary(path, error);
  if (size < 0)
    return;
  const std::string temporary = platform::TemporaryPathOf(path);
  if (error.empty()) {
    std::fprintf(stderr,
                 "Syslog: removed %s (%lld bytes), a save that was cut short when an earlier run "
                 "was killed; %s is as that run last saved it.\n",
                 temporary.c_str(), static_cast<long long>(size), path.c_str());
  } else {
    std::fprintf(stderr, "Syslog: cannot remove %s, a save cut short by an earlier run: %s.\n",
                 temporary.c_str(), error.c_str());
  }
}

QString SettingsFileText(const char* verb, const platform::SettingsStore& store,
                         const std::string& reason) {
  return QStringLiteral("Can`t %1 settings file %2: %3.")
      .arg(QString::fromLatin1(verb), store.Location(), QString::fromStdString(reason));
}

std::string FirstRunStoredText(const platform::SettingsStore& store, std::int32_t port) {
  return "First run: stored the default settings, with port " + std::to_string(port) + ", in " +
         store.Location().toStdString() + ".";
}

std::string StoredFirewallsText(const std::string& reason) {
  return "The stored \"Firewalls\" setting cannot be used (" + reason +
         "): datagrams from every sender are taken until it is mended in the window menu's "
         "\"Senders and limits\".";
}

std::string StoredListenAddressText(const std::string& address) {
  return "The stored \"Listen address\" setting \"" + address +
         "\" is no address: the program listens on every local address until it is mended in "
         "the window menu's \"Senders and limits\".";
}

}  // namespace

CSyslogApp::CSyslogApp(std::string commandLine)
    : commandLine_(ParseCommandLine(SplitCommandLine(commandLine))) {}

CSyslogApp::CSyslogApp(CommandLine commandLine) : commandLine_(std::move(commandLine)) {}

CSyslogApp::~CSyslogApp() = default;

bool CSyslogApp::InitInstance() {
  // A hidden main window and a closed notice must not end the run: only the
  // main window's own end does.
  QApplication::setQuitOnLastWindowClosed(false);

  // Every variable at its start value.
  auto state = std::make_unique<ProcessState>();
  platform::GuiMessageSink messages;
  const bool headless = commandLine_.headless;
  const bool unwatched = unwatched_ || headless;
  using NoticeOutput = platform::GuiMessageSink::NoticeOutput;
  messages.SetNoticeOutput(headless    ? NoticeOutput::kStandardError
                           : unwatched ? NoticeOutput::kBoxesAndStandardError
                                       : NoticeOutput::kBoxes);
  const bool fresh = commandLine_.fresh;
  // "--web ADDRESS:PORT" turns the web view on for this run.
  std::optional<std::string> webSwitch;
  if (!commandLine_.web.empty())
    webSwitch = commandLine_.web;

  // A command line that can never work ends the run before anything is
  // asked or stored.
  if (!commandLine_.error.empty()) {
    platform::ShowMessageBox(QString::fromStdString(commandLine_.error));
    exitCode_ = kExitBadCommandLine;
    return false;
  }
  if (webSwitch && !web::ParseWebAddress(*webSwitch)) {
    platform::ShowMessageBox(QString::fromStdString(BadWebSwitchText(*webSwitch)));
    exitCode_ = kExitBadCommandLine;
    return false;
  }

  // SIGINT, SIGTERM and SIGQUIT end the run as a close does, from here on:
  // one that comes before the main window exists (main() holds those that
  // came even earlier) closes a dialog or box that is open, and the run
  // ends at the next point that asks EndSignalPending(), with exit status
  // 0 and nothing stored, since nothing was collected yet. During shutdown
  // they are ignored, so that the settings are written whole and the exit
  // status stays that of the first. SIGHUP reopens the log and, once the
  // names exist, reads the names file again.
  ui::CSyslogDlg* running = nullptr;
  NamesRuntime* namesToReload = nullptr;
  bool shuttingDown = false;
  platform::TerminationSignals terminationSignals(
      [&running, &shuttingDown] {
        if (shuttingDown)
          return;
        // A dialog or message box open over the window (or before it) has
        // its own loop, which must end first for the run to end.
        while (QWidget* modal = QApplication::activeModalWidget()) {
          if (modal == running || !modal->close())
            break;
        }
        if (running != nullptr)
          running->EndDialog(ui::CSyslogDlg::kResultCancel);
      },
      [&state, &namesToReload] {
        state->logFile.RequestReopen();
        if (namesToReload != nullptr)
          namesToReload->Reload();
      });

  platform::SettingsStore store(QString::fromLatin1(kSettingsKey), platform::ExecutableBaseName());
  // A store that is there but cannot be read is said once; the run then
  // goes on as a first run, and its end does not repeat the message.
  bool storeProblemShown = false;
  if (const std::string problem = store.ReadProblem(); !problem.empty()) {
    platform::ShowMessageBox(SettingsFileText("read", store, problem));
    storeProblemShown = true;
  }
  if (platform::EndSignalPending())
    return false;
  // A first run nobody can answer the dialog of takes its defaults (which
  // LoadSettings has set), to be stored once the socket listens.
  const bool firstRun = !LoadSettings(store, *state);
  const bool storeDefaultsWhenListening = firstRun && unwatched;
  if (storeDefaultsWhenListening) {
    state->settings.queueCapacity = state->settings.queueLength;
  } else if (firstRun) {
    ui::SettingsDialog firstRunDialog(*state);
    if (firstRunDialog.exec() != QDialog::Accepted)
      return false;
    // The length entered in the first-run dialog is the one this run uses.
    state->settings.queueCapacity = state->settings.queueLength;
  }
  ApplyZeroGuards(*state);
  if (platform::EndSignalPending())
    return false;

  if (!state->queue.Allocate(state->settings.queueCapacity)) {
    platform::ShowMessageBox(QStringLiteral("Error. Can`t allocate memory for queue!"));
    exitCode_ = kExitError;
    return false;
  }

  if (commandLine_.port)
    state->settings.listenPort = *commandLine_.port;
  state->settings.runPort = state->settings.listenPort;

  // The settings that guard against what strangers can send. One that was
  // stored but cannot work is said, and the run goes on as with its
  // default, keeping the stored text for the person to mend.
  ui::ApplyClientLimit(*state);
  std::string reason;
  std::optional<intake::SenderFilter> senders =
      intake::SenderFilter::Parse(state->settings.firewalls, &reason);
  if (!senders) {
    messages.ShowNotice(StoredFirewallsText(reason));
    senders = intake::SenderFilter();
  }
  std::uint32_t listenAddress = 0;
  if (!state->settings.listenAddress.empty() &&
      !intake::ParseStrictIPv4(state->settings.listenAddress, listenAddress)) {
    messages.ShowNotice(StoredListenAddressText(state->settings.listenAddress));
    listenAddress = 0;
  }

  if (state->intake.saveLog.load() != 0 && !state->logFile.OpenForAppend(kLogFileName)) {
    // The run goes on without a log, but the person asked for one: say
    // where it should have been and why it is not.
    const std::string path = QDir::current().absoluteFilePath(kLogFileName).toStdString();
    messages.ShowNotice(intake::Receiver::LogFailureText(path, state->logFile.LastError()));
  }

  const std::int64_t now = platform::CurrentCalendarTime();
  state->statistics.startTime = now;
  state->intake.currentTime.store(now);
  platform::SeedRandom(static_cast<std::uint32_t>(now));

  // The saved statistics load on a thread of their own while the receiver
  // takes traffic and the window runs; the events wait in the queue until
  // the records are in. With "--fresh" the file is left alone until the
  // first save replaces it.
  StatisticsSaver saver(StatisticsFilePath());
  RemoveStaleSave(saver.Path());
  std::unique_ptr<StatisticsLoad> load;
  if (!fresh) {
    load = std::make_unique<StatisticsLoad>(saver.Path(), now,
                                            static_cast<std::uint32_t>(state->settings.runPort));
    state->statistics.loadingPercent = 0;
  }
  // Set once the load is over, whatever its outcome: until then the file
  // holds records this run has not seen, and no save may replace it.
  bool loadOver = load == nullptr;

  // The names: the names file, the lookups, the firewalls' host names. It
  // goes after the receiver, which writes the host names.
  NamesRuntime namesRuntime(*state, NamesFilePath(store.Location()));
  namesToReload = &namesRuntime;

  intake::Receiver receiver(state->queue, state->intake, state->logFile, &state->drainRequest);
  receiver.SetSenderFilter(*senders);
  receiver.SetFirewallHostNames(&namesRuntime.HostNames());
  state->senderFilterChanged = [&receiver](const intake::SenderFilter& filter) {
    receiver.SetSenderFilter(filter);
  };
  receiver.Start(state->settings.runPort, state->settings.bufferSizeKb, listenAddress);
  // The senders refused after the first few named ones are said in one
  // notice of their own, a little while after the first of them.
  QTimer refusedSenders;
  refusedSenders.setInterval(kRefusedSendersCheckMilliseconds);
  QObject::connect(&refusedSenders, &QTimer::timeout, [&receiver, &messages] {
    if (const std::optional<std::string> text =
            receiver.TakeMoreSendersNotice(std::chrono::steady_clock::now())) {
      messages.ShowNotice(*text);
    }
  });
  refusedSenders.start();

  // The first-run defaults, stored and said once the socket listens: a run
  // that fails before that stores nothing.
  QTimer firstRunStore;
  firstRunStore.setInterval(kFirstRunStoreCheckMilliseconds);
  QObject::connect(&firstRunStore, &QTimer::timeout, [&] {
    if (!receiver.Listened())
      return;
    firstRunStore.stop();
    if (SaveSettings(store, *state)) {
      messages.ShowNotice(FirstRunStoredText(store, state->settings.runPort));
    }
  });
  if (storeDefaultsWhenListening)
    firstRunStore.start();
  // The periodic save: the bytes are taken here, between two cycles on
  // the same thread, and written by the saver's worker.
  QTimer periodicSave;
  periodicSave.setInterval(StatisticsSaveMilliseconds());
  QObject::connect(&periodicSave, &QTimer::timeout, [&saver, &state, &loadOver] {
    if (!loadOver)
      return;
    std::vector<std::uint8_t> bytes = saver.TakeBuffer();
    TakeStatisticsSnapshot(*state, bytes);
    saver.SaveInBackground(std::move(bytes));
  });
  periodicSave.start();
  // A signal that came before the window would exist ends the run before
  // the window is made, and stores nothing: nothing was collected yet.
  const bool endedBeforeWindow = platform::EndSignalPending();
  if (!endedBeforeWindow) {
    ui::CSyslogDlg window(*state);
    running = &window;
    // The web view, when the settings or --web ask for it, for as long as
    // the window runs.
    const std::unique_ptr<web::WebServer> webView =
        web::StartWebView(webSwitch, store, *state, std::cerr);
    auto endRun = [&window] { window.EndDialog(ui::CSyslogDlg::kResultCancel); };
    messages.SetCloseHandler(endRun);
    // A close request the receiver made before the window existed (its
    // socket could not be opened) ends the run as soon as it starts.
    if (messages.CloseRequested())
      QTimer::singleShot(0, &window, endRun);
    // The load's share goes to the status line; once it is done, its
    // records take the place of the running ones, between two cycles.
    QTimer loadCheck;
    auto checkLoad = [&load, &loadOver, &loadCheck, &state, &window] {
      if (loadOver)
        return;
      if (!load->Done()) {
        state->statistics.loadingPercent = load->Percent();
        return;
      }
      loadCheck.stop();
      if (load->Finish(*state))
        window.RecordsLoaded();
      loadOver = true;
    };
    if (!loadOver) {
      loadCheck.setInterval(kLoadCheckMilliseconds);
      QObject::connect(&loadCheck, &QTimer::timeout, checkLoad);
      loadCheck.start();
      // A small file is in before the first cycle, as it always was.
      QTimer::singleShot(0, &window, checkLoad);
    }
    if (onWindowReady)
      onWindowReady(window, *state);
    if (headless) {
      window.RunHidden();
    } else {
      window.exec();
    }
    loadCheck.stop();
    // A load that ended after the last check is taken all the same, so that
    // its records are saved.
    if (!loadOver && load->Done()) {
      load->Finish(*state);
      loadOver = true;
    }
    messages.SetCloseHandler(nullptr);
    running = nullptr;
  }

  // The receiver goes first, so that nothing writes to the log file or the
  // queue after they are released; a message box it waits for is let go.
  shuttingDown = true;
  refusedSenders.stop();
  firstRunStore.stop();
  state->senderFilterChanged = nullptr;
  messages.BeginShutdown();
  // A load still under way stops within a few thousand records; what it
  // read is thrown away, and the file it was reading stays as it is.
  if (load != nullptr && !loadOver)
    load->Cancel();
  receiver.Stop();
  if (endedBeforeWindow) {
    state->logFile.Close();
    state->queue.Free();
    return false;
  }
  const bool neverListened = !receiver.Listened();
  if (neverListened)
    exitCode_ = kExitError;
  // Every normal end saves the statistics, before the records are freed. A
  // failure is said in a message box that waits for the person (standard
  // error where there is no screen), since no event loop is left to show a
  // notice, and the run ends with status 1. A run that never listened
  // collected nothing, and the port (and with it the file) may well belong
  // to another copy of the program that is running: its file is left
  // alone. So is the file of a load that did not finish.
  periodicSave.stop();
  load.reset();
  if (!neverListened && loadOver && !saver.SaveNow(TakeStatisticsSnapshot(*state)))
    exitCode_ = kExitError;

  // Nor are the settings stored by a run that never listened: a port that
  // did not work must not become the stored one, nor a first run's values
  // be kept for a run that never took place.
  if (!neverListened && !SaveSettings(store, *state)) {
    if (!storeProblemShown) {
      platform::ShowMessageBox(SettingsFileText("write", store, store.WriteProblem()));
    }
    exitCode_ = kExitError;
  }
  if (const char* figuresPath = std::getenv("SYSLOG_STATUS_FILE"); figuresPath != nullptr) {
    WriteRunFigures(figuresPath, *state);
  }
  state->logFile.Close();
  state->queue.Free();
  return false;
}

}  // namespace app
