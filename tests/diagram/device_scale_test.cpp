// A screen with two device pixels per pixel: the picture keeps the layout
// and colours of the 1x picture, straight lines and bands cover whole 2 x 2
// blocks, and texts are drawn with every device pixel instead of being
// blown up.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "diagram/drawing_tools.h"
#include "diagram_fixture.h"
#include "platform/qt/raster.h"

namespace diagram {
namespace {

using testing_support::Address;

QRgb At(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFFu;
}

// True when the 2 x 2 block of `doubled` at pixel (x, y) has one colour.
bool BlockIsUniform(const QImage& doubled, int x, int y) {
  const QRgb first = At(doubled, 2 * x, 2 * y);
  return At(doubled, 2 * x + 1, 2 * y) == first && At(doubled, 2 * x, 2 * y + 1) == first &&
         At(doubled, 2 * x + 1, 2 * y + 1) == first;
}

TEST(RasterScale, StraightLinesAndBandsCoverWholeBlocks) {
  platform::Raster single(20, 20);
  platform::Raster doubled(20, 20, 2);
  for (platform::Raster* raster : {&single, &doubled}) {
    raster->FillWhite();
    raster->Line(2, 3, 15, 3, kGridPen);
    raster->Line(4, 18, 4, 1, kSentPen);
    raster->Line(19, 12, 1, 12, kReceivedPen);
    raster->Line(17, 16, 14, 16, kSentPen);
    raster->AndRect(6, 5, 3, 9, kOverlapBrush);
  }
  const QImage image = doubled.TakeImage();
  ASSERT_EQ(image.size(), QSize(40, 40));
  EXPECT_EQ(image.devicePixelRatio(), 2.0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_TRUE(BlockIsUniform(image, x, y)) << x << "," << y;
      EXPECT_EQ(At(image, 2 * x, 2 * y), single.PixelAt(x, y)) << x << "," << y;
    }
  }
}

TEST(RasterScale, SlantedLinesStayOnePixelThick) {
  // Flat slants, in both directions: every device column of the walk holds
  // two device pixels of the line, one above the other, and the start
  // pixel's block is whole.
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    int firstColumn, lastColumn;  // device columns of the walk
  };
  const Case cases[] = {{"rightward_up", 2, 6, 12, 5, 4, 23},
                        {"leftward_down", 18, 10, 8, 11, 18, 37}};
  for (const Case& c : cases) {
    platform::Raster doubled(20, 20, 2);
    doubled.FillWhite();
    doubled.Line(c.x0, c.y0, c.x1, c.y1, kSentPen);
    const QImage image = doubled.TakeImage();
    for (int x = 0; x < 40; ++x) {
      int first = -1;
      int count = 0;
      for (int y = 0; y < 40; ++y) {
        if (At(image, x, y) == kWhite)
          continue;
        if (first < 0)
          first = y;
        ++count;
      }
      const bool inWalk = x >= c.firstColumn && x <= c.lastColumn;
      EXPECT_EQ(count, inWalk ? 2 : 0) << c.name << " column " << x;
      if (inWalk) {
        EXPECT_EQ(At(image, x, first + 1), kSentPen) << c.name << " column " << x;
      }
    }
    EXPECT_TRUE(BlockIsUniform(image, c.x0, c.y0)) << c.name;
    EXPECT_EQ(At(image, 2 * c.x0, 2 * c.y0), kSentPen) << c.name;
  }
}

TEST(RasterScale, SlantedLinesClimbInDevicePixels) {
  platform::Raster doubled(20, 20, 2);
  doubled.FillWhite();
  doubled.Line(5, 2, 6, 12, kSentPen);  // one pixel across, ten down
  const QImage image = doubled.TakeImage();
  // The walk moves one device column over halfway down: blocks there are
  // split, which a blown-up 1x line never has.
  int splitBlocks = 0;
  for (int y = 2; y < 12; ++y) {
    for (int x = 4; x <= 6; ++x) {
      if (!BlockIsUniform(image, x, y))
        ++splitBlocks;
    }
  }
  EXPECT_GT(splitBlocks, 0);
  EXPECT_EQ(At(image, 10, 4), kSentPen);  // the start
  EXPECT_EQ(At(image, 12, 24), kWhite);   // the end point is not drawn
  EXPECT_EQ(At(image, 10, 3), kWhite);    // nothing above the start
}

class DeviceScale : public testing_support::DiagramFixture {};

TEST_F(DeviceScale, GraphAtTwoKeepsTheLayoutAndDrawsTextSharp) {
  // Flat traffic since long before the ring began: every trace is straight,
  // so everything but the texts must be the 1x picture in 2 x 2 blocks.
  SetTimes(10000, 14000);
  stats::ClientRecord& record = AddRecord(Address(10, 0, 0, 1));
  for (std::int32_t age = 0; age < stats::kBucketsPerRing; ++age) {
    Counter(record, stats::kSent, age) = 1000000;
    Counter(record, stats::kReceived, age) = 400000;
  }
  const QSize size(916, 184);
  dgr_->Paint(size);
  const QImage single = dgr_->Frame();
  dgr_->Paint(size, 2);
  const QImage doubled = dgr_->Frame();
  ASSERT_EQ(doubled.size(), size * 2);
  EXPECT_EQ(doubled.devicePixelRatio(), 2.0);

  // Where the texts are, from a paint that notes them.
  std::vector<platform::PlacedText> texts;
  platform::Raster probe(size.width(), size.height());
  probe.SetFont(dgr_->diagramFont);
  probe.LogTextsTo(&texts);
  dgr_->clientRect = {0, 0, size.width(), size.height()};
  dgr_->PaintGraph(probe);
  ASSERT_FALSE(texts.empty());
  std::vector<std::vector<bool>> inText(size.width(), std::vector<bool>(size.height(), false));
  for (const platform::PlacedText& text : texts) {
    const int right = text.x + probe.TextWidth(text.text) + 1;
    const int bottom = text.y + probe.TextHeight() + 1;
    for (int x = std::max(text.x - 1, 0); x < std::min(right, size.width()); ++x) {
      for (int y = std::max(text.y - 1, 0); y < std::min(bottom, size.height()); ++y)
        inText[x][y] = true;
    }
  }

  int mismatches = 0;
  int splitTextBlocks = 0;
  int colouredPixels = 0;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      if (inText[x][y]) {
        if (!BlockIsUniform(doubled, x, y))
          ++splitTextBlocks;
        continue;
      }
      if (At(single, x, y) != kWhite)
        ++colouredPixels;
      if (!BlockIsUniform(doubled, x, y) || At(doubled, 2 * x, 2 * y) != At(single, x, y))
        ++mismatches;
    }
  }
  EXPECT_GT(colouredPixels, 50000);  // bands, grid and traces were compared
  EXPECT_EQ(mismatches, 0);
  // Glyph edges fall between device pixels: a blown-up picture has none.
  EXPECT_GT(splitTextBlocks, 100);
}

}  // namespace
}  // namespace diagram
