#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "app/syslog_app.h"
#include "platform/qt/message_box.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Where no screen exists (the offscreen platform of a headless service or
  // a benchmark) a modal box would wait for a click that never comes: the
  // messages go to standard error instead, and the run goes on or ends as
  // it would after the click.
  const QString platformName = QGuiApplication::platformName();
  if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal")) {
    platform::SetMessageBoxPresenter([](const QString& text) {
      std::fprintf(stderr, "Syslog: %s\n", text.toLocal8Bit().constData());
    });
  }
  // Qt has taken its own options out; the rest is the command line as one
  // string, as the program has always read it.
  const QStringList arguments = QApplication::arguments().mid(1);
  app::CSyslogApp syslogApp(arguments.join(QLatin1Char(' ')).toStdString());
  syslogApp.InitInstance();
  return syslogApp.ExitCode();
}
