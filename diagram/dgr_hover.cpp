// The diagram's hover read-out: the figures of the last paint under the
// mouse, explained with units, dates and the colour key. It reads what the
// paint kept (the column totals, the rows) and draws nothing.
#include <string>
#include <utility>
#include <vector>

#include "diagram/client_label.h"
#include "diagram/dgr.h"
#include "diagram/hover_text.h"
#include "diagram/record_pairs.h"
#include "intake/ipv4_text.h"
#include "names/name_source.h"
#include "stats/statistics.h"

namespace diagram {

std::string Dgr::SelectionText() const {
  if (names_ == nullptr)
    return {};
  if (view_.filterClient != 0) {
    const std::string name = ClientName(names_, view_.filterClient);
    return name.empty() ? std::string()
                        : "Client " + intake::PlainIPv4Text(view_.filterClient) + " " + name;
  }
  if (view_.filterGroupPrefix < 0)
    return {};
  // The group in view by its range; its name as the source has it now.
  for (const names::Group& group : names_->Groups()) {
    if (group.network == view_.filterGroupNetwork && group.prefix == view_.filterGroupPrefix)
      return "Group " + GroupText(group);
  }
  return {};
}

QString Dgr::ColumnHover(int x) const {
  const GraphFigures& graph = lastGraph;
  const std::int32_t age = ColumnAtX(x, graph.clientWidth);
  if (age < 0 || static_cast<std::size_t>(age) >= graph.totals.sent.size())
    return {};
  const std::int64_t seconds = graph.bucketSeconds > 0 ? graph.bucketSeconds : 1;
  // The current bucket began at the last whole multiple of its seconds
  // since start-up (the clock counts the low 32 bits of the elapsed time);
  // each column to the left, and each bucket scrolled back, is one earlier.
  const auto elapsed =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(graph.time - graph.startTime));
  const std::int64_t currentStart =
      graph.startTime + static_cast<std::int64_t>(elapsed / seconds) * seconds;
  diagram::ColumnHover column{};
  column.bucketStart =
      currentStart - (static_cast<std::int64_t>(age) + graph.bucketOffset) * seconds;
  column.bucketSeconds = static_cast<std::int32_t>(seconds);
  column.sent = graph.totals.sent[static_cast<std::size_t>(age)];
  column.received = graph.totals.received[static_cast<std::size_t>(age)];
  column.beforeStart = age >= graph.drawnColumns;
  column.selection = SelectionText();
  return QString::fromStdString(ColumnHoverText(column));
}

QString Dgr::RowHover(int y) const {
  // Line k below the header (at y = rowHeight x (k + 1)) shows display
  // position firstRow + k.
  if (rowHeight <= 0 || y < rowHeight)
    return {};
  const std::int32_t position = y / rowHeight - 1 + firstRow;
  if (position >= RowCount())
    return {};
  const ClientRow& row = ShownRow(position);
  diagram::RowHover hover{};
  hover.clientAddress = row.clientAddress;
  hover.openSessions = row.openSessionCount;
  hover.peakSessions = row.maxOpenSessions;
  hover.sentSum = row.sentSum;
  hover.receivedSum = row.receivedSum;
  hover.scaleIndex = rowsScale;
  hover.name = ClientName(names_, row.clientAddress);
  if (names_ != nullptr) {
    if (const names::Group* group = names_->GroupOf(row.clientAddress))
      hover.group = GroupText(*group);
  }
  // Where the client was seen: its records in view, as they stand now.
  // Those of a large table are found under the firewalls and interfaces
  // its build saw them on, rather than by a walk over every record.
  const stats::ClientRecords& records = statistics_.clientRecords;
  auto note = [&](const stats::ClientRecord& record) {
    if (record.clientAddress == row.clientAddress && view_.PassesFirewallAndInterface(record)) {
      hover.firewallsAndInterfaces.emplace_back(record.firewallAddress,
                                                std::string(record.interfaceName));
    }
  };
  if (tableSliced_) {
    std::vector<RecordPair> pairs;
    largeTable_.PairsAt(position, pairs);
    FindRecordsOf(records, row.clientAddress, pairs, recordIndices_);
    for (const std::int32_t index : recordIndices_) note(*records.GetAt(index));
  } else {
    for (std::int32_t i = 0; i < records.GetCount(); ++i) note(*records.GetAt(i));
  }
  if (view_.showNames && names_ != nullptr) {
    for (const auto& [firewall, interfaceName] : hover.firewallsAndInterfaces)
      hover.firewallNames.emplace_back(names_->FirewallName(firewall));
  }
  return QString::fromStdString(RowHoverText(hover));
}

}  // namespace diagram
