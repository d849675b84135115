// The diagram's work at millions of client records, done in slices.
//
// Below Dgr::kSlicedFromRecords records every paint reads what it needs in
// one go. From there on, a paint that would read every record instead draws
// what the latest finished piece of work left (the ranked rows of the last
// table build, the sums of the last walk over the records) and starts the
// next piece, at most one a second; the slice timer then runs it a few
// milliseconds per turn of the event loop, between the aggregation cycles
// and the input, and asks for a paint when it is done. Only the graph of
// one client while the sums per bucket are live needs no slices: it probes
// the client's records under each firewall and interface group directly.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <new>

#include "diagram/client_table.h"
#include "diagram/dgr.h"
#include "diagram/record_pairs.h"
#include "stats/grow_failures.h"
#include "stats/statistics.h"

namespace diagram {

namespace {

// A slice stops once it has run this long, so that with the checks between
// chunks no slice holds the window thread much longer.
constexpr qint64 kSliceMilliseconds = 8;
// The work between two looks at the clock: a few hundred microseconds.
constexpr std::int64_t kUnitsPerChunk = 4096;

}  // namespace

void Dgr::SetUpSlices() {
  // Slices run one per turn of the event loop, so that the cycle's timer
  // and the input come between them.
  sliceTimer_ = new QTimer(this);
  sliceTimer_->setSingleShot(true);
  sliceTimer_->setInterval(0);
  connect(sliceTimer_, &QTimer::timeout, this, [this] {
    if (RunSlice())
      ScheduleSlice();
  });
}

bool Dgr::SlicedWorkPending() const {
  return tableBuild_.Running() || ringWalk_.Running();
}

void Dgr::ScheduleSlice() {
  if (SlicedWorkPending() && !sliceTimer_->isActive())
    sliceTimer_->start();
}

bool Dgr::RunSlice() {
  const stats::ClientRecords& records = statistics_.clientRecords;
  const stats::ClientBudget& budget = statistics_.budget;
  QElapsedTimer clock;
  clock.start();
  std::int64_t left = unitsPerSlice;
  try {
    while (left > 0 && SlicedWorkPending()) {
      const std::int64_t units = std::min(left, kUnitsPerChunk);
      left -= units;
      if (tableBuild_.Running()) {
        if (tableBuild_.Step(records, budget, units, largeTable_)) {
          largeTableBuilt_ = true;
          fullRows_.clear();
          UpdateScrollBars();
          viewport()->update();
        }
      } else if (ringWalk_.Step(records, budget, units)) {
        viewport()->update();
      }
      if (clock.hasExpired(kSliceMilliseconds))
        break;
    }
  } catch (const std::bad_alloc&) {
    // The work cannot go on; what was shown stays, and the next tick of
    // the repaint timer tries again.
    tableBuild_.Release();
    ringWalk_.Cancel();
    stats::ReportGrowFailure();
  }
  return SlicedWorkPending();
}

std::int32_t Dgr::RowCount() const {
  return tableSliced_ ? largeTable_.RowCount() : rows.GetCount();
}

std::size_t Dgr::LargeTableBytes() const {
  return largeTable_.HeapBytes() + tableBuild_.HeapBytes();
}

void Dgr::StartTableBuildWhenDue() {
  if (!tableSliced_) {
    // The rows of the paints in one go are no longer shown.
    tableSliced_ = true;
    rows.RemoveAll();
    rankedRows = 0;
  }
  ringWalk_.Cancel();
  const std::int32_t scale = statistics_.clock.scaleIndex;
  const bool due = tableBuild_.Running()
                       ? !tableBuild_.Builds(view_, scale)
                       : refreshDue_ || !largeTableBuilt_ || largeTable_.Scale() != scale ||
                             !largeTable_.View().SameFilters(view_);
  if (!due)
    return;
  try {
    tableBuild_.Start(statistics_.clientRecords, statistics_.budget, view_, scale);
  } catch (const std::bad_alloc&) {
    tableBuild_.Release();
    stats::ReportGrowFailure();
    return;
  }
  refreshDue_ = false;
  ScheduleSlice();
}

void Dgr::LeaveLargeTable() {
  if (!tableSliced_)
    return;
  tableSliced_ = false;
  largeTableBuilt_ = false;
  tableBuild_.Release();
  largeTable_.Release();
  fullRows_.clear();
}

const ClientRow& Dgr::LargeShownRow(std::int32_t position) const {
  for (const ClientRow& row : fullRows_) {
    if (row.order == position)
      return row;
  }
  // A click reaches here after it switched the view to the graph; only the
  // client counts then, and any list will do.
  const TableMode* mode = TableModeFor(view_.displayMode);
  if (mode == nullptr)
    mode = TableModeFor(kDestinationPortTable);
  fullRows_.push_back(
      largeTable_.FullRow(position, statistics_.clientRecords, *mode, recordIndices_));
  return fullRows_.back();
}

bool Dgr::GraphWaits() {
  const std::int32_t scale = statistics_.clock.scaleIndex;
  // A named group's sum is not kept per bucket: its graph walks the records
  // in slices, as every graph does while the sums per bucket are not live.
  const bool groupInView = view_.filterClient == 0 && view_.filterGroupPrefix >= 0;
  if (statistics_.clientRecords.GetCount() < slicedFrom ||
      (statistics_.histories.Totals().IsLive() && !groupInView) || scale < 0 ||
      scale >= stats::kScaleCount) {
    ringWalk_.Cancel();
    return false;
  }
  const bool due = ringWalk_.Running() ? !ringWalk_.Walks(view_, scale)
                                       : refreshDue_ || !ringWalk_.HasSums(view_, scale);
  if (due) {
    ringWalk_.Start(statistics_.clientRecords, statistics_.budget, view_, scale);
    refreshDue_ = false;
    ScheduleSlice();
  }
  return !ringWalk_.HasSums(view_, scale);
}

bool Dgr::SumGraphColumns(std::int32_t scale, std::int32_t newestBucket, std::int32_t columnCount,
                          ColumnTotals& totals) {
  const stats::ClientRecords& records = statistics_.clientRecords;
  const stats::BucketTotals& sums = statistics_.histories.Totals();
  // The graph has the window to itself: the table's working arrays go.
  tableBuild_.Release();
  if (records.GetCount() < slicedFrom || (sums.IsLive() && !view_.NarrowsClients())) {
    SumColumns(records, sums, view_, scale, newestBucket, columnCount, totals);
    return true;
  }
  if (sums.IsLive() && view_.filterClient != 0) {
    FindRecordsInGroups(records, sums, view_, view_.filterClient, recordIndices_);
    SumColumnsOf(records, recordIndices_, scale, newestBucket, columnCount, totals);
    return true;
  }
  if (GraphWaits()) {
    totals = {};
    return false;
  }
  SumColumnsFromRings(ringWalk_.Sums(stats::kSent), ringWalk_.Sums(stats::kReceived), scale,
                      newestBucket, columnCount, totals);
  return true;
}

}  // namespace diagram
