/*
 * Exports the window's current view as two files, a CSV table and a PNG graph. ExportView asks for
 * the name, then runs WriteTableCsv and WriteGraphPng in that order; each fills a query from the
 * window's state, gathers the whole output in memory and hands it to WriteFile. The table is made
 * in slices with the event loop running between them, while the graph is painted in one go.
 */
#include "web/qt/export_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QSaveFile>

#include "diagram/client_table.h"
#include "diagram/dgr.h"
#include "platform/qt/message_box.h"
#include "ui/process_state.h"
#include "web/qt/graph_picture.h"
#include "web/qt/table_answer.h"

namespace web {
namespace {

constexpr std::int64_t kUnitsPerSlice = 16'384;

bool WriteFile(const std::string& path, const char* data, std::size_t size, std::string* error) {
  QSaveFile file(QString::fromStdString(path));
  // A short write counts as a failure too. Until commit() the bytes sit in a temporary file, so a
  // return before it leaves an older file at `path` as it was.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size) || !file.commit()) {
    *error = path + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace

bool WriteTableCsv(const std::string& path, ui::ProcessState& state, std::string* error) {
  TableQuery query;
  query.view = state.view;
  // The graph's display mode has no table mode, and TableAnswer dereferences the mode without a
  // check when it writes rows.
  if (diagram::TableModeFor(query.view.displayMode) == nullptr)
    query.view.displayMode = diagram::kDestinationPortTable;
  query.scale = state.statistics.clock.scaleIndex;
  query.format = TableFormat::kCsv;
  TableAnswer answer(state.statistics, state.names, query);
  std::string text;
  // The cycles go on between the slices, as they do for the web view;
  // the person's input waits until the file is written.
  while (!answer.Produce(kUnitsPerSlice, text))
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return WriteFile(path, text.data(), text.size(), error);
}

bool WriteGraphPng(const std::string& path, ui::ProcessState& state, std::int32_t offset,
                   QSize size, std::string* error) {
  GraphQuery query;
  query.view = state.view;
  query.view.displayMode = diagram::kTrafficGraph;
  query.scale = state.statistics.clock.scaleIndex;
  query.offset = offset;
  query.width = size.width();
  query.height = size.height();
  const QByteArray png = PngOf(PaintGraphPicture(state.statistics, state.intake, query));
  return WriteFile(path, png.constData(), static_cast<std::size_t>(png.size()), error);
}

void ExportView(QWidget* parent, ui::ProcessState& state, const diagram::Dgr* shown) {
  QString name =
      QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), QStringLiteral("syslog.csv"),
                                   QStringLiteral("CSV and PNG (*.csv)"));
  if (name.isEmpty())
    return;
  // Both names grow from one stem: "day.CSV" gives "day.csv" and "day.png".
  if (name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
    name.chop(4);
  QSize size(kDefaultGraphWidth, kDefaultGraphHeight);
  std::int32_t offset = 0;
  // A null frame means nothing has been painted yet, so the default size and offset 0 stay.
  if (shown != nullptr && !shown->Frame().isNull()) {
    size = shown->viewport()->size();
    offset = shown->bucketOffset;
  }
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // If the table fails, the graph is not tried and `error` keeps the table's reason; if the graph
  // fails, the CSV stays.
  const bool written =
      WriteTableCsv((name + QStringLiteral(".csv")).toStdString(), state, &error) &&
      WriteGraphPng((name + QStringLiteral(".png")).toStdString(), state, offset, size, &error);
  QApplication::restoreOverrideCursor();
  if (!written)
    platform::ShowMessageBox(
        QStringLiteral("Can`t export: %1.").arg(QString::fromStdString(error)));
}

}  // namespace web
