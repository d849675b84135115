// The statistics engine's process-wide state, used on the user-interface
// thread only. currentTime lives with the intake (intake::IntakeState),
// because the receiver thread reads it.
#pragma once

#include <cstdint>
#include <optional>

#include "stats/client_budget.h"
#include "stats/client_records.h"
#include "stats/grow_failures.h"
#include "stats/history_keeper.h"
#include "stats/traffic_history.h"

namespace stats {

constexpr std::int32_t kDefaultSessionLifetimeHours = 73;

struct Statistics {
  Statistics() : histories(clientRecords) {}

  ClientRecords clientRecords;
  // The only writer of the records' histories, with the sums per bucket
  // across records (live from the first aggregation cycle on).
  HistoryKeeper histories;
  // How many records may exist, and the records let go to stay within it.
  ClientBudget budget;
  BucketClock clock;
  std::int64_t startTime = 0;  // calendar seconds at start-up
  // How long before startTime the bucket clock started: 0 for a fresh run;
  // for a run that restored saved statistics, the time since the start the
  // restored history belongs to, so that the rings go on where they were.
  std::int64_t historyShift = 0;
  // Every open event, plus every close that matched no open session. Signed
  // 32 bits that wrap after 2^31, as the status line expects.
  std::int32_t sessionCount = 0;
  std::int32_t lostCount = 0;  // closes that matched no open session
  std::int32_t sessionLifetimeHours = kDefaultSessionLifetimeHours;  // the "Life time" setting
  // Set by a restore to startTime, up to which the restored history was
  // cleared as cycles would have cleared it; the next cycle clears what
  // the seconds since then passed (see ClearPassedBuckets) and unsets it.
  std::optional<std::int64_t> clearedThrough;
  // The process's failed growths when these statistics were made: the
  // status line counts those of this run.
  std::uint64_t growFailuresAtStart = GrowFailureCount();
  // While saved statistics load on another thread (see
  // TakeLoadedStatistics), how far that load is, 0 to 100; a cycle then
  // only shows the status line, and no drain takes anything from the queue
  // until the records are in. -1 when no load is under way.
  std::int32_t loadingPercent = -1;

  // The calendar time the bucket clock counts from: the start of this run,
  // or of the run whose history was restored. The work time and the ageing
  // count from startTime instead.
  std::int64_t ClockStart() const {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(startTime) -
                                     static_cast<std::uint64_t>(historyShift));
  }
};

}  // namespace stats
