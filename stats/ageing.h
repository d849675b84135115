// Ageing and purge: drops open sessions whose close never came and deletes
// records that no longer show anything.
#pragma once

#include <cstdint>
#include <functional>

#include "stats/client_records.h"
#include "stats/traffic_history.h"

namespace stats {

// One pass over the records: drops the oldest open session of a record when
// it is `sessionLifetimeHours` hours old or older (at most one per record),
// and deletes a record without open sessions whose one-second and
// 1000-second rings are all zero. The record that moves into a deleted
// record's index is examined by the next pass only. `onDeleted`, when not
// empty, sees each record right before it is deleted. The pass reads the
// records' keys (RecordKeys) and looks only at the records they point to.
void AgeRecords(ClientRecords& records, std::int64_t currentTime, std::int32_t sessionLifetimeHours,
                const std::function<void(const ClientRecord&)>& onDeleted = {});

// Whether any counter of the one-second or the 1000-second ring, in either
// direction, is not zero.
bool HasRecentTraffic(const TrafficHistory& history);

}  // namespace stats
