// The traffic graph's pixels on a client area of 916 x 184: base line
// y = 164, plot height 156, columns from x = 911 (newest) down to 35.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "diagram/drawing_tools.h"
#include "diagram/graph_columns.h"
#include "diagram_fixture.h"
#include "platform/qt/raster.h"

namespace diagram {
namespace {

using testing_support::Address;

constexpr int kWidth = 916;
constexpr int kHeight = 184;
constexpr int kBase = 164;
constexpr int kNewest = 911;
constexpr int kOldest = 35;
// 2023-11-14 22:13:20 UTC: second 20, so on the one-second scale the time
// lines fall on the columns of age 20, 80, 140, ...
constexpr std::int64_t kNow = 1'700'000'000;

class GraphPaint : public testing_support::DiagramFixture {
 protected:
  // Paints the graph as the paint cycle does, noting every text.
  void Paint() {
    raster_ = std::make_unique<platform::Raster>(kWidth, kHeight);
    raster_->FillWhite();
    texts_.clear();
    raster_->LogTextsTo(&texts_);
    dgr_->clientRect = {0, 0, kWidth, kHeight};
    dgr_->PaintGraph(*raster_);
  }
  QRgb At(int x, int y) const { return raster_->PixelAt(x, y); }

  // The rows whose every pixel from x = 35 up to `end` (910 by default)
  // has `color`.
  std::vector<int> FullRows(QRgb color, int end = kNewest - 1) const {
    std::vector<int> rows;
    for (int y = 0; y < kHeight; ++y) {
      bool full = true;
      for (int x = kOldest; x <= end && full; ++x) full = At(x, y) == color;
      if (full)
        rows.push_back(y);
    }
    return rows;
  }
  int CountPixels(QRgb color) const {
    int count = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) count += At(x, y) == color;
    }
    return count;
  }
  bool HasText(const std::string& text, int x, int y) const {
    for (const platform::PlacedText& placed : texts_) {
      if (placed.text == text && placed.x == x && placed.y == y)
        return true;
    }
    return false;
  }
  // Left x of a value label that ends at x = 32.
  int LabelLeft(const std::string& text) const { return 32 - raster_->TextWidth(text); }

  std::unique_ptr<platform::Raster> raster_;
  std::vector<platform::PlacedText> texts_;
};

TEST_F(GraphPaint, WithoutTrafficTheViewStaysWhite) {
  SetTimes(kNow - 1000, kNow);
  AddRecord(Address(192, 168, 1, 2));
  Paint();
  EXPECT_EQ(CountPixels(kWhite), kWidth * kHeight);
  EXPECT_TRUE(texts_.empty());

  // Traffic of another client than the one filtered for changes nothing.
  Counter(AddRecord(Address(192, 168, 1, 3)), stats::kSent, 0) = 500;
  view_.filterClient = Address(192, 168, 1, 2);
  Paint();
  EXPECT_EQ(CountPixels(kWhite), kWidth * kHeight);
}

TEST_F(GraphPaint, SingleSentCounterFillsTheNewestColumn) {
  SetTimes(kNow, kNow);  // just started: only the newest column is drawn
  Counter(AddRecord(Address(192, 168, 1, 2)), stats::kSent, 0) = 1;
  Paint();
  // M = 1: grid lines at the base line (0) and the top (1), nothing else.
  EXPECT_EQ(FullRows(kGridPen), (std::vector<int>{8, kBase}));
  EXPECT_TRUE(HasText("0", LabelLeft("0"), kBase - 6));
  EXPECT_TRUE(HasText("1", LabelLeft("1"), 8 - 6));
  for (int y = 8; y < kBase; ++y) EXPECT_EQ(At(kNewest, y), kSentBrush) << y;
  EXPECT_EQ(At(kNewest, 7), kWhite);
  EXPECT_EQ(At(kNewest, kBase), kWhite);  // the base line row is never painted
  EXPECT_EQ(CountPixels(kOverlapBrush), 0);
  EXPECT_EQ(CountPixels(kReceivedBrush), 0);
  EXPECT_EQ(CountPixels(kSentBrush), kBase - 8);
}

TEST_F(GraphPaint, EqualSentAndReceivedIsAllOverlap) {
  SetTimes(kNow, kNow);
  stats::ClientRecord& record = AddRecord(Address(192, 168, 1, 2));
  Counter(record, stats::kSent, 0) = 5;
  Counter(record, stats::kReceived, 0) = 5;
  Paint();
  for (int y = 8; y < kBase; ++y) EXPECT_EQ(At(kNewest, y), kOverlapBrush) << y;
  EXPECT_EQ(CountPixels(kSentBrush), 0);
  EXPECT_EQ(CountPixels(kReceivedBrush), 0);
}

TEST_F(GraphPaint, ValueAxisOfTheWorkedExample) {
  std::uint64_t top = 0;
  const std::vector<GridLine> grid = ValueGrid(1'000'000, 156, kBase, top);
  EXPECT_EQ(top, 1'200'000u);
  const std::vector<int> ys = {164, 125, 86, 47, 8};
  const std::vector<std::string> labels = {"0", "300 K", "600 K", "900 K", "1.2M"};
  ASSERT_EQ(grid.size(), ys.size());
  for (std::size_t k = 0; k < grid.size(); ++k) {
    EXPECT_EQ(grid[k].y, ys[k]);
    EXPECT_EQ(grid[k].label, labels[k]);
  }

  SetTimes(kNow, kNow);
  Counter(AddRecord(Address(192, 168, 1, 2)), stats::kSent, 0) = 1'000'000;
  Paint();
  EXPECT_EQ(FullRows(kGridPen), (std::vector<int>{8, 47, 86, 125, 164}));
  for (std::size_t k = 0; k < ys.size(); ++k) {
    EXPECT_TRUE(HasText(labels[k], LabelLeft(labels[k]), ys[k] - 6)) << labels[k];
  }
  // The column reaches 1,000,000 of 1,200,000: 130 of 156 pixels.
  EXPECT_EQ(At(kNewest, 34), kSentBrush);
  EXPECT_EQ(At(kNewest, 33), kWhite);
}

TEST_F(GraphPaint, BandsDarkenTheLinesTheyCross) {
  SetTimes(kNow - 10'000, kNow);
  stats::ClientRecord& record = AddRecord(Address(192, 168, 1, 2));
  for (int age = 0; age < stats::kBucketsPerRing; ++age) {
    Counter(record, stats::kSent, age) = 1'000'000;
    Counter(record, stats::kReceived, age) = 1'000'000;
  }
  Paint();
  constexpr QRgb kGridUnderOverlap = kGridPen & kOverlapBrush;
  ASSERT_EQ(kGridUnderOverlap, 0x9E9690u);
  const int x = kNewest - 11;  // no time line here
  EXPECT_EQ(At(x, 125), kGridUnderOverlap);
  EXPECT_EQ(At(x, 47), kGridUnderOverlap);
  EXPECT_EQ(At(x, 100), kOverlapBrush);
  EXPECT_EQ(At(x, kBase), kGridPen);
  EXPECT_EQ(At(x, 33), kWhite);
  // Both traces of an all-overlap column start at its top, 34; the received
  // one is drawn second.
  EXPECT_EQ(At(x, 34), kReceivedPen);
  // A time line (age 20) under the band.
  EXPECT_EQ(At(kNewest - 20, 100), kGridUnderOverlap);
}

TEST_F(GraphPaint, NothingIsDrawnBeforeStartUp) {
  SetTimes(kNow - 10, kNow);  // columns of age 0 ... 10 lie after start-up
  stats::ClientRecord& record = AddRecord(Address(192, 168, 1, 2));
  for (int age = 0; age < stats::kBucketsPerRing; ++age) Counter(record, stats::kSent, age) = 1000;
  Paint();
  EXPECT_EQ(At(kNewest - 10, 150), kSentBrush);
  EXPECT_EQ(At(kNewest - 11, 150), kWhite);
  EXPECT_EQ(At(kOldest, 150), kWhite);
  // The grid and the time lines still span the whole width.
  EXPECT_EQ(FullRows(kGridPen, kNewest - 11), (std::vector<int>{8, 47, 86, 125, 164}));
  EXPECT_EQ(At(kNewest - 20, 150), kGridPen);

  // Scrolled back by 18 buckets, even the newest column lies before it.
  dgr_->bucketOffset = 18;
  Paint();
  EXPECT_EQ(CountPixels(kSentBrush), 0);
}

// After a restart that restored saved statistics, the graph draws back to
// the start the restored history belongs to, not to this run's start.
TEST_F(GraphPaint, RestoredHistoryIsDrawnBackToItsOwnStart) {
  statistics_.startTime = kNow - 10;
  statistics_.historyShift = 100;  // the history began 100 s before this run
  intake_.currentTime.store(kNow);
  statistics_.clock.Advance(statistics_.ClockStart(), kNow);
  stats::ClientRecord& record = AddRecord(Address(192, 168, 1, 2));
  for (int age = 0; age < stats::kBucketsPerRing; ++age) Counter(record, stats::kSent, age) = 1000;
  Paint();
  EXPECT_EQ(At(kNewest - 110, 150), kSentBrush);
  EXPECT_EQ(At(kNewest - 111, 150), kWhite);
}

TEST_F(GraphPaint, TraceSegmentsTakeTheColourOfTheOlderColumn) {
  SetTimes(kNow - 100, kNow);
  stats::ClientRecord& record = AddRecord(Address(192, 168, 1, 2));
  // Newest column: received above sent. The one before: sent above received.
  Counter(record, stats::kSent, 0) = 300;
  Counter(record, stats::kReceived, 0) = 1200;
  Counter(record, stats::kSent, 1) = 600;
  Counter(record, stats::kReceived, 1) = 0;
  Paint();
  // M' = 1500 in steps of 500. Newest column: sent at y 133, received at
  // 40. The one before: sent at 102, received at the base line.
  const int older = kNewest - 1;
  // Its upper point is its sent point: a sentPen segment from there to the
  // newer upper point (received, 40), switching column halfway and stopping
  // short of its end.
  EXPECT_EQ(At(older, 102), kSentPen);
  EXPECT_EQ(At(older, 80), kSentPen);
  EXPECT_EQ(At(kNewest, 41), kSentPen);
  EXPECT_EQ(At(kNewest, 40), kReceivedBrush);
  // Its lower point is its received point (0): a receivedPen segment to the
  // newer lower point (sent, 133).
  EXPECT_EQ(At(older, kBase), kReceivedPen);
  EXPECT_EQ(At(kNewest, 134), kReceivedPen);
  EXPECT_EQ(At(kNewest, 133), kOverlapBrush);
  EXPECT_EQ(At(older, 140), kSentBrush);
  // The newest column draws no segment of its own.
  EXPECT_EQ(At(kNewest, 100), kReceivedBrush);
}

TEST_F(GraphPaint, TimeLinesOnTheLongScales) {
  struct Case {
    std::int32_t scale;
    int age;  // of the column whose time starts a period
    const char* label;
  };
  // 22:13:20 is 800 s after 22:00 and 80,000 s after midnight of 14.11.
  const Case cases[] = {{2, 8, "22:00"}, {3, 80, "14.11"}};
  for (const Case& c : cases) {
    SetTimes(kNow, kNow);
    SelectScale(c.scale);
    if (statistics_.clientRecords.GetCount() == 0)
      AddRecord(Address(192, 168, 1, 2));
    Counter(*statistics_.clientRecords.GetAt(0), stats::kSent, 0) = 1;
    Paint();
    const int x = kNewest - c.age;
    for (int y = 9; y <= kBase; ++y) EXPECT_EQ(At(x, y), kGridPen) << c.label << " y " << y;
    EXPECT_EQ(At(x - 1, 100), kWhite) << c.label;
    EXPECT_EQ(At(x + 1, 100), kWhite) << c.label;
    EXPECT_TRUE(HasText(c.label, x - raster_->TextWidth(c.label) / 2, kBase + 2)) << c.label;
  }
}

TEST_F(GraphPaint, ColumnsBeyondThirtyTwoBitsFitTheAxis) {
  SetTimes(kNow, kNow);
  Counter(AddRecord(Address(192, 168, 1, 2)), stats::kSent, 0) = 3'000'000'000u;
  Counter(AddRecord(Address(192, 168, 1, 3)), stats::kSent, 0) = 3'000'000'000u;
  Paint();
  // 6e9 on an axis of 6e9 in steps of 2e9: the column reaches the top.
  EXPECT_EQ(At(kNewest, 8), kSentBrush);
  EXPECT_EQ(At(kNewest, 7), kWhite);
  EXPECT_TRUE(HasText("6 G", LabelLeft("6 G"), 2));
  EXPECT_TRUE(HasText("2 G", LabelLeft("2 G"), 164 - 52 - 6));
}

TEST(TimeLineLabel, OneLinePerPeriodOnEveryScale) {
  struct Case {
    std::int32_t bucketSeconds;
    std::int64_t period;
  };
  const Case cases[] = {{1, 60}, {10, 600}, {100, 3600}, {1000, 86400}};
  for (const Case& c : cases) {
    // Walk 1800 buckets back from a time that starts no period.
    std::map<std::int64_t, int> marks;  // period number -> marked columns
    for (std::int64_t j = 0; j < stats::kBucketsPerRing; ++j) {
      const std::int64_t time = kNow - j * c.bucketSeconds;
      const platform::LocalTimeParts local = platform::ToLocalTime(time);
      const std::string label = TimeLineLabel(c.bucketSeconds, local);
      if (label.empty())
        continue;
      ++marks[time / c.period];
      char expected[16];
      if (c.bucketSeconds == 1000) {
        std::snprintf(expected, sizeof expected, "%02d.%02d", local.day, local.month);
      } else if (c.bucketSeconds == 100) {
        std::snprintf(expected, sizeof expected, "%02d:00", local.hour);
      } else {
        std::snprintf(expected, sizeof expected, "%02d:%02d", local.hour, local.minute);
      }
      EXPECT_EQ(label, expected);
    }
    // Every period wholly inside the walk is marked exactly once.
    const std::int64_t newest = kNow / c.period;
    const std::int64_t oldest = (kNow - (stats::kBucketsPerRing - 1) * c.bucketSeconds) / c.period;
    for (std::int64_t p = oldest + 1; p < newest; ++p) {
      EXPECT_EQ(marks[p], 1) << "scale " << c.bucketSeconds << " period " << p;
    }
    for (const auto& [period, count] : marks) EXPECT_EQ(count, 1) << period;
  }
  EXPECT_EQ(TimeLineLabel(5, platform::LocalTimeParts{}), "");
}

}  // namespace
}  // namespace diagram
