// The real program as a service or a script runs it: without a display,
// stopped by signals at any moment, its messages on standard error, and
// scripts/run passing SIGTERM on. Each run has a private settings folder,
// data folder and working folder; "nothing stored" means the first two stay
// empty.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings_persistence.h"
#include "app/syslog_app.h"
#include "tests/support/qt_test_support.h"

namespace {

QByteArray FileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One run of the program (or of a script that starts it) with nobody at a
// screen: no display in its environment, unless a test gives a platform.
class UnattendedRun {
 public:
  UnattendedRun() {
    for (const char* folder : {"config", "data", "work"}) QDir(folder_.path()).mkpath(folder);
    environment_ = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                             "SYSLOG_UNSEEN_DISPLAY", "SYSLOG_STATUS_FILE"}) {
      environment_.remove(name);
    }
    environment_.insert("HOME", folder_.path());
    environment_.insert("XDG_CONFIG_HOME", folder_.path() + "/config");
    environment_.insert("XDG_DATA_HOME", folder_.path() + "/data");
  }
  ~UnattendedRun() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  void Set(const char* name, const QString& value) { environment_.insert(name, value); }
  QString StorePath() const {
    return folder_.path() + "/config/" + app::kSettingsKey + "/syslog.conf";
  }
  QString StatisticsPath() const {
    return folder_.path() + "/data/" + app::kSettingsKey + "/syslog/statistics.dat";
  }
  void Store(const QByteArray& lines) {
    QDir().mkpath(QFileInfo(StorePath()).absolutePath());
    QFile file(StorePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Local%20AppWizard-Generated%20Applications]\n" + lines);
  }

  void Start(const QString& program, const QStringList& arguments) {
    process_.setProcessEnvironment(environment_);
    process_.setWorkingDirectory(folder_.path() + "/work");
    process_.start(program, arguments);
    ASSERT_TRUE(process_.waitForStarted(10000));
  }
  void Start(const QStringList& arguments) { Start(SYSLOG_PROGRAM, arguments); }

  // Reads standard error until it holds `part` (true) or 15 s have passed.
  bool WaitForError(const QByteArray& part) {
    QElapsedTimer timer;
    timer.start();
    while (!errors_.contains(part) && timer.elapsed() < 15000) {
      process_.waitForReadyRead(50);
      errors_ += process_.readAllStandardError();
      if (process_.state() == QProcess::NotRunning) {
        errors_ += process_.readAllStandardError();
        break;
      }
    }
    return errors_.contains(part);
  }
  QByteArray Errors() {
    errors_ += process_.readAllStandardError();
    return errors_;
  }
  QByteArray Output() { return process_.readAllStandardOutput(); }

  // Waits (up to 10 s) until the process catches `number` (its handler is
  // installed), as /proc says, and sends it: the earliest moment a signal
  // can end the run normally.
  bool SignalOnceCaught(int number) {
    const QString status = QString("/proc/%1/status").arg(process_.processId());
    for (int attempt = 0; attempt < 20000; ++attempt) {
      for (const QByteArray& line : FileText(status).split('\n')) {
        if (line.startsWith("SigCgt:") &&
            ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1) != 0) {
          Signal(number);
          return true;
        }
      }
      QThread::usleep(500);
    }
    return false;
  }
  void Signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }

  // The exit status after a normal exit, -1 after a crash or a kill, -2
  // when it did not end within 15 s.
  int WaitForExit() {
    if (!process_.waitForFinished(15000))
      return -2;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  // Every file in the settings and data folders.
  QStringList StoredFiles() const {
    QStringList files;
    for (const char* folder : {"/config", "/data"}) {
      QDirIterator it(folder_.path() + folder, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) files << it.next();
    }
    return files;
  }

 private:
  QTemporaryDir folder_;
  QProcessEnvironment environment_;
  QProcess process_;
  QByteArray errors_;
};

// "Syslog: 2026-12-18 14:05:09 notice: <text>", one line.
QRegularExpression MessageLine(const char* kind, const QString& text) {
  return QRegularExpression("(^|\\n)Syslog: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d " +
                            QRegularExpression::escape(kind) + ": " +
                            QRegularExpression::escape(text) + "\\n");
}

TEST(Unattended, HelpPrintsTheUsageWithoutADisplayAndEndsWithZero) {
  UnattendedRun run;
  run.Start({"--help"});
  EXPECT_EQ(run.WaitForExit(), 0);
  const QByteArray usage = run.Output();
  for (const char* part : {"Usage: syslog", "ADDRESS:PORT", "--fresh", "--headless",
                           "--web ADDRESS:PORT", "only checked"}) {
    EXPECT_TRUE(usage.contains(part)) << part << "\n" << usage.toStdString();
  }
  EXPECT_EQ(run.Errors(), "");
  EXPECT_EQ(run.StoredFiles(), QStringList());
}

// Without a display, too: the word is refused before one would be opened.
TEST(Unattended, BadCommandLineNamesTheWordEndsWithTwoAndStoresNothing) {
  struct Case {
    const char* name;
    QStringList arguments;
    const char* named;
  };
  const Case cases[] = {
      {"unknown_switch", {"--bogus", "127.0.0.1:5140"}, "\"--bogus\""},
      {"bare_port", {"5140"}, "\"5140\""},
      {"host_name", {"--headless", "localhost:5140"}, "\"localhost:5140\""},
      {"port_out_of_range", {"127.0.0.1:99999"}, "\"127.0.0.1:99999\""},
      {"web_without_value", {"--headless", "--web"}, "\"--web\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnattendedRun run;
    run.Start(c.arguments);
    EXPECT_EQ(run.WaitForExit(), app::CSyslogApp::kExitBadCommandLine);
    EXPECT_TRUE(run.Errors().contains(c.named)) << run.Errors().toStdString();
    EXPECT_EQ(run.StoredFiles(), QStringList());
  }
}

TEST(Unattended, HeadlessFirstRunStoresTheDefaultsWithThePortAndSaysWhere) {
  UnattendedRun run;
  const int port = testing_support::FreeUdpPort();
  run.Start({"--headless", QString("127.0.0.1:%1").arg(port)});
  const QString said = QString("First run: stored the default settings, with port %1, in %2.")
                           .arg(port)
                           .arg(run.StorePath());
  ASSERT_TRUE(run.WaitForError(said.toUtf8())) << run.Errors().toStdString();
  EXPECT_TRUE(MessageLine("notice", said).match(QString::fromUtf8(run.Errors())).hasMatch())
      << run.Errors().toStdString();
  const QByteArray stored = FileText(run.StorePath());
  for (const QByteArray& line : {QByteArray("Port=") + QByteArray::number(port),
                                 QByteArray("Queue%20length=1000"), QByteArray("Life%20time=73"),
                                 QByteArray("Buffer%20size=256"), QByteArray("Save%20log=0")}) {
    EXPECT_TRUE(stored.contains(line + "\n") || stored.endsWith(line)) << line.toStdString();
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_TRUE(QFileInfo::exists(run.StatisticsPath()));
}

// A message that would wait for OK is a line, and the run ends at once.
TEST(Unattended, HeadlessPortInUseSaysWhyEndsWithOneAndStoresNothing) {
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  UnattendedRun run;
  run.Start({"--headless", QString("127.0.0.1:%1").arg(port)});
  EXPECT_EQ(run.WaitForExit(), app::CSyslogApp::kExitError);
  ::close(holder);
  EXPECT_TRUE(MessageLine("message", QString("Can`t open UDP socket %1.").arg(port))
                  .match(QString::fromUtf8(run.Errors()))
                  .hasMatch())
      << run.Errors().toStdString();
  EXPECT_EQ(run.StoredFiles(), QStringList());
}

TEST(Unattended, EndingSignalInTheFirstMomentsEndsWithZeroAndStoresNothing) {
  struct Case {
    const char* name;
    int number;
  };
  const Case cases[] = {{"sigterm", SIGTERM}, {"sigint", SIGINT}, {"sigquit", SIGQUIT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnattendedRun run;
    run.Start({"--headless", QString("127.0.0.1:%1").arg(testing_support::FreeUdpPort())});
    ASSERT_TRUE(run.SignalOnceCaught(c.number));
    EXPECT_EQ(run.WaitForExit(), 0) << run.Errors().toStdString();
    EXPECT_EQ(run.StoredFiles(), QStringList());
  }
}

// The notice of a damaged statistics file reaches standard error whether
// the run is headless or only has no screen.
TEST(Unattended, DamagedStatisticsAreSaidOnStandardError) {
  struct Case {
    const char* name;
    QStringList arguments;
    const char* platform;
  };
  const Case cases[] = {{"headless", {"--headless"}, nullptr}, {"offscreen", {}, "offscreen"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnattendedRun run;
    const int port = testing_support::FreeUdpPort();
    run.Store("Port=" + QByteArray::number(port) + "\n");
    QDir().mkpath(QFileInfo(run.StatisticsPath()).absolutePath());
    {
      QFile file(run.StatisticsPath());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("SYSLSTAT garbage");
    }
    if (c.platform != nullptr)
      run.Set("QT_QPA_PLATFORM", c.platform);
    run.Start(c.arguments);
    const QByteArray said = "Saved statistics " + run.StatisticsPath().toUtf8() + " not loaded: ";
    ASSERT_TRUE(run.WaitForError(said)) << run.Errors().toStdString();
    const QString errors = QString::fromUtf8(run.Errors());
    EXPECT_TRUE(QRegularExpression("Syslog: [-0-9: ]+ notice: Saved statistics [^\\n]*"
                                   "The file was renamed to [^\\n]*statistics\\.dat\\.bad-")
                    .match(errors)
                    .hasMatch())
        << errors.toStdString();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitForExit(), 0);
  }
}

// "kill %1" reaches the script; the script passes it on, waits for the
// program's end and only then stops its virtual display.
TEST(Unattended, ScriptsRunPassesSigtermOnAndTheProgramSavesItsStatistics) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty())
    GTEST_SKIP() << "Xvfb is not installed";
  UnattendedRun run;
  run.Set("SYSLOG_RUN_PROGRAM", SYSLOG_PROGRAM);
  const int port = testing_support::FreeUdpPort();
  run.Start("bash", {SYSLOG_SOURCE_DIR "/scripts/run", QString("127.0.0.1:%1").arg(port)});
  // Listening: a first run on a display nobody sees stores its defaults.
  ASSERT_TRUE(run.WaitForError("First run: stored the default settings"))
      << run.Errors().toStdString();
  ASSERT_FALSE(QFileInfo::exists(run.StatisticsPath()));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitForExit(), 0) << run.Errors().toStdString();
  EXPECT_TRUE(QFileInfo::exists(run.StatisticsPath())) << run.Errors().toStdString();
  EXPECT_FALSE(run.Errors().contains("X11 connection")) << run.Errors().toStdString();
}

}  // namespace
