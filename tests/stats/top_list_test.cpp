#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/c_random.h"
#include "platform/movable_memory.h"
#include "stats/top_list.h"
#include "stats/top_list_slot.h"
#include "stats/varbuf.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/recording_sink.h"

namespace {

using stats::TopList;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A full list, keys 100 ... 115, with `last` as the count of entry 15 and
// larger counts before it.
TopList FullList(std::int64_t last) {
  TopList list{};
  for (std::uint32_t i = 0; i < 16; ++i) {
    list.Add(100 + i, i == 15 ? last : kMax - i, [] { return 0; });
  }
  return list;
}

TEST(TopList, SumsRepeatedKeysAndStopsGrowingAtSixteen) {
  TopList list{};
  list.Add(7, 5);
  list.Add(7, 6);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.values[0], 11);

  int draws = 0;
  auto counting = [&draws] {
    ++draws;
    return 1;
  };
  for (std::uint32_t key = 8; key < 30; ++key) list.Add(key, 1000, counting);
  EXPECT_EQ(list.count, 16);
  EXPECT_EQ(list.keys[15], 22u);
  // A zero count changes nothing and does not even draw.
  const int before = draws;
  list.Add(99, 0, counting);
  EXPECT_EQ(draws, before);
  EXPECT_EQ(list.keys[15], 22u);
}

TEST(TopList, LargerNewcomerTakesTheLastPlaceAndSortsToItsRank) {
  TopList list{};
  for (std::uint32_t i = 0; i < 16; ++i) list.Add(i, 1000 - 10 * i);
  list.Add(77, 995, [] { return 12345; });  // m = 985 / 995 + 1 = 1
  list.Sort();
  EXPECT_EQ(list.keys[0], 0u);
  EXPECT_EQ(list.keys[1], 77u);
  EXPECT_EQ(list.values[1], 995);
  EXPECT_EQ(list.keys[15], 14u);  // key 15 left with its whole count
}

TEST(TopList, SmallNewcomerWinsOnlyOnMultiplesOfTheRatio) {
  // values[15] = 1000, newcomer 10: m = 101, so the draws 0, 101, ...,
  // 32724 win.
  int wins = 0;
  for (int r = 0; r <= platform::kRandMax; ++r) {
    TopList list = FullList(1000);
    list.Add(999, 10, [r] { return r; });
    if (list.keys[15] == 999u) {
      ++wins;
      EXPECT_EQ(list.values[15], 10);
      EXPECT_EQ(r % 101, 0) << r;
    }
  }
  EXPECT_EQ(wins, 325);
}

TEST(TopList, NegativeAndExtremeCountsNeverTrapOrDivideByZero) {
  struct Case {
    const char* name;
    std::int64_t last;
    std::int64_t value;
    int draw;
    bool replaced;
  };
  const Case cases[] = {
      {"negative_newcomer_gives_negative_m", 1000, -10, 0, false},
      {"negative_last_gives_negative_m", -1000, 10, 0, false},
      {"ratio_minus_one_gives_m_zero", -10, 10, 0, false},
      {"small_negative_last_truncates_to_m_one", -5, 10, 7, true},
      {"min_by_minus_one_does_not_fit", kMin, -1, 0, true},
      {"min_by_minus_one_other_draw", kMin, -1, 1, false},
      {"max_ratio_cannot_take_the_plus_one", kMax, 1, 0, true},
      {"max_ratio_other_draw", kMax, 1, 32767, false},
      {"min_by_one_is_negative", kMin, 1, 0, false},
  };
  for (const Case& c : cases) {
    TopList list = FullList(c.last);
    int draws = 0;
    list.Add(999, c.value, [&] {
      ++draws;
      return c.draw;
    });
    EXPECT_EQ(list.keys[15] == 999u, c.replaced) << c.name;
    EXPECT_EQ(draws, 1) << c.name;  // the generator advances as always
  }
}

TEST(TopList, DefaultDrawsComeFromTheProcessGenerator) {
  // With m = 2 the newcomer wins on even draws; replaying the generator
  // from the same seed tells which of 200 newcomers must win.
  platform::SeedRandom(20240611);
  platform::CRandom replay(20240611);
  for (int i = 0; i < 200; ++i) {
    TopList list = FullList(500);
    list.Add(999, 500);
    EXPECT_EQ(list.keys[15] == 999u, replay.Next() % 2 == 0) << i;
  }
}

TEST(TopList, SortIsStableAndLargestFirst) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> values;
    std::vector<std::uint32_t> sortedKeys;  // keys are 0, 1, 2, ... in input order
  };
  const Case cases[] = {
      {"equal_values_keep_their_order", {5, 7, 7, 9}, {3, 1, 2, 0}},
      {"empty", {}, {}},
      {"one_entry", {4}, {0}},
      {"negative_counts", {-3, 2, -1, kMin, kMax}, {4, 1, 2, 0, 3}},
      {"full_reversed",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    TopList list{};
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      list.Add(static_cast<std::uint32_t>(i), c.values[i]);
    }
    list.Sort();
    std::vector<std::uint32_t> keys(list.keys, list.keys + list.count);
    EXPECT_EQ(keys, c.sortedKeys) << c.name;
  }
}

// A slot keeps one key in its own bytes and takes a block at the second.
// Whatever form it is in, it must rank exactly as a plain list fed the
// same adds: a repeated first key (wrapping past the largest count), a
// second key, a full list and its draws.
TEST(TopListSlot, RanksAsAPlainListInEveryForm) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::int64_t>> adds;
    std::size_t heapBytes;
  };
  std::vector<std::pair<std::uint32_t, std::int64_t>> many;
  for (std::uint32_t i = 0; i < 40; ++i) many.push_back({i % 23, (i * 7919) % 1000 - 20});
  const std::vector<Case> cases = {
      {"nothing", {}, 0},
      {"one key", {{443, 5}}, 0},
      {"one key with a zero count", {{443, 0}}, 0},
      {"one key again, wrapping", {{443, kMax}, {443, 2}, {443, -7}}, 0},
      {"a second key, larger", {{443, 5}, {80, 9}}, sizeof(TopList)},
      {"a second key, smaller", {{443, 5}, {80, 1}, {443, 1}}, sizeof(TopList)},
      {"a full list and draws", many, sizeof(TopList)},
  };
  for (const Case& c : cases) {
    stats::TopListSlot slot;
    TopList plain{};
    int draws = 0;
    int plainDraws = 0;
    for (const auto& [key, value] : c.adds) {
      ASSERT_TRUE(slot.Reserve(key)) << c.name;
      ASSERT_TRUE(slot.Add(key, value, [&draws] { return draws++ % 3; })) << c.name;
      slot.Sort();
      plain.Add(key, value, [&plainDraws] { return plainDraws++ % 3; });
      plain.Sort();
      const stats::TopListView view = slot;
      ASSERT_EQ(view.count, plain.count) << c.name;
      for (std::int32_t k = 0; k < plain.count; ++k) {
        EXPECT_EQ(view.keys[k], plain.keys[k]) << c.name << " place " << k;
        EXPECT_EQ(view.values[k], plain.values[k]) << c.name << " place " << k;
      }
    }
    EXPECT_EQ(draws, plainDraws) << c.name;
    EXPECT_EQ(slot.HeapBytes(), c.heapBytes) << c.name;
    slot.Release();
    EXPECT_EQ(slot.Get().count, 0) << c.name;
  }
}

// A slot that cannot have the block for a second key says so and keeps its
// one key; a saved list of one key comes back without a block.
TEST(TopListSlot, NoMemoryForASecondKeyKeepsTheFirst) {
  testing_support::RecordingSink sink;
  stats_testing::EndGrowFailureRun();
  const std::uint64_t failuresBefore = stats::GrowFailureCount();
  stats::TopListSlot slot;
  ASSERT_TRUE(slot.Add(443, 5));
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  const bool reserved = slot.Reserve(80);
  const bool added = slot.Add(80, 9);
  const bool sameKey = slot.Add(443, 1);
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_FALSE(reserved);
  EXPECT_FALSE(added);
  EXPECT_TRUE(sameKey);
  // Two failures, one run of them: said once, counted twice.
  EXPECT_EQ(sink.OwnNotices(), std::vector<std::string>{stats::kGrowFailedText});
  EXPECT_EQ(stats::GrowFailureCount() - failuresBefore, 2u);
  const stats::TopListView view = slot;
  ASSERT_EQ(view.count, 1);
  EXPECT_EQ(view.keys[0], 443u);
  EXPECT_EQ(view.values[0], 6);
  EXPECT_EQ(slot.HeapBytes(), 0u);

  TopList saved{};
  saved.Add(53, 70);
  stats::TopListSlot loaded;
  ASSERT_TRUE(loaded.Assign(saved));
  EXPECT_EQ(loaded.HeapBytes(), 0u);
  EXPECT_EQ(loaded.Get().keys[0], 53u);
  saved.Add(25, 8);
  stats::TopListSlot loadedTwo;
  ASSERT_TRUE(loadedTwo.Assign(saved));
  ASSERT_EQ(loadedTwo.Get().count, 2);
  EXPECT_EQ(loadedTwo.Get().values[1], 8);
  loadedTwo.Release();
}

}  // namespace
