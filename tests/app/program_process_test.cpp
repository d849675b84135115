// The real program as a process: it receives over loopback, logs, reopens
// its log on SIGHUP, ends on SIGTERM, SIGINT or SIGQUIT like a normal close
// (writing its settings), and tells how it ended by its exit status.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include "app/settings_persistence.h"
#include "app/syslog_app.h"
#include "platform/qt/settings_store.h"
#include "stats/statistics_file.h"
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

QByteArray FileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program in a private desktop (settings folder and working folder),
// offscreen, with the given settings stored first.
class ProgramRun {
 public:
  explicit ProgramRun(std::initializer_list<std::pair<const char*, std::string>> settings) {
    platform::SettingsStore store = Store();
    for (const auto& [name, text] : settings) store.WriteText(name, text);
    store.Flush();
  }
  ~ProgramRun() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }

  platform::SettingsStore Store() const {
    return platform::SettingsStore(QString::fromLatin1(app::kSettingsKey), "syslog");
  }
  QString LogPath() const { return desktop_.Path() + "/Syslog.txt"; }
  // The counters the program writes at its end.
  QString FiguresPath() const { return desktop_.Path() + "/figures.txt"; }
  QString StatisticsPath() const {
    return desktop_.Path() + "/" + app::kSettingsKey + "/syslog/statistics.dat";
  }

  void Start(const QStringList& arguments = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", desktop_.Path());
    environment.insert("XDG_DATA_HOME", desktop_.Path());
    environment.insert("SYSLOG_STATUS_FILE", FiguresPath());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program_.setProcessEnvironment(environment);
    program_.setWorkingDirectory(desktop_.Path());
    program_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    program_.start(SYSLOG_PROGRAM, arguments);
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  // Sends `text` until the file at `path` holds it.
  bool SendUntilLogged(int port, const QByteArray& text, const QString& path) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      SendTo(port, text);
      QThread::msleep(50);
      if (FileText(path).contains(text))
        return true;
    }
    return false;
  }

  void Signal(int number) { ::kill(static_cast<pid_t>(program_.processId()), number); }

  // The exit status after a normal exit, or -1 after a crash or a kill.
  int WaitForExit() {
    if (!program_.waitForFinished(15000))
      return -2;
    return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
  }
  QByteArray ErrorOutput() { return program_.readAllStandardError(); }

 private:
  testing_support::PrivateDesktop desktop_;  // the settings folder, shared with the child
  QProcess program_;
};

// Datagrams from a sender that is not among the firewalls are neither
// logged nor counted as unknown, but counted as refused; those of the
// firewalls go on as before.
TEST(Program, RefusesSendersOutsideTheFirewalls) {
  const int port = testing_support::FreeUdpPort();
  ProgramRun run({{"Port", std::to_string(port)},
                  {"Save log", "1"},
                  {"Firewalls", "127.0.0.2, 127.0.1.0/24"}});
  run.Start();
  constexpr std::uint32_t kStranger = 0x7F000001;  // 127.0.0.1
  constexpr std::uint32_t kFirewall = 0x7F000002;  // 127.0.0.2
  constexpr std::uint32_t kInRange = 0x7F000105;   // 127.0.1.5
  auto send = [port](std::uint32_t from, const char* text) {
    testing_support::LoopbackSender sender(static_cast<std::uint16_t>(port), from);
    sender.Send(text);
  };
  bool logged = false;
  for (int attempt = 0; attempt < 200 && !logged; ++attempt) {
    send(kFirewall, "from the firewall");
    QThread::msleep(50);
    logged = FileText(run.LogPath()).contains("from the firewall");
  }
  ASSERT_TRUE(logged) << "the program never logged a firewall's datagram";
  for (int i = 0; i < 3; ++i) send(kStranger, "from a stranger");
  send(kInRange, "from the range");
  send(kFirewall, "last");
  QThread::msleep(500);
  run.Signal(SIGTERM);
  ASSERT_EQ(run.WaitForExit(), 0);
  const QByteArray log = FileText(run.LogPath());
  EXPECT_FALSE(log.contains("stranger"));
  EXPECT_TRUE(log.contains("from the range"));
  const QByteArray figures = FileText(run.FiguresPath());
  EXPECT_TRUE(figures.contains("refused=3\n")) << figures.toStdString();
  // Every datagram taken was one of the firewalls' texts, none an event.
  const int taken =
      log.count("from the firewall") + log.count("from the range") + log.count("last");
  EXPECT_TRUE(figures.contains(QByteArray("unknown=") + QByteArray::number(taken) + "\n"))
      << figures.toStdString();
}

TEST(Program, ReceivesLogsAndWritesItsSettingsOnSigterm) {
  const int port = testing_support::FreeUdpPort();
  ProgramRun run({{"Port", std::to_string(port)}, {"Save log", "1"}, {"Buffer size", "0"}});
  run.Start();
  ASSERT_TRUE(run.SendUntilLogged(port, "hello", run.LogPath()))
      << "the program never logged a datagram";
  SendTo(port, kClose);
  SendTo(port, "last");
  QThread::msleep(300);

  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitForExit(), 0);

  const QByteArray text = FileText(run.LogPath());
  EXPECT_TRUE(text.startsWith("\r\nhello"));
  EXPECT_TRUE(text.endsWith(QByteArray("\r\n") + kClose + "\r\nlast"));

  platform::SettingsStore store = run.Store();
  EXPECT_EQ(store.ReadText("Port"), std::to_string(port));
  // Written at the end; out of range or missing, each read as its default.
  EXPECT_EQ(store.ReadText("Buffer size"), "256");
  EXPECT_EQ(store.ReadText("Queue length"), "1000");
  EXPECT_EQ(store.ReadText("Life time"), "73");
}

// A log rotation: the file is moved away, SIGHUP, and the records that
// follow go to a fresh "Syslog.txt" while the moved file keeps the old ones.
// (Records that arrive while the signal is on its way may still go to the
// moved file; the fresh one starts with a whole record all the same.)
TEST(Program, SighupReopensTheLogUnderItsName) {
  const int port = testing_support::FreeUdpPort();
  ProgramRun run({{"Port", std::to_string(port)}, {"Save log", "1"}});
  run.Start();
  ASSERT_TRUE(run.SendUntilLogged(port, "before", run.LogPath()));
  const QString rotated = run.LogPath() + ".1";
  ASSERT_TRUE(QFile::rename(run.LogPath(), rotated));
  run.Signal(SIGHUP);
  ASSERT_TRUE(run.SendUntilLogged(port, "after", run.LogPath()));

  const QByteArray fresh = FileText(run.LogPath());
  EXPECT_TRUE(fresh.startsWith("\r\nafter")) << fresh.left(40).toStdString();
  EXPECT_FALSE(fresh.contains("before"));
  EXPECT_TRUE(FileText(rotated).startsWith("\r\nbefore"));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitForExit(), 0);
}

// Every normal end gives 0 and writes the settings, a second signal during
// shutdown included; SIGPIPE does not end the run.
TEST(Program, EndingSignalsGiveStatusZeroAndWriteTheSettings) {
  struct Case {
    const char* name;
    std::vector<int> sent;
  };
  const Case cases[] = {
      {"sigterm", {SIGTERM}},
      {"sigint", {SIGINT}},
      {"sigquit", {SIGQUIT}},
      {"sigpipe_then_sigterm", {SIGPIPE, SIGTERM}},
      {"second_signal_during_shutdown", {SIGTERM, SIGTERM, SIGQUIT}},
  };
  for (const Case& c : cases) {
    const int port = testing_support::FreeUdpPort();
    ProgramRun run({{"Port", std::to_string(port)}, {"Save log", "1"}});
    run.Start();
    ASSERT_TRUE(run.SendUntilLogged(port, "up", run.LogPath())) << c.name;
    for (int number : c.sent) {
      run.Signal(number);
      if (number == SIGPIPE)
        QThread::msleep(200);
    }
    EXPECT_EQ(run.WaitForExit(), 0) << c.name;
    EXPECT_EQ(run.Store().ReadText("Life time"), "73") << c.name;
  }
}

TEST(Program, EndsOnAnErrorWithANonZeroStatus) {
  // A port held by another socket.
  {
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ProgramRun run({{"Port", std::to_string(port)}});
    run.Start();
    EXPECT_EQ(run.WaitForExit(), app::CSyslogApp::kExitError);
    EXPECT_TRUE(run.ErrorOutput().contains("Can`t open UDP socket"));
    // A run that never listened writes no statistics: the port's file may
    // belong to the copy that holds it.
    EXPECT_FALSE(QFileInfo::exists(run.StatisticsPath()));
    ::close(holder);
  }
  // A port on the command line that cannot work: nothing is stored.
  for (const char* argument : {"127.0.0.1:0", "127.0.0.1:abc", "127.0.0.1:99999"}) {
    ProgramRun run({{"Port", "600"}});
    run.Start({argument});
    EXPECT_EQ(run.WaitForExit(), app::CSyslogApp::kExitBadCommandLine) << argument;
    EXPECT_TRUE(run.ErrorOutput().contains(argument)) << argument;
    EXPECT_EQ(run.Store().ReadText("Port"), "600") << argument;
    EXPECT_EQ(run.Store().ReadText("Queue length"), "") << argument;
  }
}

}  // namespace

namespace statistics_runs {

const char kOpenA[] =
    "<134>Dec 15 15:00:22 fw01 FW: CONN: prio=1 event=conn_open conn=open connipproto=TCP "
    "connrecvif=lan connsrcip=10.0.20.122 connsrcport=19920 conndestif=wan "
    "conndestip=198.51.100.21 conndestport=80";
const char kOpenB[] =
    "<134>Dec 15 15:00:23 fw01 FW: CONN: prio=1 event=conn_open conn=open connipproto=UDP "
    "connrecvif=lan connsrcip=10.0.20.7 connsrcport=5353 conndestif=dmz "
    "conndestip=192.0.2.9 conndestport=53";

struct Loaded {
  stats::LoadError error = stats::LoadError::kNotStatistics;
  std::int32_t records = 0;
  std::int64_t totalBits = 0;
  std::int32_t openSessions = 0;
  std::int32_t sessionCount = 0;
  std::int32_t lostCount = 0;
};

Loaded LoadFile(const QString& path, int port) {
  const QByteArray bytes = FileText(path);
  stats::Statistics statistics;
  statistics.startTime = QDateTime::currentSecsSinceEpoch();
  Loaded loaded;
  loaded.error = stats::LoadStatistics(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size()),
                                       static_cast<std::uint32_t>(port), statistics)
                     .error;
  loaded.records = statistics.clientRecords.GetCount();
  for (std::int32_t i = 0; i < loaded.records; ++i) {
    loaded.totalBits += statistics.clientRecords.GetAt(i)->totalBits;
    loaded.openSessions += statistics.clientRecords.GetAt(i)->OpenSessions().GetCount();
  }
  loaded.sessionCount = statistics.sessionCount;
  loaded.lostCount = statistics.lostCount;
  return loaded;
}

}  // namespace statistics_runs

// Statistics survive SIGTERM and a new start: the second run ends with the
// counters and records of the first; "--fresh" starts empty; a damaged
// file is set aside and the run starts empty.
TEST(Program, StatisticsSurviveARestartUnlessFreshOrDamaged) {
  using namespace statistics_runs;
  const int port = testing_support::FreeUdpPort();
  ProgramRun run({{"Port", std::to_string(port)}, {"Save log", "1"}});
  run.Start();
  // Up and receiving first, so that each event below is sent once.
  ASSERT_TRUE(run.SendUntilLogged(port, "up", run.LogPath()));
  SendTo(port, kOpenA);
  SendTo(port, kOpenB);
  SendTo(port, kClose);
  SendTo(port, "noise");
  ASSERT_TRUE(run.SendUntilLogged(port, "done", run.LogPath()));
  QThread::msleep(900);  // three cycles drain what was logged
  run.Signal(SIGTERM);
  ASSERT_EQ(run.WaitForExit(), 0);
  const QByteArray firstFigures = FileText(run.FiguresPath());
  ASSERT_TRUE(firstFigures.contains("sessions=")) << firstFigures.toStdString();
  const Loaded first = LoadFile(run.StatisticsPath(), port);
  ASSERT_EQ(first.error, stats::LoadError::kNone);
  EXPECT_EQ(first.records, 2);
  EXPECT_EQ(first.totalBits, (1106 + 920) * 8);
  EXPECT_EQ(first.openSessions, 1);
  EXPECT_EQ(first.sessionCount, 2);
  EXPECT_EQ(first.lostCount, 0);

  // Started again and ended at once: the same counters and records.
  run.Start();
  QThread::msleep(900);
  run.Signal(SIGTERM);
  ASSERT_EQ(run.WaitForExit(), 0);
  // The restored counters; the queue's fill belongs to each run.
  const auto counters = [](const QByteArray& figures) { return figures.split('\n').mid(0, 5); };
  EXPECT_EQ(counters(FileText(run.FiguresPath())), counters(firstFigures));
  const Loaded second = LoadFile(run.StatisticsPath(), port);
  EXPECT_EQ(second.error, stats::LoadError::kNone);
  EXPECT_EQ(second.records, first.records);
  EXPECT_EQ(second.totalBits, first.totalBits);
  EXPECT_EQ(second.openSessions, first.openSessions);
  EXPECT_EQ(second.sessionCount, first.sessionCount);
  EXPECT_EQ(second.lostCount, first.lostCount);

  // "--fresh": nothing loaded, and the end replaces the file.
  run.Start({"--fresh"});
  QThread::msleep(900);
  run.Signal(SIGTERM);
  ASSERT_EQ(run.WaitForExit(), 0);
  EXPECT_TRUE(FileText(run.FiguresPath()).startsWith("sessions=0\nlost=0\nunknown=0\n"));
  EXPECT_EQ(LoadFile(run.StatisticsPath(), port).records, 0);

  // A damaged file: set aside, said, and the run starts empty.
  {
    QFile file(run.StatisticsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("SYSLSTAT garbage");
  }
  run.Start();
  QThread::msleep(900);
  run.Signal(SIGTERM);
  ASSERT_EQ(run.WaitForExit(), 0);
  const QStringList aside = QDir(QFileInfo(run.StatisticsPath()).absolutePath())
                                .entryList({"statistics.dat.bad-*"}, QDir::Files);
  EXPECT_EQ(aside.size(), 1);
  EXPECT_EQ(LoadFile(run.StatisticsPath(), port).error, stats::LoadError::kNone);
}
