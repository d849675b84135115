// The statistics file in the application: the load at start-up with its
// notices and the setting aside of a bad file, and the saver's durable
// writes.
#include "app/saved_statistics.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <string>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/statistics_load.h"
#include "app/statistics_saver.h"
#include "platform/durable_file.h"
#include "tests/support/recording_sink.h"
#include "ui/process_state.h"

namespace {

constexpr std::int64_t kNow = 1765000000;

// A file as a run on `port` saves it: two records, counters, one session.
// "Port" was changed for the next run meanwhile, which must not matter: the
// statistics are those of the port the run listened on.
std::vector<std::uint8_t> SavedFile(std::int32_t port) {
  ui::ProcessState state;
  state.settings.runPort = port;
  state.settings.listenPort = 4242;
  state.statistics.startTime = kNow - 100;
  state.intake.currentTime.store(kNow - 10);
  state.statistics.clock.Advance(state.statistics.startTime, kNow - 10);
  state.statistics.sessionCount = 12;
  state.statistics.lostCount = 3;
  state.intake.unknownCount.store(7);
  state.intake.kernelDropCount.store(9);
  stats::ClientRecord* a = state.statistics.clientRecords.CreateClient(1, 2, "wan");
  a->totalBits = 800;
  intake::OpenSession session{};
  session.openTime = kNow - 50;
  session.protocolLetter = 'T';
  EXPECT_TRUE(state.statistics.clientRecords.AddOpenSession(*a, session));
  state.statistics.clientRecords.CreateClient(3, 2, "lan");
  std::vector<std::uint8_t> bytes = app::TakeStatisticsSnapshot(state);
  stats::SealStatisticsFile(bytes);
  return bytes;
}

void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// The load on its own thread: the running statistics get the records at the
// hand-over, and the file's counters are added to those the receiver
// counted meanwhile rather than put in their place.
TEST(SavedStatistics, LoadOnItsThreadHandsOverAndAddsToWhatWasCountedMeanwhile) {
  testing_support::RecordingSink sink;
  QTemporaryDir folder;
  const QString path = folder.filePath("statistics.dat");
  WriteFile(path, SavedFile(5514));
  ui::ProcessState state;
  state.settings.runPort = 5514;
  state.statistics.startTime = kNow;
  state.statistics.loadingPercent = 0;
  state.intake.unknownCount.store(5);
  state.intake.kernelDropCount.store(1);
  state.queue.AddDropCount(2);
  app::StatisticsLoad load(path.toStdString(), kNow, 5514);
  for (int i = 0; i < 2500 && !load.Done(); ++i) QThread::msleep(2);
  ASSERT_TRUE(load.Done());
  EXPECT_EQ(load.Percent(), 100);
  EXPECT_EQ(state.statistics.clientRecords.GetCount(), 0);  // nothing before the hand-over
  EXPECT_TRUE(load.Finish(state));
  EXPECT_EQ(state.statistics.loadingPercent, -1);
  EXPECT_EQ(state.statistics.clientRecords.GetCount(), 2);
  EXPECT_GE(state.statistics.clientRecords.FindClient(1, 2, "wan"), 0);
  EXPECT_EQ(state.statistics.sessionCount, 12);
  EXPECT_EQ(state.statistics.lostCount, 3);
  EXPECT_EQ(state.intake.unknownCount.load(), 7 + 5);
  EXPECT_EQ(state.intake.kernelDropCount.load(), 9u + 1u);
  EXPECT_EQ(state.queue.DropCount(), 2u);
  EXPECT_TRUE(sink.OwnNotices().empty());
}

TEST(SavedStatistics, LoadRestoresOrSaysWhyAndSetsTheFileAside) {
  struct Case {
    const char* name;
    std::function<void(const QString& path)> prepare;
    bool restored;
    const char* noticeHas;  // null: no notice
    bool setAside;
  };
  const Case cases[] = {
      {"good_file", [](const QString& p) { WriteFile(p, SavedFile(5514)); }, true, nullptr, false},
      {"missing_file", [](const QString&) {}, false, nullptr, false},
      {"other_port", [](const QString& p) { WriteFile(p, SavedFile(514)); }, false,
       "collected on port 514, this run listens on port 5514", true},
      {"bad_checksum",
       [](const QString& p) {
         std::vector<std::uint8_t> bytes = SavedFile(5514);
         bytes.back() ^= 1;
         WriteFile(p, bytes);
       },
       false, "checksum is wrong", true},
      {"other_version",
       [](const QString& p) {
         std::vector<std::uint8_t> bytes = SavedFile(5514);
         bytes[8] = 9;
         WriteFile(p, bytes);
       },
       false, "format version 9, this program reads version 1", true},
      {"not_ours",
       [](const QString& p) {
         WriteFile(p, {'h', 'e', 'l', 'l', 'o'});
       },
       false, "not a statistics file", true},
      {"a_folder", [](const QString& p) { QDir().mkpath(p); }, false, "cannot be read", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::RecordingSink sink;
    QTemporaryDir folder;
    const QString path = folder.filePath("statistics.dat");
    c.prepare(path);
    ui::ProcessState state;
    state.settings.listenPort = 5514;
    state.settings.runPort = 5514;
    state.statistics.startTime = kNow;
    EXPECT_EQ(app::RestoreStatistics(state, path.toStdString()), c.restored);
    const std::vector<std::string> notices = sink.OwnNotices();
    if (c.noticeHas == nullptr) {
      EXPECT_TRUE(notices.empty());
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find(c.noticeHas), std::string::npos) << notices[0];
      EXPECT_NE(notices[0].find("The run starts empty."), std::string::npos) << notices[0];
    }
    const QStringList aside = QDir(folder.path()).entryList({"statistics.dat.bad-*"});
    EXPECT_EQ(aside.size(), c.setAside ? 1 : 0);
    if (c.setAside) {
      EXPECT_FALSE(QFile::exists(path));
      EXPECT_NE(notices[0].find(aside.value(0).toStdString()), std::string::npos);
    }
    if (c.restored) {
      EXPECT_EQ(state.statistics.clientRecords.GetCount(), 2);
      EXPECT_EQ(state.statistics.sessionCount, 12);
      EXPECT_EQ(state.statistics.lostCount, 3);
      EXPECT_EQ(state.intake.unknownCount.load(), 7);
      EXPECT_EQ(state.intake.kernelDropCount.load(), 9u);
      EXPECT_EQ(state.statistics.ClockStart(), kNow - 100);
    } else {
      EXPECT_EQ(state.statistics.clientRecords.GetCount(), 0);
      EXPECT_EQ(state.statistics.sessionCount, 0);
      EXPECT_EQ(state.intake.unknownCount.load(), 0);
      EXPECT_EQ(state.statistics.historyShift, 0);
    }
  }
}

std::vector<std::uint8_t> ReadAll(const QString& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_EQ(platform::ReadWholeFile(path.toStdString(), 1 << 20, bytes, error),
            platform::ReadOutcome::kRead);
  return bytes;
}

TEST(SavedStatistics, SaverWritesSealedFilesAndAFailedWriteKeepsTheOldFile) {
  testing_support::RecordingSink sink;
  QTemporaryDir folder;
  const QString path = folder.filePath("deeper/statistics.dat");
  std::vector<std::uint8_t> first = SavedFile(5514);
  {
    app::StatisticsSaver saver(path.toStdString());
    std::vector<std::uint8_t> unsealed = first;
    std::fill(unsealed.begin() + 12, unsealed.begin() + 16, 0);
    saver.SaveInBackground(unsealed);
  }  // the worker finishes the write before it is joined
  EXPECT_EQ(ReadAll(path), first);

  // The temporary name taken by a folder: the write fails, says so, and
  // the file that was there stays whole. A save in the background, while
  // the run goes on, says so in a notice; the save at the end of the run,
  // when no event loop is left to show a notice, in a message box.
  ASSERT_TRUE(QDir().mkpath(path + ".new"));
  const std::string said = "Can`t save statistics to " + path.toStdString();
  {
    app::StatisticsSaver saver(path.toStdString());
    saver.SaveInBackground(SavedFile(514));
  }
  EXPECT_EQ(ReadAll(path), first);
  ASSERT_EQ(sink.OwnNotices().size(), 1u);
  EXPECT_EQ(sink.OwnNotices()[0].rfind(said, 0), 0u) << sink.OwnNotices()[0];
  EXPECT_TRUE(sink.Messages().empty());
  {
    app::StatisticsSaver saver(path.toStdString());
    EXPECT_FALSE(saver.SaveNow(SavedFile(514)));
  }
  EXPECT_EQ(ReadAll(path), first);
  ASSERT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(sink.Messages()[0].rfind(said, 0), 0u) << sink.Messages()[0];
  EXPECT_EQ(sink.OwnNotices().size(), 1u);
}

}  // namespace
