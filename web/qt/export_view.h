// The window menu's "Export...": the table of the current view as CSV and
// the graph as PNG, made by the web view's own producers.
#pragma once

#include <QSize>
#include <string>

class QWidget;

namespace diagram {
class Dgr;
}
namespace ui {
struct ProcessState;
}

namespace web {

// Asks for a file name and saves NAME.csv and NAME.png next to each other;
// says in a message box what could not be written. `shown` (may be null)
// gives the graph's scroll offset and size.
void ExportView(QWidget* parent, ui::ProcessState& state, const diagram::Dgr* shown);

// The table the window shows (the destination-port table while it shows
// the graph), with its filters and scale, as CSV. False with `error` set
// when the file cannot be written.
bool WriteTableCsv(const std::string& path, ui::ProcessState& state, std::string* error);
// The graph with the window's filters and scale at `offset` and `size`.
bool WriteGraphPng(const std::string& path, ui::ProcessState& state, std::int32_t offset,
                   QSize size, std::string* error);

}  // namespace web
