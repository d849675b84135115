// The status line: work time, session counters and queue fill, as one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace stats {

struct StatusFigures {
  std::int64_t elapsedSeconds;  // currentTime - startTime
  std::int32_t sessionCount;
  std::int32_t openSessionTotal;
  std::int32_t lostCount;
  std::int32_t unknownCount;
  std::int32_t queueFill;
  std::int32_t queueMaxFill;
  std::int32_t queueCapacity;
};

// Room for the longest line any figures can give, and its NUL.
constexpr std::size_t kStatusLineCapacity = 256;

// Composes the line into `buffer` and returns its length. Never writes
// beyond the buffer, whatever the figures hold.
std::size_t ComposeStatusLine(const StatusFigures& figures, char (&buffer)[kStatusLineCapacity]);

std::string FormatStatusLine(const StatusFigures& figures);

}  // namespace stats
