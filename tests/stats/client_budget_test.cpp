// The client budget: which records go first, how many, and what the
// figures of the statistics look like after a flood has pushed against it.
#include "stats/client_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/statistics.h"
#include "tests/stats/stats_test_support.h"
#include "tests/stats/totals_check.h"

namespace {

using stats::ClientBudget;
using stats_testing::EventShape;
using stats_testing::kStart;

// One record of each shape the budget tells apart, each with a name.
struct Shape {
  const char* name;
  std::int64_t lastSeen;
  std::int64_t totalBits;
  std::int32_t openSessions;
};
// In the order they go: quiet and without traffic, quiet forged pairs, a
// pair that has just arrived, records with open sessions (quiet ones
// first), then busy ones (least traffic first, however recent).
const Shape kShapes[] = {
    {"idle", 100, 0, 0},          {"old_pair", 200, 16'208, 0},
    {"new_pair", 900, 16'208, 0}, {"old_open", 50, 0, 1},
    {"new_open", 800, 0, 3},      {"small_but_recent", 950, 64'000, 0},
    {"busy", 10, 65'536, 0},      {"busiest_with_open", 5, 800'000'000, 2},
};
constexpr std::int32_t kShapeCount = static_cast<std::int32_t>(std::size(kShapes));

class ClientBudgetShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::uint32_t client = 1;
    for (const Shape& shape : kShapes) {
      stats::ClientRecord* record = records_.CreateClient(client++, 1, "wan");
      ASSERT_NE(record, nullptr);
      record->lastSeen = shape.lastSeen;
      record->totalBits = shape.totalBits;
      for (std::int32_t k = 0; k < shape.openSessions; ++k) {
        const intake::OpenSession session{
            shape.lastSeen, 1, static_cast<std::uint16_t>(k), 80, 'T', 0};
        ASSERT_TRUE(records_.AddOpenSession(*record, session));
      }
      // Set by hand, as the cycle does after each event.
      records_.UpdateEvictionKey(*record);
    }
  }

  // The names of the records left, in the order of kShapes.
  std::vector<std::string> Left() const {
    std::vector<std::string> left;
    for (std::uint32_t client = 1; client <= kShapeCount; ++client) {
      if (records_.FindClient(client, 1, "wan") >= 0)
        left.push_back(kShapes[client - 1].name);
    }
    return left;
  }

  stats::ClientRecords records_;
};

// Going one at a time, the records leave in the order of kShapes but for
// small_but_recent: 64,000 bits is just short of busy, so it is in the first
// tier, as its most recent record.
TEST_F(ClientBudgetShapes, TheLeastValuableGoFirst) {
  const std::vector<std::string> order = {"idle",     "old_pair", "new_pair", "small_but_recent",
                                          "old_open", "new_open", "busy",     "busiest_with_open"};
  for (std::int32_t limit = kShapeCount - 1; limit >= 1; --limit) {
    ClientBudget budget;
    budget.SetLimit(limit);
    std::vector<std::string> evicted;
    budget.Trim(records_, [&evicted](const stats::ClientRecord& record) {
      evicted.push_back(kShapes[record.clientAddress - 1].name);
    });
    ASSERT_EQ(records_.GetCount(), limit);
    ASSERT_EQ(evicted.size(), 1u) << "limit " << limit;
    EXPECT_EQ(evicted[0], order[static_cast<std::size_t>(kShapeCount - 1 - limit)])
        << "limit " << limit;
    EXPECT_EQ(budget.EvictedCount(), 1u);
  }
  EXPECT_EQ(Left(), std::vector<std::string>{"busiest_with_open"});
  EXPECT_EQ(records_.OpenSessionTotal(), 2);
}

// At the limit, a new record makes room: a batch goes (one record here, as
// the limit is small), never more than needed to stay within it.
TEST_F(ClientBudgetShapes, MakingRoomKeepsTheLimit) {
  ClientBudget budget;
  budget.SetLimit(kShapeCount + 1);
  EXPECT_FALSE(budget.MakeRoom(records_, {}));  // still below: nothing happens
  EXPECT_EQ(records_.GetCount(), kShapeCount);
  budget.SetLimit(kShapeCount);
  EXPECT_TRUE(budget.MakeRoom(records_, {}));  // the first time it is reached
  EXPECT_EQ(records_.GetCount(), kShapeCount - 1);
  EXPECT_EQ(Left().front(), "old_pair");
  ASSERT_NE(records_.CreateClient(99, 1, "wan"), nullptr);
  EXPECT_FALSE(budget.MakeRoom(records_, {}));  // reached again: said once only
  EXPECT_EQ(records_.GetCount(), kShapeCount - 1);
  EXPECT_EQ(budget.EvictedCount(), 2u);
}

TEST(ClientBudget, AutomaticLimitIsAQuarterOfTheMemoryInWorstCaseRecords) {
  struct Case {
    const char* name;
    std::uint64_t memory;
    std::int64_t limit;
  };
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  const Case cases[] = {
      {"unknown_memory_sets_no_limit", 0, 0},
      {"tiny_memory_keeps_a_thousand", 1 << 20, 1000},
      {"two_gigabytes", 2 * kGiB, static_cast<std::int64_t>(2 * kGiB / 4 / 1024)},
      {"twenty_four_gigabytes", 24 * kGiB, static_cast<std::int64_t>(24 * kGiB / 4 / 1024)},
      {"beyond_what_indices_hold", std::uint64_t{1} << 50, 2'000'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientBudget::AutomaticLimit(c.memory), c.limit) << c.name;
  // The machine of the issue: at least four million records in 24 GiB.
  EXPECT_GE(ClientBudget::AutomaticLimit(24 * kGiB), 4'000'000);
}

TEST(ClientBudget, TheNoticeNamesTheLimitAndHowToRaiseIt) {
  ClientBudget budget;
  budget.SetLimit(1'234'567);
  EXPECT_NE(budget.LimitReachedText().find("1,234,567"), std::string::npos);
  EXPECT_NE(budget.LimitReachedText().find("\"Client limit\""), std::string::npos);
  budget.SetAutomatic(true);
  EXPECT_NE(budget.LimitReachedText().find("memory"), std::string::npos);
}

// A flood through the real cycle: forged sources, each one pair (or one
// open) from an address never seen again, and genuine clients that talk
// before, during and after it.
class ClientBudgetFlood : public stats_testing::CycleTest {
 protected:
  static constexpr std::uint32_t kGenuineBase = 0x0A630001;  // 10.99.0.1

  void Forged(std::uint32_t n, bool opensOnly, std::int64_t elapsed) {
    EventShape shape;
    shape.client = 0x01000000u + n;
    shape.time = kStart + elapsed;
    shape.origSent = 1106 * 8;
    shape.termSent = 920 * 8;
    ASSERT_TRUE(stats_testing::PublishOpen(queue_, shape));
    if (!opensOnly) {
      ASSERT_TRUE(stats_testing::PublishClose(queue_, shape));
    }
  }
  void Genuine(std::uint32_t g, std::int64_t elapsed) {
    EventShape shape;
    shape.client = kGenuineBase + g;
    shape.sourcePort = static_cast<std::uint16_t>(2000 + elapsed % 1000);
    shape.time = kStart + elapsed - 5;
    shape.origSent = 80'000;
    shape.termSent = 80'000;
    ASSERT_TRUE(stats_testing::PublishOpen(queue_, shape));
    ASSERT_TRUE(stats_testing::PublishClose(queue_, shape));
  }
  static std::int32_t GenuineLeft(const stats::Statistics& statistics, std::uint32_t count) {
    std::int32_t left = 0;
    for (std::uint32_t g = 0; g < count; ++g)
      left += statistics.clientRecords.FindClient(kGenuineBase + g, 0xC0A80001, "wan") >= 0;
    return left;
  }
};

TEST_F(ClientBudgetFlood, GenuineClientsAndTheFiguresSurviveAFlood) {
  struct Case {
    const char* name;
    bool opensOnly;
    std::int32_t limit;
    std::uint32_t forged;
  };
  // The larger limit makes the budget sample rather than look at every
  // record.
  const Case cases[] = {
      {"pairs", false, 300, 3000},
      {"opens_only", true, 300, 3000},
      {"pairs_sampled", false, 6000, 20000},
      {"opens_only_sampled", true, 6000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stats::Statistics statistics;
    statistics.startTime = kStart;
    statistics.budget.SetLimit(c.limit);
    std::int32_t deleted = 0;
    std::vector<std::string> notices;
    hooks_.onClientDeleted = [&deleted](const stats::ClientRecord&) { ++deleted; };
    hooks_.onBudgetReached = [&notices](const std::string& text) { notices.push_back(text); };
    constexpr std::uint32_t kGenuine = 20;
    std::int32_t sessions = 0;
    std::int64_t elapsed = 1;
    auto cycle = [&] {
      stats::RunAggregationCycle(statistics, queue_, state_, kStart + elapsed, hooks_);
      ++elapsed;
      ASSERT_LE(statistics.clientRecords.GetCount(), c.limit);
    };
    // Genuine clients first, then the flood with them talking now and then,
    // then they talk once more.
    for (std::uint32_t g = 0; g < kGenuine; ++g) Genuine(g, elapsed);
    sessions += kGenuine;
    cycle();
    for (std::uint32_t n = 0; n < c.forged; n += 400) {
      for (std::uint32_t k = n; k < n + 400 && k < c.forged; ++k) Forged(k, c.opensOnly, elapsed);
      sessions += static_cast<std::int32_t>(std::min<std::uint32_t>(400, c.forged - n));
      if (n % 2000 == 0) {
        for (std::uint32_t g = 0; g < kGenuine; ++g) Genuine(g, elapsed);
        sessions += kGenuine;
      }
      cycle();
    }
    for (std::uint32_t g = 0; g < kGenuine; ++g) Genuine(g, elapsed);
    sessions += kGenuine;
    cycle();

    // Every genuine client is there, with every session it had.
    EXPECT_EQ(GenuineLeft(statistics, kGenuine), static_cast<std::int32_t>(kGenuine));
    // Events are counted whatever became of their records: the sessions
    // exactly, and no close came without its open.
    EXPECT_EQ(statistics.sessionCount, sessions);
    EXPECT_EQ(statistics.lostCount, 0);
    const std::uint64_t created = kGenuine + c.forged;
    EXPECT_EQ(statistics.budget.EvictedCount(),
              created - static_cast<std::uint64_t>(statistics.clientRecords.GetCount()));
    EXPECT_EQ(static_cast<std::uint64_t>(deleted), statistics.budget.EvictedCount());
    EXPECT_EQ(notices.size(), 1u);
    // What remains adds up: the open count, the graph's sums and the digests.
    std::int32_t open = 0;
    for (std::int32_t i = 0; i < statistics.clientRecords.GetCount(); ++i)
      open += statistics.clientRecords.GetAt(i)->OpenSessions().GetCount();
    EXPECT_EQ(statistics.clientRecords.OpenSessionTotal(), open);
    stats_testing::ExpectTotalsMatch(statistics.clientRecords, statistics.histories.Totals(),
                                     c.name);
    stats_testing::ExpectDigestsMatch(statistics.clientRecords, c.name);
  }
}

// A limit lowered during the run is reached over the next cycles, a slice
// each, and the status line counts what went.
TEST_F(ClientBudgetFlood, ALoweredLimitIsReachedCycleByCycle) {
  for (std::uint32_t n = 0; n < 400; ++n) Forged(n, false, 1);
  Cycle(1);
  ASSERT_EQ(RecordCount(), 400);
  statistics_.budget.SetLimit(120);
  Cycle(2);
  EXPECT_EQ(RecordCount(), 120);
  EXPECT_NE(Cycle(3).find(" Evicted: 280"), std::string::npos);
}

}  // namespace
