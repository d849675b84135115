#include "platform/qt/raster.h"

#include <QPainter>
#include <QString>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

constexpr QRgb kOpaque = 0xFF000000u;

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QFont DiagramFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(10);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  // Whole-pixel advances, as the platform's own text layout has them, so
  // that a text is as wide as the sum of its characters.
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

Raster::Raster(int width, int height, int scale) : Raster(width, height, scale, QImage()) {}

Raster::Raster(int width, int height, int scale, QImage reuse)
    : width_(width > 0 ? width : 0),
      height_(height > 0 ? height : 0),
      scale_(scale > 1 ? scale : 1),
      font_(DiagramFont()),
      metrics_(font_) {
  if (reuse.width() == width_ * scale_ && reuse.height() == height_ * scale_ &&
      reuse.format() == QImage::Format_RGB32 && reuse.devicePixelRatio() == scale_) {
    image_ = std::move(reuse);
  } else {
    image_ = QImage(width_ * scale_, height_ * scale_, QImage::Format_RGB32);
    // The painter then takes the coordinates in pixels and draws the glyphs
    // with every device pixel.
    if (scale_ > 1)
      image_.setDevicePixelRatio(scale_);
  }
}

// The painter must end before the picture it paints on goes away.
Raster::~Raster() {
  if (painter_)
    painter_->end();
}

QRgb Raster::PixelAt(int x, int y) const {
  const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y * scale_));
  return line[x * scale_] & 0x00FFFFFFu;
}

QImage Raster::TakeImage() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
  return std::exchange(image_, QImage());
}

void Raster::FillWhite() {
  image_.fill(0xFFFFFFFFu);
}

void Raster::Plot(int x, int y, int width, int height, QRgb color) {
  for (int row = y; row < y + height; ++row) {
    if (row < 0 || row >= image_.height())
      continue;
    // scanLine() does not copy: the picture is never shared while it is drawn.
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(row));
    for (int column = x; column < x + width; ++column) {
      if (column >= 0 && column < image_.width())
        line[column] = color | kOpaque;
    }
  }
}

void Raster::Line(int x0, int y0, int x1, int y1, QRgb color) {
  // The walk runs over device pixels: at scale s from the corner of the
  // start pixel's block to the corner of the end pixel's, each step plotting
  // s device pixels across the walk, so that the line stays one pixel thick.
  // A straight line so covers exactly the blocks of its pixels, and a
  // slanted one climbs in device-pixel steps.
  // A walk toward smaller coordinates starts at the far side of its
  // block, so that it, too, covers whole blocks and stops short of the end
  // pixel's block; across the walk every step still covers one block's
  // s device pixels, from the block's near side.
  const int shiftX = x1 < x0 ? scale_ - 1 : 0;
  const int shiftY = y1 < y0 ? scale_ - 1 : 0;
  x0 = x0 * scale_ + shiftX;
  y0 = y0 * scale_ + shiftY;
  x1 = x1 * scale_ + shiftX;
  y1 = y1 * scale_ + shiftY;
  // Bresenham's walk along the major axis, with the error kept in integers.
  // It stops one pixel short of (x1, y1), so that lines joined end to start
  // never plot the joint twice.
  const int dx = std::abs(x1 - x0);
  const int dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int x = x0;
  int y = y0;
  if (dx >= dy) {
    int error = 2 * dy - dx;
    for (int i = 0; i < dx; ++i) {
      Plot(x, y - shiftY, 1, scale_, color);
      if (error > 0) {
        y += sy;
        error -= 2 * dx;
      }
      error += 2 * dy;
      x += sx;
    }
  } else {
    int error = 2 * dx - dy;
    for (int i = 0; i < dy; ++i) {
      Plot(x - shiftX, y, scale_, 1, color);
      if (error > 0) {
        x += sx;
        error -= 2 * dy;
      }
      error += 2 * dx;
      y += sy;
    }
  }
}

void Raster::AndRect(int x, int y, int width, int height, QRgb brush) {
  // Edges in 64 bits: a far-off rectangle must not overflow.
  const long long left = x < 0 ? 0 : static_cast<long long>(x) * scale_;
  const long long top = y < 0 ? 0 : static_cast<long long>(y) * scale_;
  long long right = (static_cast<long long>(x) + width) * scale_;
  long long bottom = (static_cast<long long>(y) + height) * scale_;
  if (right > image_.width())
    right = image_.width();
  if (bottom > image_.height())
    bottom = image_.height();
  const QRgb mask = brush | kOpaque;
  for (long long row = top; row < bottom; ++row) {
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(static_cast<int>(row)));
    for (long long column = left; column < right; ++column) line[column] &= mask;
  }
}

void Raster::SetFont(const QFont& font) {
  font_ = font;
  metrics_ = QFontMetrics(font_);
  if (painter_)
    painter_->setFont(font_);
}

QPainter* Raster::Painter() {
  if (image_.isNull())
    return nullptr;
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setFont(font_);
    painter_->setPen(QColor(0, 0, 0));
    painter_->setBackgroundMode(Qt::TransparentMode);
  }
  return painter_.get();
}

void Raster::Text(int x, int y, std::string_view text) {
  if (textLog_ != nullptr)
    textLog_->push_back({x, y, std::string(text)});
  if (text.empty())
    return;
  // A text that lies wholly outside the picture would leave no pixel; it is
  // skipped, which makes long tables cheap to draw.
  if (y >= height_ || x >= width_ || y + metrics_.height() <= 0)
    return;
  QPainter* painter = Painter();
  if (painter == nullptr)
    return;
  painter->drawText(x, y + metrics_.ascent(), ToQString(text));
}

int Raster::TextWidth(std::string_view text) const {
  return metrics_.horizontalAdvance(ToQString(text));
}

int Raster::TextHeight() const {
  return metrics_.height();
}

}  // namespace platform
