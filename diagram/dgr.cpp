#include "diagram/dgr.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/qt/control_id.h"
#include "platform/qt/raster.h"

namespace diagram {

namespace {

constexpr int kRepaintMilliseconds = 1000;
// The graph scrolls in steps of 18 buckets; its bar counts in such steps.
constexpr std::int32_t kBucketsPerLine = 18;
constexpr std::int32_t kRing = 1800;
// A bar with this range and a larger page is hidden.
constexpr int kHiddenRangeMax = 99;
constexpr int kHiddenPage = 101;
// A thumb position p stands for 18 x p buckets from the oldest end: 100 is
// the whole ring, which the horizontal clamp turns into the present.
constexpr int kThumbAtPresent = kRing / kBucketsPerLine;

// The highest thumb position of a bar, as the platform's bars keep it:
// a thumb one page wide must fit within the range.
int HighestPosition(const ScrollInfo& info) {
  const int highest = info.max - std::max(info.page - 1, 0);
  return std::max(highest, info.min);
}

int ClampPosition(const ScrollInfo& info, int pos) {
  return std::clamp(pos, info.min, HighestPosition(info));
}

}  // namespace

Dgr::Dgr(QWidget* parent, const stats::Statistics& statistics, const intake::IntakeState& intake,
         ViewState& view)
    : QAbstractScrollArea(parent), statistics_(statistics), intake_(intake), view_(view) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Every paint covers the whole client area, so Qt need not clear it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  horizontalScrollBar()->installEventFilter(this);
  verticalScrollBar()->installEventFilter(this);
  connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnBarAction(Qt::Horizontal, action); });
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
          [this](int action) { OnBarAction(Qt::Vertical, action); });
  SetUpSlices();
}

Dgr* Dgr::Create(QWidget* parent, const QRect& rect, int id, const stats::Statistics& statistics,
                 const intake::IntakeState& intake, ViewState& view) {
  auto* window = new Dgr(parent, statistics, intake, view);
  window->setWindowTitle(QStringLiteral("MyDiagram"));
  platform::SetControlId(window, id);
  window->setGeometry(rect);
  window->diagramFont = platform::DiagramFont();
  window->startTimer(kRepaintMilliseconds);
  window->UpdateScrollBars();
  if (parent != nullptr)
    window->show();
  return window;
}

void Dgr::UpdateScrollBars() {
  if (view_.displayMode == kTrafficGraph) {
    // A window too narrow for any column has nothing to scroll: its bar is
    // hidden. From one column on (a client width of 40, visibleWidth 0, page
    // 0) the bar follows the formula; a window so wide that it holds the
    // whole ring gets a page beyond the range, which hides the bar too.
    const int page = visibleWidth >= 0 ? (visibleWidth + 17) / kBucketsPerLine : kHiddenPage;
    horizontalBar_ = {0, kHiddenRangeMax, page, 0};
    horizontalBar_.pos =
        ClampPosition(horizontalBar_, (kRing - visibleWidth - bucketOffset) / kBucketsPerLine);
    verticalBar_ = {0, kHiddenRangeMax, kHiddenPage, verticalBar_.pos};
    verticalBar_.pos = ClampPosition(verticalBar_, verticalBar_.pos);
  } else {
    horizontalBar_ = {0, kHiddenRangeMax, kHiddenPage, horizontalBar_.pos};
    horizontalBar_.pos = ClampPosition(horizontalBar_, horizontalBar_.pos);
    const std::int32_t n = RowCount();
    verticalBar_ = {0, n - 1, visibleRows, 0};
    verticalBar_.pos = ClampPosition(verticalBar_, firstRow);
    if (firstRow > n - visibleRows)
      firstRow = n - visibleRows;
    if (firstRow < 0)
      firstRow = 0;
  }
  ApplyBar(Qt::Horizontal);
  ApplyBar(Qt::Vertical);
}

void Dgr::ApplyBar(Qt::Orientation orientation) {
  // Qt's bars count the thumb's positions rather than the whole range, and
  // hide themselves (as needed) when only one position is left, which is
  // exactly when the page is larger than max - min.
  const bool horizontal = orientation == Qt::Horizontal;
  const ScrollInfo& info = horizontal ? horizontalBar_ : verticalBar_;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  bar->setRange(info.min, HighestPosition(info));
  bar->setPageStep(std::max(info.page, 1));
  bar->setSingleStep(1);
  bar->setValue(info.pos);
}

void Dgr::OnBarAction(Qt::Orientation orientation, int action) {
  QScrollBar* bar = orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
  int code = kEndScroll;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      code = kLineLeft;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      code = kLineRight;
      break;
    case QAbstractSlider::SliderPageStepSub:
      code = kPageLeft;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      code = kPageRight;
      break;
    case QAbstractSlider::SliderMove:
      code = kThumbTrack;
      break;
    default:
      break;
  }
  if (orientation == Qt::Horizontal) {
    OnHScroll(code, bar->sliderPosition());
    bar->setSliderPosition(horizontalBar_.pos);
  } else {
    OnVScroll(code, bar->sliderPosition());
    bar->setSliderPosition(verticalBar_.pos);
  }
}

void Dgr::OnTimer() {
  refreshDue_ = true;
  viewport()->update();
}

void Dgr::OnSize(int cx, int cy) {
  visibleWidth = GraphColumnSpan(cx).visibleWidth;
  visibleRows = rowHeight != 0 ? cy / rowHeight - 1 : 0;
  if (visibleRows < 0)
    visibleRows = 0;
  UpdateScrollBars();
  viewport()->update();
}

void Dgr::OnHScroll(int code, int pos) {
  // 64 bits: a page step in a very wide window must not overflow.
  std::int64_t offset = bucketOffset;
  switch (code) {
    case kLineLeft:
      offset += kBucketsPerLine;
      break;
    case kLineRight:
      offset -= kBucketsPerLine;
      break;
    case kPageLeft:
      offset += visibleWidth;
      break;
    case kPageRight:
      offset -= visibleWidth;
      break;
    case kThumbPosition:
    case kThumbTrack:
      // Position p stands for 18 x p buckets from the oldest end of the ring.
      // The arithmetic is unsigned and the result lands in a signed field: a
      // difference below zero comes out negative and is clamped to the present.
      offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(kRing) -
                                         (static_cast<std::uint32_t>(pos) * 1800u) / 100u -
                                         static_cast<std::uint32_t>(visibleWidth));
      break;
    default:
      break;
  }
  // The newest column may go back at most to the oldest bucket, and never
  // ahead of the present, whatever the window's width.
  const std::int64_t highest = std::min<std::int64_t>(kRing - 1 - visibleWidth, kRing - 1);
  if (offset > highest)
    offset = highest;
  if (offset < 0)
    offset = 0;
  bucketOffset = static_cast<std::int32_t>(offset);
  horizontalBar_.pos =
      ClampPosition(horizontalBar_, (kRing - visibleWidth - bucketOffset) / kBucketsPerLine);
  horizontalScrollBar()->setValue(horizontalBar_.pos);
  viewport()->update();
}

void Dgr::OnVScroll(int code, int pos) {
  const std::int32_t n = RowCount();
  std::int64_t row = firstRow;
  switch (code) {
    case kLineLeft:
      row -= 1;
      break;
    case kLineRight:
      row += 1;
      break;
    case kPageLeft:
      row -= visibleRows;
      break;
    case kPageRight:
      row += visibleRows;
      break;
    case kThumbPosition:
    case kThumbTrack:
      row = pos;
      break;
    default:
      break;
  }
  if (row > n - visibleRows)
    row = n - visibleRows;
  if (row < 0)
    row = 0;
  firstRow = static_cast<std::int32_t>(row);
  verticalBar_.pos = ClampPosition(verticalBar_, firstRow);
  verticalScrollBar()->setValue(verticalBar_.pos);
  viewport()->update();
}

bool Dgr::OnMouseWheel(int delta) {
  // Every wheel message is one line step, whatever its size.
  if (delta != 0) {
    if (view_.displayMode == kTrafficGraph) {
      OnHScroll(delta > 0 ? kLineRight : kLineLeft, 0);
    } else {
      OnVScroll(delta > 0 ? kLineLeft : kLineRight, 0);
    }
  }
  return true;
}

void Dgr::OnRButtonDown() {
  view_.displayMode =
      view_.displayMode + 1 > kLastDisplayMode ? kTrafficGraph : view_.displayMode + 1;
  viewport()->update();
}

void Dgr::OnLButtonDown(int /*x*/, int y) {
  if (view_.displayMode == kTrafficGraph) {
    view_.displayMode = kDestinationPortTable;
  } else {
    view_.displayMode = kTrafficGraph;
    const std::int32_t n = RowCount();
    if (rowHeight != 0 && n != 0) {
      // The header line is at y = 0 and line k below it shows display
      // position firstRow + k, so a click at r picks position r - 1: on the
      // header line that is the row just above the first one shown.
      std::int32_t r = y / rowHeight + firstRow;
      if (r > n)
        r = n;
      if (r < 0)
        r = 0;
      if (r != 0) {
        const ClientRow& shown = ShownRow(r - 1);
        view_.filterClient = shown.clientAddress;
        view_.filterGroupPrefix = -1;
        emit clientPicked(shown.clientAddress, false);
      } else {
        view_.filterClient = 0;
        view_.filterGroupPrefix = -1;
        emit clientPicked(0, true);
      }
    }
  }
  // The new view appears with the next repaint, at the latest at the next
  // tick of the timer.
  UpdateScrollBars();
}

bool Dgr::OnKeyDown(int key) {
  // Each key is a request of the bar that the view shows: Home and End
  // move the thumb to the oldest and newest end, the others step as the
  // bar's arrows and page areas do.
  struct KeyRequest {
    int key;
    int code;
    bool toEnd;  // a thumb request toward the newest end (graph) or the last row
  };
  static constexpr KeyRequest kGraphKeys[] = {
      {Qt::Key_Left, kLineLeft, false},      {Qt::Key_Right, kLineRight, false},
      {Qt::Key_PageUp, kPageLeft, false},    {Qt::Key_PageDown, kPageRight, false},
      {Qt::Key_Home, kThumbPosition, false}, {Qt::Key_End, kThumbPosition, true},
  };
  static constexpr KeyRequest kTableKeys[] = {
      {Qt::Key_Up, kLineLeft, false},        {Qt::Key_Down, kLineRight, false},
      {Qt::Key_PageUp, kPageLeft, false},    {Qt::Key_PageDown, kPageRight, false},
      {Qt::Key_Home, kThumbPosition, false}, {Qt::Key_End, kThumbPosition, true},
  };
  const bool graph = view_.displayMode == kTrafficGraph;
  for (const KeyRequest& request : graph ? kGraphKeys : kTableKeys) {
    if (request.key != key)
      continue;
    if (graph) {
      OnHScroll(request.code, request.toEnd ? kThumbAtPresent : 0);
    } else {
      OnVScroll(request.code, request.toEnd ? RowCount() : 0);
    }
    return true;
  }
  return false;
}

QString Dgr::HoverText(int x, int y) const {
  return view_.displayMode == kTrafficGraph ? ColumnHover(x) : RowHover(y);
}

void Dgr::OnPaint() {
  UpdateScrollBars();
  // A screen with two device pixels per pixel gets a picture drawn with
  // all of them; a fractional ratio takes the next whole one, which Qt
  // scales down.
  const int scale = std::max(1, static_cast<int>(std::ceil(viewport()->devicePixelRatioF())));
  Paint(viewport()->size(), scale);
}

void Dgr::Paint(QSize clientSize, int scale) {
  clientRect = {0, 0, clientSize.width(), clientSize.height()};
  // A graph that waits for its first walk over millions of records keeps
  // the picture it has, as long as that still fits the window.
  if (view_.displayMode == kTrafficGraph && GraphWaits() && !frame_.isNull() &&
      frame_.size() == clientSize * scale)
    return;
  platform::Raster raster(clientRect.right, clientRect.bottom, scale, std::move(frame_));
  raster.SetFont(diagramFont);
  raster.FillWhite();
  if (view_.displayMode == kTrafficGraph) {
    PaintGraph(raster);
  } else {
    PaintTables(raster);
  }
  frame_ = raster.TakeImage();
}

void Dgr::paintEvent(QPaintEvent* /*event*/) {
  OnPaint();
  QPainter painter(viewport());
  painter.drawImage(0, 0, frame_);
}

void Dgr::resizeEvent(QResizeEvent* event) {
  // Qt's scroll area hands the viewport's new size here: the client area
  // without the scroll bars and the border.
  OnSize(event->size().width(), event->size().height());
}

void Dgr::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(point.x(), point.y());
  } else if (event->button() == Qt::RightButton) {
    OnRButtonDown();
  }
  event->accept();
}

// The second press of a double click is a double click and nothing else,
// as the window has always treated it; Qt would otherwise report it as a
// second press.
void Dgr::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
}

void Dgr::wheelEvent(QWheelEvent* event) {
  OnMouseWheel(event->angleDelta().y());
  event->accept();
}

// The window scrolls only as its own handlers say: a wheel turn over a scroll
// bar is one line step like anywhere else in the window (Qt would move the
// bar several steps, a horizontal one the other way round). Keys take the
// same handlers (OnKeyDown); the others go on to the main window.
bool Dgr::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel &&
      (watched == horizontalScrollBar() || watched == verticalScrollBar())) {
    OnMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return true;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void Dgr::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::NoModifier && OnKeyDown(event->key())) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool Dgr::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = HoverText(help->pos().x(), help->pos().y());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, viewport());
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void Dgr::timerEvent(QTimerEvent* /*event*/) {
  OnTimer();
}

// The scroll bars move the view through the handlers above; the picture
// itself is never shifted.
void Dgr::scrollContentsBy(int /*dx*/, int /*dy*/) {}

}  // namespace diagram
