#include "diagram/axis_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace diagram {
namespace {

TEST(RoundUpToStep, WorkedExamples) {
  struct Case {
    std::int64_t value;
    std::int32_t span;
    std::uint64_t step;
    std::int64_t result;
  };
  // The worked table, including a value already on a step (900), a leading
  // 9 that gains a digit (27), a span too small for two steps (47 in 10) and
  // values below d that come back one higher (0, 9, 2).
  static constexpr Case kCases[] = {
      {1, 1000, 1, 1},
      {1, 7, 1, 1},
      {0, 1000, 1, 1},
      {9, 1000, 1, 10},
      {20, 1000, 1, 20},
      {40, 1000, 2, 40},
      {999, 1000, 50, 1000},
      {1234, 1000, 50, 1250},
      {123456, 1000, 5000, 125000},
      {2345678, 1000, 100000, 2400000},
      {2, 156, 1, 3},
      {7, 156, 2, 8},
      {27, 156, 10, 30},
      {900, 156, 300, 900},
      {1000000, 156, 300000, 1200000},
      {47, 10, 50, 50},
  };
  for (const Case& c : kCases) {
    std::uint64_t step = 0;
    EXPECT_EQ(RoundUpToStep(c.value, c.span, step), c.result)
        << "value " << c.value << " span " << c.span;
    EXPECT_EQ(step, c.step) << "value " << c.value << " span " << c.span;
  }
}

TEST(RoundUpToStep, StepsBeyondThirtyTwoBits) {
  // Column totals of many clients exceed 2^32; the step must not wrap.
  std::uint64_t step = 0;
  EXPECT_EQ(RoundUpToStep(16'000'000'000, 156, step), 20'000'000'000);
  EXPECT_EQ(step, 5'000'000'000u);
  // At the very top of the range the result is held, not wrapped.
  EXPECT_EQ(RoundUpToStep(std::numeric_limits<std::int64_t>::max(), 10, step),
            std::numeric_limits<std::int64_t>::max());
}

TEST(UnitLabel, WorkedExamples) {
  struct Case {
    std::int64_t value;
    const char* label;
  };
  static constexpr Case kCases[] = {
      {0, "0"},
      {100, "100"},
      {999, "999"},
      {1000, "1 K"},
      {1050, "1050"},
      {1234, "1234"},
      {1250, "1250"},
      {1500, "1.5K"},
      {10100, "10.1K"},
      {12300, "12.3K"},
      {125000, "125 K"},
      {1000000, "1 M"},
      {1200000, "1.2M"},
      {2400000, "2.4M"},
      {1000000000, "1 G"},
      {25000000000, "25 G"},
      {3000000000000, "3 T"},
      // Past the last unit: five groups at most, then a decimal gives "P".
      {1000000000000000, "1 P"},
      {1500000000000000, "1.5P"},
      {1000000000000000000, "1.0P"},
      {1200000000000000000, "1.2P"},
  };
  for (const Case& c : kCases) EXPECT_EQ(UnitLabel(c.value), c.label) << c.value;
}

}  // namespace
}  // namespace diagram
