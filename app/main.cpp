#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/syslog_app.h"
#include "platform/message_sink.h"
#include "platform/qt/message_box.h"
#include "platform/qt/termination_signals.h"

namespace {

// Set by a wrapper (scripts/run) that gives the program a virtual display
// nobody looks at but through a screenshot.
constexpr char kUnseenDisplayVariable[] = "SYSLOG_UNSEEN_DISPLAY";

// Whether a person can see what the platform shows: not on a platform that
// draws into memory only, nor on a display its starter says nobody sees.
bool ScreenIsSeen() {
  const QString platformName = QGuiApplication::platformName();
  if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
    return false;
  const char* unseen = std::getenv(kUnseenDisplayVariable);
  return unseen == nullptr || *unseen == '\0' || std::string(unseen) == "0";
}

}  // namespace

int main(int argc, char** argv) {
  // A service manager may stop the program at any moment, also while the
  // libraries load and the statistics are read: from here on SIGTERM,
  // SIGINT and SIGQUIT are held for the run, which ends normally.
  platform::CatchTerminationSignalsEarly();

  // The command line is read before the display is opened: "--help" and a
  // bad word need none, and "--headless" decides which platform is used.
  const app::CommandLine commandLine =
      app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (commandLine.help) {
    std::fputs(app::UsageText().c_str(), stdout);
    return app::CSyslogApp::kExitNormal;
  }
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "syslog: %s\n", commandLine.error.c_str());
    return app::CSyslogApp::kExitBadCommandLine;
  }
  if (commandLine.headless) {
    // The platform that draws into memory needs no display server; set
    // before the application object opens one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }

  QApplication application(argc, argv);
  // Where nobody sees the screen a modal box would wait for a click that
  // never comes: the messages go to standard error instead, one line each,
  // and the run goes on or ends as it would after the click.
  const bool unwatched = commandLine.headless || !ScreenIsSeen();
  if (unwatched) {
    platform::SetMessageBoxPresenter([](const QString& text) {
      platform::WriteMessageLine(platform::MessageKind::kMessage, text.toStdString());
    });
  }
  app::CSyslogApp syslogApp(commandLine);
  syslogApp.SetUnwatched(unwatched);
  syslogApp.InitInstance();
  return syslogApp.ExitCode();
}
