#include "stats/statistics_handover.h"

namespace stats {

void TakeLoadedStatistics(Statistics& into, Statistics& loaded) {
  into.clientRecords.Swap(loaded.clientRecords);
  // The sums followed the records that are gone; the next cycle rebuilds
  // them after it has cleared the buckets passed since the start.
  into.histories.DropSums();
  into.clock = loaded.clock;
  into.historyShift = loaded.historyShift;
  into.clearedThrough = loaded.clearedThrough;
  into.sessionCount = loaded.sessionCount;
  into.lostCount = loaded.lostCount;
  into.loadingPercent = -1;
}

}  // namespace stats
