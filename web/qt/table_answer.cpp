#include "web/qt/table_answer.h"

#include <algorithm>

#include "diagram/client_table.h"
#include "stats/statistics.h"
#include "web/table_rows.h"

namespace web {
namespace {

// A row written costs about as much as eight records read by the build: it
// finds the client's records again, merges their top lists and writes some
// 200 bytes of text (web_bench: 2,048 rows of busy clients took 8 to 10 ms).
constexpr std::int64_t kUnitsPerRow = 8;

}  // namespace

TableAnswer::TableAnswer(const stats::Statistics& statistics, const names::NameSource* names,
                         const TableQuery& query)
    : statistics_(statistics), names_(names), query_(query) {
  build_.Start(statistics_.clientRecords, statistics_.budget, query_.view,
               query_.scale.value_or(0));
}

bool TableAnswer::Produce(std::int64_t units, std::string& out) {
  while (units > 0 && phase_ != Phase::kDone) {
    if (phase_ == Phase::kBuild) {
      // The build counts its own steps; what it leaves is spent on rows
      // at the next call.
      if (!build_.Step(statistics_.clientRecords, statistics_.budget, units, table_))
        return false;
      units = 0;
      build_.Release();
      position_ = std::min<std::int64_t>(query_.offset, table_.RowCount());
      end_ = query_.limit < 0 ? table_.RowCount()
                              : std::min<std::int64_t>(table_.RowCount(), position_ + query_.limit);
      if (query_.format == TableFormat::kCsv) {
        AppendCsvHeader(out);
      } else {
        out += '[';
      }
      phase_ = Phase::kRows;
      continue;
    }
    const diagram::TableMode* mode = diagram::TableModeFor(query_.view.displayMode);
    const bool addressKeys = AddressKeys(query_.view.displayMode);
    for (; units > 0 && position_ < end_; units -= kUnitsPerRow, ++position_) {
      const auto position = static_cast<std::int32_t>(position_);
      diagram::ClientRow row = table_.FullRow(position, statistics_.clientRecords, *mode, indices_);
      row.topList.Sort();
      const TableRow data = MakeTableRow(position, row, table_.GrandTotal(), names_);
      if (query_.format == TableFormat::kCsv) {
        AppendCsvRow(out, data, addressKeys);
      } else {
        if (position_ != std::min<std::int64_t>(query_.offset, table_.RowCount()))
          out += ',';
        AppendJsonRow(out, data, addressKeys);
      }
    }
    if (position_ >= end_) {
      if (query_.format == TableFormat::kJson)
        out += ']';
      table_.Release();
      phase_ = Phase::kDone;
    }
  }
  return phase_ == Phase::kDone;
}

}  // namespace web
