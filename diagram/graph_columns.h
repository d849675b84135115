// The figures behind the traffic graph, computed without drawing: the
// traffic of every column, summed over the records in view, and the time
// lines that mark the start of each period of the scale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/calendar_clock.h"

namespace stats {
class BucketTotals;
class ClientRecords;
}  // namespace stats

namespace diagram {

struct ViewState;

// Where the graph's columns lie in a client area `clientWidth` pixels wide:
// one pixel per column, the newest at x = clientWidth - 5 and the oldest at
// x = 35. `visibleWidth` is the number of columns less one (negative when
// there is no column), which the scroll bar counts in.
struct ColumnSpan {
  std::int32_t newestX;
  std::int32_t oldestX;
  std::int32_t count;
  std::int32_t visibleWidth;
};
ColumnSpan GraphColumnSpan(std::int32_t clientWidth);

// The age of the column at x (0 for the newest), or -1 when no column lies
// at x in a client area `clientWidth` pixels wide.
std::int32_t ColumnAtX(std::int32_t x, std::int32_t clientWidth);

// Sent and received totals of the columns, newest first: column j shows
// bucket (newestBucket - j) modulo 1800 of the rings of `scaleIndex`.
struct ColumnTotals {
  std::vector<std::uint64_t> sent;
  std::vector<std::uint64_t> received;
};

// Sums every bucket the columns show over the records in view, each bucket
// once, in 64 bits (no total can wrap). `newestBucket` lies in 0 ... 1799.
void SumColumns(const stats::ClientRecords& records, const ViewState& view, std::int32_t scaleIndex,
                std::int32_t newestBucket, std::int32_t columnCount, ColumnTotals& totals);
// The same figures, taken from the sums per bucket of `bucketTotals` when
// they are live and the view shows every client of the firewalls and
// interfaces it passes, and from the records otherwise.
void SumColumns(const stats::ClientRecords& records, const stats::BucketTotals& bucketTotals,
                const ViewState& view, std::int32_t scaleIndex, std::int32_t newestBucket,
                std::int32_t columnCount, ColumnTotals& totals);

// The same figures summed over the records at `indices` only (each a
// record of `records`, none twice).
void SumColumnsOf(const stats::ClientRecords& records, const std::vector<std::int32_t>& indices,
                  std::int32_t scaleIndex, std::int32_t newestBucket, std::int32_t columnCount,
                  ColumnTotals& totals);
// The same figures taken from whole rings already summed per bucket:
// sent[b] and received[b] for every bucket b of the rings of `scaleIndex`.
void SumColumnsFromRings(const std::uint64_t* sent, const std::uint64_t* received,
                         std::int32_t scaleIndex, std::int32_t newestBucket,
                         std::int32_t columnCount, ColumnTotals& totals);

// One line of the value grid: its y and its label.
struct GridLine {
  std::int32_t y;
  std::string label;
};

// The value grid of an axis whose largest column total is `maximum` (> 0)
// and which spans `plotHeight` (> 0) pixels upward from `baseY`: one line
// per step from 0 up to the axis top, which `top` receives. The axis is
// 64 bits wide, so that totals of 2^32 and more still fit it.
std::vector<GridLine> ValueGrid(std::uint64_t maximum, std::int32_t plotHeight, std::int32_t baseY,
                                std::uint64_t& top);

// Pixels above the base line of `value` on an axis of `plotHeight` pixels
// whose top stands for `top` (> 0), truncated.
std::int32_t AxisHeight(std::uint64_t value, std::int32_t plotHeight, std::uint64_t top);

// The label of a time line, when a column whose time reads `local` in local
// time lies in the first bucket of a period of the scale with
// `bucketSeconds` seconds per bucket: "hh:mm" at each minute (1 s) and each
// ten minutes (10 s), "hh:00" at each hour (100 s), "dd.mm" at each day
// (1000 s). Any other column, and any other scale, gets an empty text.
std::string TimeLineLabel(std::int32_t bucketSeconds, const platform::LocalTimeParts& local);

}  // namespace diagram
