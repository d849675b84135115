// Statistics loaded on a thread of their own take the place of the running
// ones in one step, so that the window and the cycle never see a record
// half loaded, and the load never touches what they use.
#pragma once

#include "stats/statistics.h"

namespace stats {

// Puts what LoadStatistics restored into `loaded` (the records, their
// histories' clock and shift, the session counters) in the place of what
// `into` holds. `into` is the running statistics, which kept
// loadingPercent at 0 or above since the load began, so that no drain gave
// it a record and no cycle moved its clock; `loaded` has the same
// startTime and gets `into`'s former (empty) records. The sums per bucket
// are built afresh by the next cycle, after it has cleared what passed
// since the load's start; loadingPercent is -1 afterwards. Call on the
// thread that owns `into`, after the loading thread is done with `loaded`.
void TakeLoadedStatistics(Statistics& into, Statistics& loaded);

}  // namespace stats
