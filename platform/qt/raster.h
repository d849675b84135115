// An off-screen picture and the few drawing operations the diagram needs,
// each with exactly the pixels the diagram expects: lines that stop before
// their end point, bands merged into the picture by a bitwise AND, and text
// placed by its top-left corner. Lines and bands are plotted here pixel by
// pixel, so that their pixels are ours and tests can check them.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRgb>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace platform {

// The diagram's only font: "Arial" (a metric twin where Arial is missing)
// with a character height of 10 pixels, normal weight.
QFont DiagramFont();

// A text as it was asked to be drawn.
struct PlacedText {
  int x;
  int y;
  std::string text;
};

class Raster final {
 public:
  // A picture of width x height pixels in 32-bit RGB, not yet filled. Text
  // is measured and drawn in DiagramFont() until SetFont says otherwise.
  // With a `scale` above 1 (a screen with that many device pixels per
  // pixel), every operation keeps its coordinates in pixels, while the
  // picture holds scale x scale device pixels for each of them: bands and
  // straight lines cover whole blocks, slanted lines and text are drawn at
  // device resolution. At scale 1 every pixel is as described below.
  Raster(int width, int height, int scale = 1);
  // The same, drawing into `reuse` where it has the size and scale wanted
  // (its pixels are then whatever it held), so that a window repainted
  // every second does not map and fault in a fresh picture each time.
  Raster(int width, int height, int scale, QImage reuse);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Scale() const { return scale_; }
  const QImage& Image() const { return image_; }
  // Ends drawing and hands the picture over; the raster is empty after.
  QImage TakeImage();
  // The colour at (x, y) as 0xRRGGBB, of the top-left device pixel of the
  // pixel; the point must lie inside.
  QRgb PixelAt(int x, int y) const;

  // Every pixel white.
  void FillWhite();
  // A line of `color` from (x0, y0) up to but not including (x1, y1), one
  // pixel wide; pixels outside the picture are left out.
  void Line(int x0, int y0, int x1, int y1, QRgb color);
  // Each pixel of the rectangle becomes its colour AND `brush`, bit by bit
  // in red, green and blue. An empty rectangle changes nothing.
  void AndRect(int x, int y, int width, int height, QRgb brush);

  void SetFont(const QFont& font);
  // Black text on a transparent background, its top-left corner at (x, y).
  void Text(int x, int y, std::string_view text);
  // Width of `text` in the current font: the sum of its advances.
  int TextWidth(std::string_view text) const;
  // Height of a text line in the current font: ascent plus descent.
  int TextHeight() const;

  // From now on, every Text call is also noted in `log` (null stops it),
  // whether or not it leaves pixels in the picture. Tests read the layout
  // of a view from it.
  void LogTextsTo(std::vector<PlacedText>* log) { textLog_ = log; }

 private:
  // Begins painting the picture on first use; text is the only thing drawn
  // through Qt's painter. May return null for an empty picture.
  QPainter* Painter();
  // Sets the width x height device pixels from (x, y) on; what lies outside
  // the picture is left out.
  void Plot(int x, int y, int width, int height, QRgb color);

  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
  QImage image_;
  QFont font_;
  QFontMetrics metrics_;
  std::unique_ptr<QPainter> painter_;
  std::vector<PlacedText>* textLog_ = nullptr;
};

}  // namespace platform
