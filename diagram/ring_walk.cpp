/*
 * Sums one scale's rings over the records in view, in slices that the caller pays for in units.
 * Start fixes the filters and scale, and repeated Step calls add into working sums, which are
 * copied to the finished ones only at the end. Readers therefore keep the last complete result
 * while a new walk runs or after one is cancelled.
 */
#include "diagram/ring_walk.h"

#include <algorithm>
#include <cstring>

#include "stats/client_records.h"

namespace diagram {

namespace {

// Adding a ring's buckets costs about what reading a record does for every
// 64 buckets it holds.
constexpr std::int32_t kBucketsPerUnit = 64;

}  // namespace

void RingWalk::Start(const stats::ClientRecords& records, const stats::ClientBudget& budget,
                     const ViewState& view, std::int32_t scale) {
  view_ = view;
  scale_ = scale;
  restarts_ = 0;
  goOn_ = false;
  Begin(records, budget);
}

bool RingWalk::Walks(const ViewState& view, std::int32_t scale) const {
  // Compares with what the last Start was given, whether or not that walk still runs.
  return scale == scale_ && view.SameFilters(view_);
}

bool RingWalk::HasSums(const ViewState& view, std::int32_t scale) const {
  return hasFinished_ && scale == finishedScale_ && view.SameFilters(finishedView_);
}

void RingWalk::Begin(const stats::ClientRecords& records, const stats::ClientBudget& budget) {
  end_ = records.GetCount();
  next_ = 0;
  watch_.Start(records, budget, end_);
  std::memset(sums_, 0, sizeof sums_);
  running_ = true;
}

bool RingWalk::Step(const stats::ClientRecords& records, const stats::ClientBudget& budget,
                    std::int64_t units) {
  if (!running_)
    return false;
  // Changed comes first so that it notes the new count even when goOn_ is set. The first and
  // second change each begin the walk again; from the third on it continues where it is.
  if (watch_.Changed(records, budget) && !goOn_) {
    ++restarts_;
    goOn_ = restarts_ >= kRestartsBeforeGoingOn;
    Begin(records, budget);
  }
  // A scale outside the four rings has no traffic to sum.
  const bool hasRing = scale_ >= 0 && scale_ < stats::kScaleCount;
  // Removals may have left fewer records than the walk began with.
  const std::int32_t end = std::min(end_, records.GetCount());
  for (; units > 0 && next_ < end; ++next_) {
    --units;
    const stats::ClientRecord& record = *records.GetAt(next_);
    if (!hasRing || !view_.InView(record) || !record.History().HasTraffic(scale_))
      continue;
    for (std::int32_t direction = 0; direction < stats::kDirectionCount; ++direction) {
      record.History().AddBuckets(direction, scale_, 0, stats::kBucketsPerRing, sums_[direction]);
    }
    // A full ring costs 1800 / 64 = 28 units more, charged after the work, so units may drop below
    // 0 and end the slice.
    units -= record.History().Ring(scale_).UsedBuckets() / kBucketsPerUnit;
  }
  if (next_ < end)
    return false;
  std::memcpy(finished_, sums_, sizeof finished_);
  finishedView_ = view_;
  finishedScale_ = scale_;
  hasFinished_ = true;
  running_ = false;
  return true;
}

}  // namespace diagram
