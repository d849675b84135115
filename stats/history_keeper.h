// The one writer of the client records' traffic histories. Everything that
// changes a record's counters comes here: a close spread over its lifetime,
// the clearing of the next bucket every cycle, a bucket restored from a
// saved file, a record forgotten as it goes. So the figures kept across
// records (the sums per bucket behind the graph, and the digests the
// cycle's walks read) can follow every change, and stay exact.
#pragma once

#include <cstdint>

#include "stats/bucket_totals.h"
#include "stats/client_records.h"
#include "stats/traffic_counters.h"
#include "stats/traffic_history.h"

namespace stats {

class HistoryKeeper final : public RecordsObserver {
 public:
  // Each cycle clears at most this many buckets of records at the bucket
  // after the cursor; see ClearNext.
  static constexpr std::int32_t kClearsPerCycle = 1 << 17;

  // Keeps the histories of `records`, which must outlive it.
  explicit HistoryKeeper(ClientRecords& records);
  ~HistoryKeeper();
  HistoryKeeper(const HistoryKeeper&) = delete;
  HistoryKeeper& operator=(const HistoryKeeper&) = delete;

  // The sums per bucket across records, by firewall and interface.
  const BucketTotals& Totals() const { return totals_; }
  // Every spread close's bits since the start, by firewall and interface.
  const TrafficCounters& Counters() const { return counters_; }

  // Spreads a matched close's sent and received bits (SpreadSession's
  // arithmetic) over the buckets its lifetime covered. Returns false,
  // changing nothing, when memory ran out (reported).
  bool SpreadClose(ClientRecord& record, const BucketClock& clock, std::int64_t currentTime,
                   std::int64_t sent, std::int64_t received, std::int64_t openTime);

  // The cycle's clearing: both counters of the bucket after the cursor, in
  // every ring of every record that holds something there. The walk reads
  // the records' ranges (RingBounds) and touches only those records.
  //
  // At most kClearsPerCycle records are cleared at a time: a flood leaves
  // millions of records with traffic in the same bucket of a coarse ring
  // (the 1000-second ring's bucket of its first quarter hour), and clearing
  // them all in the cycle that reaches it would stop the window for
  // seconds. The rest wait for the next cycles, while the cursor stays
  // (which it does for 10 to 1000 seconds on the coarse rings); a bucket
  // that must become current is cleared whole first, however many records
  // that takes, so that no traffic is ever spread on top of what it held a
  // ring ago. A run of fewer records than that clears every bucket in the
  // cycle that reaches it.
  void ClearNext(const BucketClock& clock);

  // After a restore: clears, in every record, the buckets that cycles at
  // every second after `from` and before `to` would have cleared
  // (ClearPassedBuckets), with the clock counting from `clockStart`. The
  // sums stop following until the next Rebuild.
  void ClearPassed(std::int64_t clockStart, std::int64_t from, std::int64_t to);

  // Sets one counter of a record's history: a bucket of a restored file, or
  // a history built by hand. Returns false when memory ran out (reported;
  // nothing changed).
  bool RestoreBucket(ClientRecord& record, std::int32_t direction, std::int32_t scale,
                     std::int32_t bucket, std::uint32_t value);

  // Sets every counter of a record's history to zero, giving its storage
  // back (a tool or benchmark that wants a record without traffic).
  void ClearHistory(ClientRecord& record);

  // Recomputes the sums from the records. Returns false when memory ran out:
  // the sums are then not live until the next cycle builds them.
  bool Rebuild();
  // Stops keeping the sums until the next Rebuild; readers then sum the
  // records themselves. For benchmarks that measure what that costs.
  void DropSums() { totals_.Invalidate(); }

  // A record is about to go: its counters leave the sums.
  void Forgetting(const ClientRecord& record) override;

  // Tests set a smaller budget of clears per cycle than kClearsPerCycle.
  void SetClearsPerCycle(std::int32_t clears) { clearsPerCycle_ = clears; }

 private:
  // Clears bucket `bucket` of the ring of `scale` of the record at `index`;
  // the sums and the ranges beside the records follow. Returns whether the
  // bucket held anything.
  bool ClearBucket(std::int32_t index, std::int32_t scale, std::int32_t bucket);

  ClientRecords& records_;
  BucketTotals totals_;
  TrafficCounters counters_;
  // Per scale, the bucket whose clearing the budget cut short, or -1.
  std::int32_t unfinished_[kScaleCount] = {-1, -1, -1, -1};
  std::int32_t clearsPerCycle_ = kClearsPerCycle;
};

}  // namespace stats
