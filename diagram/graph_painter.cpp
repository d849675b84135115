// The traffic graph: one column per bucket of the selected scale, newest on
// the right, sent and received stacked as colour bands with a trace line for
// each direction, over a value grid labelled on the left and time lines
// labelled below.
#include <algorithm>
#include <cstdint>
#include <string>

#include "diagram/dgr.h"
#include "diagram/drawing_tools.h"
#include "diagram/graph_columns.h"
#include "intake/intake_state.h"
#include "platform/calendar_clock.h"
#include "platform/qt/raster.h"
#include "stats/statistics.h"

namespace diagram {

namespace {

constexpr std::int32_t kBaseMargin = 20;   // below the base line
constexpr std::int32_t kTopY = 8;          // where the axis top is drawn
constexpr std::int32_t kLabelRight = 32;   // value labels end here
constexpr std::int32_t kLabelRaise = 6;    // value labels stand this far above their line
constexpr std::int32_t kTimeLabelGap = 2;  // time labels start this far below the base line

}  // namespace

void Dgr::PaintGraph(platform::Raster& raster) {
  // The graph shows no rows: only the selected client is on the screen.
  shownClients_.clear();
  PreferShownClients();
  const stats::BucketClock& clock = statistics_.clock;
  const std::int32_t baseY = clientRect.bottom - kBaseMargin;
  const std::int32_t plotHeight = clientRect.bottom - 28;
  const ColumnSpan span = GraphColumnSpan(clientRect.right);
  const std::int32_t rightX = span.newestX;
  const std::int32_t leftX = span.oldestX;
  const std::int32_t columnCount = span.count;
  const std::int64_t now = intake_.currentTime.load(std::memory_order_relaxed);
  const std::int32_t seconds = clock.bucketSeconds;
  // The hover read-out explains this paint's columns until the next one.
  ColumnTotals& totals = lastGraph.totals;
  lastGraph.time = now;
  lastGraph.startTime = statistics_.ClockStart();
  lastGraph.bucketOffset = bucketOffset;
  lastGraph.bucketSeconds = seconds;
  lastGraph.clientWidth = clientRect.right;
  lastGraph.drawnColumns = 0;
  if (clock.scaleIndex < 0 || clock.scaleIndex >= stats::kScaleCount) {
    totals = {};
    return;
  }

  std::int32_t newestBucket = clock.bucketCursor[clock.scaleIndex] - bucketOffset;
  if (newestBucket < 0)
    newestBucket += stats::kBucketsPerRing;
  if (!SumGraphColumns(clock.scaleIndex, newestBucket, columnCount, totals))
    return;

  // The age of the oldest column after start-up (negative when there is
  // none). The elapsed time is the low 32 bits of the difference, read as
  // signed.
  std::int64_t oldestAge = -1;
  if (seconds != 0) {
    const auto elapsed = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(now - statistics_.ClockStart())));
    const std::int64_t shownSpan =
        static_cast<std::int64_t>(elapsed) - static_cast<std::int64_t>(bucketOffset) * seconds;
    oldestAge = shownSpan / seconds;
  }
  lastGraph.drawnColumns =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(oldestAge + 1, 0, columnCount));

  // 1-2. The largest column total of either direction decides the scale;
  // without traffic (or room) the view stays white. The totals and the axis
  // top are 64 bits wide, so that columns of 2^32 and more still fit.
  std::uint64_t maximum = 0;
  for (std::int32_t j = 0; j < columnCount; ++j) {
    maximum = std::max({maximum, totals.sent[static_cast<std::size_t>(j)],
                        totals.received[static_cast<std::size_t>(j)]});
  }
  if (maximum == 0 || plotHeight <= 0)
    return;

  // 3-4. Axis top and value grid, labelled on the left.
  std::uint64_t top = 1;
  for (const GridLine& line : ValueGrid(maximum, plotHeight, baseY, top)) {
    raster.Line(leftX, line.y, rightX, line.y, kGridPen);
    raster.Text(kLabelRight - raster.TextWidth(line.label), line.y - kLabelRaise, line.label);
  }

  // 5. Time lines at the first column of each period, over the whole width.
  for (std::int32_t x = rightX; x >= leftX; --x) {
    const std::int64_t j = rightX - x;
    const std::int64_t time = now - (j + bucketOffset) * seconds;
    const std::string label = TimeLineLabel(seconds, platform::ToLocalTime(time));
    if (label.empty())
      continue;
    raster.Line(x, baseY, x, kTopY, kGridPen);
    raster.Text(x - raster.TextWidth(label) / 2, baseY + kTimeLabelGap, label);
  }

  // 6. Columns, newest first, down to the first one after start-up.
  if (seconds == 0)
    return;
  std::int32_t previousLow = 0;
  std::int32_t previousHigh = 0;
  for (std::int32_t x = rightX; x >= leftX; --x) {
    const std::int32_t j = rightX - x;
    if (j > oldestAge)
      break;
    const std::uint64_t sent = totals.sent[static_cast<std::size_t>(j)];
    const std::uint64_t received = totals.received[static_cast<std::size_t>(j)];
    const bool sentAbove = received < sent;
    const std::int32_t low = baseY - AxisHeight(sentAbove ? received : sent, plotHeight, top);
    const std::int32_t high = baseY - AxisHeight(sentAbove ? sent : received, plotHeight, top);
    raster.AndRect(x, low, 1, baseY - low, kOverlapBrush);
    raster.AndRect(x, high, 1, low - high, sentAbove ? kSentBrush : kReceivedBrush);

    // Each trace joins this column's point to the newer column's, in the
    // colour of the direction that holds the place in this column; the
    // newest column (the one showing the newest bucket) has no newer one.
    const bool isNewest = j % stats::kBucketsPerRing == 0;
    if (!isNewest) {
      if (sentAbove) {
        raster.Line(x, high, x + 1, previousHigh, kSentPen);
        raster.Line(x, low, x + 1, previousLow, kReceivedPen);
      } else {
        raster.Line(x, low, x + 1, previousLow, kSentPen);
        raster.Line(x, high, x + 1, previousHigh, kReceivedPen);
      }
    }
    previousLow = low;
    previousHigh = high;
  }
}

}  // namespace diagram
