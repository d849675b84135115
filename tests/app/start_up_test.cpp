#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/process_state.h"
#include "app/settings_dialog.h"
#include "app/settings_persistence.h"
#include "app/syslog_app.h"
#include "platform/qt/control_id.h"
#include "platform/qt/settings_store.h"
#include "tests/support/qt_test_support.h"
#include "ui/syslog_dlg.h"

namespace {

using app::SettingsDialog;
using testing_support::PrivateDesktop;
using testing_support::WhenModalOpens;

platform::SettingsStore Store() {
  return platform::SettingsStore(QString::fromLatin1(app::kSettingsKey),
                                 platform::ExecutableBaseName());
}

void Store(std::initializer_list<std::pair<const char*, std::string>> values) {
  platform::SettingsStore store = Store();
  for (const auto& [name, text] : values) store.WriteText(name, text);
  store.Flush();
}

QLineEdit* Field(QWidget& dialog, int id) {
  return platform::FindControlAs<QLineEdit>(&dialog, id);
}
QCheckBox* Check(QWidget& dialog, int id) {
  return platform::FindControlAs<QCheckBox>(&dialog, id);
}

// Runs the whole program once; `during` sees the running window and state,
// and the run ends right after it (unless it ended the run itself).
bool RunOnce(std::function<void(ui::CSyslogDlg&, app::ProcessState&)> during = nullptr,
             const std::string& commandLine = "") {
  app::CSyslogApp application(commandLine);
  application.onWindowReady = [&](ui::CSyslogDlg& window, app::ProcessState& state) {
    QTimer::singleShot(30, &window, [&window, &state, during] {
      if (during) during(window, state);
      window.EndDialog(ui::CSyslogDlg::kResultClose);
    });
  };
  return application.InitInstance();
}

TEST(StartUp, FirstRunShowsDefaultsAndCancelStoresNothing) {
  PrivateDesktop desktop;
  bool dialogSeen = false;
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
  application.onWindowReady = [&](ui::CSyslogDlg&, app::ProcessState&) { windowShown = true; };
  EXPECT_FALSE(application.InitInstance());
  EXPECT_TRUE(dialogSeen);
  EXPECT_FALSE(windowShown);
  EXPECT_EQ(Store().ReadText("Port"), "");
  EXPECT_EQ(Store().ReadText("Queue length"), "");
}

TEST(StartUp, FirstRunOkStartsTheRunWithTheEnteredValuesAndStoresThem) {
  PrivateDesktop desktop;
  const int port = testing_support::FreeUdpPort();
  WhenModalOpens<SettingsDialog>([&](SettingsDialog& dialog) {
    Field(dialog, SettingsDialog::kPort)->setText(QString::number(port));
    Field(dialog, SettingsDialog::kQueueLength)->setText("50");
    Field(dialog, SettingsDialog::kLifeTime)->setText("5");
    platform::FindControlAs<QPushButton>(&dialog, SettingsDialog::kOk)->click();
  });
  bool ran = false;
  RunOnce([&](ui::CSyslogDlg&, app::ProcessState& state) {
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

TEST(StartUp, StoredValuesAreReadWithAtoiRulesAndZeroGuards) {
  PrivateDesktop desktop;
  const int port = testing_support::FreeUdpPort();
  Store({{"Port", " " + std::to_string(port) + "xyz"},
         {"Save log", "0"},
         {"Save errors", "7"},
         {"Life time", "-3"},
         {"Buffer size", "0"},
         {"Queue length", "abc"}});
  bool ran = false;
  RunOnce([&](ui::CSyslogDlg&, app::ProcessState& state) {
    ran = true;
    EXPECT_EQ(state.settings.listenPort, port);
    EXPECT_EQ(state.intake.saveOnlyUnknown.load(), 7);
    EXPECT_EQ(state.statistics.sessionLifetimeHours, -3);  // negative values stay
    EXPECT_EQ(state.settings.bufferSizeKb, 256);
    EXPECT_EQ(state.queue.Capacity(), 1000);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(Store().ReadText("Buffer size"), "256");
  EXPECT_EQ(Store().ReadText("Queue length"), "1000");
  EXPECT_EQ(Store().ReadText("Save errors"), "7");
  EXPECT_EQ(Store().ReadText("Life time"), "-3");
}

TEST(StartUp, PortZeroOrTextMeansFirstRunWhateverElseIsStored) {
  for (const char* port : {"0", "text", ""}) {
    SCOPED_TRACE(port);
    PrivateDesktop desktop;
    Store({{"Port", port}, {"Life time", "9"}, {"Buffer size", "64"}, {"Queue length", "77"}});
    bool defaultsShown = false;
    WhenModalOpens<SettingsDialog>([&](SettingsDialog& dialog) {
      defaultsShown = Field(dialog, SettingsDialog::kLifeTime)->text() == "73" &&
                      Field(dialog, SettingsDialog::kBufferSize)->text() == "256";
      dialog.reject();
    });
    EXPECT_FALSE(RunOnce());
    EXPECT_TRUE(defaultsShown);
  }
}

TEST(StartUp, NegativeQueueLengthFailsWithTheMessageAndStoresNothing) {
  PrivateDesktop desktop;
  Store({{"Port", "600"}, {"Queue length", "-5"}});
  bool windowShown = false;
  EXPECT_FALSE(RunOnce([&](ui::CSyslogDlg&, app::ProcessState&) { windowShown = true; }));
  EXPECT_FALSE(windowShown);
  ASSERT_EQ(desktop.Messages().size(), 1);
  EXPECT_EQ(desktop.Messages()[0], "Error. Can`t allocate memory for queue!");
  EXPECT_EQ(Store().ReadText("Queue length"), "-5");  // untouched
}

TEST(StartUp, PortInUseShowsTheMessageAndEndsTheRunNormally) {
  PrivateDesktop desktop;
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  Store({{"Port", std::to_string(port)}});

  // No test hook ends this run: only the receiver's close request can.
  app::CSyslogApp application("");
  EXPECT_FALSE(application.InitInstance());
  ::close(holder);
  ASSERT_EQ(desktop.Messages().size(), 1);
  EXPECT_EQ(desktop.Messages()[0], QString("Can`t open UDP socket %1.").arg(port));
  EXPECT_EQ(Store().ReadText("Port"), std::to_string(port));
  EXPECT_EQ(Store().ReadText("Queue length"), "1000");
}

TEST(StartUp, CommandLinePortIsUsedForTheRunAndStored) {
  PrivateDesktop desktop;
  Store({{"Port", "600"}});
  const int port = testing_support::FreeUdpPort();
  int used = -1;
  RunOnce([&](ui::CSyslogDlg&, app::ProcessState& state) { used = state.settings.listenPort; },
          "10.0.0.1:" + std::to_string(port));
  EXPECT_EQ(used, port);
  EXPECT_EQ(Store().ReadText("Port"), std::to_string(port));
}

TEST(StartUp, RunGoesOnWhileTheWindowIsHiddenInTheNotificationArea) {
  PrivateDesktop desktop;
  Store({{"Port", std::to_string(testing_support::FreeUdpPort())}});
  ui::CSyslogDlg::SetTrayAvailabilityForTesting(true);
  bool stillRunningWhileHidden = false;
  app::CSyslogApp application("");
  application.onWindowReady = [&](ui::CSyslogDlg& window, app::ProcessState& state) {
    window.OnPaint();  // the first paint sends the window to the tray
    QTimer::singleShot(300, &window, [&] {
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
  WhenModalOpens<SettingsDialog>([&](SettingsDialog&) {
    settingsOpened = true;
    ::kill(::getpid(), SIGTERM);
  });
  app::CSyslogApp application("");
  application.onWindowReady = [](ui::CSyslogDlg& window, app::ProcessState&) {
    QTimer::singleShot(0, &window, [&window] {
      window.OnSysCommand(ui::CSyslogDlg::kCmdSettings);
    });
  };
  EXPECT_FALSE(application.InitInstance());
  EXPECT_TRUE(settingsOpened);
  EXPECT_EQ(Store().ReadText("Port"), std::to_string(port));  // a normal end
}

TEST(CommandLine, OnlyANonZeroAddressWithAColonSetsThePort) {
  struct Case {
    const char* text;
    std::int32_t port;
  };
  const Case cases[] = {
      {"192.168.1.1:600", 600},  {"192.168.1.1:600:700", 600}, {"192.168.1.1", 514},
      {"0.0.0.0:600", 514},      {"host:600", 514},            {"", 514},
      {"192.168.1.1:", 0},       {"1.2.3.4: 99x", 99},
  };
  for (const Case& c : cases) {
    std::int32_t port = 514;
    app::ApplyCommandLinePort(c.text, port);
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(SettingsDialog, SaveLogGovernsTheSecondBoxAndKeepsItsMark) {
  app::ProcessState state;
  state.intake.saveLog = 1;
  state.intake.saveOnlyUnknown = 1;
  SettingsDialog dialog(state);
  QCheckBox* saveLog = Check(dialog, SettingsDialog::kSaveLog);
  QCheckBox* onlyUnknown = Check(dialog, SettingsDialog::kSaveOnlyUnknown);
  EXPECT_TRUE(onlyUnknown->isEnabled());
  saveLog->click();
  EXPECT_FALSE(onlyUnknown->isEnabled());
  EXPECT_TRUE(onlyUnknown->isChecked());
  dialog.OnOkClicked();
  EXPECT_EQ(state.intake.saveLog.load(), 0);
  EXPECT_EQ(state.intake.saveOnlyUnknown.load(), 1);  // stored as shown, though greyed
}

TEST(SettingsDialog, OkTakesFieldsUncheckedAndPortShowsUnsigned) {
  app::ProcessState state;
  state.settings.listenPort = -1;
  state.settings.queueLength = 1000;
  {
    SettingsDialog dialog(state);
    EXPECT_EQ(Field(dialog, SettingsDialog::kPort)->text(), "4294967295");
    EXPECT_FALSE(Check(dialog, SettingsDialog::kSaveOnlyUnknown)->isEnabled());
    Field(dialog, SettingsDialog::kPort)->setText("letters");
    Field(dialog, SettingsDialog::kQueueLength)->setText("  12abc");
    Field(dialog, SettingsDialog::kBufferSize)->setText("-7");
    dialog.OnOkClicked();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(state.settings.listenPort, 0);
  EXPECT_EQ(state.settings.queueLength, 12);
  EXPECT_EQ(state.settings.bufferSizeKb, -7);

  state.settings.queueLength = 5;
  SettingsDialog cancelled(state);
  Field(cancelled, SettingsDialog::kQueueLength)->setText("99");
  cancelled.reject();
  EXPECT_EQ(state.settings.queueLength, 5);
}

}  // namespace
