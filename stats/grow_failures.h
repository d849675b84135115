// The out-of-memory message ("Фатальная ошибка выделения памяти."), said
// once for each run of failures, as the raw log's write failures are: a
// program short of memory fails to grow its arrays again and again, every
// cycle and every paint, and one line a failure buries everything else
// (tens of thousands in a run under a tight memory limit). The failures are
// counted all the same, and the status line shows the count.
#pragma once

#include <cstdint>

namespace stats {

// Counts a failed growth and, when no run of failures is under way, starts
// one and says the message as a notice (without holding up the caller).
// Any thread.
void ReportGrowFailure();

// Failed growths since the process started. Any thread.
std::uint64_t GrowFailureCount();

// Called once per aggregation cycle: a run of failures ends with the first
// cycle in which none came (some 300 ms without one), so that the next
// failure is said again. One thread only (the cycle's).
void CloseGrowFailureRun();

}  // namespace stats
