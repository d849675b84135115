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

// The age in whole hours that the life time is held against: a 64-bit
// division truncated toward zero, of which the low 32 bits count.
std::int32_t AgeHours(std::int64_t currentTime, std::int64_t openTime) {
  // The age wraps rather than overflows for absurd times; a session
  // opened in the future (the clock was set back) has a negative age and
  // stays.
  const auto age = static_cast<std::int64_t>(static_cast<std::uint64_t>(currentTime) -
                                             static_cast<std::uint64_t>(openTime));
  return static_cast<std::int32_t>(age / kSecondsPerHour);
}

// Whether a digest's age key may belong to a session that is due: never
// false for one that is (the record itself decides), but false for nearly
// all that are not, without a division.
class DueFilter {
 public:
  DueFilter(std::int64_t currentTime, std::int32_t lifetimeHours)
      : currentTime_(currentTime),
        everySession_(lifetimeHours <= 0),
        leastAge_(static_cast<std::int64_t>(lifetimeHours) * kSecondsPerHour) {}

  bool MayBeDue(std::int64_t openTime) const {
    if (everySession_)
      return true;
    const auto age = static_cast<std::int64_t>(static_cast<std::uint64_t>(currentTime_) -
                                               static_cast<std::uint64_t>(openTime));
    // Whole hours of at least the life time need at least its seconds; an
    // age so far below zero that its hours wrap to a positive 32-bit number
    // is left to the exact test as well.
    return age >= leastAge_ || age <= kWrappingAge;
  }

 private:
  static constexpr std::int64_t kWrappingAge = -(std::int64_t{1} << 31) * kSecondsPerHour;
  std::int64_t currentTime_;
  bool everySession_;
  std::int64_t leastAge_;
};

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
  // others once instead of once per deletion. Records whose digest says
  // that neither their oldest session nor their idleness can make the pass
  // do anything are not looked at: the pass would leave them as they are.
  const DueFilter due(currentTime, sessionLifetimeHours);
  const std::int32_t count = records.GetCount();
  std::vector<std::uint8_t> doomed;  // one flag per record, made on the first idle one
  CoreOffer coreOffer;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int64_t key = records.KeysAt(i).ageKey;
    if (key == RecordKeys::kQuiet || (key != RecordKeys::kIdle && !due.MayBeDue(key))) {
      if ((i & 4095) == 4095)
        coreOffer.Step();
      continue;
    }
    coreOffer.Step();
    ClientRecord* record = records.GetAt(i);
    // Only the oldest session is looked at, so a record sheds at most one
    // stale session per pass.
    if (const intake::OpenSession* oldest = record->OpenSessions().GetAt(0)) {
      if (AgeHours(currentTime, oldest->openTime) >= sessionLifetimeHours)
        records.RemoveSession(*record, 0);
    }
    if (record->OpenSessions().GetCount() == 0 && !HasRecentTraffic(record->History())) {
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
