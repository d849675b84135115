// The names file in a run: read at start, read again when it changes (also
// when an editor replaces it) and on request (SIGHUP), one notice for bad
// lines with the good ones used.
#include "app/names_runtime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>

#include <gtest/gtest.h>

#include "app/syslog_app.h"
#include "intake/ipv4_text.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/recording_sink.h"
#include "ui/process_state.h"

namespace {

using testing_support::RecordingSink;

std::uint32_t Ip(const char* text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(intake::ParseStrictIPv4(text, address)) << text;
  return address;
}

void Write(const QString& path, const char* text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// Runs the event loop until `done` holds, for two seconds at most.
template <typename Done>
bool WaitFor(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < end) testing_support::RunEventsFor(20);
  return done();
}

class NamesRuntimeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    path_ = QDir(folder_.path()).filePath(QStringLiteral("names.txt"));
    // No lookups: this is about the file.
    state_.settings.lookUpNames = 0;
  }

  QTemporaryDir folder_;
  QString path_;
  RecordingSink sink_;
  ui::ProcessState state_;
};

TEST(NamesFilePathTest, BesideTheSettingsStore) {
  EXPECT_EQ(app::NamesFilePath(QStringLiteral("/home/a/.config/Org/syslog.conf")),
            QStringLiteral("/home/a/.config/Org/names.txt"));
}

TEST_F(NamesRuntimeTest, NoFileNamesNothingAndSaysNothing) {
  app::NamesRuntime runtime(state_, path_);
  ASSERT_EQ(state_.names, &runtime.Service());
  EXPECT_EQ(state_.names->ClientName(Ip("10.1.4.23")), "");
  EXPECT_TRUE(state_.names->Groups().empty());
  EXPECT_TRUE(sink_.OwnNotices().empty());
}

TEST_F(NamesRuntimeTest, ChangeWithABadLineIsSaidOnceAndTheGoodLinesAreUsed) {
  Write(path_, "10.1.4.23 Accounting printer\n");
  app::NamesRuntime runtime(state_, path_);
  EXPECT_EQ(state_.names->ClientName(Ip("10.1.4.23")), "Accounting printer");
  const std::uint64_t before = state_.names->Generation();

  Write(path_, "10.1.4.23 Printer by the door\n10.1.4 Broken\n10.1.0.0/16 Office\n");
  ASSERT_TRUE(WaitFor([&] { return state_.names->Generation() != before; }));
  EXPECT_EQ(state_.names->ClientName(Ip("10.1.4.23")), "Printer by the door");
  ASSERT_NE(state_.names->GroupOf(Ip("10.1.4.23")), nullptr);
  EXPECT_EQ(state_.names->GroupOf(Ip("10.1.4.23"))->name, "Office");
  // Further events of the same change, and a request to read the same text
  // again, say nothing more.
  testing_support::RunEventsFor(app::NamesRuntime::kSettleMilliseconds * 2);
  runtime.Reload();
  const std::vector<std::string> notices = sink_.OwnNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The names file " + path_.toStdString() +
                            " has a line that cannot be used:\nline 2: \"10.1.4\" is no IPv4 "
                            "address.\nThe other lines are used.");
}

TEST_F(NamesRuntimeTest, FileReplacedByAnEditorIsReadAgain) {
  app::NamesRuntime runtime(state_, path_);
  const std::uint64_t before = state_.names->Generation();
  // Written beside it and moved over it, as editors save.
  const QString beside = path_ + QStringLiteral(".new");
  Write(beside, "10.1.4.23 Printer\n");
  ASSERT_TRUE(QFile::rename(beside, path_));
  ASSERT_TRUE(WaitFor([&] { return state_.names->Generation() != before; }));
  EXPECT_EQ(state_.names->ClientName(Ip("10.1.4.23")), "Printer");
  // And once more, now that the file is there and watched.
  const std::uint64_t second = state_.names->Generation();
  Write(beside, "10.1.4.23 Laser printer\n");
  QFile::remove(path_);
  ASSERT_TRUE(QFile::rename(beside, path_));
  ASSERT_TRUE(WaitFor([&] { return state_.names->Generation() != second; }));
  EXPECT_EQ(state_.names->ClientName(Ip("10.1.4.23")), "Laser printer");
  EXPECT_TRUE(sink_.OwnNotices().empty());
}

TEST_F(NamesRuntimeTest, FolderMadeLaterIsWatchedFromThen) {
  const QString folder = QDir(folder_.path()).filePath(QStringLiteral("later"));
  const QString path = QDir(folder).filePath(QStringLiteral("names.txt"));
  app::NamesRuntime runtime(state_, path);
  runtime.Tick();
  ASSERT_TRUE(QDir().mkpath(folder));
  Write(path, "10.1.4.23 Printer\n");
  runtime.Tick();
  EXPECT_EQ(state_.names->ClientName(Ip("10.1.4.23")), "Printer");
  const std::uint64_t before = state_.names->Generation();
  Write(path, "10.1.4.23 Laser printer\n");
  ASSERT_TRUE(WaitFor([&] { return state_.names->Generation() != before; }));
  EXPECT_EQ(state_.names->ClientName(Ip("10.1.4.23")), "Laser printer");
}

TEST_F(NamesRuntimeTest, BadNameServerIsSaidAndLookupsStayOff) {
  state_.settings.lookUpNames = 1;
  state_.settings.nameServer = "ns.example";
  app::NamesRuntime runtime(state_, path_);
  EXPECT_FALSE(runtime.Service().LookupsOn());
  ASSERT_EQ(sink_.OwnNotices().size(), 1u);
  EXPECT_EQ(sink_.OwnNotices()[0].rfind("Names cannot be looked up: \"ns.example\"", 0), 0u)
      << sink_.OwnNotices()[0];
  // Mended in the dialog, it applies at the next tick.
  state_.settings.nameServer = "127.0.0.1:53";
  runtime.Tick();
  EXPECT_TRUE(runtime.Service().LookupsOn());
  state_.settings.lookUpNames = 0;
  runtime.Tick();
  EXPECT_FALSE(runtime.Service().LookupsOn());
}

}  // namespace
