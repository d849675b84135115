#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/movable_memory.h"
#include "stats/varbuf.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/recording_sink.h"

namespace {

using stats::RecordArray;
using stats::VARBUF;

// Makes chosen allocations fail for as long as it lives, and counts every
// allocation and resize it is asked about.
class FailingMemory {
 public:
  FailingMemory() {
    platform::SetAllocationFailureHook([this](std::size_t bytes) {
      ++requests_;
      lastBytes_ = bytes;
      return failing_;
    });
  }
  ~FailingMemory() { platform::SetAllocationFailureHook(nullptr); }
  void SetFailing(bool failing) { failing_ = failing; }
  int Requests() const { return requests_; }

 private:
  bool failing_ = false;
  int requests_ = 0;
  std::size_t lastBytes_ = 0;
};

template <int kSize>
struct Blob {
  unsigned char bytes[kSize];
};

// Appends records one by one and notes every capacity the array passes
// through, until it has seen `steps` of them.
std::vector<std::int32_t> CapacitiesOf(std::int32_t elementSize, std::size_t steps) {
  VARBUF array(elementSize);
  std::vector<std::int32_t> seen;
  std::vector<unsigned char> record(static_cast<std::size_t>(elementSize), 0xAB);
  while (seen.size() < steps) {
    EXPECT_NE(array.Add(record.data()), nullptr);
    if (seen.empty() || seen.back() != array.GetCapacity())
      seen.push_back(array.GetCapacity());
  }
  array.RemoveAll();
  return seen;
}

TEST(Varbuf, GrowsFromItsFirstBlockByHalf) {
  struct Case {
    const char* name;
    std::int32_t elementSize;
    std::vector<std::int32_t> capacities;
  };
  const Case cases[] = {
      {"large_records", 60000, {2, 3, 4, 6, 9, 13, 19, 28, 42, 63, 94, 141}},
      {"just_above_half_kilobyte", 513, {2, 3, 4, 6, 9}},
      {"twenty_bytes", 20, {51, 76, 114, 171, 256, 384, 576, 864}},
      {"one_byte", 1, {1024, 1536, 2304}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CapacitiesOf(c.elementSize, c.capacities.size()), c.capacities) << c.name;
  }
}

// An array that mostly holds a record or two starts smaller than a
// kilobyte, grows by half from there and never shrinks below its start; a
// first capacity asked for while a block is held changes nothing.
TEST(Varbuf, AFirstCapacityOfItsOwnStartsTheGrowthAndBoundsTheShrinking) {
  VARBUF array(24);
  array.SetFirstCapacity(2);
  std::vector<std::int32_t> capacities;
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(array.Add(nullptr), nullptr);
    if (capacities.empty() || capacities.back() != array.GetCapacity())
      capacities.push_back(array.GetCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::int32_t>{2, 3, 4, 6, 9}));
  array.SetFirstCapacity(40);  // a block is held: ignored
  while (array.GetCount() > 1) array.RemoveAt(0);
  EXPECT_EQ(array.GetCapacity(), 4);  // a step per removal: 9, 7, 6, 5, 4
  array.RemoveAll();
  ASSERT_NE(array.Add(nullptr), nullptr);
  EXPECT_EQ(array.GetCapacity(), 2);
  array.RemoveAll();
}

TEST(Varbuf, ShrinksByAQuarterBelowHalfUseButNeverBelowItsFirstBlock) {
  VARBUF array(20);
  for (int i = 0; i < 52; ++i) ASSERT_NE(array.Add(nullptr), nullptr);
  ASSERT_EQ(array.GetCapacity(), 76);
  while (array.GetCount() > 38) array.RemoveAt(0);
  EXPECT_EQ(array.GetCapacity(), 76);  // 38 records: not below half
  array.RemoveAt(0);
  EXPECT_EQ(array.GetCount(), 37);
  EXPECT_EQ(array.GetCapacity(), 57);  // one step per removal: 76 - 19

  // At the first block's size it never shrinks, however few are left; the
  // last removal keeps the block for the next Add.
  VARBUF small(20);
  for (int i = 0; i < 51; ++i) ASSERT_NE(small.Add(nullptr), nullptr);
  while (small.GetCount() > 0) small.RemoveAt(small.GetCount() - 1);
  EXPECT_EQ(small.GetCapacity(), 51);
  FailingMemory memory;
  ASSERT_NE(small.Add(nullptr), nullptr);
  EXPECT_EQ(memory.Requests(), 0);

  // RemoveAll frees the block; the next Add starts a fresh first block.
  small.RemoveAll();
  EXPECT_EQ(small.GetCapacity(), 0);
  ASSERT_NE(small.Add(nullptr), nullptr);
  EXPECT_EQ(small.GetCapacity(), 51);
  EXPECT_EQ(memory.Requests(), 1);
  small.RemoveAll();
  array.RemoveAll();
}

TEST(Varbuf, AddressingAndRemovalKeepTheOrderOfTheOthers) {
  RecordArray<std::int32_t> array;
  EXPECT_EQ(array.GetAt(0), nullptr);
  for (std::int32_t value : {10, 20, 30}) ASSERT_NE(array.Add(&value), nullptr);
  EXPECT_EQ(array.GetAt(-1), nullptr);
  EXPECT_EQ(array.GetAt(3), nullptr);

  array.RemoveAt(3);
  array.RemoveAt(-1);
  ASSERT_EQ(array.GetCount(), 3);

  array.RemoveAt(0);
  ASSERT_EQ(array.GetCount(), 2);
  EXPECT_EQ(*array.GetAt(0), 20);
  EXPECT_EQ(*array.GetAt(1), 30);

  // A null source gives zero bytes, even in a slot that held a record.
  array.RemoveAt(1);
  std::int32_t* zero = array.Add(nullptr);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(*zero, 0);
  array.RemoveAll();
}

// Removing many records at once ends where removing them one by one ends:
// the same records in the same order, and the same capacity.
TEST(Varbuf, RemovingMarkedRecordsEndsLikeRemovingThemOneByOne) {
  struct Case {
    const char* name;
    std::int32_t count;
    std::int32_t every;  // every n-th record is marked; 1 marks all
  };
  const Case cases[] = {
      {"none", 300, 1000}, {"every_third", 300, 3},   {"every_other", 400, 2},
      {"all", 120, 1},     {"few_of_many", 2000, 97},
  };
  for (const Case& c : cases) {
    RecordArray<std::int32_t> batch;
    RecordArray<std::int32_t> single;
    for (std::int32_t v = 0; v < c.count; ++v) {
      ASSERT_NE(batch.Add(&v), nullptr);
      ASSERT_NE(single.Add(&v), nullptr);
    }
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(c.count));
    for (std::int32_t v = 0; v < c.count; ++v)
      marked[static_cast<std::size_t>(v)] = v % c.every == 0;
    batch.RemoveMarked(marked.data());
    for (std::int32_t v = c.count - 1; v >= 0; --v) {
      if (marked[static_cast<std::size_t>(v)] != 0)
        single.RemoveAt(v);
    }
    ASSERT_EQ(batch.GetCount(), single.GetCount()) << c.name;
    EXPECT_EQ(batch.GetCapacity(), single.GetCapacity()) << c.name;
    for (std::int32_t i = 0; i < batch.GetCount(); ++i)
      ASSERT_EQ(*batch.GetAt(i), *single.GetAt(i)) << c.name << " " << i;
    batch.RemoveAll();
    single.RemoveAll();
  }
}

TEST(Varbuf, AppendsACopyOfItsOwnRecordWhileTheBlockMoves) {
  using Record = Blob<600>;  // two records to the first block
  RecordArray<Record> array;
  Record first;
  for (int i = 0; i < 600; ++i) first.bytes[i] = static_cast<unsigned char>(i * 7);
  ASSERT_NE(array.Add(&first), nullptr);
  ASSERT_NE(array.Add(nullptr), nullptr);
  ASSERT_EQ(array.GetCount(), array.GetCapacity());  // full: the next Add moves the block

  Record* copy = array.Add(array.GetAt(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy->bytes, first.bytes, sizeof first.bytes), 0);
  array.RemoveAll();
}

TEST(Varbuf, MemoryFailuresKeepTheRecordsAndAreReported) {
  testing_support::RecordingSink sink;
  stats_testing::EndGrowFailureRun();
  const std::uint64_t failuresBefore = stats::GrowFailureCount();
  FailingMemory memory;
  RecordArray<std::int32_t> array;  // 256 to the first block

  // The first block.
  memory.SetFailing(true);
  std::int32_t value = 1;
  EXPECT_EQ(array.Add(&value), nullptr);
  EXPECT_EQ(array.GetCount(), 0);
  memory.SetFailing(false);

  // Growth: the old block and its records stay.
  for (value = 0; value < 256; ++value) ASSERT_NE(array.Add(&value), nullptr);
  memory.SetFailing(true);
  EXPECT_EQ(array.Add(&value), nullptr);
  EXPECT_EQ(array.GetCount(), 256);
  EXPECT_EQ(array.GetCapacity(), 256);
  memory.SetFailing(false);
  ASSERT_NE(array.Add(&value), nullptr);
  EXPECT_EQ(array.GetCapacity(), 384);
  for (value = 0; value <= 256; ++value) ASSERT_EQ(*array.GetAt(value), value);

  // Shrinking: the larger block stays and the records with it.
  while (array.GetCount() > 192) array.RemoveAt(0);
  memory.SetFailing(true);
  array.RemoveAt(0);
  EXPECT_EQ(array.GetCapacity(), 384);
  ASSERT_EQ(array.GetCount(), 191);
  for (std::int32_t i = 0; i < 191; ++i) ASSERT_EQ(*array.GetAt(i), i + 66);

  // The two failed growths are one run, said once and counted twice.
  EXPECT_EQ(sink.OwnNotices(), std::vector<std::string>{stats::kGrowFailedText});
  EXPECT_EQ(stats::GrowFailureCount() - failuresBefore, 2u);
  EXPECT_EQ(sink.Messages(), std::vector<std::string>{stats::kShrinkFailedText});
  memory.SetFailing(false);
  array.RemoveAll();
}

// Arrays of many megabytes live in blocks that grow in place. The records
// must survive the move into such a block, every growth inside it, a
// failed growth, and the shrinking back into an ordinary block.
TEST(Varbuf, LargeArraysGrowInPlaceAndKeepTheirRecords) {
  testing_support::RecordingSink sink;
  stats_testing::EndGrowFailureRun();
  using Record = Blob<64 * 1024>;  // 128 records make 8 MiB
  RecordArray<Record> array;
  auto fill = [](Record& record, std::int32_t i) {
    std::memset(record.bytes, i & 0xFF, sizeof record.bytes);
    std::memcpy(record.bytes, &i, sizeof i);
  };
  auto expectAll = [&array](std::int32_t offset, const char* where) {
    for (std::int32_t i = 0; i < array.GetCount(); ++i) {
      const Record* record = array.GetAt(i);
      std::int32_t stored = -1;
      std::memcpy(&stored, record->bytes, sizeof stored);
      ASSERT_EQ(stored, i + offset) << where << " " << i;
      ASSERT_EQ(record->bytes[sizeof record->bytes - 1], (i + offset) & 0xFF) << where << " " << i;
    }
  };
  Record record;
  std::int32_t next = 0;
  // Up to the first block of 8 MiB or more; from there on it must not move.
  while (static_cast<std::size_t>(array.GetCapacity()) * sizeof(Record) < (std::size_t{8} << 20)) {
    fill(record, next++);
    ASSERT_NE(array.Add(&record), nullptr);
  }
  expectAll(0, "into the large block");
  const Record* const firstRecord = array.GetAt(0);
  const std::int32_t largeCapacity = array.GetCapacity();
  while (array.GetCapacity() < largeCapacity * 2) {
    fill(record, next++);
    ASSERT_NE(array.Add(&record), nullptr);
  }
  EXPECT_EQ(array.GetAt(0), firstRecord);
  expectAll(0, "grown in place");

  // A growth that cannot get its memory leaves everything as it was.
  while (array.GetCount() < array.GetCapacity()) {
    fill(record, next++);
    ASSERT_NE(array.Add(&record), nullptr);
  }
  const std::int32_t full = array.GetCount();
  {
    FailingMemory memory;
    memory.SetFailing(true);
    EXPECT_EQ(array.Add(&record), nullptr);
  }
  EXPECT_EQ(array.GetCount(), full);
  expectAll(0, "after the failed growth");
  EXPECT_EQ(sink.OwnNotices(), std::vector<std::string>{stats::kGrowFailedText});

  // Shrinking, in place and then back into an ordinary block.
  std::int32_t removed = 0;
  while (array.GetCount() > 10) {
    array.RemoveAt(0);
    ++removed;
  }
  EXPECT_LT(static_cast<std::size_t>(array.GetCapacity()) * sizeof(Record), std::size_t{8} << 20);
  expectAll(removed, "shrunk");
  fill(record, next++);
  ASSERT_NE(array.Add(&record), nullptr);
  expectAll(removed, "refilled");
  array.RemoveAll();
}

// Emptied, an array keeps its block and refills it without new memory, and
// a record added after that is zero bytes, not what the block held before.
TEST(Varbuf, EmptyKeepsTheBlockAndNewRecordsStartZeroed) {
  using Record = Blob<300>;
  RecordArray<Record> array;
  Record full;
  std::memset(full.bytes, 0xCD, sizeof full.bytes);
  for (int i = 0; i < 5000; ++i) ASSERT_NE(array.Add(&full), nullptr);
  const std::int32_t capacity = array.GetCapacity();
  const Record* block = array.GetAt(0);

  array.Empty();
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_EQ(array.GetAt(0), nullptr);
  FailingMemory memory;
  for (int i = 0; i < 5000; ++i) {
    const Record* added = array.Add();
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(std::count(added->bytes, added->bytes + sizeof added->bytes, 0),
              static_cast<long>(sizeof added->bytes))
        << "record " << i;
  }
  EXPECT_EQ(memory.Requests(), 0);
  EXPECT_EQ(array.GetCapacity(), capacity);
  EXPECT_EQ(array.GetAt(0), block);
  array.RemoveAll();
}

TEST(Varbuf, AnArrayWithoutASizeRefusesRecords) {
  testing_support::RecordingSink sink;
  VARBUF zeroFilled;  // as inside a record made of zero bytes
  EXPECT_EQ(zeroFilled.Add(nullptr), nullptr);
  VARBUF negative(-4);
  EXPECT_EQ(negative.Add(nullptr), nullptr);
  EXPECT_EQ(negative.GetCount(), 0);
  EXPECT_EQ(sink.Messages(),
            (std::vector<std::string>{stats::kUninitialisedText, stats::kWrongElementSizeText,
                                      stats::kUninitialisedText}));
}

}  // namespace
