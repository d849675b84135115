/*
 * Runs the whole application inside the test process, from stored settings to exit status, and
 * then tries the settings dialog by itself. Each start-up test makes a PrivateDesktop first, so
 * that the store and the recorded message boxes are its own. InitInstance returns only when the
 * run is over, so whatever must happen during a run is planted beforehand: onWindowReady for the
 * main window, WhenModalOpens for a settings dialog. The run's state is looked at inside those
 * callbacks; the store, the messages and ExitCode are checked afterwards. The dialog tests need no
 * application: they build a SettingsDialog over a ProcessState and end it with OnOkClicked or
 * reject.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdlib>

#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/saved_statistics.h"
#include "app/settings_persistence.h"
#include "app/syslog_app.h"
#include "platform/qt/control_id.h"
#include "platform/qt/settings_store.h"
#include "tests/support/qt_test_support.h"
#include "ui/process_state.h"
#include "ui/settings_dialog.h"
#include "ui/syslog_dlg.h"

namespace {

using testing_support::PrivateDesktop;
using testing_support::WhenModalOpens;
using ui::SettingsDialog;

// Opens the store under the key and the executable's base name, here that of the test program; the
// process test has to spell out "syslog" because its child has another name. Each call makes a new
// object, so a check after a run does not lean on one opened before it.
platform::SettingsStore Store() {
  return platform::SettingsStore(QString::fromLatin1(app::kSettingsKey),
                                 platform::ExecutableBaseName());
}

// Prepares the store before a run. Keys that are not listed are not touched, so on a fresh desktop
// they stay missing, which several tests rely on.
void Store(std::initializer_list<std::pair<const char*, std::string>> values) {
  platform::SettingsStore store = Store();
  for (const auto& [name, text] : values) store.WriteText(name, text);
  // The application opens a store object of its own, so the values have to be written out before
  // it starts.
  store.Flush();
}

// The callers use the result without a check, so `id` must belong to a line edit of this dialog.
QLineEdit* Field(QWidget& dialog, int id) {
  return platform::FindControlAs<QLineEdit>(&dialog, id);
}
QCheckBox* Check(QWidget& dialog, int id) {
  return platform::FindControlAs<QCheckBox>(&dialog, id);
}

// Runs the whole program once; `during` sees the running window and state,
// and the run ends right after it (unless it ended the run itself).
bool RunOnce(std::function<void(ui::CSyslogDlg&, ui::ProcessState&)> during = nullptr,
             const std::string& commandLine = "") {
  app::CSyslogApp application(commandLine);
  application.onWindowReady = [&](ui::CSyslogDlg& window, ui::ProcessState& state) {
    // The work is put off into the running event loop instead of being done inside the hook. With
    // the window as the timer's context, the call is dropped if the window goes first, so the
    // references are not used after it. `during` is copied.
    QTimer::singleShot(30, &window, [&window, &state, during] {
      if (during)
        during(window, state);
      // Called without a `during` as well: otherwise nothing in the test would end the run and
      // InitInstance would not return.
      window.EndDialog(ui::CSyslogDlg::kResultClose);
    });
  };
  // The tests expect false both after a cancelled first run and after a normal end, so this result
  // does not tell how the run went; ExitCode() does.
  return application.InitInstance();
}

TEST(StartUp, FirstRunShowsDefaultsAndCancelStoresNothing) {
  PrivateDesktop desktop;
  bool dialogSeen = false;
  // Planted before InitInstance, which is held up by the modal dialog: with an empty store there
  // is no port, and that makes it a first run.
  WhenModalOpens<SettingsDialog>([&](SettingsDialog& dialog) {
    dialogSeen = true;
    EXPECT_EQ(Field(dialog, SettingsDialog::kPort)->text(), "514");
    EXPECT_EQ(Field(dialog, SettingsDialog::kLifeTime)->text(), "73");
    EXPECT_EQ(Field(dialog, SettingsDialog::kBufferSize)->text(), "256");
    EXPECT_EQ(Field(dialog, SettingsDialog::kQueueLength)->text(), "1000");
    EXPECT_FALSE(Check(dialog, SettingsDialog::kSaveLog)->isChecked());
    EXPECT_FALSE(Check(dialog, SettingsDialog::kSaveOnlyUnknown)->isChecked());
    platform::FindControlAs<QPushButton>(&dialog, SettingsDialog::kCancel)->click();
  });
  bool windowShown = false;
  app::CSyslogApp application("");
  application.onWindowReady = [&](ui::CSyslogDlg&, ui::ProcessState&) { windowShown = true; };
  EXPECT_FALSE(application.InitInstance());
  EXPECT_TRUE(dialogSeen);
  EXPECT_FALSE(windowShown);
  // ReadText gives an empty text for a missing key, so this shows that not even the defaults were
  // written.
  EXPECT_EQ(Store().ReadText("Port"), "");
  EXPECT_EQ(Store().ReadText("Queue length"), "");
}

TEST(StartUp, FirstRunOkStartsTheRunWithTheEnteredValuesAndStoresThem) {
  PrivateDesktop desktop;
  const int port = testing_support::FreeUdpPort();
  // Only three fields are changed. The buffer size and the two check boxes keep what the dialog
  // shows, and the end of the run must store those too, as "256", "0" and "0".
  WhenModalOpens<SettingsDialog>([&](SettingsDialog& dialog) {
    Field(dialog, SettingsDialog::kPort)->setText(QString::number(port));
    Field(dialog, SettingsDialog::kQueueLength)->setText("50");
    Field(dialog, SettingsDialog::kLifeTime)->setText("5");
    platform::FindControlAs<QPushButton>(&dialog, SettingsDialog::kOk)->click();
  });
  // Guards the expectations inside the callback: if the window never came they would not run at
  // all, and the test would pass without having checked them.
  bool ran = false;
  RunOnce([&](ui::CSyslogDlg&, ui::ProcessState& state) {
    ran = true;
    EXPECT_EQ(state.settings.listenPort, port);
    EXPECT_EQ(state.queue.Capacity(), 50);  // the length entered is used at once
    EXPECT_EQ(state.settings.queueLength, 50);
    EXPECT_EQ(state.statistics.sessionLifetimeHours, 5);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(Store().ReadText("Port"), std::to_string(port));
  EXPECT_EQ(Store().ReadText("Queue length"), "50");
  EXPECT_EQ(Store().ReadText("Life time"), "5");
  EXPECT_EQ(Store().ReadText("Buffer size"), "256");
  EXPECT_EQ(Store().ReadText("Save log"), "0");
  EXPECT_EQ(Store().ReadText("Save errors"), "0");
}

TEST(StartUp, StoredValuesAreReadWithAtoiRules) {
  PrivateDesktop desktop;
  const int port = testing_support::FreeUdpPort();
  // The number is read as atoi reads it: leading blanks are skipped and reading stops at the first
  // character that is no digit. So " 5140xyz" would give 5140, "12h" gives 12 and " 2" gives 2.
  Store({{"Port", " " + std::to_string(port) + "xyz"},
         {"Save log", "0"},
         {"Save errors", "7"},
         {"Life time", "12h"},
         {"Buffer size", "2097151"},
         {"Queue length", " 2"}});
  bool ran = false;
  RunOnce([&](ui::CSyslogDlg&, ui::ProcessState& state) {
    ran = true;
    EXPECT_EQ(state.settings.listenPort, port);
    // The flag is kept as the number that was stored, not reduced to 1, and goes back to the store
    // as "7".
    EXPECT_EQ(state.intake.saveOnlyUnknown.load(), 7);
    EXPECT_EQ(state.statistics.sessionLifetimeHours, 12);
    // The largest size accepted: 2097151 * 1024 is 2147482624 bytes, and one more would reach
    // 2^31, beyond a signed 32-bit number.
    EXPECT_EQ(state.settings.bufferSizeKb, 2097151);
    EXPECT_EQ(state.queue.Capacity(), 2);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(Store().ReadText("Buffer size"), "2097151");
  // The end of the run writes the numbers it used, not the texts it found: " 2" comes back as "2"
  // and "12h" as "12".
  EXPECT_EQ(Store().ReadText("Queue length"), "2");
  EXPECT_EQ(Store().ReadText("Save errors"), "7");
  EXPECT_EQ(Store().ReadText("Life time"), "12");
}

// A file written by hand may hold a comma in a value, which the file's
// reader takes as a list; the number is still read from the text's start.
TEST(StartUp, StoredValueWithACommaIsReadFromItsStart) {
  PrivateDesktop desktop;
  const QString path = Store().Location();
  // On a fresh desktop the store's folder need not exist yet, and QFile::open does not create
  // folders.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Written past the store, so that the commas stand bare as a person would type them. Group and
  // key names must then be spelled as in the file, with %20 for each blank.
  file.write(
      "[Local%20AppWizard-Generated%20Applications]\n"
      "Port=5140,1\nSave%20errors=1,2\nLife%20time=12, 5\n");
  // QFile buffers what it writes; the text must be on disk before Store() reads the file.
  file.close();
  EXPECT_EQ(Store().ReadText("Port"), "5140,1");
  EXPECT_EQ(Store().ReadText("Save errors"), "1,2");
  // Only the number is checked here, not the text, so nothing is claimed about the blank after the
  // comma.
  EXPECT_EQ(std::atoi(Store().ReadText("Life time").c_str()), 12);
}

// A value that can never work, or one missing from a store that has "Port",
// is read as its first-run default, never as 0, and that default is what
// the end of the run stores.
TEST(StartUp, StoredValuesOutOfRangeOrMissingReadAsFirstRunDefaults) {
  // One stored value and what the store must hold after a run. `key` also picks which of the
  // otherwise usable values below is replaced or left out.
  struct Case {
    const char* name;
    const char* key;
    const char* stored;  // null: the key is missing
    const char* read;    // as stored back at the end
  };
  // Several rows sit right at a limit: a life time of 100000 is kept while 100001 becomes 73, and
  // a port of 65536 is one more than 16 bits hold. A buffer of 4194304 times 1024 is 2^32, which
  // would wrap to 0 in 32 bits.
  const Case cases[] = {
      {"port_beyond_32_bits", "Port", "99999999999", "514"},
      {"port_beyond_16_bits", "Port", "65536", "514"},
      {"port_negative", "Port", "-80", "514"},
      {"life_time_missing", "Life time", nullptr, "73"},
      {"life_time_zero", "Life time", "0", "73"},
      {"life_time_negative", "Life time", "-3", "73"},
      {"life_time_too_long", "Life time", "100001", "73"},
      {"life_time_longest", "Life time", "100000", "100000"},
      {"buffer_missing", "Buffer size", nullptr, "256"},
      {"buffer_that_would_wrap", "Buffer size", "4194304", "256"},
      {"buffer_zero", "Buffer size", "0", "256"},
      {"queue_missing", "Queue length", nullptr, "1000"},
      {"queue_negative", "Queue length", "-5", "1000"},
      {"queue_of_one_slot", "Queue length", "1", "1000"},
      {"queue_too_long", "Queue length", "10000001", "1000"},
      {"queue_not_a_number", "Queue length", "abc", "1000"},
      {"save_log_missing", "Save log", nullptr, "0"},
  };
  for (const Case& c : cases) {
    PrivateDesktop desktop;
    const std::string port = std::to_string(testing_support::FreeUdpPort());
    // Usable values that differ from the first-run defaults (5 and not 73, 64 and not 256, 50 and
    // not 1000), so a default found at the end must come from the case's own key.
    std::vector<std::pair<const char*, std::string>> values = {
        {"Port", port},     {"Save log", "0"},     {"Save errors", "0"},
        {"Life time", "5"}, {"Buffer size", "64"}, {"Queue length", "50"}};
    {
      platform::SettingsStore store = Store();
      for (const auto& [name, text] : values) {
        // Both names are char pointers, and == on them would compare addresses; the std::string
        // makes it compare the text.
        if (std::string(name) != c.key) {
          store.WriteText(name, text);
        } else if (c.stored != nullptr) {
          // With a null `stored` neither branch writes, which leaves the key out while "Port" is
          // still there.
          store.WriteText(name, c.stored);
        }
      }
      store.Flush();
    }
    bool ran = false;
    // A port the run cannot bind (514 needs privileges) ends it at once;
    // what it stores is what counts here.
    app::CSyslogApp application("");
    application.onWindowReady = [&](ui::CSyslogDlg& window, ui::ProcessState&) {
      ran = true;
      QTimer::singleShot(30, &window, [&window] { window.EndDialog(0); });
    };
    application.InitInstance();
    EXPECT_TRUE(ran) << c.name;
    EXPECT_EQ(Store().ReadText(c.key), c.read) << c.name;
  }
}

TEST(StartUp, PortZeroOrTextMeansFirstRunWhateverElseIsStored) {
  // Each of the three reads as 0 by atoi's rules, and 0 is taken as no port stored.
  for (const char* port : {"0", "text", ""}) {
    SCOPED_TRACE(port);
    PrivateDesktop desktop;
    Store({{"Port", port}, {"Life time", "9"}, {"Buffer size", "64"}, {"Queue length", "77"}});
    bool defaultsShown = false;
    WhenModalOpens<SettingsDialog>([&](SettingsDialog& dialog) {
      // The defaults 73 and 256 show, not the stored 9 and 64: without a usable port the other
      // stored values are not offered either.
      defaultsShown = Field(dialog, SettingsDialog::kLifeTime)->text() == "73" &&
                      Field(dialog, SettingsDialog::kBufferSize)->text() == "256";
      dialog.reject();
    });
    EXPECT_FALSE(RunOnce());
    EXPECT_TRUE(defaultsShown);
  }
}

TEST(StartUp, PortInUseShowsTheMessageAndEndsTheRunWithAnError) {
  PrivateDesktop desktop;
  // Takes a port of its own first. The zeroed address means port 0 on every local address, so the
  // system picks a free port and getsockname tells which. The socket must stay open until the run
  // has ended, or the port would be free again.
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Read and written by getsockname: it must hold the size of the buffer before the call.
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  // The port in a sockaddr_in is in network byte order; the store and the message use the plain
  // number.
  const int port = ntohs(address.sin_port);
  Store({{"Port", std::to_string(port)}});

  // No test hook ends this run: only the receiver's close request can.
  app::CSyslogApp application("");
  EXPECT_FALSE(application.InitInstance());
  ::close(holder);
  EXPECT_EQ(application.ExitCode(), app::CSyslogApp::kExitError);
  ASSERT_EQ(desktop.Messages().size(), 1);
  EXPECT_EQ(desktop.Messages()[0], QString("Can`t open UDP socket %1.").arg(port));
  // A run that never listened stores nothing: the store is as it was.
  EXPECT_EQ(Store().ReadText("Port"), std::to_string(port));
  EXPECT_EQ(Store().ReadText("Queue length"), "");
}

TEST(StartUp, CommandLinePortIsUsedForTheRunAndStored) {
  PrivateDesktop desktop;
  Store({{"Port", "600"}});
  const int port = testing_support::FreeUdpPort();
  // No valid port, so the test also fails if the run never reaches the callback.
  int used = -1;
  RunOnce([&](ui::CSyslogDlg&, ui::ProcessState& state) { used = state.settings.listenPort; },
          "10.0.0.1:" + std::to_string(port));
  EXPECT_EQ(used, port);
  // The port from the command line replaces the stored 600 for good, because the end of the run
  // stores the settings it used.
  EXPECT_EQ(Store().ReadText("Port"), std::to_string(port));
}

TEST(StartUp, RunGoesOnWhileTheWindowIsHiddenInTheNotificationArea) {
  PrivateDesktop desktop;
  Store({{"Port", std::to_string(testing_support::FreeUdpPort())}});
  // Makes the result independent of whether the machine running the tests has a notification area.
  // The setting is static and outlives this window, so it is put back with std::nullopt below;
  // otherwise later tests would inherit it.
  ui::CSyslogDlg::SetTrayAvailabilityForTesting(true);
  bool stillRunningWhileHidden = false;
  app::CSyslogApp application("");
  application.onWindowReady = [&](ui::CSyslogDlg& window, ui::ProcessState& state) {
    window.OnPaint();  // the first paint sends the window to the tray
    // If hiding the window ended the run, this timer would not get to fire and the flag would stay
    // false. It also has to end the run itself, as nothing else here does.
    QTimer::singleShot(300, &window, [&] {
      // Both sides must agree: the widget is really hidden, and the state shared with the rest of
      // the program says so too.
      stillRunningWhileHidden = !window.isVisible() && state.windowShown == 0;
      window.EndDialog(ui::CSyslogDlg::kResultClose);
    });
  };
  application.InitInstance();
  ui::CSyslogDlg::SetTrayAvailabilityForTesting(std::nullopt);
  EXPECT_TRUE(stillRunningWhileHidden);
}

TEST(StartUp, TerminationSignalEndsTheRunEvenOverAnOpenDialog) {
  PrivateDesktop desktop;
  const int port = testing_support::FreeUdpPort();
  Store({{"Port", std::to_string(port)}});
  bool settingsOpened = false;
  // The callback neither accepts nor rejects the dialog, so only the signal can close it. The
  // signal goes to the test process itself, which survives because the application handles it. Two
  // nested event loops have to end: the dialog's and the main window's.
  WhenModalOpens<SettingsDialog>([&](SettingsDialog&) {
    settingsOpened = true;
    ::kill(::getpid(), SIGTERM);
  });
  app::CSyslogApp application("");
  application.onWindowReady = [](ui::CSyslogDlg& window, ui::ProcessState&) {
    // Opening the dialog blocks until it closes, so the command is posted to run after the hook
    // has returned and not from within it.
    QTimer::singleShot(0, &window,
                       [&window] { window.OnSysCommand(ui::CSyslogDlg::kCmdSettings); });
  };
  EXPECT_FALSE(application.InitInstance());
  EXPECT_TRUE(settingsOpened);
  EXPECT_EQ(Store().ReadText("Port"), std::to_string(port));  // a normal end
}

TEST(StartUp, BadCommandLinePortEndsTheRunWithAnErrorAndStoresNothing) {
  // Zero, no number, and a number above 65535: the three ways in which the part after the colon
  // can fail.
  for (const char* commandLine : {"127.0.0.1:0", "127.0.0.1:abc", "127.0.0.1:70000"}) {
    PrivateDesktop desktop;
    Store({{"Port", "600"}, {"Queue length", "77"}});
    bool windowShown = false;
    app::CSyslogApp application(commandLine);
    // Ends no run, since no window is expected: if the bad port were accepted, InitInstance would
    // not come back.
    application.onWindowReady = [&](ui::CSyslogDlg&, ui::ProcessState&) { windowShown = true; };
    EXPECT_FALSE(application.InitInstance());
    EXPECT_EQ(application.ExitCode(), app::CSyslogApp::kExitBadCommandLine) << commandLine;
    EXPECT_FALSE(windowShown) << commandLine;
    ASSERT_EQ(desktop.Messages().size(), 1) << commandLine;
    EXPECT_EQ(desktop.Messages()[0],
              QString("Bad command line \"%1\": the port after ':' must be a number from 1 to "
                      "65535.")
                  .arg(commandLine));
    // The store is exactly as before, in contrast to a good port on the command line, which
    // replaces the stored one.
    EXPECT_EQ(Store().ReadText("Port"), "600");
    EXPECT_EQ(Store().ReadText("Queue length"), "77");
  }
}

TEST(StartUp, ExitStatusIsZeroAfterANormalCloseAndAFirstRunCancel) {
  PrivateDesktop desktop;
  WhenModalOpens<SettingsDialog>([](SettingsDialog& dialog) { dialog.reject(); });
  app::CSyslogApp cancelled("");
  cancelled.InitInstance();
  EXPECT_EQ(cancelled.ExitCode(), app::CSyslogApp::kExitNormal);

  // The cancelled first run stored nothing, so without this the second run would open the settings
  // dialog too.
  Store({{"Port", std::to_string(testing_support::FreeUdpPort())}});
  app::CSyslogApp closed("");
  closed.onWindowReady = [](ui::CSyslogDlg& window, ui::ProcessState&) {
    // Closes through the window's system command, as a person would, rather than by calling
    // EndDialog directly.
    QTimer::singleShot(30, &window, [&window] { window.OnSysCommand(ui::CSyslogDlg::kCmdClose); });
  };
  closed.InitInstance();
  EXPECT_EQ(closed.ExitCode(), app::CSyslogApp::kExitNormal);
  EXPECT_TRUE(desktop.Messages().isEmpty());
}

// A store that is there but cannot be read is not a silent first run, and
// one that cannot be written at the end does not lose the changes
// silently; either is said once.
TEST(StartUp, SettingsFileThatCannotBeReadOrWrittenIsSaidOnce) {
  {
    PrivateDesktop desktop;
    const QString path = Store().Location();
    // A folder in the file's place fails for every user, whereas missing permissions would not
    // stop a test run as root.
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be
    bool firstRunDialog = false;
    WhenModalOpens<SettingsDialog>([&](SettingsDialog& dialog) {
      firstRunDialog = true;
      dialog.reject();
    });
    app::CSyslogApp application("");
    application.InitInstance();
    EXPECT_TRUE(firstRunDialog);
    ASSERT_EQ(desktop.Messages().size(), 1);
    EXPECT_EQ(desktop.Messages()[0],
              QString("Can`t read settings file %1: it is a folder.").arg(path));
  }
  {
    PrivateDesktop desktop;
    Store({{"Port", std::to_string(testing_support::FreeUdpPort())}});
    const QString path = Store().Location();
    app::CSyslogApp application("");
    application.onWindowReady = [&](ui::CSyslogDlg& window, ui::ProcessState&) {
      QTimer::singleShot(30, &window, [&window, path] {
        // Exchanged only once the run is under way: the settings were read without trouble, and
        // just the final write meets the folder.
        QFile::remove(path);
        QDir().mkpath(path);
        window.EndDialog(ui::CSyslogDlg::kResultClose);
      });
    };
    application.InitInstance();
    EXPECT_EQ(application.ExitCode(), app::CSyslogApp::kExitError);
    ASSERT_EQ(desktop.Messages().size(), 1);
    EXPECT_EQ(desktop.Messages()[0],
              QString("Can`t write settings file %1: it is a folder.").arg(path));
  }
}

// A final save that fails is said, and the run ends with status 1, so that
// a script or a service manager sees that the statistics were not kept.
TEST(StartUp, StatisticsThatCannotBeSavedAtTheEndAreSaidAndEndTheRunWithStatusOne) {
  PrivateDesktop desktop;
  Store({{"Port", std::to_string(testing_support::FreeUdpPort())}});
  // Asked for after the desktop is made, because the path depends on the settings folder, which
  // the desktop makes private.
  const QString path = QString::fromStdString(app::StatisticsFilePath());
  app::CSyslogApp application("");
  application.onWindowReady = [&](ui::CSyslogDlg& window, ui::ProcessState&) {
    QTimer::singleShot(30, &window, [&window, path] {
      // A folder where the new file is written first: the write fails.
      QDir().mkpath(path + ".new");
      window.EndDialog(ui::CSyslogDlg::kResultClose);
    });
  };
  application.InitInstance();
  ASSERT_EQ(desktop.Messages().size(), 1);
  // Only the beginning is compared; the reason that follows the colon is left open.
  EXPECT_TRUE(desktop.Messages()[0].startsWith("Can`t save statistics to " + path + ": "))
      << desktop.Messages()[0].toStdString();
  EXPECT_EQ(application.ExitCode(), app::CSyslogApp::kExitError);
}

TEST(StartUp, LogThatCannotBeOpenedIsSaidAndTheRunGoesOnWithoutIt) {
  PrivateDesktop desktop;
  Store({{"Port", std::to_string(testing_support::FreeUdpPort())}, {"Save log", "1"}});
  QTemporaryDir workFolder;
  const QString previous = QDir::currentPath();
  // The log is named relative to the working folder, so the test moves there. That folder belongs
  // to the whole process and is put back before the temporary one is deleted at the end of the
  // test.
  ASSERT_TRUE(QDir::setCurrent(workFolder.path()));
  ASSERT_TRUE(QDir().mkdir("Syslog.txt"));  // a folder where the log should be
  // Built from the current folder as the system reports it, which can differ from
  // workFolder.path() if a link lies on the way.
  const QString expected =
      "Can`t write to " + QDir::current().absoluteFilePath("Syslog.txt") + ": Is a directory.";
  QStringList notices;
  // Starts as the wrong answer, so that a run which never reaches the callback fails the check
  // below.
  bool logOpen = true;
  RunOnce([&](ui::CSyslogDlg&, ui::ProcessState& state) {
    logOpen = state.logFile.IsOpen();
    // Notices are message boxes that do not block, so they must be collected while the run goes
    // on.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
        notices << box->text();
    }
  });
  QDir::setCurrent(previous);
  EXPECT_FALSE(logOpen);
  EXPECT_EQ(notices, QStringList{expected});
  EXPECT_TRUE(desktop.Messages().isEmpty());  // a notice, not a box the run waits for
}

// The texts of the notices open at the moment.
QStringList OpenNotices() {
  QStringList notices;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // The list of top-level widgets includes hidden ones; the visibility check leaves out boxes
    // that are not on screen. Call this during a run, while the notices are still open.
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible())
      notices << box->text();
  }
  return notices;
}

// The settings beyond the six leave the store as it always was while they
// keep their defaults: written when set, removed when set back.
TEST(StartUp, SettingsBeyondTheSixAreStoredOnlyWhenSet) {
  // One desktop serves all the steps, so each run starts from the store that the one before left.
  // That is how the last step shows keys being removed and not merely never written.
  PrivateDesktop desktop;
  Store({{"Port", std::to_string(testing_support::FreeUdpPort())}});
  struct Step {
    const char* name;
    std::int32_t clientLimit;
    const char* firewalls;
    const char* listenAddress;
    std::int32_t lookUpNames;
    const char* nameServer;
  };
  // Looking up names is on by default, so for that setting 1 is the unset value and 0 is the one
  // that gets stored.
  const Step steps[] = {
      {"defaults", 0, "", "", 1, ""},
      {"set", 250000, "10.0.0.1, 192.168.0.0/16", "127.0.0.1", 0, "127.0.0.1:5353"},
      {"back_to_defaults", 0, "", "", 1, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    RunOnce([&](ui::CSyslogDlg&, ui::ProcessState& state) {
      state.settings.clientLimit = step.clientLimit;
      state.settings.firewalls = step.firewalls;
      state.settings.listenAddress = step.listenAddress;
      state.settings.lookUpNames = step.lookUpNames;
      state.settings.nameServer = step.nameServer;
    });
    // The file itself is read because ReadText gives an empty text both for a missing key and for
    // an empty value; only the raw text shows that the key is gone.
    QFile file(Store().Location());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The client limit stands for the whole step: it is nonzero only in the row where all five
    // settings are changed.
    const bool set = step.clientLimit != 0;
    // Just the first word of a key is looked for, since blanks in key names are written as %20 and
    // "Client limit" would never match.
    EXPECT_EQ(text.contains("Client"), set) << text.toStdString();
    EXPECT_EQ(text.contains("Firewalls"), set) << text.toStdString();
    EXPECT_EQ(text.contains("Listen"), set) << text.toStdString();
    EXPECT_EQ(Store().ReadText("Client limit"), set ? "250000" : "");
    // The store's reader gives a text with commas back as it was written.
    EXPECT_EQ(Store().ReadText("Firewalls"), step.firewalls);
    EXPECT_EQ(Store().ReadText("Listen address"), step.listenAddress);
    EXPECT_EQ(text.contains("Look"), set) << text.toStdString();
    EXPECT_EQ(Store().ReadText("Look up names"), set ? "0" : "");
    EXPECT_EQ(Store().ReadText("Name server"), step.nameServer);
    // Loads into a state that no run has touched. With the key missing, the lookup setting must
    // come back as 1, its default, and not as 0.
    ui::ProcessState read;
    app::LoadSettings(Store(), read);
    EXPECT_EQ(read.settings.lookUpNames, step.lookUpNames);
    EXPECT_EQ(read.settings.nameServer, step.nameServer);
  }
}

// Stored values that cannot work: a client limit out of range reads as
// automatic; a list of firewalls or a listen address that cannot be read
// is said, the run takes every sender on every address, and the stored
// text stays for the person to mend.
TEST(StartUp, StoredSendersSettingsThatCannotWorkAreSaidAndKept) {
  struct Case {
    const char* name;
    const char* key;
    const char* stored;
    const char* noticeBegins;  // null: no notice
  };
  const Case cases[] = {
      {"limit_out_of_range", "Client limit", "-5", nullptr},
      {"limit_not_a_number", "Client limit", "lots", nullptr},
      {"firewalls_junk", "Firewalls", "fw01 fw02", "The stored \"Firewalls\" setting"},
      {"listen_address_junk", "Listen address", "10.0.0", "The stored \"Listen address\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateDesktop desktop;
    Store({{"Port", std::to_string(testing_support::FreeUdpPort())}, {c.key, c.stored}});
    QStringList notices;
    // Neither automatic (0) nor a usable limit, so a callback that never ran cannot pass for a
    // result.
    std::int32_t clientLimit = -1;
    bool limitSet = false;
    RunOnce([&](ui::CSyslogDlg&, ui::ProcessState& state) {
      notices = OpenNotices();
      clientLimit = state.settings.clientLimit;
      limitSet = state.statistics.budget.Limit() > 0;
    });
    if (c.noticeBegins == nullptr) {
      EXPECT_TRUE(notices.isEmpty());
      EXPECT_EQ(clientLimit, 0);
      // The setting stays 0 for automatic, while the budget holds a limit worked out for this run.
      EXPECT_TRUE(limitSet);  // from the memory
    } else {
      ASSERT_EQ(notices.size(), 1);
      EXPECT_TRUE(notices[0].startsWith(c.noticeBegins)) << notices[0].toStdString();
      // The end of the run stores the settings, yet it must not replace the unusable text with an
      // empty one.
      EXPECT_EQ(Store().ReadText(c.key), c.stored);
    }
  }
}

// A state whose settings the dialog accepts as they are.
void UsableSettings(ui::ProcessState& state) {
  // With every field in range, a refusal in a test can only come from the one field that the test
  // changes.
  state.settings.listenPort = 514;
  state.settings.bufferSizeKb = 256;
  state.settings.queueLength = 1000;
  state.statistics.sessionLifetimeHours = 73;
}

TEST(SettingsDialog, SaveLogGovernsTheSecondBoxAndKeepsItsMark) {
  ui::ProcessState state;
  UsableSettings(state);
  state.intake.saveLog = 1;
  state.intake.saveOnlyUnknown = 1;
  SettingsDialog dialog(state);
  QCheckBox* saveLog = Check(dialog, SettingsDialog::kSaveLog);
  QCheckBox* onlyUnknown = Check(dialog, SettingsDialog::kSaveOnlyUnknown);
  EXPECT_TRUE(onlyUnknown->isEnabled());
  // A click goes the way of a person's: it takes the mark off and sends the signals that grey the
  // second box.
  saveLog->click();
  EXPECT_FALSE(onlyUnknown->isEnabled());
  EXPECT_TRUE(onlyUnknown->isChecked());
  dialog.OnOkClicked();
  EXPECT_EQ(state.intake.saveLog.load(), 0);
  EXPECT_EQ(state.intake.saveOnlyUnknown.load(), 1);  // stored as shown, though greyed
}

TEST(SettingsDialog, OkTakesNumbersByAtoiRulesAndPortShowsUnsigned) {
  ui::ProcessState state;
  UsableSettings(state);
  // Shown through an unsigned 32-bit conversion, -1 becomes 2^32 - 1 = 4294967295. The test must
  // type another port before OK, as this one is out of range.
  state.settings.listenPort = -1;
  {
    SettingsDialog dialog(state);
    EXPECT_EQ(Field(dialog, SettingsDialog::kPort)->text(), "4294967295");
    EXPECT_FALSE(Check(dialog, SettingsDialog::kSaveOnlyUnknown)->isEnabled());
    Field(dialog, SettingsDialog::kPort)->setText(" 5140");
    // Atoi's rules again: the blanks are skipped and "abc" ends the number, which leaves 12.
    Field(dialog, SettingsDialog::kQueueLength)->setText("  12abc");
    Field(dialog, SettingsDialog::kBufferSize)->setText("2097151");
    Field(dialog, SettingsDialog::kLifeTime)->setText("1");
    dialog.OnOkClicked();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(state.settings.listenPort, 5140);
  EXPECT_EQ(state.settings.queueLength, 12);
  EXPECT_EQ(state.settings.bufferSizeKb, 2097151);
  EXPECT_EQ(state.statistics.sessionLifetimeHours, 1);

  state.settings.queueLength = 5;
  // The counterpart to OK: the 99 typed here stays in the field, because only OK copies the fields
  // into the state.
  SettingsDialog cancelled(state);
  Field(cancelled, SettingsDialog::kQueueLength)->setText("99");
  cancelled.reject();
  EXPECT_EQ(state.settings.queueLength, 5);
}

// A value that can never work is refused where it can still be mended: the
// message names the field and its range, the dialog stays open, and no
// variable changes.
TEST(SettingsDialog, RefusesValuesOutsideTheirRangesAndStaysOpen) {
  struct Case {
    const char* name;
    int field;
    const char* text;
    const char* message;  // null: accepted
  };
  // Written out in full, so that a changed limit or wording fails here; the limits are the same
  // ones that stored values are held to at start-up.
  const char* kPortMessage = "Port must be a number from 1 to 65535.";
  const char* kLifeMessage = "Life time must be a number from 1 to 100000.";
  const char* kBufferMessage = "Buffer size must be a number from 1 to 2097151.";
  const char* kQueueMessage = "Queue length must be a number from 2 to 10000000.";
  // Where a row ends in nullptr, the text lies exactly on a limit and must be accepted, so both
  // sides are covered: a queue of 2 passes and 1 does not.
  const Case cases[] = {
      {"port_zero", SettingsDialog::kPort, "0", kPortMessage},
      {"port_letters", SettingsDialog::kPort, "letters", kPortMessage},
      {"port_beyond_16_bits", SettingsDialog::kPort, "65536", kPortMessage},
      {"port_negative", SettingsDialog::kPort, "-1", kPortMessage},
      {"port_highest", SettingsDialog::kPort, "65535", nullptr},
      {"life_time_zero", SettingsDialog::kLifeTime, "0", kLifeMessage},
      {"life_time_too_long", SettingsDialog::kLifeTime, "100001", kLifeMessage},
      {"life_time_longest", SettingsDialog::kLifeTime, "100000", nullptr},
      {"buffer_zero", SettingsDialog::kBufferSize, "0", kBufferMessage},
      {"buffer_that_would_wrap", SettingsDialog::kBufferSize, "4194304", kBufferMessage},
      {"buffer_largest", SettingsDialog::kBufferSize, "2097151", nullptr},
      {"queue_one_slot", SettingsDialog::kQueueLength, "1", kQueueMessage},
      {"queue_negative", SettingsDialog::kQueueLength, "-5", kQueueMessage},
      {"queue_too_long", SettingsDialog::kQueueLength, "10000001", kQueueMessage},
      {"queue_shortest", SettingsDialog::kQueueLength, "2", nullptr},
  };
  for (const Case& c : cases) {
    PrivateDesktop desktop;  // records the message instead of showing it
    ui::ProcessState state;
    UsableSettings(state);
    state.intake.saveLog = 0;
    SettingsDialog dialog(state);
    // A dialog that was never shown is not visible anyway; without this the check that it stays
    // open could not succeed.
    dialog.show();
    Field(dialog, c.field)->setText(c.text);
    // Changed along with the field as a witness. It must reach the state when OK is accepted and
    // must not when the field is refused, which shows that the values are checked before the first
    // one is copied.
    Check(dialog, SettingsDialog::kSaveLog)->setChecked(true);
    dialog.OnOkClicked();
    if (c.message == nullptr) {
      EXPECT_TRUE(desktop.Messages().isEmpty()) << c.name;
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
      EXPECT_EQ(state.intake.saveLog.load(), 1) << c.name;
      continue;
    }
    EXPECT_EQ(desktop.Messages(), QStringList{c.message}) << c.name;
    EXPECT_TRUE(dialog.isVisible()) << c.name;
    EXPECT_NE(dialog.result(), QDialog::Accepted) << c.name;
    EXPECT_EQ(state.intake.saveLog.load(), 0) << c.name;  // nothing taken over
    EXPECT_EQ(state.settings.listenPort, 514) << c.name;
  }
}

}  // namespace
