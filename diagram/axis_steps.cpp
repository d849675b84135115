#include "diagram/axis_steps.h"

#include <cstdio>
#include <limits>

namespace diagram {

namespace {

// One step is about one of these many pixels of the span.
constexpr std::int32_t kPixelsPerStep = 50;
// Added to the span before dividing, so that a remainder of 30 pixels or
// more counts as one more step.
constexpr std::int32_t kSpanRounding = 20;

// The step for a quotient q > 0: its leading digit becomes 1, 2, 3 or 5, or
// the step gains a digit when the leading digit is 8 or 9, and every further
// digit becomes 0.
std::uint64_t StepFor(std::uint64_t q) {
  static constexpr std::uint64_t kLeadingStep[10] = {0, 1, 2, 3, 5, 5, 5, 5, 10, 10};
  std::uint64_t power = 1;
  while (q >= 10) {
    q /= 10;
    power *= 10;
  }
  return kLeadingStep[q] * power;
}

}  // namespace

std::int64_t RoundUpToStep(std::int64_t value, std::int32_t span, std::uint64_t& step) {
  if (value == 1) {
    step = 1;
    return 1;
  }
  std::int32_t d = (span + kSpanRounding) / kPixelsPerStep;
  if (d == 0)
    d = 1;
  const std::int64_t q = value / d;
  if (q == 0) {
    step = 1;
    return value + 1;
  }
  const std::uint64_t w = StepFor(static_cast<std::uint64_t>(q));
  step = w;
  // The rounded value is computed in 128 bits: near the top of the 64-bit
  // range value + w - 1 no longer fits, and such a result is held at the
  // largest 64-bit value rather than wrapped. Traffic sums never get there.
  const unsigned __int128 rounded = (static_cast<unsigned __int128>(value) + w - 1) / w * w;
  constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  return rounded > kMax ? std::numeric_limits<std::int64_t>::max()
                        : static_cast<std::int64_t>(rounded);
}

std::string UnitLabel(std::int64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  std::string text = digits;

  // Each unit, in order, with the unit one up that a decimal label takes.
  struct Unit {
    const char* whole;
    const char* decimalNext;
  };
  static constexpr Unit kUnits[] = {
      {" K", "M"}, {" M", "G"}, {" G", "T"}, {" T", "P"}, {" P", "P"},
  };
  const char* decimalSuffix = "K";
  std::string suffix;
  for (const Unit& unit : kUnits) {
    if (text.size() <= 3 || text.compare(text.size() - 3, 3, "000") != 0)
      break;
    text.resize(text.size() - 3);
    suffix = unit.whole;
    decimalSuffix = unit.decimalNext;
  }
  if (text.size() > 3 && text.compare(text.size() - 2, 2, "00") == 0) {
    // "x00" at the end becomes ".x": the number gains a decimal and the
    // unit moves one up, losing its space.
    const char x = text[text.size() - 3];
    text.resize(text.size() - 3);
    text += '.';
    text += x;
    suffix = decimalSuffix;
  }
  return text + suffix;
}

}  // namespace diagram
