// The status line: work time, session counters and queue fill, as one text,
// then what was dropped and what the log refused, while there is any.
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
  // Events and datagrams that never reached the statistics (dropped at the
  // full queue or at the socket), records let go to stay within the client
  // budget, datagrams from senders that are not among the firewalls,
  // failed writes to the raw log, and failed growths for want of memory.
  // Each is shown at the end of the line only while it is above zero, so a
  // run without them reads exactly as it always has.
  std::uint64_t droppedCount = 0;
  std::uint64_t evictedCount = 0;
  std::uint64_t refusedCount = 0;
  std::uint64_t logErrorCount = 0;
  std::uint64_t memoryErrorCount = 0;
  // While saved statistics are being loaded, how far the load is (0 to
  // 100), shown as " Loading: 45%" at the very end; -1 (no ending) once
  // the load is over or when there was none.
  std::int32_t loadingPercent = -1;
};

// Room for the longest line any figures can give, and its NUL: the fixed
// pieces with every number at its widest come to 188 characters, and the
// five endings add at most 59 + 5 x 20, the loading share 21: 368 in all.
constexpr std::size_t kStatusLineCapacity = 384;

// Composes the line into `buffer` and returns its length. Never writes
// beyond the buffer, whatever the figures hold.
std::size_t ComposeStatusLine(const StatusFigures& figures, char (&buffer)[kStatusLineCapacity]);

std::string FormatStatusLine(const StatusFigures& figures);

}  // namespace stats
