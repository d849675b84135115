// What the record watch tells from the records' count of removals.
#include <gtest/gtest.h>

#include <functional>

#include "diagram/record_watch.h"
#include "diagram_fixture.h"
#include "stats/statistics.h"

namespace diagram {
namespace {

using testing_support::Address;

TEST(RecordWatch, SeesEveryRemovalButNotCreations) {
  auto create = [](stats::Statistics& s, std::uint32_t last) {
    ASSERT_NE(s.clientRecords.CreateClient(Address(172, 16, 0, last), Address(10, 0, 0, 1), "eth0"),
              nullptr);
  };
  struct Case {
    const char* name;
    std::function<void(stats::Statistics&)> change;
    bool changed;
  };
  const Case cases[] = {
      {"nothing", [](stats::Statistics&) {}, false},
      {"created", [&](stats::Statistics& s) { create(s, 1); }, false},
      {"created twice", [&](stats::Statistics& s) { create(s, 1), create(s, 2); }, false},
      {"deleted", [](stats::Statistics& s) { s.clientRecords.DeleteClient(3); }, true},
      {"deleted the last", [](stats::Statistics& s) { s.clientRecords.DeleteClient(9); }, true},
      {"deleted and created",
       [&](stats::Statistics& s) {
         s.clientRecords.DeleteClient(3);
         create(s, 1);
       },
       true},
      {"evicted", [](stats::Statistics& s) { s.clientRecords.EvictClient(2); }, true},
      {"evicted and created",
       [&](stats::Statistics& s) {
         s.clientRecords.EvictClient(2);
         create(s, 1);
       },
       true},
      // A removal behind the walk counts too: a new start costs less than
      // telling where it was.
      {"created past the walk, then one of those deleted",
       [&](stats::Statistics& s) {
         create(s, 1);
         create(s, 2);
         s.clientRecords.DeleteClient(10);
       },
       true},
      // As many records as before and the same last one: only the count of
      // removals tells.
      {"created, then evicted and created again",
       [&](stats::Statistics& s) {
         create(s, 1);
         s.clientRecords.EvictClient(2);
         create(s, 2);
       },
       true},
      {"the budget evicted and one was created",
       [&](stats::Statistics& s) {
         s.budget.SetLimit(10);
         s.budget.MakeRoom(s.clientRecords, {});
         create(s, 1);
       },
       true},
  };
  for (const Case& c : cases) {
    stats::Statistics statistics;
    for (std::uint32_t i = 0; i < 10; ++i) {
      ASSERT_NE(statistics.clientRecords.CreateClient(Address(192, 168, 0, i), Address(10, 0, 0, 1),
                                                      "eth0"),
                nullptr);
    }
    RecordWatch watch;
    watch.Start(statistics.clientRecords, statistics.budget, 10);
    c.change(statistics);
    EXPECT_EQ(watch.Changed(statistics.clientRecords, statistics.budget), c.changed) << c.name;
    // A look notes the records as they stand: the next look sees no change.
    EXPECT_FALSE(watch.Changed(statistics.clientRecords, statistics.budget)) << c.name;
  }
}

}  // namespace
}  // namespace diagram
