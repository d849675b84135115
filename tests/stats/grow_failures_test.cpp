// The out-of-memory message: once for each run of failed growths, however
// many there are, with every failure counted; a cycle without a failure
// ends the run, and the next failure is said again.
#include "stats/grow_failures.h"

#include <gtest/gtest.h>

#include "stats/varbuf.h"
#include "tests/stats/stats_test_support.h"
#include "tests/support/recording_sink.h"

namespace {

TEST(GrowFailures, SaidOnceForEachRunOfFailuresAndEveryOneCounted) {
  testing_support::RecordingSink sink;
  stats_testing::EndGrowFailureRun();
  const std::uint64_t before = stats::GrowFailureCount();
  const std::vector<std::string> once{stats::kGrowFailedText};
  const std::vector<std::string> twice{stats::kGrowFailedText, stats::kGrowFailedText};

  // A run over three cycles: every cycle fails, thousands of times.
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (int i = 0; i < 5000; ++i) stats::ReportGrowFailure();
    stats::CloseGrowFailureRun();
  }
  EXPECT_EQ(sink.OwnNotices(), once);
  EXPECT_EQ(stats::GrowFailureCount() - before, 15000u);

  // A cycle without a failure ends the run; the next failure is said.
  stats::CloseGrowFailureRun();
  EXPECT_EQ(sink.OwnNotices(), once);
  stats::ReportGrowFailure();
  EXPECT_EQ(sink.OwnNotices(), twice);
  EXPECT_EQ(stats::GrowFailureCount() - before, 15001u);

  // The message keeps its text and is a notice: nothing waits for OK.
  EXPECT_TRUE(sink.Messages().empty());
  EXPECT_TRUE(sink.Notices().empty());
}

}  // namespace
