#include "stats/ageing.h"

namespace stats {
namespace {

constexpr std::int64_t kSecondsPerHour = 3600;

// The rings that decide whether a record still shows anything: the
// one-second ring (the last half hour) and the 1000-second ring (the last
// 500 hours). The two between them only ever hold what these two hold too.
constexpr std::int32_t kWatchedScales[] = {3, 0};

bool RingHasTraffic(const std::uint32_t* ring) {
  // In chunks, OR-ed together, so that an idle ring is read at full speed
  // and a busy one stops early.
  constexpr std::int32_t kChunk = 120;
  static_assert(kBucketsPerRing % kChunk == 0);
  for (std::int32_t first = 0; first < kBucketsPerRing; first += kChunk) {
    std::uint32_t any = 0;
    for (std::int32_t i = 0; i < kChunk; ++i) any |= ring[first + i];
    if (any != 0)
      return true;
  }
  return false;
}

}  // namespace

bool HasRecentTraffic(const TrafficHistory& history) {
  for (const std::int32_t scale : kWatchedScales) {
    for (std::int32_t direction = 0; direction < kDirectionCount; ++direction) {
      if (RingHasTraffic(history.counters[direction][scale]))
        return true;
    }
  }
  return false;
}

void AgeRecords(ClientRecords& records, std::int64_t currentTime,
                std::int32_t sessionLifetimeHours,
                const std::function<void(const ClientRecord&)>& onDeleted) {
  // The count is read afresh for every record, and i advances also after a
  // deletion: the record that moves into index i waits for the next pass.
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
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
        record->openSessions.RemoveAt(0);
    }
    if (record->openSessions.GetCount() == 0 && !HasRecentTraffic(record->history)) {
      if (onDeleted)
        onDeleted(*record);
      records.DeleteClient(i);
    }
  }
}

}  // namespace stats
