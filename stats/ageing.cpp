#include "stats/ageing.h"

#include <vector>

#include "stats/core_offer.h"

namespace stats {
namespace {

constexpr std::int64_t kSecondsPerHour = 3600;

// The rings that decide whether a record still shows anything: the
// one-second ring (the last half hour) and the 1000-second ring (the last
// 500 hours). The two between them only ever hold what these two hold too.
constexpr std::int32_t kWatchedScales[] = {3, 0};

}  // namespace

bool HasRecentTraffic(const TrafficHistory& history) {
  for (const std::int32_t scale : kWatchedScales) {
    if (history.HasTraffic(scale))
      return true;
  }
  return false;
}

void AgeRecords(ClientRecords& records, std::int64_t currentTime, std::int32_t sessionLifetimeHours,
                const std::function<void(const ClientRecord&)>& onDeleted) {
  // The pass works as if each idle record were deleted on the spot: the
  // record behind it would then take its index and be passed over, to be
  // examined by the next pass. So the walk skips the record after each idle
  // one, and the idle ones are deleted together at the end, moving the
  // others once instead of once per deletion.
  const std::int32_t count = records.GetCount();
  std::vector<std::uint8_t> doomed;  // one flag per record, made on the first idle one
  CoreOffer coreOffer;
  for (std::int32_t i = 0; i < count; ++i) {
    coreOffer.Step();
    ClientRecord* record = records.GetAt(i);
    // Only the oldest session is looked at, so a record sheds at most one
    // stale session per pass.
    if (const intake::OpenSession* oldest = record->openSessions.GetAt(0)) {
      // The age wraps rather than overflows for absurd times; a session
      // opened in the future (the clock was set back) has a negative age
      // and stays.
      const auto age = static_cast<std::int64_t>(static_cast<std::uint64_t>(currentTime) -
                                                 static_cast<std::uint64_t>(oldest->openTime));
      const auto hours = static_cast<std::int32_t>(age / kSecondsPerHour);
      if (hours >= sessionLifetimeHours)
        record->RemoveSession(0);
    }
    if (record->openSessions.GetCount() == 0 && !HasRecentTraffic(record->history)) {
      // Whoever lists records by key hears of the deletion while the record
      // is still whole, in the order the records go.
      if (onDeleted)
        onDeleted(*record);
      if (doomed.empty())
        doomed.assign(static_cast<std::size_t>(count), 0);
      doomed[static_cast<std::size_t>(i)] = 1;
      ++i;  // the record that would move into index i waits for the next pass
    }
  }
  if (!doomed.empty())
    records.DeleteClients(doomed);
}

}  // namespace stats
