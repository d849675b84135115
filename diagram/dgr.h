// The diagram window: a child of the main window that shows the traffic
// graph or one of three client tables, repaints itself from the live
// statistics once a second, scrolls, switches views by mouse and selects a
// client by a click in a table row.
//
// Qt's events are translated into the handlers below, named after the
// messages they answer; tests call the handlers directly.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QRect>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "diagram/client_row.h"
#include "diagram/compact_table.h"
#include "diagram/graph_columns.h"
#include "diagram/ring_walk.h"
#include "diagram/table_build.h"
#include "diagram/view_state.h"
#include "stats/varbuf.h"

class QTimer;

namespace intake {
struct IntakeState;
}
namespace names {
class NameSource;
}
namespace platform {
class Raster;
}
namespace stats {
struct Statistics;
}

namespace diagram {

// The codes of a scroll request, as the scroll bars send them.
enum ScrollCode : int {
  kLineLeft = 0,   // also line up
  kLineRight = 1,  // also line down
  kPageLeft = 2,   // also page up
  kPageRight = 3,  // also page down
  kThumbPosition = 4,
  kThumbTrack = 5,
  kEndScroll = 8,
};

// A scroll bar as the window describes it: the range min ... max, the page
// (the thumb's share of the range) and the thumb position. A page larger
// than max - min hides the bar.
struct ScrollInfo {
  int min = 0;
  int max = 0;
  int page = 0;
  int pos = 0;
};

// The client rectangle; left and top are 0.
struct ClientRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// What the last graph paint drew, kept for the hover read-out as the rows
// of the last table paint are kept for the click.
struct GraphFigures {
  ColumnTotals totals;             // sent and received per column, newest first
  std::int64_t time = 0;           // currentTime of that paint
  std::int64_t startTime = 0;      // where the bucket clock counts from
  std::int32_t bucketOffset = 0;   // the scroll offset of that paint
  std::int32_t bucketSeconds = 1;  // the scale of that paint
  std::int32_t clientWidth = 0;    // the width that placed the columns
  std::int32_t drawnColumns = 0;   // columns after start-up, the ones drawn
};

class Dgr final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kDiagramId = 12345;
  // From this many client records on, a table or a graph that must read
  // records does its work in slices between the turns of the event loop
  // (and shows the latest finished work meanwhile); below it every paint
  // does all of it at once, as it always has. A paint in one go reads
  // every record: at 100,000 records of an internet-facing firewall's mix a
  // table paint takes about 7 ms, at 100,000 busy records with full top
  // lists about 30 ms (diagram_bench, BM_PaintTable), and at a million
  // records over 100 ms, which the aggregation cycle, on the same thread,
  // would wait for every second.
  static constexpr std::int32_t kSlicedFromRecords = 100'000;
  // At most this many steps of work (a record read, a row ranked) in one
  // slice; a slice also ends once it has run for a few milliseconds.
  static constexpr std::int64_t kUnitsPerSlice = std::int64_t{1} << 40;

  // Creates the window as a child of `parent` at `rect` with the control id
  // `id`, starts its one-second repaint and sets its scroll bars. The
  // window reads the statistics and the current time, and reads and writes
  // `view`. The parent owns the window.
  static Dgr* Create(QWidget* parent, const QRect& rect, int id,
                     const stats::Statistics& statistics, const intake::IntakeState& intake,
                     ViewState& view);

  // Sets both bars from the view, the scroll offsets and the last table's
  // rows, and keeps firstRow within those rows.
  void UpdateScrollBars();
  const ScrollInfo& HorizontalBar() const { return horizontalBar_; }
  const ScrollInfo& VerticalBar() const { return verticalBar_; }

  // The message handlers.
  void OnTimer();
  void OnSize(int cx, int cy);
  void OnHScroll(int code, int pos);
  void OnVScroll(int code, int pos);
  bool OnMouseWheel(int delta);  // only the sign of delta counts
  void OnRButtonDown();
  void OnLButtonDown(int x, int y);
  // Page Up/Down, Home/End and the arrows scroll as the bars do: buckets in
  // the graph, rows in the tables. True when the key scrolled.
  bool OnKeyDown(int key);
  // The hover read-out for the client point (x, y): the graph's column or
  // the table's row under it, from the last paint; empty where there is
  // nothing to explain.
  QString HoverText(int x, int y) const;
  // The paint cycle: scroll bars, then the whole client area drawn off
  // screen into Frame(), which the window then shows in one piece.
  void OnPaint();

  // Draws the current view into a fresh white picture of `clientSize`
  // pixels, which becomes Frame(). With `scale` 2 (a screen with two
  // device pixels per pixel) the picture has the same layout and colours
  // and is drawn at device resolution.
  void Paint(QSize clientSize, int scale = 1);
  const QImage& Frame() const { return frame_; }

  // The two views, drawn into the picture of the paint cycle.
  void PaintGraph(platform::Raster& raster);
  void PaintTables(platform::Raster& raster);

  // Who the clients are: the tables show names with ViewState::showNames,
  // the read-outs whenever one is known, and every paint tells the source
  // which clients are on the screen. Null (the default) knows no names.
  // The source must outlive the window.
  void SetNames(names::NameSource* names) { names_ = names; }

  // The window's fields.
  // Rows of the last table paint in one go; kept between paints for the
  // click and the vertical bar. A paint ranks only the positions it can
  // show (rankedRows); ShownRow ranks the rest when something asks for
  // them. Empty while the tables are built in slices (RowCount, ShownRow).
  mutable stats::OwnedRecordArray<ClientRow> rows;
  mutable std::int32_t rankedRows = 0;
  // The row at display position `position` (0 ... RowCount() - 1). Valid
  // until the next paint.
  const ClientRow& ShownRow(std::int32_t position) const;
  // Rows of the table as last painted: those of the last table paint, or
  // at kSlicedFromRecords records and more those of the latest finished
  // build.
  std::int32_t RowCount() const;

  // The work done in slices (dgr_slices.cpp). Tests lower the threshold
  // and the steps of a slice to drive it with few records.
  std::int32_t slicedFrom = kSlicedFromRecords;
  std::int64_t unitsPerSlice = kUnitsPerSlice;
  // Runs one slice of the work in progress (a large table's build, or a
  // walk over the records for the graph); true when more is left. The
  // window's slice timer calls it; tests call it directly.
  bool RunSlice();
  bool SlicedWorkPending() const;
  // Bytes held for the large tables: the latest finished table, and the
  // working arrays of the build.
  std::size_t LargeTableBytes() const;
  QFont diagramFont;                // the only text font of the window
  std::int32_t bucketOffset = 0;    // graph: buckets scrolled back from the current one
  std::int32_t firstRow = 0;        // tables: display position of the first row shown
  std::int32_t visibleWidth = 866;  // client width minus 40
  std::int32_t visibleRows = 15;    // rows below the header line that fit the height
  std::int32_t rowHeight = 13;      // height of one table line, set by every table paint
  ClientRect clientRect;            // read at the start of every paint
  GraphFigures lastGraph;           // what the last graph paint drew
  std::int32_t rowsScale = 0;       // the scale whose sums the rows hold

 signals:
  // A click in a table picked a client (all clients when `allClients`, a
  // click on the header line of an unscrolled table); the parent selects
  // its entry without running its selection handler.
  void clientPicked(std::uint32_t clientAddress, bool allClients);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  Dgr(QWidget* parent, const stats::Statistics& statistics, const intake::IntakeState& intake,
      ViewState& view);

  // Applies a bar's figures to the Qt scroll bar that shows them.
  void ApplyBar(Qt::Orientation orientation);
  void OnBarAction(Qt::Orientation orientation, int action);
  QString ColumnHover(int x) const;
  QString RowHover(int y) const;
  // The graph read-out's first line: the selected client with its name, or
  // the selected group; empty when no name is known for either.
  std::string SelectionText() const;
  // The client column's text of a row: its address, or its name (cut to
  // the column) where names are shown and one is known. Notes the client
  // as shown, for the name source.
  std::string ClientCell(platform::Raster& raster, std::uint32_t address);
  // Tells the name source the clients this paint showed (and the selected
  // one), when they differ from those it was told last.
  void PreferShownClients();

  // The sliced path (dgr_slices.cpp).
  void SetUpSlices();
  void ScheduleSlice();
  // Starts a build of the large table when the view wants another one.
  void StartTableBuildWhenDue();
  // Draws the rows of the latest finished large table.
  void PaintLargeTable(platform::Raster& raster, const TableMode& mode);
  // Lets the large table go once the records are few again.
  void LeaveLargeTable();
  // The full row of display position `position` of the large table.
  const ClientRow& LargeShownRow(std::int32_t position) const;
  // True when the graph must wait for a walk over the records (starting
  // it when due): at kSlicedFromRecords records and more while the sums
  // per bucket are not live.
  bool GraphWaits();
  // The graph's column totals, from wherever this paint may take them;
  // false (and no totals) while the graph waits.
  bool SumGraphColumns(std::int32_t scale, std::int32_t newestBucket, std::int32_t columnCount,
                       ColumnTotals& totals);

  names::NameSource* names_ = nullptr;
  // The clients of the rows the last paint drew, and those the source was
  // told last.
  std::vector<std::uint32_t> shownClients_;
  std::vector<std::uint32_t> preferred_;
  const stats::Statistics& statistics_;
  const intake::IntakeState& intake_;
  ViewState& view_;
  ScrollInfo horizontalBar_;
  ScrollInfo verticalBar_;
  QImage frame_;

  // The sliced path's state, all on the window thread.
  QTimer* sliceTimer_ = nullptr;  // runs the next slice; a child of the window
  // Set by every tick of the repaint timer: the next paint that works in
  // slices starts a fresh build or walk, so that one goes every second
  // and not again for every paint in between.
  bool refreshDue_ = true;
  bool tableSliced_ = false;      // the last table paint drew largeTable_
  bool largeTableBuilt_ = false;  // largeTable_ holds a finished build
  CompactTable largeTable_;
  TableBuild tableBuild_;
  RingWalk ringWalk_;
  // The full rows of largeTable_ made since its last paint, by position
  // (ClientRow::order); only a screenful or so.
  mutable std::deque<ClientRow> fullRows_;
  mutable std::vector<std::int32_t> recordIndices_;  // room for one client's records
};

}  // namespace diagram
