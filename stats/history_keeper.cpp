#include "stats/history_keeper.h"

#include "stats/core_offer.h"
#include "stats/history_shift.h"

namespace stats {
namespace {

// The bucket that follows `bucket` on its ring, wrapping after the last.
std::int32_t NextBucket(std::int32_t bucket) {
  return bucket + 1 == kBucketsPerRing ? 0 : bucket + 1;
}

}  // namespace

HistoryKeeper::HistoryKeeper(ClientRecords& records) : records_(records) {
  records_.SetObserver(this);
}

HistoryKeeper::~HistoryKeeper() {
  records_.SetObserver(nullptr);
}

bool HistoryKeeper::SpreadClose(ClientRecord& record, const BucketClock& clock,
                                std::int64_t currentTime, std::int64_t sent, std::int64_t received,
                                std::int64_t openTime) {
  if (!record.history_.Spread(clock, currentTime, sent, received, openTime,
                              totals_.ListenerFor(record)))
    return false;
  records_.UpdateDigest(record);
  counters_.Add(record.firewallAddress, record.interfaceName, sent, received);
  return true;
}

bool HistoryKeeper::ClearBucket(std::int32_t index, std::int32_t scale, std::int32_t bucket) {
  ClientRecord& record = *records_.GetAt(index);
  std::uint32_t cleared[kDirectionCount];
  // Without the memory to split a run the bucket keeps its counters (the
  // person has been told); the sums then keep them too, so that they never
  // fall below what the records hold. A bucket that held nothing (a ring
  // whose range spans the cursor holds nothing at most buckets of it)
  // changes nothing at all.
  if (!record.history_.ClearBucket(scale, bucket, cleared) || (cleared[0] | cleared[1]) == 0)
    return false;
  for (std::int32_t d = 0; d < kDirectionCount; ++d)
    totals_.CounterChanged(record, d, scale, bucket, cleared[d], 0);
  records_.UpdateScale(record, scale);
  return true;
}

void HistoryKeeper::ClearNext(const BucketClock& clock) {
  std::int32_t heads[kScaleCount];
  // A bucket whose clearing was cut short and that is no longer the one
  // after the cursor: the cursor has come to it (or passed it), so it is
  // cleared whole now, before anything can be spread on top of it.
  std::int32_t overdue[kScaleCount];
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    heads[s] = NextBucket(clock.bucketCursor[s]);
    overdue[s] = unfinished_[s] >= 0 && unfinished_[s] != heads[s] ? unfinished_[s] : -1;
  }
  bool cut[kScaleCount] = {false, false, false, false};
  std::int32_t budget = clearsPerCycle_;
  CoreOffer coreOffer;
  const std::int32_t count = records_.GetCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const RingBounds& bounds = records_.BoundsAt(i);
    for (std::int32_t s = 0; s < kScaleCount; ++s) {
      if (overdue[s] >= 0 && bounds.MayHold(s, overdue[s])) {
        ClearBucket(i, s, overdue[s]);
        coreOffer.Step();
      }
      if (bounds.MayHold(s, heads[s])) {
        if (budget > 0) {
          // A bucket that held nothing costs a look only, and does not
          // count against the budget: busy records, whose rings hold
          // something nearly everywhere, meet the cursor in every cycle.
          if (ClearBucket(i, s, heads[s]))
            --budget;
          coreOffer.Step();
        } else {
          cut[s] = true;
        }
      }
    }
    // The walk itself reads 16 bytes a record; it offers the core as the
    // clearing does, a step per few thousand records.
    if ((i & 4095) == 4095)
      coreOffer.Step();
  }
  for (std::int32_t s = 0; s < kScaleCount; ++s) unfinished_[s] = cut[s] ? heads[s] : -1;
}

void HistoryKeeper::ClearPassed(std::int64_t clockStart, std::int64_t from, std::int64_t to) {
  CoreOffer coreOffer;
  for (std::int32_t i = 0; i < records_.GetCount(); ++i) {
    ClientRecord& record = *records_.GetAt(i);
    ClearPassedBuckets(record.history_, clockStart, from, to);
    records_.UpdateDigest(record);
    coreOffer.Step();
  }
  totals_.Invalidate();
}

bool HistoryKeeper::RestoreBucket(ClientRecord& record, std::int32_t direction, std::int32_t scale,
                                  std::int32_t bucket, std::uint32_t value) {
  const std::uint32_t before = record.history_.Bucket(direction, scale, bucket);
  if (!record.history_.SetBucket(direction, scale, bucket, value))
    return false;
  totals_.CounterChanged(record, direction, scale, bucket, before, value);
  records_.UpdateDigest(record);
  return true;
}

void HistoryKeeper::ClearHistory(ClientRecord& record) {
  totals_.Remove(record);
  record.history_.Release();
  records_.UpdateDigest(record);
}

bool HistoryKeeper::Rebuild() {
  return totals_.Rebuild(records_);
}

void HistoryKeeper::Forgetting(const ClientRecord& record) {
  totals_.Remove(record);
}

}  // namespace stats
