/*
 * Writes the counters of a run as "name=value" lines to a text file, taking them from the intake,
 * the queue and the statistics. It only reads the state, and each atomic is loaded on its own, so
 * the figures belong to one moment only if nothing is counting any more.
 */
#include "app/run_figures.h"

#include <cstdio>

#include "stats/grow_failures.h"
#include "ui/process_state.h"

namespace app {

bool WriteRunFigures(const std::string& path, const ProcessState& state) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr)
    return false;
  const intake::IntakeState& intake = state.intake;
  // The casts make each argument fit its %llu. memory_errors is the growth failures since the
  // start: a count of 7 that stood at 4 then gives 3.
  std::fprintf(file,
               "sessions=%d\nlost=%d\nunknown=%d\nqueue_drops=%llu\nkernel_drops=%llu\n"
               "log_errors=%llu\nqueue_fill=%d\nqueue_max_fill=%d\nrecords=%d\nevicted=%llu\n"
               "refused=%llu\nmemory_errors=%llu\n",
               state.statistics.sessionCount, state.statistics.lostCount,
               intake.unknownCount.load(), static_cast<unsigned long long>(state.queue.DropCount()),
               static_cast<unsigned long long>(intake.kernelDropCount.load()),
               static_cast<unsigned long long>(intake.logErrorCount.load()),
               state.queue.QueueFill(), state.queue.MaxFill(),
               state.statistics.clientRecords.GetCount(),
               static_cast<unsigned long long>(state.statistics.budget.EvictedCount()),
               static_cast<unsigned long long>(intake.refusedCount.load()),
               static_cast<unsigned long long>(stats::GrowFailureCount() -
                                               state.statistics.growFailuresAtStart));
  // The text is buffered, so a full disk may show only when closing flushes it.
  return std::fclose(file) == 0;
}

}  // namespace app
