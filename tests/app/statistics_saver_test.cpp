// The saver's worker keeps a written buffer for the next snapshot only while
// it is small; a large one goes back to the system after the save. A save
// that finds no room says how much it needs and leaves no partial copy.
#include "app/statistics_saver.h"

#include <sys/mount.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/durable_file.h"
#include "stats/statistics_file.h"

namespace {

int FirstByte(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray bytes = file.read(1);
  return bytes.isEmpty() ? -1 : static_cast<unsigned char>(bytes[0]);
}

TEST(StatisticsSaver, KeepsOnlySmallBuffersForTheNextSave) {
  QTemporaryDir folder;
  const std::string path = (folder.path() + "/statistics.dat").toStdString();
  struct Case {
    const char* name;
    std::size_t capacity;
    bool kept;
  };
  const Case cases[] = {
      {"small_buffer_is_kept", std::size_t{1} << 20, true},
      {"buffer_at_the_limit_is_kept", app::StatisticsSaver::kLargestKeptBuffer, true},
      {"larger_buffer_is_given_back", app::StatisticsSaver::kLargestKeptBuffer + 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::StatisticsSaver saver(path);
    // A small file in a large buffer: the buffer's size is what is kept.
    std::vector<std::uint8_t> bytes(64, 7);
    bytes.reserve(c.capacity);
    saver.SaveInBackground(std::move(bytes));
    // Once the worker's file is on the disk, SaveNow waits for the worker
    // to finish with it (a file still waiting would be dropped instead).
    const QString name = QString::fromStdString(path);
    for (int i = 0; i < 500 && !(QFile(name).size() == 64 && FirstByte(name) == 7); ++i)
      QThread::msleep(2);
    ASSERT_EQ(FirstByte(name), 7);
    ASSERT_TRUE(saver.SaveNow(std::vector<std::uint8_t>(64, 8)));
    QFile::remove(name);
    const std::vector<std::uint8_t> spare = saver.TakeBuffer();
    if (c.kept) {
      EXPECT_GE(spare.capacity(), c.capacity);
    } else {
      EXPECT_EQ(spare.capacity(), 0u);
    }
  }
}

TEST(DurableFile, ACopyWithoutRoomSaysWhatItNeedsAndLeavesNothing) {
  QTemporaryDir folder;
  if (::mount("tmpfs", folder.path().toLocal8Bit().constData(), "tmpfs", 0, "size=128k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  const std::string path = (folder.path() + "/statistics.dat").toStdString();
  struct Case {
    const char* name;
    std::size_t size;
    bool fits;
  };
  // The old file of 40 KB stays while the new copy is written beside it.
  const Case cases[] = {
      {"fits_beside_the_old_file", 40000, true},
      {"too_large_for_the_room_left", 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes(c.size, 1);
    std::string error;
    EXPECT_EQ(platform::WriteFileDurably(path, bytes.data(), bytes.size(), error), c.fits) << error;
    if (!c.fits) {
      EXPECT_NE(error.find("no room on its disk for the new copy, which needs 0.1 MB"),
                std::string::npos)
          << error;
      EXPECT_NE(error.find(" are free in " + folder.path().toStdString()), std::string::npos)
          << error;
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(platform::TemporaryPathOf(path))));
    EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 40000);
  }
  std::string error;
  EXPECT_EQ(platform::RemoveStaleTemporary(path, error), -1);
  ::umount2(folder.path().toLocal8Bit().constData(), MNT_DETACH);
}

}  // namespace
