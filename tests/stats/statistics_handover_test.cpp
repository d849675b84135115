// Saved statistics loaded apart from the running ones and handed over: while
// the load runs, a cycle shows the line with its share and takes nothing
// from the queue; after the hand-over the waiting events are counted
// against the restored records exactly as if the load had come first.
#include "stats/statistics_handover.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "stats/aggregation_cycle.h"
#include "stats/statistics_file.h"
#include "tests/stats/stats_test_support.h"

namespace {

using stats::Statistics;
using stats_testing::EventShape;
using stats_testing::PublishClose;
using stats_testing::PublishOpen;

constexpr std::int64_t kSavedStart = 1765000000;
constexpr std::int64_t kSaveTime = kSavedStart + 5000;
constexpr std::int64_t kStart = kSaveTime + 90;
constexpr std::uint32_t kPort = 5514;
constexpr std::int32_t kRecords = 40;

// A file of kRecords records, each with an open session and some history.
std::vector<std::uint8_t> SavedFile() {
  Statistics saved;
  saved.startTime = kSavedStart;
  saved.clock.Advance(kSavedStart, kSaveTime);
  saved.sessionCount = 4321;
  saved.lostCount = 17;
  for (std::int32_t i = 0; i < kRecords; ++i) {
    stats::ClientRecord* record = saved.clientRecords.CreateClient(
        0x0A000001u + static_cast<std::uint32_t>(i), 0xC0A80001u, i % 2 == 0 ? "wan" : "dmz");
    EXPECT_NE(record, nullptr);
    intake::OpenSession session{};
    session.openTime = kSaveTime - 100;
    session.destinationAddress = 0xC6336415;
    session.sourcePort = 40000;
    session.destinationPort = 443;
    session.protocolLetter = 'T';
    EXPECT_TRUE(saved.clientRecords.AddOpenSession(*record, session));
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s) {
      const std::int32_t bucket = saved.clock.bucketCursor[s];
      EXPECT_TRUE(saved.histories.RestoreBucket(*record, stats::kSent, s, bucket,
                                                1000 + static_cast<std::uint32_t>(i)));
    }
  }
  stats::SavedFigures figures;
  figures.listenPort = kPort;
  figures.saveTime = kSaveTime;
  std::vector<std::uint8_t> bytes = stats::SerializeStatistics(saved, figures);
  stats::SealStatisticsFile(bytes);
  return bytes;
}

// What arrives while the file loads: the close of a restored record's open
// session (it needs the record to be matched) and an open of a new client.
void QueueTraffic(intake::EventQueue& queue) {
  EventShape restored;
  restored.client = 0x0A000003;
  restored.interfaceName = "wan";
  restored.time = kStart + 1;
  restored.origSent = 8000;
  restored.termSent = 16000;
  ASSERT_TRUE(PublishClose(queue, restored));
  EventShape fresh;
  fresh.client = 0x0B000001;
  fresh.time = kStart + 1;
  ASSERT_TRUE(PublishOpen(queue, fresh));
}

TEST(StatisticsHandover, EventsWaitForTheLoadAndCountAsIfItHadComeFirst) {
  const std::vector<std::uint8_t> bytes = SavedFile();

  // The old way: loaded before anything runs, then the events.
  Statistics direct;
  direct.startTime = kStart;
  ASSERT_EQ(stats::LoadStatistics(bytes.data(), bytes.size(), kPort, direct).error,
            stats::LoadError::kNone);
  intake::EventQueue directQueue;
  ASSERT_TRUE(directQueue.Allocate(64));
  intake::IntakeState directIntake;
  QueueTraffic(directQueue);
  stats::RunAggregationCycle(direct, directQueue, directIntake, kStart + 2);

  // The running statistics while the load is under way.
  Statistics running;
  running.startTime = kStart;
  running.loadingPercent = 37;
  intake::EventQueue queue;
  ASSERT_TRUE(queue.Allocate(64));
  intake::IntakeState intake;
  QueueTraffic(queue);
  const std::string loadingLine = stats::RunAggregationCycle(running, queue, intake, kStart + 1);
  EXPECT_TRUE(loadingLine.ends_with("%  Unknown: 0  Queue: 2 / 3.1% Loading: 37%")) << loadingLine;
  EXPECT_EQ(intake.currentTime.load(), kStart + 1);
  EXPECT_FALSE(stats::RunRequestedDrain(running, queue, intake));
  EXPECT_EQ(queue.QueueFill(), 2);
  EXPECT_EQ(running.clientRecords.GetCount(), 0);

  Statistics loaded;
  loaded.startTime = kStart;
  stats::LoadControl control;
  ASSERT_EQ(stats::LoadStatistics(bytes.data(), bytes.size(), kPort, loaded, &control).error,
            stats::LoadError::kNone);
  EXPECT_EQ(control.recordCount.load(), static_cast<std::uint32_t>(kRecords));
  EXPECT_EQ(control.recordsRead.load(), static_cast<std::uint32_t>(kRecords));

  stats::TakeLoadedStatistics(running, loaded);
  EXPECT_EQ(running.loadingPercent, -1);
  EXPECT_EQ(loaded.clientRecords.GetCount(), 0);
  const std::string line = stats::RunAggregationCycle(running, queue, intake, kStart + 2);
  EXPECT_EQ(line.find("Loading"), std::string::npos) << line;
  EXPECT_EQ(queue.QueueFill(), 0);

  EXPECT_EQ(running.sessionCount, direct.sessionCount);
  EXPECT_EQ(running.lostCount, direct.lostCount);
  EXPECT_EQ(running.lostCount, 17);  // the close found its session
  EXPECT_EQ(running.clientRecords.OpenSessionTotal(), direct.clientRecords.OpenSessionTotal());
  ASSERT_EQ(running.clientRecords.GetCount(), kRecords + 1);
  ASSERT_EQ(running.clientRecords.GetCount(), direct.clientRecords.GetCount());
  for (std::int32_t i = 0; i < running.clientRecords.GetCount(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const stats::ClientRecord& a = *direct.clientRecords.GetAt(i);
    const stats::ClientRecord& b = *running.clientRecords.GetAt(i);
    EXPECT_EQ(running.clientRecords.FindClient(a.clientAddress, a.firewallAddress, a.interfaceName),
              i);
    EXPECT_EQ(a.totalBits, b.totalBits);
    for (std::int32_t d = 0; d < stats::kDirectionCount; ++d)
      for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
        for (std::int32_t k = 0; k < stats::kBucketsPerRing; ++k)
          ASSERT_EQ(a.History().Bucket(d, s, k), b.History().Bucket(d, s, k))
              << d << " " << s << " " << k;
  }
  // The sums the graph draws were built afresh from the handed-over records.
  ASSERT_TRUE(running.histories.Totals().IsLive());
  ASSERT_EQ(running.histories.Totals().GroupCount(), direct.histories.Totals().GroupCount());
  for (std::int32_t g = 0; g < running.histories.Totals().GroupCount(); ++g)
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
      for (std::int32_t k = 0; k < stats::kBucketsPerRing; ++k)
        ASSERT_EQ(running.histories.Totals().Group(g).Sum(stats::kSent, s, k),
                  direct.histories.Totals().Group(g).Sum(stats::kSent, s, k));
  for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
    EXPECT_EQ(running.clock.bucketCursor[s], direct.clock.bucketCursor[s]);
}

// The load on a thread of its own, as the program runs it: the other
// thread reads the progress while it grows, and takes the records once the
// loading thread says it is done. (Under ThreadSanitizer this is where the
// two meet.)
TEST(StatisticsHandover, ALoadOnAnotherThreadIsWatchedAndHandedOver) {
  const std::vector<std::uint8_t> bytes = SavedFile();
  Statistics running;
  running.startTime = kStart;
  running.loadingPercent = 0;
  auto loaded = std::make_unique<Statistics>();
  loaded->startTime = kStart;
  stats::LoadControl control;
  stats::LoadError error = stats::LoadError::kNotStatistics;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    error = stats::LoadStatistics(bytes.data(), bytes.size(), kPort, *loaded, &control).error;
    done.store(true, std::memory_order_release);
  });
  std::uint32_t lastRead = 0;
  while (!done.load(std::memory_order_acquire)) {
    const std::uint32_t read = control.recordsRead.load(std::memory_order_relaxed);
    EXPECT_GE(read, lastRead);
    EXPECT_LE(read, static_cast<std::uint32_t>(kRecords));
    lastRead = read;
    std::this_thread::yield();
  }
  loader.join();
  ASSERT_EQ(error, stats::LoadError::kNone);
  stats::TakeLoadedStatistics(running, *loaded);
  loaded.reset();
  EXPECT_EQ(running.clientRecords.GetCount(), kRecords);
  EXPECT_EQ(running.sessionCount, 4321);
}

TEST(StatisticsHandover, ACancelledLoadStopsAndSaysSo) {
  const std::vector<std::uint8_t> bytes = SavedFile();
  Statistics loaded;
  loaded.startTime = kStart;
  stats::LoadControl control;
  control.cancel.store(true);
  EXPECT_EQ(stats::LoadStatistics(bytes.data(), bytes.size(), kPort, loaded, &control).error,
            stats::LoadError::kCancelled);
  EXPECT_EQ(loaded.clientRecords.GetCount(), 0);
  EXPECT_EQ(loaded.sessionCount, 0);
}

}  // namespace
