#include <QApplication>
#include <QStringList>

#include "app/syslog_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Qt has taken its own options out; the rest is the command line as one
  // string, as the program has always read it.
  const QStringList arguments = QApplication::arguments().mid(1);
  app::CSyslogApp syslogApp(arguments.join(QLatin1Char(' ')).toStdString());
  syslogApp.InitInstance();
  return 0;
}
