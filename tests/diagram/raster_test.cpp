#include "platform/qt/raster.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace platform {
namespace {

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kInk = 0x123456;

// The pixels that are not white.
std::set<std::pair<int, int>> Inked(const Raster& raster) {
  std::set<std::pair<int, int>> points;
  for (int y = 0; y < raster.Height(); ++y) {
    for (int x = 0; x < raster.Width(); ++x) {
      if (raster.PixelAt(x, y) != kWhite)
        points.insert({x, y});
    }
  }
  return points;
}

TEST(Raster, FillWhiteCoversEveryPixel) {
  Raster raster(7, 5);
  raster.FillWhite();
  EXPECT_TRUE(Inked(raster).empty());
  EXPECT_EQ(raster.Image().format(), QImage::Format_RGB32);
}

TEST(Raster, LinesStopBeforeTheirEndPoint) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {"horizontal", 1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
      {"leftward", 5, 2, 1, 2, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {"upward", 3, 8, 3, 4, {{3, 8}, {3, 7}, {3, 6}, {3, 5}}},
      {"single step", 2, 2, 3, 2, {{2, 2}}},
      {"to itself", 2, 2, 2, 2, {}},
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      // A steep trace segment to the next column switches column halfway.
      {"steep", 1, 0, 2, 6, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      {"steep back", 2, 6, 1, 0, {{2, 6}, {2, 5}, {2, 4}, {2, 3}, {1, 2}, {1, 1}}},
      {"clipped", -2, 1, 2, 1, {{0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    Raster raster(10, 10);
    raster.FillWhite();
    raster.Line(c.x0, c.y0, c.x1, c.y1, kInk);
    EXPECT_EQ(Inked(raster), c.pixels) << c.name;
    for (const auto& [x, y] : c.pixels) EXPECT_EQ(raster.PixelAt(x, y), kInk) << c.name;
  }
}

TEST(Raster, AndRectMergesEachChannel) {
  Raster raster(4, 4);
  raster.FillWhite();
  raster.Line(0, 1, 4, 1, 0x9F9F9F);
  raster.AndRect(1, 0, 1, 3, 0xBE96F0);
  EXPECT_EQ(raster.PixelAt(1, 0), 0xBE96F0u);  // white AND brush is the brush
  EXPECT_EQ(raster.PixelAt(1, 1), 0x9E9690u);  // the line shows through, darker
  EXPECT_EQ(raster.PixelAt(1, 2), 0xBE96F0u);
  EXPECT_EQ(raster.PixelAt(1, 3), kWhite);  // below the band
  EXPECT_EQ(raster.PixelAt(0, 0), kWhite);  // beside the band
  EXPECT_EQ(raster.PixelAt(2, 1), 0x9F9F9Fu);
  // Empty and far-off rectangles change nothing.
  const QImage before = raster.Image().copy();
  raster.AndRect(0, 0, 0, 4, 0);
  raster.AndRect(0, 0, 4, 0, 0);
  raster.AndRect(-100, -100, 50, 50, 0);
  raster.AndRect(2, 2, 2147483647, 2147483647, 0xFFFFFF);
  EXPECT_EQ(raster.Image(), before);
}

TEST(Raster, TextSitsBelowAndRightOfItsCorner) {
  Raster raster(60, 30);
  raster.FillWhite();
  std::vector<PlacedText> log;
  raster.LogTextsTo(&log);
  raster.Text(10, 8, "0");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].x, 10);
  EXPECT_EQ(log[0].text, "0");
  const auto inked = Inked(raster);
  ASSERT_FALSE(inked.empty());
  for (const auto& [x, y] : inked) {
    EXPECT_GE(x, 10);
    EXPECT_LT(x, 10 + raster.TextWidth("0") + 1);
    EXPECT_GE(y, 8);
    EXPECT_LT(y, 8 + raster.TextHeight());
  }
}

TEST(Raster, DiagramFontMeasures) {
  Raster raster(1, 1);
  // A 10-pixel Arial (or its metric twin): a line of text 11 to 13 pixels
  // high, digits about 5 to 6 pixels wide, and widths that add up.
  EXPECT_GE(raster.TextHeight(), 11);
  EXPECT_LE(raster.TextHeight(), 13);
  EXPECT_GE(raster.TextWidth("0"), 5);
  EXPECT_LE(raster.TextWidth("0"), 6);
  EXPECT_EQ(raster.TextWidth("00"), 2 * raster.TextWidth("0"));
  EXPECT_EQ(raster.TextWidth(""), 0);
  EXPECT_EQ(DiagramFont().pixelSize(), 10);
}

// A repainted window hands its last picture back: the same size and scale
// draw into its storage, anything else gets a picture of its own, and in
// both cases the pixels are those of a fresh picture.
TEST(Raster, ReusesAPictureOnlyOfTheSameSizeAndScale) {
  struct Case {
    const char* name;
    int width, height, scale;
    bool reused;
  };
  const Case cases[] = {
      {"same", 9, 6, 1, true},
      {"wider", 10, 6, 1, false},
      {"lower", 9, 5, 1, false},
      {"scaled", 9, 6, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster old(9, 6);
    old.AndRect(0, 0, 9, 6, kInk);
    QImage handedBack = old.TakeImage();
    const uchar* storage = handedBack.constBits();

    Raster reusing(c.width, c.height, c.scale, std::move(handedBack));
    Raster fresh(c.width, c.height, c.scale);
    for (Raster* raster : {&reusing, &fresh}) {
      raster->FillWhite();
      raster->Line(1, 1, 7, 4, kInk);
    }
    EXPECT_EQ(reusing.Image().constBits() == storage, c.reused);
    EXPECT_EQ(reusing.Image().size(), fresh.Image().size());
    EXPECT_EQ(reusing.Image().devicePixelRatio(), fresh.Image().devicePixelRatio());
    EXPECT_EQ(reusing.Image(), fresh.Image());
    EXPECT_EQ(Inked(reusing), Inked(fresh));
  }
}

}  // namespace
}  // namespace platform
