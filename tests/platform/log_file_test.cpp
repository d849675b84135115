// The raw log's faults: a refused write is reported with the system's
// reason, never leaves a record cut in the middle, and writing resumes by
// itself once the file takes writes again; a reopen follows a rotation.
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log_file.h"

namespace {

std::string Text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("syslog-log-file-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = folder_ / "Syslog.txt";
  }
  void TearDown() override {
    log_.Close();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::filesystem::path path_;
  platform::LogFile log_;
};

TEST_F(LogFileTest, RefusedWriteGivesTheSystemsReason) {
  ASSERT_TRUE(log_.OpenForAppend("/dev/full"));  // every write fails with ENOSPC
  EXPECT_FALSE(log_.Write("\r\n", 2, "text", 4));
  EXPECT_EQ(log_.LastError(), ENOSPC);
  EXPECT_EQ(log_.Path(), "/dev/full");
}

// A file size limit stands in for a full disk: the record that crosses it
// gets out only in part before the system refuses the rest.
TEST_F(LogFileTest, CutRecordIsTakenBackAndWritingResumesWhenThereIsRoomAgain) {
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  ASSERT_TRUE(log_.OpenForAppend(path_.string()));
  ASSERT_TRUE(log_.Write("\r\n", 2, "first", 5));

  rlimit limited = previous;
  limited.rlim_cur = 10;  // room for 3 more bytes: "\r\nsecond" is cut after "\r\ns"
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  EXPECT_FALSE(log_.Write("\r\n", 2, "second", 6));
  EXPECT_EQ(log_.LastError(), EFBIG);
  EXPECT_FALSE(log_.Write("\r\n", 2, "third", 5));

  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_TRUE(log_.Write("\r\n", 2, "fourth", 6));
  log_.Close();
  EXPECT_EQ(Text(path_), "\r\nfirst\r\nfourth");
}

TEST_F(LogFileTest, ReopenAfterARotationStartsAFreshFileUnderTheName) {
  ASSERT_TRUE(log_.OpenForAppend(path_.string()));
  ASSERT_TRUE(log_.Write("old", 3));
  std::filesystem::rename(path_, folder_ / "Syslog.txt.1");
  ASSERT_TRUE(log_.Write("+", 1));  // still the moved file
  log_.RequestReopen();
  ASSERT_TRUE(log_.Write("new", 3));
  log_.Close();
  EXPECT_EQ(Text(folder_ / "Syslog.txt.1"), "old+");
  EXPECT_EQ(Text(path_), "new");
}

TEST_F(LogFileTest, FailedReopenIsRetriedBeforeEveryWrite) {
  std::filesystem::path inner = folder_ / "logs";
  std::filesystem::create_directories(inner);
  ASSERT_TRUE(log_.OpenForAppend((inner / "Syslog.txt").string()));
  std::filesystem::remove_all(inner);  // the folder is gone: the reopen fails
  log_.RequestReopen();
  EXPECT_FALSE(log_.Write("lost", 4));
  EXPECT_EQ(log_.LastError(), ENOENT);
  EXPECT_TRUE(log_.IsOpen());
  std::filesystem::create_directories(inner);
  EXPECT_TRUE(log_.Write("back", 4));
  log_.Close();
  EXPECT_EQ(Text(inner / "Syslog.txt"), "back");
}

// A batch of records goes out whole and in order, also one with more
// pieces than one system call takes, and empty pieces anywhere.
TEST_F(LogFileTest, PiecesAreWrittenInOrderBeyondTheLimitOfOneCall) {
  ASSERT_TRUE(log_.OpenForAppend(path_.string()));
  std::vector<std::string> records;
  std::vector<iovec> pieces;
  std::string expected;
  for (int i = 0; i < 3000; ++i) records.push_back("record " + std::to_string(i));
  pieces.push_back({nullptr, 0});
  for (std::string& record : records) {
    pieces.push_back({const_cast<char*>("\r\n"), 2});
    pieces.push_back({record.data(), record.size()});
    pieces.push_back({nullptr, 0});
    expected += "\r\n" + record;
  }
  ASSERT_TRUE(log_.WritePieces(pieces.data(), static_cast<int>(pieces.size())));
  log_.Close();
  EXPECT_EQ(Text(path_), expected);
}

// A batch that crosses the size limit anywhere, also after some of its
// records went out whole, is taken back to where it began.
TEST_F(LogFileTest, FailedBatchLeavesNoneOfItsRecords) {
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_TRUE(log_.OpenForAppend(path_.string()));
  ASSERT_TRUE(log_.Write("\r\n", 2, "first", 5));
  rlimit limited = previous;
  limited.rlim_cur = 20;  // "\r\nsecond" fits whole, "\r\nthird" is cut
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  iovec batch[] = {{const_cast<char*>("\r\n"), 2},
                   {const_cast<char*>("second"), 6},
                   {const_cast<char*>("\r\n"), 2},
                   {const_cast<char*>("third"), 5}};
  EXPECT_FALSE(log_.WritePieces(batch, 4));
  EXPECT_EQ(log_.LastError(), EFBIG);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_TRUE(log_.Write("\r\n", 2, "fourth", 6));
  log_.Close();
  EXPECT_EQ(Text(path_), "\r\nfirst\r\nfourth");
}

}  // namespace
