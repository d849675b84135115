#include "diagram/graph_columns.h"

#include <algorithm>
#include <cstdio>

#include "diagram/axis_steps.h"
#include "diagram/view_state.h"
#include "stats/bucket_totals.h"
#include "stats/client_records.h"

namespace diagram {

namespace {

// A time line marks the column whose time lies in the first bucket of a
// period: each window below is exactly one bucket wide.
struct TimeLineRule {
  std::int32_t bucketSeconds;
  bool (*marks)(const platform::LocalTimeParts&);
  const char* format;  // applied to the two fields picked by `dayAndMonth`
  bool dayAndMonth;    // day and month instead of hour and minute
};

constexpr TimeLineRule kTimeLineRules[] = {
    {1, [](const platform::LocalTimeParts& t) { return t.second == 0; }, "%02d:%02d", false},
    {10, [](const platform::LocalTimeParts& t) { return t.second < 10 && t.minute % 10 == 0; },
     "%02d:%02d", false},
    {100,
     [](const platform::LocalTimeParts& t) {
       return t.minute == 0 || (t.minute == 1 && t.second < 40);
     },
     "%02d:00", false},
    {1000,
     [](const platform::LocalTimeParts& t) {
       return t.hour == 0 && (t.minute < 16 || (t.minute == 16 && t.second < 40));
     },
     "%02d.%02d", true},
};

}  // namespace

ColumnSpan GraphColumnSpan(std::int32_t clientWidth) {
  constexpr std::int32_t kOldestX = 35;
  constexpr std::int32_t kRightInset = 5;
  const std::int32_t newestX = clientWidth - kRightInset;
  return {newestX, kOldestX, std::max(newestX - kOldestX + 1, 0), newestX - kOldestX};
}

std::int32_t ColumnAtX(std::int32_t x, std::int32_t clientWidth) {
  const ColumnSpan span = GraphColumnSpan(clientWidth);
  if (x < span.oldestX || x > span.newestX)
    return -1;
  return span.newestX - x;
}

namespace {

// Sums the columns over the sources that `forEachSource` hands to the adder
// it is given: anything with the AddBuckets of a history.
template <typename ForEachSource>
void SumColumnsWith(std::int32_t scaleIndex, std::int32_t newestBucket, std::int32_t columnCount,
                    ColumnTotals& totals, const ForEachSource& forEachSource) {
  const std::int32_t columns = std::max(columnCount, 0);
  totals.sent.assign(static_cast<std::size_t>(columns), 0);
  totals.received.assign(static_cast<std::size_t>(columns), 0);
  // A scale outside the four rings (no scale selected) shows no traffic
  // rather than reading outside the history.
  if (columns == 0 || scaleIndex < 0 || scaleIndex >= stats::kScaleCount)
    return;

  // The buckets shown form one circular range ending at newestBucket. They
  // are summed in ring order, oldest first, into `byAge` (index = age from
  // the oldest bucket shown), as two contiguous pieces when the range wraps.
  const std::int32_t shown = std::min(columns, stats::kBucketsPerRing);
  const std::int32_t oldest =
      (newestBucket - shown + 1 + stats::kBucketsPerRing) % stats::kBucketsPerRing;
  const std::int32_t firstPiece = std::min(shown, stats::kBucketsPerRing - oldest);
  std::vector<std::uint64_t> sentByBucket(static_cast<std::size_t>(shown), 0);
  std::vector<std::uint64_t> receivedByBucket(static_cast<std::size_t>(shown), 0);
  auto addFrom = [&](const auto& source) {
    source.AddBuckets(stats::kSent, scaleIndex, oldest, firstPiece, sentByBucket.data());
    source.AddBuckets(stats::kReceived, scaleIndex, oldest, firstPiece, receivedByBucket.data());
    source.AddBuckets(stats::kSent, scaleIndex, 0, shown - firstPiece,
                      sentByBucket.data() + firstPiece);
    source.AddBuckets(stats::kReceived, scaleIndex, 0, shown - firstPiece,
                      receivedByBucket.data() + firstPiece);
  };
  forEachSource(addFrom);
  // Column j shows the bucket j places before the newest one; columns
  // beyond one ring see the same buckets again.
  for (std::int32_t j = 0; j < columns; ++j) {
    const std::int32_t age = j % stats::kBucketsPerRing;
    totals.sent[static_cast<std::size_t>(j)] =
        sentByBucket[static_cast<std::size_t>(shown - 1 - age)];
    totals.received[static_cast<std::size_t>(j)] =
        receivedByBucket[static_cast<std::size_t>(shown - 1 - age)];
  }
}

// Sums the columns over the groups of `groups` that the view passes when it
// is not null, and over the records in view otherwise.
void SumColumnsFrom(const stats::ClientRecords& records, const stats::BucketTotals* groups,
                    const ViewState& view, std::int32_t scaleIndex, std::int32_t newestBucket,
                    std::int32_t columnCount, ColumnTotals& totals) {
  SumColumnsWith(scaleIndex, newestBucket, columnCount, totals, [&](const auto& addFrom) {
    if (groups != nullptr) {
      for (std::int32_t g = 0; g < groups->GroupCount(); ++g) {
        const stats::BucketGroup& group = groups->Group(g);
        if (view.PassesFirewallAndInterface(group.FirewallAddress(), group.InterfaceName()))
          addFrom(group);
      }
    } else {
      for (std::int32_t i = 0; i < records.GetCount(); ++i) {
        const stats::ClientRecord* record = records.GetAt(i);
        if (view.InView(*record))
          addFrom(record->History());
      }
    }
  });
}

// Whole rings summed per bucket, read as a history reads its own.
struct RingSums {
  const std::uint64_t* sums[stats::kDirectionCount];
  void AddBuckets(std::int32_t direction, std::int32_t /*scale*/, std::int32_t first,
                  std::int32_t length, std::uint64_t* into) const {
    for (std::int32_t i = 0; i < length; ++i) into[i] += sums[direction][first + i];
  }
};

}  // namespace

void SumColumns(const stats::ClientRecords& records, const ViewState& view, std::int32_t scaleIndex,
                std::int32_t newestBucket, std::int32_t columnCount, ColumnTotals& totals) {
  SumColumnsFrom(records, nullptr, view, scaleIndex, newestBucket, columnCount, totals);
}

void SumColumns(const stats::ClientRecords& records, const stats::BucketTotals& bucketTotals,
                const ViewState& view, std::int32_t scaleIndex, std::int32_t newestBucket,
                std::int32_t columnCount, ColumnTotals& totals) {
  const bool byGroup = bucketTotals.IsLive() && !view.NarrowsClients();
  SumColumnsFrom(records, byGroup ? &bucketTotals : nullptr, view, scaleIndex, newestBucket,
                 columnCount, totals);
}

void SumColumnsOf(const stats::ClientRecords& records, const std::vector<std::int32_t>& indices,
                  std::int32_t scaleIndex, std::int32_t newestBucket, std::int32_t columnCount,
                  ColumnTotals& totals) {
  SumColumnsWith(scaleIndex, newestBucket, columnCount, totals, [&](const auto& addFrom) {
    for (const std::int32_t index : indices) addFrom(records.GetAt(index)->History());
  });
}

void SumColumnsFromRings(const std::uint64_t* sent, const std::uint64_t* received,
                         std::int32_t scaleIndex, std::int32_t newestBucket,
                         std::int32_t columnCount, ColumnTotals& totals) {
  const RingSums rings{{sent, received}};
  SumColumnsWith(scaleIndex, newestBucket, columnCount, totals,
                 [&](const auto& addFrom) { addFrom(rings); });
}

std::int32_t AxisHeight(std::uint64_t value, std::int32_t plotHeight, std::uint64_t top) {
  // The product is taken in 128 bits: totals reach far beyond 2^32, and the
  // quotient is the same as in 64 bits wherever 64 bits do not wrap.
  return static_cast<std::int32_t>(static_cast<unsigned __int128>(value) *
                                   static_cast<std::uint64_t>(plotHeight) / top);
}

std::vector<GridLine> ValueGrid(std::uint64_t maximum, std::int32_t plotHeight, std::int32_t baseY,
                                std::uint64_t& top) {
  std::uint64_t step = 1;
  top = static_cast<std::uint64_t>(
      RoundUpToStep(static_cast<std::int64_t>(maximum), plotHeight, step));
  std::vector<GridLine> lines;
  for (std::uint64_t k = 0; k <= top / step; ++k) {
    lines.push_back({baseY - AxisHeight(step * k, plotHeight, top),
                     UnitLabel(static_cast<std::int64_t>(step * k))});
  }
  return lines;
}

std::string TimeLineLabel(std::int32_t bucketSeconds, const platform::LocalTimeParts& local) {
  for (const TimeLineRule& rule : kTimeLineRules) {
    if (rule.bucketSeconds != bucketSeconds)
      continue;
    if (!rule.marks(local))
      return {};
    char label[16];
    if (rule.dayAndMonth) {
      std::snprintf(label, sizeof label, rule.format, local.day, local.month);
    } else {
      std::snprintf(label, sizeof label, rule.format, local.hour, local.minute);
    }
    return label;
  }
  return {};
}

}  // namespace diagram
