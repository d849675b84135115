/*
 * Reads the system clock and splits times with the reentrant localtime_r.
 */
#include "platform/calendar_clock.h"

#include <ctime>

namespace platform {

std::int64_t CurrentCalendarTime() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

LocalTimeParts ToLocalTime(std::int64_t time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm parts{};
  LocalTimeParts result;
  // Fails when the year overflows an int; the caller then gets midnight, 1 January.
  if (localtime_r(&t, &parts) == nullptr)
    return result;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec;
  result.day = parts.tm_mday;
  // tm_mon counts from 0: December's 11 becomes 12.
  result.month = parts.tm_mon + 1;
  return result;
}

}  // namespace platform
