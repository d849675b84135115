#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/c_random.h"
#include "stats/top_list.h"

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

}  // namespace
