// Calendar time in whole seconds, and its local-time parts.
#pragma once

#include <cstdint>

namespace platform {

// The present calendar time in seconds since the epoch.
std::int64_t CurrentCalendarTime();

struct LocalTimeParts {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int day = 1;    // 1 ... 31
  int month = 1;  // 1 ... 12
};

// `time` read in the local time zone.
LocalTimeParts ToLocalTime(std::int64_t time);

}  // namespace platform
