// The graph's figures at millions of records while the sums per bucket of
// each firewall and interface are not live (before the first cycle, or
// after memory ran out): every bucket of one scale's rings summed over the
// records in view, a stretch of records at a time. Whole rings are summed,
// not only the buckets a paint shows, so that the sums stay good for every
// scroll position and for a cursor that has moved on since.
//
// Like a TableBuild, a walk begins again when the RecordWatch sees records
// deleted or moved, and after kRestartsBeforeGoingOn such beginnings goes
// on through the changes, reading only records that exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagram/record_watch.h"
#include "diagram/view_state.h"
#include "stats/traffic_history.h"

namespace stats {
class ClientBudget;
class ClientRecords;
}  // namespace stats

namespace diagram {

class RingWalk {
 public:
  static constexpr std::int32_t kRestartsBeforeGoingOn = 2;

  // Begins a walk over the records as they stand, summing the rings of
  // `scale` of the records that `view` shows; drops any walk in progress.
  void Start(const stats::ClientRecords& records, const stats::ClientBudget& budget,
             const ViewState& view, std::int32_t scale);
  bool Running() const { return running_; }
  // Whether the walk in progress has the filters of `view` and `scale`.
  bool Walks(const ViewState& view, std::int32_t scale) const;
  void Cancel() { running_ = false; }

  // Does up to `units` steps of work (a record read, 64 buckets added).
  // True when that finished the walk: its sums are then the finished ones.
  bool Step(const stats::ClientRecords& records, const stats::ClientBudget& budget,
            std::int64_t units);

  // Whether a finished walk summed the records `view` shows on `scale`.
  bool HasSums(const ViewState& view, std::int32_t scale) const;
  // The finished sums of one direction, by bucket (1800 of them).
  const std::uint64_t* Sums(std::int32_t direction) const { return finished_[direction]; }

 private:
  void Begin(const stats::ClientRecords& records, const stats::ClientBudget& budget);

  bool running_ = false;
  ViewState view_;
  std::int32_t scale_ = -1;
  RecordWatch watch_;
  std::int32_t restarts_ = 0;
  bool goOn_ = false;
  std::int32_t end_ = 0;
  std::int32_t next_ = 0;
  std::uint64_t sums_[stats::kDirectionCount][stats::kBucketsPerRing] = {};
  bool hasFinished_ = false;
  ViewState finishedView_;
  std::int32_t finishedScale_ = -1;
  std::uint64_t finished_[stats::kDirectionCount][stats::kBucketsPerRing] = {};
};

}  // namespace diagram
