// The client tables: one line per client address in view, ranked by the
// traffic of the selected scale, with its share, sessions, sent and received
// figures and the leading entries of one of its top lists.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "diagram/axis_steps.h"
#include "diagram/client_label.h"
#include "diagram/client_table.h"
#include "diagram/dgr.h"
#include "intake/ipv4_text.h"
#include "names/name_source.h"
#include "platform/qt/raster.h"
#include "stats/statistics.h"

namespace diagram {

namespace {

constexpr const char* kHeaderLine =
    " N               Client                  %        Sessions      Send      Receive";
constexpr std::int32_t kTextLeft = 5;  // the header line and the rank
constexpr std::int32_t kModeHeaderX = 350;
constexpr std::int32_t kClientX = 35;
constexpr std::int32_t kShareX = 125;
// A name in the client column ends this far before the share's column.
constexpr std::int32_t kNameGap = 4;
constexpr std::int32_t kSessionsCentre = 195;
constexpr std::int32_t kSentX = 235;
constexpr std::int32_t kReceivedX = 280;
constexpr std::int32_t kFirstEntryX = 360;  // anchor of the first top-list entry
constexpr std::int32_t kEntrySpacing = 80;  // between anchors, plus the key shift
// The sent and received figures keep about two significant digits.
constexpr std::int32_t kFigureSpan = 1000;
// Top-list entries stop before the client width minus 10.
constexpr std::int32_t kPanelEndPastVisible = 30;

std::string TrafficFigure(std::int64_t sum) {
  if (sum == 0)
    return "0";
  std::uint64_t step = 0;
  return UnitLabel(RoundUpToStep(sum, kFigureSpan, step));
}

std::string AddressText(std::uint32_t address) {
  char text[intake::kIPv4BufferSize];
  intake::FormatIPv4(address, text);
  return text;
}

// Draws the line at `y` of display position `position`: rank, client,
// share of `grandTotal`, sessions, sums, and the entries of the row's top
// list that fit before visibleWidth + 30.
void DrawRow(platform::Raster& raster, const TableMode& mode, std::int32_t y, std::int32_t position,
             const ClientRow& row, std::string_view client, std::int64_t grandTotal,
             std::int32_t visibleWidth) {
  char text[64];
  std::snprintf(text, sizeof text, "%d", position + 1);
  raster.Text(kTextLeft, y, text);
  raster.Text(kClientX, y, client);
  const double share =
      static_cast<double>(row.sentSum + row.receivedSum) * 100.0 / static_cast<double>(grandTotal);
  std::snprintf(text, sizeof text, "% 6.2lf", share);
  raster.Text(kShareX, y, text);
  std::snprintf(text, sizeof text, "%d/%d", row.openSessionCount, row.maxOpenSessions);
  raster.Text(kSessionsCentre - raster.TextWidth(text) / 2, y, text);
  raster.Text(kSentX, y, TrafficFigure(row.sentSum));
  raster.Text(kReceivedX, y, TrafficFigure(row.receivedSum));

  if (row.totalBits == 0)
    return;
  for (std::int32_t i = 0; i < row.topList.count; ++i) {
    const std::int32_t anchor = kFirstEntryX + mode.keyShift + i * (kEntrySpacing + mode.keyShift);
    if (anchor >= visibleWidth + kPanelEndPastVisible)
      break;
    const std::string key = mode.addressKeys ? AddressText(row.topList.keys[i]) + ":"
                                             : std::to_string(row.topList.keys[i]) + ":";
    raster.Text(anchor - raster.TextWidth(key), y, key);
    std::snprintf(
        text, sizeof text, "%.1lf%s",
        static_cast<double>(row.topList.values[i]) * 100.0 / static_cast<double>(row.totalBits),
        "%");
    raster.Text(anchor, y, text);
  }
}

}  // namespace

void Dgr::PaintTables(platform::Raster& raster) {
  rowHeight = raster.TextHeight();
  const TableMode* mode = TableModeFor(view_.displayMode);
  raster.Text(kTextLeft, 0, kHeaderLine);
  if (mode == nullptr)
    return;
  raster.Text(kModeHeaderX, 0, mode->header);
  if (statistics_.clientRecords.GetCount() >= slicedFrom) {
    PaintLargeTable(raster, *mode);
    return;
  }
  LeaveLargeTable();

  // Line k below the header shows position firstRow + k and lies at
  // y = rowHeight x (k + 1); only lines above the client area's bottom show,
  // and a click on the header line picks position firstRow - 1.
  shownClients_.clear();
  const std::int64_t shownEnd = rowHeight > 0
                                    ? std::int64_t{firstRow} + clientRect.bottom / rowHeight + 1
                                    : std::numeric_limits<std::int32_t>::max();
  rankedRows = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(shownEnd, 0, std::numeric_limits<std::int32_t>::max()));
  const std::int64_t grandTotal = BuildClientRows(
      statistics_.clientRecords, view_, statistics_.clock.scaleIndex, *mode, rows, rankedRows);
  rowsScale = statistics_.clock.scaleIndex;
  const std::int32_t n = rows.GetCount();
  for (std::int32_t p = firstRow; p < n; ++p) {
    const std::int32_t y = rowHeight * (p - firstRow + 1);
    // Lines below the client area would leave no pixel in the picture;
    // their rows are built and ranked all the same.
    if (y >= clientRect.bottom)
      break;
    ClientRow& row = *rows.GetAt(rows.GetAt(p)->order);
    row.topList.Sort();
    DrawRow(raster, *mode, y, p, row, ClientCell(raster, row.clientAddress), grandTotal,
            visibleWidth);
  }
  PreferShownClients();
}

void Dgr::PaintLargeTable(platform::Raster& raster, const TableMode& mode) {
  StartTableBuildWhenDue();
  // Made afresh at every paint from the records as they stand, as the
  // rows of a paint in one go are.
  fullRows_.clear();
  shownClients_.clear();
  rowsScale = largeTable_.Scale();
  const std::int32_t n = largeTable_.RowCount();
  for (std::int32_t p = firstRow; p < n; ++p) {
    const std::int32_t y = rowHeight * (p - firstRow + 1);
    if (y >= clientRect.bottom)
      break;
    fullRows_.push_back(largeTable_.FullRow(p, statistics_.clientRecords, mode, recordIndices_));
    const ClientRow& row = fullRows_.back();
    DrawRow(raster, mode, y, p, row, ClientCell(raster, row.clientAddress),
            largeTable_.GrandTotal(), visibleWidth);
  }
  PreferShownClients();
}

std::string Dgr::ClientCell(platform::Raster& raster, std::uint32_t address) {
  shownClients_.push_back(address);
  if (view_.showNames && names_ != nullptr) {
    const std::string_view name = names_->ClientName(address);
    if (!name.empty()) {
      return Ellipsize(name, kShareX - kNameGap - kClientX,
                       [&raster](std::string_view text) { return raster.TextWidth(text); });
    }
  }
  return AddressText(address);
}

void Dgr::PreferShownClients() {
  if (view_.filterClient != 0)
    shownClients_.push_back(view_.filterClient);
  if (names_ != nullptr && shownClients_ != preferred_) {
    preferred_ = shownClients_;
    names_->Prefer(preferred_);
  }
  shownClients_.clear();
}

const ClientRow& Dgr::ShownRow(std::int32_t position) const {
  if (tableSliced_)
    return LargeShownRow(position);
  if (position >= rankedRows) {
    RankClientRows(rows, rows.GetCount());
    rankedRows = rows.GetCount();
  }
  return *rows.GetAt(rows.GetAt(position)->order);
}

}  // namespace diagram
