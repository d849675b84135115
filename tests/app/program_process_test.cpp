// The real program as a process: it receives over loopback, logs, and on
// SIGTERM ends like a normal close, writing its settings.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/settings_persistence.h"
#include "platform/qt/settings_store.h"
#include "tests/support/loopback_sender.h"
#include "tests/support/qt_test_support.h"

namespace {

const char kClose[] =
    "<134>Dec 15 15:00:25 fw01 FW: CONN: prio=1 event=conn_close conn=close connipproto=TCP "
    "connsrcip=10.0.20.122 connsrcport=19920 conndestif=wan conndestip=198.51.100.21 "
    "conndestport=80 origsent=1106 termsent=920";

void SendTo(int port, const QByteArray& bytes) {
  testing_support::LoopbackSender sender(static_cast<std::uint16_t>(port));
  sender.Send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

TEST(Program, ReceivesLogsAndWritesItsSettingsOnSigterm) {
  testing_support::PrivateDesktop desktop;  // the settings folder, shared with the child
  const int port = testing_support::FreeUdpPort();
  {
    platform::SettingsStore store(QString::fromLatin1(app::kSettingsKey), "syslog");
    store.WriteText("Port", std::to_string(port));
    store.WriteText("Save log", "1");
    store.WriteText("Buffer size", "0");
    store.Flush();
  }

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", desktop.Path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(desktop.Path());
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(SYSLOG_PROGRAM, {});
  ASSERT_TRUE(program.waitForStarted(10000));

  // Send until the log shows the first datagram, then a few more.
  const QString logPath = desktop.Path() + "/Syslog.txt";
  for (int attempt = 0; attempt < 200 && QFile(logPath).size() == 0; ++attempt) {
    SendTo(port, "hello");
    QThread::msleep(50);
  }
  const qint64 before = QFile(logPath).size();
  ASSERT_GT(before, 0) << "the program never logged a datagram";
  SendTo(port, kClose);
  SendTo(port, "last");
  QThread::msleep(300);

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  QFile log(logPath);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.startsWith("\r\nhello"));
  EXPECT_TRUE(text.endsWith(QByteArray("\r\n") + kClose + "\r\nlast"));

  platform::SettingsStore store(QString::fromLatin1(app::kSettingsKey), "syslog");
  EXPECT_EQ(store.ReadText("Port"), std::to_string(port));
  EXPECT_EQ(store.ReadText("Buffer size"), "256");  // written at the end, after the zero guard
  EXPECT_EQ(store.ReadText("Queue length"), "1000");
  EXPECT_EQ(store.ReadText("Life time"), "0");
}

}  // namespace
