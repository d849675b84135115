// The real program's statistics file as a process sees it: a final save
// that finds no room ends the run with status 1 and says why on standard
// error; a partial copy left by a killed save is removed at the next start
// with a line on standard error; traffic that arrives while the file loads
// is counted once it is in, and the status line says the load is under way.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings_persistence.h"
#include "platform/qt/settings_store.h"
#include "stats/statistics.h"
#include "stats/statistics_file.h"
#include "tests/support/loopback_sender.h"
#include "tests/support/qt_test_support.h"

namespace {

// The program offscreen with its settings stored in a private desktop, and
// its data folder where the test says.
class ProgramRun {
 public:
  ProgramRun(int port, const QString& dataHome) : dataHome_(dataHome) {
    platform::SettingsStore store(QString::fromLatin1(app::kSettingsKey), "syslog");
    store.WriteText("Port", std::to_string(port));
    store.WriteText("Queue length", "100000");
    store.Flush();
  }
  ~ProgramRun() {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }
  QString StatisticsFolder() const { return dataHome_ + "/" + app::kSettingsKey + "/syslog"; }
  QString StatisticsPath() const { return StatisticsFolder() + "/statistics.dat"; }
  QString TracePath() const { return desktop_.Path() + "/status.trace"; }
  QString FiguresPath() const { return desktop_.Path() + "/figures.txt"; }

  void Start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", desktop_.Path());
    environment.insert("XDG_DATA_HOME", dataHome_);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("SYSLOG_STATUS_TRACE", TracePath());
    environment.insert("SYSLOG_STATUS_FILE", FiguresPath());
    program_.setProcessEnvironment(environment);
    program_.setWorkingDirectory(desktop_.Path());
    program_.start(SYSLOG_PROGRAM, {});
    ASSERT_TRUE(program_.waitForStarted(10000));
  }
  // Waits until the socket is open (it is in /proc/net/udp).
  bool WaitForSocket(int port) {
    const QString suffix = QString::asprintf(":%04X ", port);
    for (int i = 0; i < 500; ++i) {
      for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (file.open(QIODevice::ReadOnly) && QString::fromLatin1(file.readAll()).contains(suffix))
          return true;
      }
      QThread::msleep(10);
    }
    return false;
  }
  // Waits for the first status line: the window's cycle runs.
  bool WaitForStatusLine() {
    for (int i = 0; i < 200; ++i) {
      if (QFile(TracePath()).size() > 0)
        return true;
      QThread::msleep(20);
    }
    return false;
  }
  // SIGTERM, then the exit status (-1 after a crash, -2 when it hangs).
  int Stop() {
    ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
    if (!program_.waitForFinished(15000))
      return -2;
    return program_.exitStatus() == QProcess::NormalExit ? program_.exitCode() : -1;
  }
  QString ErrorOutput() { return QString::fromLocal8Bit(program_.readAllStandardError()); }

 private:
  testing_support::PrivateDesktop desktop_;
  QString dataHome_;
  QProcess program_;
};

// A tmpfs of `kilobytes` mounted on a fresh folder, unmounted at the end.
// Mounting needs root: Mounted() is false otherwise.
class SmallDisk {
 public:
  explicit SmallDisk(int kilobytes) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    mounted_ = ::mount("tmpfs", folder_.path().toLocal8Bit().constData(), "tmpfs", 0,
                       options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_)
      ::umount2(folder_.path().toLocal8Bit().constData(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  QString Path() const { return folder_.path(); }
  // Writes a file until the disk is full.
  void Fill() {
    std::FILE* file = std::fopen((Path() + "/filler").toLocal8Bit().constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
    }
    std::fclose(file);
  }

 private:
  QTemporaryDir folder_;
  bool mounted_ = false;
};

TEST(StatisticsProcess, AFinalSaveWithoutRoomEndsWithStatusOneAndSaysWhy) {
  SmallDisk disk(256);
  if (!disk.Mounted())
    GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  const int port = testing_support::FreeUdpPort();
  ProgramRun run(port, disk.Path());
  ASSERT_TRUE(QDir().mkpath(run.StatisticsFolder()));
  disk.Fill();
  run.Start();
  ASSERT_TRUE(run.WaitForStatusLine());
  EXPECT_EQ(run.Stop(), 1);
  const QString errors = run.ErrorOutput();
  EXPECT_TRUE(errors.contains("Can`t save statistics to " + run.StatisticsPath()))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains("no room on its disk for the new copy, which needs"))
      << errors.toStdString();
  EXPECT_FALSE(QFile::exists(run.StatisticsPath() + ".new"));
  EXPECT_FALSE(QFile::exists(run.StatisticsPath()));
}

TEST(StatisticsProcess, APartialCopyOfAKilledSaveIsRemovedAtTheNextStart) {
  QTemporaryDir data;
  const int port = testing_support::FreeUdpPort();
  ProgramRun run(port, data.path());
  ASSERT_TRUE(QDir().mkpath(run.StatisticsFolder()));
  {
    QFile partial(run.StatisticsPath() + ".new");
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("SYSLSTAT cut short");
  }
  run.Start();
  ASSERT_TRUE(run.WaitForStatusLine());
  EXPECT_FALSE(QFile::exists(run.StatisticsPath() + ".new"));
  EXPECT_EQ(run.Stop(), 0);
  const QString errors = run.ErrorOutput();
  EXPECT_TRUE(errors.contains("removed " + run.StatisticsPath() + ".new (18 bytes)"))
      << errors.toStdString();
  // The end saved as always.
  EXPECT_TRUE(QFile::exists(run.StatisticsPath()));
}

// A file of `records` clients, each with an open session, saved a minute
// ago on `port`.
void WriteStatistics(const QString& path, int port, std::int32_t records) {
  const std::int64_t now = QDateTime::currentSecsSinceEpoch();
  stats::Statistics saved;
  saved.startTime = now - 3600;
  saved.clock.Advance(saved.startTime, now - 60);
  saved.sessionCount = records;
  for (std::int32_t i = 0; i < records; ++i) {
    stats::ClientRecord* record = saved.clientRecords.CreateClient(
        0x0A000000u + static_cast<std::uint32_t>(i), 0x7F000001u, "wan");
    ASSERT_NE(record, nullptr);
    intake::OpenSession session{};
    session.openTime = now - 120;
    session.destinationAddress = 0xC6336415;
    session.sourcePort = 40000;
    session.destinationPort = 443;
    session.protocolLetter = 'T';
    ASSERT_TRUE(saved.clientRecords.AddOpenSession(*record, session));
  }
  stats::SavedFigures figures;
  figures.listenPort = static_cast<std::uint32_t>(port);
  figures.saveTime = now - 60;
  std::vector<std::uint8_t> bytes = stats::SerializeStatistics(saved, figures);
  stats::SealStatisticsFile(bytes);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Traffic sent from the first moment the socket takes it, while a file of
// some hundred thousand records loads, is counted once the records are in;
// every status line before then ends with the load's share.
TEST(StatisticsProcess, TrafficDuringTheLoadIsCountedOnceTheRecordsAreIn) {
  QTemporaryDir data;
  const int port = testing_support::FreeUdpPort();
  ProgramRun run(port, data.path());
  ASSERT_TRUE(QDir().mkpath(run.StatisticsFolder()));
  constexpr std::int32_t kRecords = 100000;
  WriteStatistics(run.StatisticsPath(), port, kRecords);
  run.Start();
  ASSERT_TRUE(run.WaitForSocket(port));
  // Opens of new clients from the moment the socket is open; each one
  // counts as a session once it is taken.
  testing_support::LoopbackSender sender(static_cast<std::uint16_t>(port));
  constexpr int kSent = 2000;
  for (int i = 0; i < kSent; ++i) {
    const std::string open =
        "<134>Dec 15 15:00:25 fw01 FW: CONN: prio=1 event=conn_open conn=open connipproto=TCP "
        "connsrcip=10.200." +
        std::to_string(i / 250) + "." + std::to_string(i % 250) +
        " connsrcport=19920 conndestif=wan conndestip=198.51.100.21 conndestport=80";
    sender.Send(open);
    if (i % 100 == 99)
      QThread::msleep(5);
  }
  ASSERT_TRUE(run.WaitForStatusLine());
  // Until the load is over and the queue is empty again, however busy the
  // machine is.
  const QRegularExpression sessionsField("Sessions: (\\d+)");
  QStringList lines;
  for (int i = 0; i < 600; ++i) {
    QFile trace(run.TracePath());
    if (trace.open(QIODevice::ReadOnly))
      lines = QString::fromLatin1(trace.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty() && !lines.last().contains("Loading") &&
        lines.last().contains("Queue: 0 /") &&
        sessionsField.match(lines.last()).captured(1).toInt() >= kRecords + kSent)
      break;
    QThread::msleep(50);
  }
  EXPECT_EQ(run.Stop(), 0);
  ASSERT_FALSE(lines.isEmpty());
  // Lines with the share come first, then none.
  const QRegularExpression loading(" Loading: (100|[1-9]?[0-9])%$");
  int loadingLines = 0;
  bool over = false;
  for (const QString& line : lines) {
    const bool isLoading = line.contains(loading);
    EXPECT_FALSE(over && isLoading) << line.toStdString();
    over = over || !isLoading;
    loadingLines += isLoading ? 1 : 0;
    EXPECT_TRUE(isLoading || !line.contains("Loading")) << line.toStdString();
  }
  EXPECT_TRUE(over);
  const QString last = lines.last();
  const QRegularExpressionMatch sessions = sessionsField.match(last);
  ASSERT_TRUE(sessions.hasMatch()) << last.toStdString();
  const int counted = sessions.captured(1).toInt() - kRecords;
  EXPECT_EQ(counted, kSent) << last.toStdString();
  EXPECT_FALSE(last.contains("Dropped")) << last.toStdString();
  std::printf("status lines with the load's share: %d; sessions counted %d of %d sent\n",
              loadingLines, counted, kSent);
}

}  // namespace
