/*
 * Checks the text of the status line against whole expected strings, so a change of wording,
 * spacing or rounding fails a case. Tables of figures go through FormatStatusLine, first for the
 * fixed part of the line, then for the endings that follow it only under certain values. The last
 * test writes extreme figures through ComposeStatusLine into a caller's buffer and looks for
 * overruns and cut-off text.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "stats/status_line.h"

namespace {

using stats::StatusFigures;

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Braces fill StatusFigures by position: seconds, sessions, open, lost, unknown, queue fill, queue
// peak, queue capacity. Reordering its fields would shift the values in these tables.
TEST(StatusLine, ReadsExactlyAsComposed) {
  struct Case {
    const char* name;
    StatusFigures figures;
    const char* text;
  };
  // In the first case 93784 seconds split into 1 day, 2 hours, 3 minutes and 4 seconds; 3 lost of
  // 150 sessions give 2.00%, and the peak of 5 in 1000 slots gives 0.5% although the queue is
  // empty now. A share too long for its field reads "?" and leaves the rest of the line intact, as
  // with -2147483648 lost of one session.
  const Case cases[] = {
      {"worked_example",
       {86400 + 2 * 3600 + 3 * 60 + 4, 150, 12, 3, 7, 0, 5, 1000},
       "  Work time: 1-2:3:4 Sessions: 150  Open: 12  Lost: 3 / 2.00%  Unknown: 7  Queue: 0 / "
       "0.5%"},
      {"before_any_datagram",
       {0, 0, 0, 0, 0, 0, 0, 1000},
       "  Work time: 0-0:0:0 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 0 / 0.0%"},
      {"second_before_first_day",
       {86399, 0, 0, 0, 0, 0, 0, 1000},
       "  Work time: 0-23:59:59 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 0 / 0.0%"},
      {"first_day",
       {86400, 0, 0, 0, 0, 0, 0, 1000},
       "  Work time: 1-0:0:0 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 0 / 0.0%"},
      {"one_third_lost",
       {5, 3, 0, 1, 0, 2, 999, 1000},
       "  Work time: 0-0:0:5 Sessions: 3  Open: 0  Lost: 1 / 33.33%  Unknown: 0  Queue: 2 / "
       "99.9%"},
      {"two_thirds_lost",
       {5, 3, 0, 2, 0, 0, 0, 1000},
       "  Work time: 0-0:0:5 Sessions: 3  Open: 0  Lost: 2 / 66.67%  Unknown: 0  Queue: 0 / "
       "0.0%"},
      {"all_lost_fits_its_field",
       {5, 7, 0, 7, 0, 0, 0, 1000},
       "  Work time: 0-0:0:5 Sessions: 7  Open: 0  Lost: 7 / 100.00%  Unknown: 0  Queue: 0 / "
       "0.0%"},
      {"clock_set_back",
       {-1, 0, 0, 0, 0, 0, 0, 1000},
       "  Work time: 0-0:0:-1 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 0 / 0.0%"},
      {"wrapped_share_does_not_fit",
       {5, 1, 0, kMin32, 0, 0, 0, 1000},
       "  Work time: 0-0:0:5 Sessions: 1  Open: 0  Lost: -2147483648 / ?%  Unknown: 0  Queue: 0 "
       "/ 0.0%"},
      {"peak_beyond_fifteen_characters",
       {5, 0, 0, 0, 0, 0, kMax32, 1},
       "  Work time: 0-0:0:5 Sessions: 0  Open: 0  Lost: 0%  Unknown: 0  Queue: 0 / ?%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stats::FormatStatusLine(c.figures), c.text) << c.name;
  }
}

// loadingPercent keeps its default here, so these cases also need that default to mean that no
// load is running.
TEST(StatusLine, EndingsFollowTheLineOnlyWhileAboveZero) {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  const std::string today =
      "  Work time: 0-0:0:5 Sessions: 3  Open: 0  Lost: 1 / 33.33%  Unknown: 0  Queue: 2 / 99.9%";
  struct Case {
    const char* name;
    std::uint64_t dropped;
    std::uint64_t evicted;
    std::uint64_t refused;
    std::uint64_t logErrors;
    std::uint64_t memoryErrors;
    std::string ending;
  };
  // One counter at a time shows that each ending stands alone; the combined case fixes their
  // order. 5000000000 would come out wrong if a counter passed through 32 bits.
  const Case cases[] = {
      {"all_zero_reads_as_today", 0, 0, 0, 0, 0, ""},
      {"dropped_only", 12, 0, 0, 0, 0, " Dropped: 12"},
      {"log_errors_only", 0, 0, 0, 3, 0, " Log errors: 3"},
      {"evicted_only", 0, 40, 0, 0, 0, " Evicted: 40"},
      {"refused_only", 0, 0, 2, 0, 0, " Refused: 2"},
      {"memory_errors_only", 0, 0, 0, 0, 36841, " Memory errors: 36841"},
      {"dropped_then_evicted", 7, 9, 0, 0, 0, " Dropped: 7 Evicted: 9"},
      {"every_ending_in_order", 7, 9, 5, 1, 2,
       " Dropped: 7 Evicted: 9 Refused: 5 Log errors: 1 Memory errors: 2"},
      {"beyond_32_bits", 5000000000ull, 0, 0, kMax64, 0,
       " Dropped: 5000000000 Log errors: 18446744073709551615"},
  };
  for (const Case& c : cases) {
    StatusFigures figures{5, 3, 0, 1, 0, 2, 999, 1000};
    figures.droppedCount = c.dropped;
    figures.evictedCount = c.evicted;
    figures.refusedCount = c.refused;
    figures.logErrorCount = c.logErrors;
    figures.memoryErrorCount = c.memoryErrors;
    EXPECT_EQ(stats::FormatStatusLine(figures), today + c.ending) << c.name;
  }
}

// Unlike the counters, a share of zero is printed, since a load that has just begun stands at 0;
// -1 stands for no load.
TEST(StatusLine, LoadingShareEndsTheLineOnlyWhileALoadRuns) {
  const std::string today =
      "  Work time: 0-0:0:5 Sessions: 3  Open: 0  Lost: 1 / 33.33%  Unknown: 0  Queue: 2 / 99.9%";
  struct Case {
    const char* name;
    std::int32_t percent;
    std::uint64_t dropped;
    std::string ending;
  };
  const Case cases[] = {
      {"no_load_reads_as_today", -1, 0, ""},
      {"no_load_with_drops_reads_as_today", -1, 4, " Dropped: 4"},
      {"load_begun", 0, 0, " Loading: 0%"},
      {"load_under_way", 45, 0, " Loading: 45%"},
      {"load_all_but_handed_over", 100, 0, " Loading: 100%"},
      {"after_every_other_ending", 45, 4, " Dropped: 4 Loading: 45%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusFigures figures{5, 3, 0, 1, 0, 2, 999, 1000};
    figures.droppedCount = c.dropped;
    figures.loadingPercent = c.percent;
    EXPECT_EQ(stats::FormatStatusLine(figures), today + c.ending);
  }
}

TEST(StatusLine, NeverOverrunsItsBufferWhateverTheFiguresHold) {
  const std::int64_t times[] = {std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max(), -86399};
  // Zero is left out, so the divisors are never zero here, but pairs such as kMin32 over -1 occur,
  // whose quotient does not fit in 32 bits.
  const std::int32_t counters[] = {kMin32, kMax32, -1};
  for (std::int64_t t : times) {
    for (std::int32_t a : counters) {
      for (std::int32_t b : counters) {
        // A guard behind the buffer shows any write past its end.
        struct {
          // Both members are char arrays, so no padding separates them and the first byte past the
          // line lands in the guard.
          char line[stats::kStatusLineCapacity];
          char guard[16];
        } area;
        for (std::uint64_t ending : {std::uint64_t{0}, ~std::uint64_t{0}}) {
          std::memset(area.guard, 0x5A, sizeof area.guard);
          // Sessions and peak take a, while lost and capacity take b, so both shares are computed
          // from every pairing of the extremes.
          StatusFigures figures{t, a, a, b, a, b, a, b};
          figures.droppedCount = ending;
          figures.evictedCount = ending;
          figures.refusedCount = ending;
          figures.logErrorCount = ending;
          figures.memoryErrorCount = ending;
          // The maximum gives the longest loading text, ten digits, on top of the twenty digits of
          // each counter.
          figures.loadingPercent = ending == 0 ? -1 : std::numeric_limits<std::int32_t>::max();
          const std::size_t length = stats::ComposeStatusLine(figures, area.line);
          // Strictly less, because the terminating zero needs a place in the buffer too.
          ASSERT_LT(length, stats::kStatusLineCapacity);
          EXPECT_EQ(std::strlen(area.line), length);
          // Nothing was cut off: the line ends with its last piece whole.
          const std::string line(area.line, length);
          // Without endings the last piece is the queue share, whose percent sign stays even when
          // the number is replaced by "?".
          if (ending == 0) {
            EXPECT_EQ(line.back(), '%');
          } else {
            EXPECT_TRUE(line.ends_with("Memory errors: 18446744073709551615 Loading: 2147483647%"))
                << line;
          }
          for (char c : area.guard) ASSERT_EQ(c, 0x5A);
        }
      }
    }
  }
}

}  // namespace
