// What the record watch tells from the records' count, the keys at two
// indices and the budget's evictions.
#include <gtest/gtest.h>

#include <functional>

#include "diagram/record_watch.h"
#include "diagram_fixture.h"
#include "stats/statistics.h"

namespace diagram {
namespace {

using testing_support::Address;

TEST(RecordWatch, SeesDeletionsAndMovesButNotCreations) {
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
      // Records behind the walk come and go without touching it.
      {"created past the walk, then one of those deleted",
       [&](stats::Statistics& s) {
         create(s, 1);
         create(s, 2);
         s.clientRecords.DeleteClient(10);
       },
       false},
      // The one change the watch cannot see (see record_watch.h): only a
      // caller other than the budget evicts after creating.
      {"created, then evicted past the budget and created",
       [&](stats::Statistics& s) {
         create(s, 1);
         s.clientRecords.EvictClient(2);
         create(s, 2);
       },
       false},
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
