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

TEST(StatusLine, ReadsExactlyAsComposed) {
  struct Case {
    const char* name;
    StatusFigures figures;
    const char* text;
  };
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

TEST(StatusLine, NeverOverrunsItsBufferWhateverTheFiguresHold) {
  const std::int64_t times[] = {std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max(), -86399};
  const std::int32_t counters[] = {kMin32, kMax32, -1};
  for (std::int64_t t : times) {
    for (std::int32_t a : counters) {
      for (std::int32_t b : counters) {
        // A guard behind the buffer shows any write past its end.
        struct {
          char line[stats::kStatusLineCapacity];
          char guard[16];
        } area;
        std::memset(area.guard, 0x5A, sizeof area.guard);
        const StatusFigures figures{t, a, a, b, a, b, a, b};
        const std::size_t length = stats::ComposeStatusLine(figures, area.line);
        ASSERT_LT(length, stats::kStatusLineCapacity);
        EXPECT_EQ(std::strlen(area.line), length);
        EXPECT_EQ(area.line[length - 1], '%');  // nothing was cut off
        for (char c : area.guard) ASSERT_EQ(c, 0x5A);
      }
    }
  }
}

}  // namespace
