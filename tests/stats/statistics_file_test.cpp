// The saved statistics: a save and a load give the same statistics field by
// field, the history moves by the downtime exactly as a running program
// without traffic would have moved it, and a damaged file is refused whole.
#include "stats/statistics_file.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "platform/movable_memory.h"
#include "stats/aggregation_cycle.h"
#include "stats/traffic_history.h"
#include "tests/support/recording_sink.h"

namespace {

using stats::ClientRecord;
using stats::LoadError;
using stats::Statistics;

constexpr std::int64_t kFirstStart = 1765000000;
constexpr std::uint32_t kPort = 5514;

// Derives the source port and protocol from the destination port, so sessions with different ports
// differ in several fields: 443 gives source port 40443 and 'U', 80 gives 40080 and 'T'. The port
// must stay at or below 25535, or the sum no longer fits 16 bits. The braces zero the remaining
// fields, among them isClose, which ExpectSameRecords expects to be 0 after a load.
intake::OpenSession Session(std::int64_t openTime, std::uint32_t destination, std::uint16_t port) {
  intake::OpenSession session{};
  session.openTime = openTime;
  session.destinationAddress = destination;
  session.sourcePort = static_cast<std::uint16_t>(40000 + port);
  session.destinationPort = port;
  session.protocolLetter = port % 2 == 0 ? 'T' : 'U';
  return session;
}

ClientRecord& AddClient(Statistics& statistics, std::uint32_t client, const char* name) {
  ClientRecord* record = statistics.clientRecords.CreateClient(client, 0xC0A80001, name);
  EXPECT_NE(record, nullptr);
  return *record;
}

// Sets `value` (and value + 1 received) `age` buckets before the cursor.
void SetAtAge(Statistics& statistics, ClientRecord& record, std::int32_t scale, std::int32_t age,
              std::uint32_t value) {
  // Adding the ring size before the remainder keeps the index from going negative for ages up to
  // 1799. With the cursor at 0, age 1 gives bucket 1799 and age 1799 gives bucket 1, the one just
  // ahead of the cursor.
  const std::int32_t bucket =
      (statistics.clock.bucketCursor[scale] - age + stats::kBucketsPerRing) %
      stats::kBucketsPerRing;
  ASSERT_TRUE(statistics.histories.RestoreBucket(record, stats::kSent, scale, bucket, value));
  ASSERT_TRUE(
      statistics.histories.RestoreBucket(record, stats::kReceived, scale, bucket, value + 1));
}

// Statistics as a run that started at kFirstStart has them `elapsed` seconds
// later, built by `shape`.
struct Saved {
  Statistics statistics;
  std::int64_t saveTime = 0;
};

// Call this before placing any history: SetAtAge counts back from the cursors that Advance sets
// here. The cursors must also fit the start and save times, because a load refuses a file where
// they disagree.
void StartSaved(Saved& saved, std::int64_t elapsed) {
  saved.statistics.startTime = kFirstStart;
  saved.saveTime = kFirstStart + elapsed;
  saved.statistics.clock.Advance(kFirstStart, saved.saveTime);
  saved.statistics.sessionCount = 4321;
  saved.statistics.lostCount = 17;
}

std::vector<std::uint8_t> Save(const Saved& saved, std::uint32_t port = kPort) {
  stats::SavedFigures figures;
  figures.listenPort = port;
  figures.saveTime = saved.saveTime;
  figures.unknownCount = 99;
  figures.queueDropCount = 5;
  figures.kernelDropCount = 6;
  // Serializing leaves the checksum to the separate sealing step, which has to come last, after
  // the bytes are final. A test that changes the bytes afterwards must seal them again, or the
  // load stops at the checksum.
  std::vector<std::uint8_t> bytes = stats::SerializeStatistics(saved.statistics, figures);
  stats::SealStatisticsFile(bytes);
  return bytes;
}

stats::LoadResult Load(const std::vector<std::uint8_t>& bytes, Statistics& into, std::int64_t now,
                       std::uint32_t port = kPort) {
  // LoadStatistics has no parameter for the present time, so the start time has to be in place
  // before the call. The downtime is measured from the save time in the file to this moment.
  into.startTime = now;
  return stats::LoadStatistics(bytes.data(), bytes.size(), port, into);
}

// Compares records by position, so their order has to survive the save too. Buckets are compared
// by ring index and not by age, which means both sides must have the same cursors for equal
// histories to match. The count assertions come before the loops that index both sides.
void ExpectSameRecords(const Statistics& expected, const Statistics& actual) {
  ASSERT_EQ(expected.clientRecords.GetCount(), actual.clientRecords.GetCount());
  for (std::int32_t i = 0; i < expected.clientRecords.GetCount(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const ClientRecord& a = *expected.clientRecords.GetAt(i);
    const ClientRecord& b = *actual.clientRecords.GetAt(i);
    EXPECT_EQ(a.clientAddress, b.clientAddress);
    EXPECT_EQ(a.firewallAddress, b.firewallAddress);
    EXPECT_STREQ(a.interfaceName, b.interfaceName);
    // Looking the record up by address, firewall and interface must lead back to the same
    // position, which shows that the loaded records can be found by key and not just walked in
    // order.
    EXPECT_EQ(actual.clientRecords.FindClient(a.clientAddress, a.firewallAddress, a.interfaceName),
              i);
    EXPECT_EQ(a.totalBits, b.totalBits);
    EXPECT_EQ(a.maxOpenSessions, b.maxOpenSessions);
    ASSERT_EQ(a.OpenSessions().GetCount(), b.OpenSessions().GetCount());
    for (std::int32_t k = 0; k < a.OpenSessions().GetCount(); ++k) {
      const intake::OpenSession& x = *a.OpenSessions().GetAt(k);
      const intake::OpenSession& y = *b.OpenSessions().GetAt(k);
      EXPECT_EQ(x.openTime, y.openTime);
      EXPECT_EQ(x.destinationAddress, y.destinationAddress);
      EXPECT_EQ(x.sourcePort, y.sourcePort);
      EXPECT_EQ(x.destinationPort, y.destinationPort);
      EXPECT_EQ(x.protocolLetter, y.protocolLetter);
      EXPECT_EQ(y.isClose, 0);
    }
    // Views put the three lists into one array, so a single loop can check the count, the order of
    // the keys and the value beside each key.
    const stats::TopListView listsA[] = {a.topDestinationPorts, a.topSourcePorts,
                                         a.topDestinationAddresses};
    const stats::TopListView listsB[] = {b.topDestinationPorts, b.topSourcePorts,
                                         b.topDestinationAddresses};
    for (int l = 0; l < 3; ++l) {
      ASSERT_EQ(listsA[l].count, listsB[l].count);
      for (std::int32_t k = 0; k < listsA[l].count; ++k) {
        EXPECT_EQ(listsA[l].keys[k], listsB[l].keys[k]);
        EXPECT_EQ(listsA[l].values[k], listsB[l].values[k]);
      }
    }
    // The differences are tallied and checked once, so a shifted ring reports a single number
    // instead of thousands of separate failures.
    std::int32_t differing = 0;
    for (std::int32_t d = 0; d < stats::kDirectionCount; ++d)
      for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
        for (std::int32_t bucket = 0; bucket < stats::kBucketsPerRing; ++bucket)
          differing += a.History().Bucket(d, s, bucket) != b.History().Bucket(d, s, bucket);
    EXPECT_EQ(differing, 0);
  }
}

// Offers twenty distinct keys to each list. The fixed draw takes chance out of the outcome, so
// each run builds the same lists. The values cover different ranges: up to 20000 for destination
// ports, negative for source ports, and up to 2 to the power of 40 for addresses, which a 32-bit
// field would cut off.
void FullTopLists(ClientRecord& record) {
  const stats::DrawSource alwaysWin = [] { return 0; };
  for (std::uint32_t k = 1; k <= 20; ++k) {
    record.topDestinationPorts.Add(k, static_cast<std::int64_t>(k) * 1000, alwaysWin);
    record.topDestinationPorts.Sort();
    record.topSourcePorts.Add(60000 + k, -static_cast<std::int64_t>(k), alwaysWin);
    record.topSourcePorts.Sort();
    record.topDestinationAddresses.Add(0x0A000000u + k, std::int64_t{1} << (k + 20), alwaysWin);
    record.topDestinationAddresses.Sort();
  }
}

struct ShapeCase {
  const char* name;
  std::int64_t elapsed;  // of the saving run at its save
  std::function<void(Saved&)> shape;
};

TEST(StatisticsFile, SaveThenLoadWithoutDowntimeGivesTheSameStatistics) {
  testing_support::RecordingSink sink;
  const ShapeCase cases[] = {
      {"empty", 0, [](Saved&) {}},
      {"one_session", 42,
       [](Saved& s) {
         ClientRecord& r = AddClient(s.statistics, 0x0A000001, "wan");
         ASSERT_TRUE(s.statistics.clientRecords.AddOpenSession(
             r, Session(s.saveTime - 3, 0xC6336415, 443)));
       }},
      {"busy_full_top_lists", 7000,
       [](Saved& s) {
         ClientRecord& r = AddClient(s.statistics, 0x0A000002, "abcdefghijklmno");
         r.totalBits = std::int64_t{1} << 50;
         FullTopLists(r);
         // The same client address as the record above with another interface name must remain a
         // record of its own. The negative total shows whether the sign survives the file.
         AddClient(s.statistics, 0x0A000002, "lan").totalBits = -5;
       }},
      {"open_sessions_after_peak", 123456,
       [](Saved& s) {
         for (std::uint32_t c = 0; c < 3; ++c) {
           ClientRecord& r = AddClient(s.statistics, 0x0A000010 + c, "dmz");
           // The three records get 40, 80 and 120 sessions, opened 100 seconds apart. The oldest
           // is 11900 seconds before the save, well inside the elapsed time of 123456 seconds.
           for (std::uint16_t k = 0; k < 40 * (c + 1); ++k)
             ASSERT_TRUE(s.statistics.clientRecords.AddOpenSession(
                 r, Session(s.saveTime - k * 100, 0x08080808 + k, k)));
           // Raising the peak after the sessions are added keeps it above their number. A peak
           // below the number of open sessions would make the file invalid.
           r.maxOpenSessions += 7;  // sessions closed since the peak
         }
       }},
      {"history_on_every_scale", 1800 * 1000 + 4321,
       [](Saved& s) {
         ClientRecord& r = AddClient(s.statistics, 0x0A000020, "wan");
         // The ages take in the cursor and its neighbours, the middle of the ring, and the oldest
         // buckets, which lie just ahead of the cursor. The largest value is 0xFFFFFFF3 sent and
         // 0xFFFFFFF4 received, close to the 32-bit limit without wrapping.
         for (std::int32_t scale = 0; scale < stats::kScaleCount; ++scale)
           for (std::int32_t age : {0, 1, 2, 900, 1797, 1798, 1799})
             SetAtAge(s.statistics, r, scale, age, 0xFFFFFFF0u + static_cast<std::uint32_t>(scale));
         // A dense ring as well as sparse ones.
         for (std::int32_t bucket = 0; bucket < stats::kBucketsPerRing; ++bucket)
           ASSERT_TRUE(
               s.statistics.histories.RestoreBucket(r, stats::kSent, 1, bucket, 3 + bucket));
       }},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Saved saved;
    StartSaved(saved, c.elapsed);
    c.shape(saved);
    const std::vector<std::uint8_t> bytes = Save(saved);

    Statistics loaded;
    // Loading at the save time itself means no downtime, so cursors and buckets must come back
    // unmoved and can be compared index by index.
    const stats::LoadResult result = Load(bytes, loaded, saved.saveTime);
    ASSERT_EQ(result.error, LoadError::kNone);
    EXPECT_EQ(result.figures.unknownCount, 99);
    EXPECT_EQ(result.figures.queueDropCount, 5u);
    EXPECT_EQ(result.figures.kernelDropCount, 6u);
    EXPECT_EQ(loaded.sessionCount, 4321);
    EXPECT_EQ(loaded.lostCount, 17);
    // The loaded run starts at the save time, yet its bucket clock still counts from the first
    // run's start. The history shift bridges the two: 42 seconds in the case saved after 42
    // seconds.
    EXPECT_EQ(loaded.ClockStart(), kFirstStart);
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
      EXPECT_EQ(loaded.clock.bucketCursor[s], saved.statistics.clock.bucketCursor[s]);
    ExpectSameRecords(saved.statistics, loaded);
    // Saving what was loaded gives the same file again.
    std::vector<std::uint8_t> again = stats::SerializeStatistics(loaded, result.figures);
    stats::SealStatisticsFile(again);
    // Equality of the bytes also covers the port and the save time, so the figures returned by the
    // load must carry both. Comparing inside EXPECT_TRUE keeps a failure from printing two whole
    // files.
    EXPECT_TRUE(again == bytes);
  }
  EXPECT_TRUE(sink.Messages().empty());
}

// The reference for the downtime: the saved statistics in a program that
// ran on, second by second, with no traffic.
void RunWithoutTraffic(Statistics& statistics, std::int64_t from, std::int64_t to) {
  // The second `from` has already been lived through by the saved run, so the steps begin one
  // later, and equal times do nothing. Advance has to come before ClearNext, which works from the
  // cursors it is given.
  for (std::int64_t t = from + 1; t <= to; ++t) {
    statistics.clock.Advance(statistics.ClockStart(), t);
    statistics.histories.ClearNext(statistics.clock);
  }
}

// Counts both directions on each scale over the records, so a result of 0 means that no traffic is
// left anywhere in the history.
std::int32_t NonZeroBuckets(const Statistics& statistics) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < statistics.clientRecords.GetCount(); ++i)
    for (std::int32_t d = 0; d < stats::kDirectionCount; ++d)
      for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
        for (std::int32_t b = 0; b < stats::kBucketsPerRing; ++b)
          n += statistics.clientRecords.GetAt(i)->History().Bucket(d, s, b) != 0;
  return n;
}

TEST(StatisticsFile, HistoryMovesByTheDowntimeAsARunWithoutTrafficWould) {
  testing_support::RecordingSink sink;
  struct DowntimeCase {
    const char* name;
    std::int64_t savedElapsed;
    std::int64_t downtime;  // negative: the clock went backwards
    bool simulate;          // compare with a second-by-second run
  };
  // The case at 999 seconds ends at 1004 and so crosses a multiple of 10, 100 and 1000 at once. A
  // downtime of 1801000 seconds is longer than the coarsest ring's 1800 buckets of 1000 seconds.
  // The last case reaches 0x100000100 elapsed seconds, just past 32 bits. The cases that are not
  // simulated have an outcome that can be stated directly.
  const DowntimeCase cases[] = {
      {"zero", 5000, 0, true},
      {"five_seconds", 5000, 5, true},
      {"five_seconds_across_a_coarse_bucket", 999, 5, true},
      {"one_hour", 123457, 3600, true},
      {"two_days", 77, 2 * 86400 + 13, true},
      {"beyond_the_coarsest_ring", 5000, 1800 * 1000 + 1000, false},
      {"clock_went_backwards", 5000, -3600, false},
      {"elapsed_time_beyond_32_bits", 0xFFFFFF00LL, 0x200, false},
  };
  for (const DowntimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Saved saved;
    StartSaved(saved, c.savedElapsed);
    ClientRecord& r = AddClient(saved.statistics, 0x0A000001, "wan");
    // Each scale gets 258 filled ages, from 0 to 1799 in steps of 7. The gaps let a ring moved by
    // one bucket too many or too few show up as a difference.
    for (std::int32_t scale = 0; scale < stats::kScaleCount; ++scale)
      for (std::int32_t age = 0; age < stats::kBucketsPerRing; age += 7)
        SetAtAge(saved.statistics, r, scale, age, 1000 + static_cast<std::uint32_t>(age));
    ASSERT_TRUE(
        saved.statistics.clientRecords.AddOpenSession(r, Session(saved.saveTime - 10, 1, 80)));
    const std::vector<std::uint8_t> bytes = Save(saved);
    const std::int64_t now = saved.saveTime + c.downtime;

    Statistics loaded;
    ASSERT_EQ(Load(bytes, loaded, now).error, LoadError::kNone);
    EXPECT_EQ(loaded.startTime, now);
    ASSERT_EQ(loaded.clientRecords.GetCount(), 1);
    // The open session is kept in each of these cases, even where the whole history has expired.
    EXPECT_EQ(loaded.clientRecords.GetAt(0)->OpenSessions().GetCount(), 1);
    // The clock at `now` gives the cursors the load set.
    stats::BucketClock clock;
    // A fresh clock works out the cursors independently from the loaded clock start. If the load
    // set others, the next cycle would see a jump that no time had caused.
    clock.Advance(loaded.ClockStart(), now);
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
      EXPECT_EQ(loaded.clock.bucketCursor[s], clock.bucketCursor[s]);

    if (c.simulate) {
      // The saved statistics themselves now run on as the reference. This is possible because the
      // file's bytes were taken before, so moving these rings does not change what was loaded.
      RunWithoutTraffic(saved.statistics, saved.saveTime, now);
      if (c.downtime == 0) {
        // Guards against comparing two empty histories: 258 ages on 4 scales in 2 directions make
        // 2064 filled buckets.
        EXPECT_GT(NonZeroBuckets(loaded), 2000);
      }
      ExpectSameRecords(saved.statistics, loaded);
    } else if (c.downtime < 0) {
      // With the clock set back by 3600 seconds, the clock start moves back by the same amount.
      // The elapsed time stays at 5000 seconds, and so the buckets stay where they were.
      EXPECT_EQ(loaded.ClockStart(), kFirstStart + c.downtime);
      ExpectSameRecords(saved.statistics, loaded);
    } else {
      EXPECT_EQ(NonZeroBuckets(loaded), 0);
      // When the elapsed time no longer fits 32 bits, the clock begins anew at this run's start.
      // In the other long downtime it still counts from the first start, at 1806000 seconds,
      // although no bucket has survived.
      if (c.savedElapsed + c.downtime > 0xFFFFFFFFLL) {
        EXPECT_EQ(loaded.ClockStart(), now);
      } else {
        EXPECT_EQ(loaded.ClockStart(), kFirstStart);
      }
    }
  }
}

// Loading a large file takes seconds, and the first cycle comes that much
// after the run's start: the seconds in between must read zero as in a
// program that ran through them, and the sums per bucket follow.
TEST(StatisticsFile, FirstCycleLateAfterTheLoadClearsWhatTheCyclesMeanwhileWould) {
  testing_support::RecordingSink sink;
  const std::int64_t kDowntime = 60;
  // The lags run from none, through a few seconds, to either side of 1000 seconds. The longest,
  // 180005 seconds, is more than a full turn of the rings of 1, 10 and 100 seconds, while the ring
  // of 1000 seconds has turned only in part.
  for (const std::int64_t lag : {0, 1, 2, 3, 12, 999, 1001, 2500, 1800 * 100 + 5}) {
    SCOPED_TRACE("first cycle " + std::to_string(lag) + " s after the start");
    Saved saved;
    StartSaved(saved, 5000);
    ClientRecord& r = AddClient(saved.statistics, 0x0A000001, "wan");
    // Here each age is filled, without gaps, so a single bucket that the late cycle fails to clear
    // shows as a difference.
    for (std::int32_t scale = 0; scale < stats::kScaleCount; ++scale)
      for (std::int32_t age = 0; age < stats::kBucketsPerRing; ++age)
        SetAtAge(saved.statistics, r, scale, age, 1000 + static_cast<std::uint32_t>(age));
    const std::vector<std::uint8_t> bytes = Save(saved);
    const std::int64_t start = saved.saveTime + kDowntime;

    Statistics loaded;
    ASSERT_EQ(Load(bytes, loaded, start).error, LoadError::kNone);
    intake::EventQueue queue;
    ASSERT_TRUE(queue.Allocate(16));
    intake::IntakeState state;
    stats::RunAggregationCycle(loaded, queue, state, start + lag, {});

    // The reference runs through the downtime and the lag in one go, 60 seconds plus the lag,
    // while the loaded statistics covered the first part in the load and the second in one cycle.
    RunWithoutTraffic(saved.statistics, saved.saveTime, start + lag);
    ExpectSameRecords(saved.statistics, loaded);
    // The sums the graph draws match the records'.
    ASSERT_TRUE(loaded.histories.Totals().IsLive());
    // With one client there is one group, and its sum for a bucket must equal that client's own
    // bucket.
    ASSERT_EQ(loaded.histories.Totals().GroupCount(), 1);
    for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
      for (std::int32_t b = 0; b < stats::kBucketsPerRing; ++b)
        ASSERT_EQ(loaded.histories.Totals().Group(0).Sum(stats::kSent, s, b),
                  loaded.clientRecords.GetAt(0)->History().Bucket(stats::kSent, s, b))
            << "scale " << s << " bucket " << b;
  }
}

// A small valid file whose layout the corruption cases know: one record
// with empty top lists, one open session and one bucket on the finest ring.
constexpr std::size_t kRecordCountAt = 80;
constexpr std::size_t kCursorAt = 36;
constexpr std::size_t kNameAt = 92;
constexpr std::size_t kPeakAt = 116;
// The three top lists are empty and take one count byte each, at 120, 121 and 122, which puts the
// session count at 123.
constexpr std::size_t kTopCountAt = 120;
constexpr std::size_t kSessionCountAt = 123;
constexpr std::size_t kSessionTimeAt = 127;
// The single session takes 17 bytes from 127: 8 for the time, 4 for the address, 2 for each port
// and 1 for the protocol letter. The ring's count follows at 144 in two bytes.
constexpr std::size_t kRingCountAt = 144;
constexpr std::size_t kFirstBucketAt = 146;
constexpr std::size_t kRecordStart = 84;

std::vector<std::uint8_t> SmallFile() {
  Saved saved;
  StartSaved(saved, 700);
  ClientRecord& r = AddClient(saved.statistics, 0x0A000001, "wan");
  EXPECT_TRUE(saved.statistics.clientRecords.AddOpenSession(r, Session(saved.saveTime, 1, 80)));
  // At 700 elapsed seconds the finest cursor is at 700, so age 3 is bucket 697, with 50 sent and
  // 51 received.
  SetAtAge(saved.statistics, r, 0, 3, 50);
  return Save(saved);
}

// Overwrites four bytes in place, lowest byte first as the file stores them: 5515 becomes 8B 15 00
// 00. The vector does not grow, so all four bytes must already exist.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(StatisticsFile, DamagedFilesAreRefusedWholeAndLeaveTheStatisticsEmpty) {
  testing_support::RecordingSink sink;
  const std::vector<std::uint8_t> good = SmallFile();
  // Pins the layout that the offsets above rely on. The one bucket entry takes 10 bytes from 146
  // (2 for its index, 4 for each direction), and the three empty rings add 2 bytes each: 146 + 10
  // + 6 = 162. If the format changes, the offsets must be worked out again.
  ASSERT_EQ(good.size(), 162u);
  {
    // The undamaged file has to load first, otherwise a refusal below would prove nothing about
    // the damage.
    Statistics loaded;
    ASSERT_EQ(Load(good, loaded, kFirstStart + 800).error, LoadError::kNone);
  }
  struct Corruption {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool reseal;  // the damage comes with a checksum that fits it
    LoadError expected;
  };
  // The expected errors also fix the order of the checks. A wrong magic or version is named
  // although the checksum no longer fits, so both are looked at before it. The wrong port and the
  // damaged contents need a fitting checksum to be reached at all.
  const Corruption cases[] = {
      {"empty_file", [](auto& b) { b.clear(); }, false, LoadError::kNotStatistics},
      {"other_magic", [](auto& b) { b[0] = 'X'; }, false, LoadError::kNotStatistics},
      {"other_version", [](auto& b) { b[8] = 2; }, false, LoadError::kOtherVersion},
      {"flipped_bit", [](auto& b) { b[150] ^= 0x10; }, false, LoadError::kBadChecksum},
      {"flipped_checksum", [](auto& b) { b[12] ^= 1; }, false, LoadError::kBadChecksum},
      {"other_port", [](auto& b) { PutU32(b, 16, kPort + 1); }, true, LoadError::kOtherPort},
      {"header_cut", [](auto& b) { b.erase(b.begin() + 60, b.end()); }, true, LoadError::kDamaged},
      {"record_cut", [](auto& b) { b.pop_back(); }, true, LoadError::kDamaged},
      {"trailing_byte", [](auto& b) { b.push_back(0); }, true, LoadError::kDamaged},
      {"huge_record_count", [](auto& b) { PutU32(b, kRecordCountAt, 0xFFFFFFFFu); }, true,
       LoadError::kDamaged},
      {"two_records_one_present", [](auto& b) { PutU32(b, kRecordCountAt, 2); }, true,
       LoadError::kDamaged},
      {"duplicate_record",
       [](auto& b) {
         // The record is copied out first because inserting a vector's own range into itself is
         // not allowed. With the count raised to 2 the file is complete in form, and what is wrong
         // is that the same client, firewall and interface appear twice.
         const std::vector<std::uint8_t> record(b.begin() + kRecordStart, b.end());
         b.insert(b.end(), record.begin(), record.end());
         PutU32(b, kRecordCountAt, 2);
       },
       true, LoadError::kDamaged},
      {"cursor_not_of_the_times", [](auto& b) { b[kCursorAt] ^= 1; }, true, LoadError::kDamaged},
      {"absurd_save_time", [](auto& b) { b[35] = 0x40; }, true, LoadError::kDamaged},
      {"name_without_nul",
       [](auto& b) { std::memset(&b[kNameAt], 'x', intake::kInterfaceNameSize); }, true,
       LoadError::kDamaged},
      {"peak_below_sessions", [](auto& b) { PutU32(b, kPeakAt, 0); }, true, LoadError::kDamaged},
      {"top_list_of_17", [](auto& b) { b[kTopCountAt] = 17; }, true, LoadError::kDamaged},
      {"huge_session_count", [](auto& b) { PutU32(b, kSessionCountAt, 0x7FFFFFFFu); }, true,
       LoadError::kDamaged},
      {"absurd_open_time", [](auto& b) { b[kSessionTimeAt + 7] = 0x80; }, true,
       LoadError::kDamaged},
      {"ring_of_1801", [](auto& b) { b[kRingCountAt] = 0x09, b[kRingCountAt + 1] = 0x07; }, true,
       LoadError::kDamaged},
      {"bucket_outside_the_ring",
       [](auto& b) { b[kFirstBucketAt] = 0x08, b[kFirstBucketAt + 1] = 0x07; }, true,
       LoadError::kDamaged},
      {"zero_bucket_listed", [](auto& b) { std::memset(&b[kFirstBucketAt + 2], 0, 8); }, true,
       LoadError::kDamaged},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    if (c.reseal)
      stats::SealStatisticsFile(bytes);
    Statistics loaded;
    // A marker value: a refused load must leave it at 3, although the file carries 4321.
    loaded.sessionCount = 3;
    const stats::LoadResult result = Load(bytes, loaded, kFirstStart + 800);
    EXPECT_EQ(result.error, c.expected);
    EXPECT_EQ(loaded.clientRecords.GetCount(), 0);
    EXPECT_EQ(loaded.sessionCount, 3);
    EXPECT_EQ(loaded.historyShift, 0);
  }
  // Every cut of the file is refused, whatever checksum it carries.
  for (std::size_t size = 0; size < good.size(); ++size) {
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(size));
    // The unsealed pass has to come first, because sealing changes the bytes that both passes
    // share.
    for (bool reseal : {false, true}) {
      if (reseal)
        stats::SealStatisticsFile(bytes);
      Statistics loaded;
      EXPECT_NE(Load(bytes, loaded, kFirstStart + 800).error, LoadError::kNone) << size;
      EXPECT_EQ(loaded.clientRecords.GetCount(), 0) << size;
    }
  }
  EXPECT_TRUE(sink.Messages().empty());
}

// A list of more than one key takes its block before its entries are read,
// so a load without memory says so first, even of a list that turns out
// damaged; a list of one key needs no block at all.
TEST(StatisticsFile, ListsWithoutMemoryAreReportedBeforeTheirEntries) {
  testing_support::RecordingSink sink;
  Saved saved;
  StartSaved(saved, 700);
  ClientRecord& r = AddClient(saved.statistics, 0x0A000001, "wan");
  // Two destination ports make a list that needs a block, while the single source port makes one
  // that does not. The larger count comes first in the file, and the offsets below depend on that
  // order.
  ASSERT_TRUE(r.topDestinationPorts.Add(443, 9000));
  ASSERT_TRUE(r.topDestinationPorts.Add(80, 7000));
  ASSERT_TRUE(r.topSourcePorts.Add(40000, 16000));
  const std::vector<std::uint8_t> good = Save(saved);
  // The top byte of the second destination port's count: after the list's
  // count byte, the first entry and the second key.
  std::vector<std::uint8_t> unsorted = good;
  // An entry is 12 bytes, a 4-byte key and an 8-byte count. Setting the top byte lifts the second
  // count from 7000 far above the first one's 9000, so the list is no longer in descending order.
  unsorted[kTopCountAt + 1 + 12 + 4 + 7] = 0x40;
  stats::SealStatisticsFile(unsorted);
  // Values no run could have written: a port above 65535 in a port list,
  // and a negative peak of open sessions (this record has none open).
  std::vector<std::uint8_t> widePort = good;
  // The low 16 bits still read 443, so a load that cut the key down to a port before checking it
  // would accept this file.
  PutU32(widePort, kTopCountAt + 1, 0x10000 + 443);
  stats::SealStatisticsFile(widePort);
  std::vector<std::uint8_t> negativePeak = good;
  // Read as a signed 32-bit number this is -5. Read as unsigned it would pass for a very large
  // peak.
  PutU32(negativePeak, kPeakAt, 0xFFFFFFFBu);
  stats::SealStatisticsFile(negativePeak);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    bool memory;
    LoadError expected;
  };
  const Case cases[] = {
      {"whole file", &good, true, LoadError::kNone},
      {"no memory for the list of two", &good, false, LoadError::kNoMemory},
      {"unsorted list", &unsorted, true, LoadError::kDamaged},
      {"unsorted list without memory", &unsorted, false, LoadError::kNoMemory},
      {"port beyond 16 bits", &widePort, true, LoadError::kDamaged},
      {"negative peak", &negativePeak, true, LoadError::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Statistics loaded;
    // Requests of exactly the size of a list's block fail and others succeed, so the error can be
    // traced to the lists and not to the records or their histories.
    if (!c.memory)
      platform::SetAllocationFailureHook(
          [](std::size_t bytes) { return bytes == sizeof(stats::TopList); });
    const stats::LoadResult result = Load(*c.bytes, loaded, kFirstStart + 800);
    // The hook is global, so it is removed straight after the load, before the checks and the next
    // case allocate anything.
    platform::SetAllocationFailureHook(nullptr);
    EXPECT_EQ(result.error, c.expected);
    if (result.error == LoadError::kNone) {
      ExpectSameRecords(saved.statistics, loaded);
      EXPECT_EQ(loaded.clientRecords.GetAt(0)->topSourcePorts.HeapBytes(), 0u);
    }
  }
}

}  // namespace

namespace {

// In a run that restored a history, the bucket clock counts from the
// history's start, while the work time and the 600 s before ageing count
// from this run's start.
TEST(StatisticsFile, RestoredRunCountsItsClockFromTheHistoryAndItsWorkTimeFromItsStart) {
  testing_support::RecordingSink sink;
  intake::EventQueue queue;
  ASSERT_TRUE(queue.Allocate(10));
  intake::IntakeState intake;
  Statistics statistics;
  statistics.startTime = kFirstStart;
  // Set by hand to what a load would leave: the history began 5000 seconds before this run.
  statistics.historyShift = 5000;
  // An idle record: the first ageing pass deletes it.
  AddClient(statistics, 0x0A000001, "wan");

  // Ten minutes is this run's own time. Counted from the history's start it would be 5600 seconds,
  // or 1:33:20.
  const std::string line = stats::RunAggregationCycle(statistics, queue, intake, kFirstStart + 600);
  EXPECT_NE(line.find("Work time: 0-0:10:0 "), std::string::npos) << line;
  // At exactly 600 seconds the idle record is still there. If ageing counted from the history's
  // start, the 5600 seconds would already have removed it.
  EXPECT_EQ(statistics.clientRecords.GetCount(), 1);
  stats::BucketClock expected;
  expected.Advance(kFirstStart - 5000, kFirstStart + 600);
  for (std::int32_t s = 0; s < stats::kScaleCount; ++s)
    EXPECT_EQ(statistics.clock.bucketCursor[s], expected.bucketCursor[s]);
  // States the expected cursor as a plain number as well, 5600 % 1800 = 200, so the check does not
  // rest on Advance alone.
  EXPECT_EQ(statistics.clock.bucketCursor[0], 5600 % stats::kBucketsPerRing);

  // One second past the 600 the ageing pass runs and the idle record goes.
  stats::RunAggregationCycle(statistics, queue, intake, kFirstStart + 601);
  EXPECT_EQ(statistics.clientRecords.GetCount(), 0);
}

}  // namespace
