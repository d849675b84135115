// The ranking in steps against a stable sort of the same traffic: largest
// first, equal traffic in row order, however the steps are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "diagram/row_ranking.h"

namespace diagram {
namespace {

std::vector<std::int32_t> StableOrder(const std::vector<std::int64_t>& traffic) {
  std::vector<std::int32_t> order(traffic.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return traffic[static_cast<std::size_t>(a)] > traffic[static_cast<std::size_t>(b)];
  });
  return order;
}

TEST(RowRanking, EqualsAStableSortLargestFirst) {
  std::mt19937_64 random(3);
  struct Case {
    const char* name;
    std::vector<std::int64_t> traffic;
  };
  std::vector<Case> cases = {
      {"no rows", {}},
      {"one row", {42}},
      {"all zero", std::vector<std::int64_t>(50, 0)},
      {"all equal", std::vector<std::int64_t>(50, 777)},
      {"descending", {9, 8, 7, 6, 5}},
      {"ascending", {1, 2, 3, 4, 5}},
      // Keys that differ only in a high byte, or in every byte.
      {"high bytes",
       {std::int64_t{1} << 62, 0, std::int64_t{1} << 40, (std::int64_t{1} << 40) + 1, INT64_MAX,
        255, 256, INT64_MAX}},
  };
  Case ties{"many ties", {}};
  Case wide{"wide", {}};
  for (int i = 0; i < 3000; ++i) {
    ties.traffic.push_back(static_cast<std::int64_t>(random() % 7) * 1000);
    // Traffic is never below zero: 63 bits at the most.
    wide.traffic.push_back(static_cast<std::int64_t>((random() >> (random() % 64)) >> 1));
  }
  cases.push_back(ties);
  cases.push_back(wide);
  for (const Case& c : cases) {
    const std::vector<std::int32_t> expected = StableOrder(c.traffic);
    for (const std::int64_t units : {1, 13, 1 << 30}) {
      RowRanking ranking;
      ranking.Start(static_cast<std::int32_t>(c.traffic.size()));
      bool done = false;
      for (int step = 0; step < 1000000 && !done; ++step) {
        done = ranking.Step(
            units, [&c](std::int32_t i) { return c.traffic[static_cast<std::size_t>(i)]; });
      }
      ASSERT_TRUE(done) << c.name;
      EXPECT_TRUE(ranking.Done());
      ASSERT_EQ(ranking.Order().Size(), expected.size()) << c.name;
      for (std::size_t p = 0; p < expected.size(); ++p)
        EXPECT_EQ(ranking.Order()[p], expected[p]) << c.name << ", " << units << " units, " << p;
    }
  }
}

// A ranker used again ranks its new rows only.
TEST(RowRanking, StartsAfreshEachTime) {
  RowRanking ranking;
  const std::vector<std::vector<std::int64_t>> runs = {{5, 1, 9, 1}, {3}, {0, 2, 2, 8, 8, 1}};
  for (const auto& traffic : runs) {
    ranking.Start(static_cast<std::int32_t>(traffic.size()));
    while (!ranking.Step(
        2, [&traffic](std::int32_t i) { return traffic[static_cast<std::size_t>(i)]; })) {
    }
    const std::vector<std::int32_t> expected = StableOrder(traffic);
    ASSERT_EQ(ranking.Order().Size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) EXPECT_EQ(ranking.Order()[p], expected[p]);
  }
}

}  // namespace
}  // namespace diagram
