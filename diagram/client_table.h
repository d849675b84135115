// The rows of the client tables, built without drawing: one row per client
// address in view, ranked by the traffic of the selected scale, and the
// layout constants of the table's text columns.
#pragma once

#include <cstdint>

#include "diagram/client_row.h"
#include "stats/client_records.h"
#include "stats/varbuf.h"

namespace diagram {

struct ViewState;

// What one table view shows beside each client.
struct TableMode {
  stats::TopListSlot stats::ClientRecord::*topList;  // the records' list that is merged
  const char* header;                                // drawn at x = 350 on the header line
  std::int32_t keyShift;                             // X: the extra width of a key
  bool addressKeys;                                  // keys are IPv4 addresses, not ports
};

// The table mode of `displayMode` 1, 2 or 3; null for the graph and any
// other value. May return null.
const TableMode* TableModeFor(std::int32_t displayMode);

// Empties `rows` and refills it from the records in view, in the order in
// which their clients first appear, merging the records of one client
// (sums, session counts and top lists); then ranks the rows by sent plus
// received, largest first, through their `order` fields. Rows with equal
// traffic keep their first-appearance order. Returns the grand total: the
// sent and received sums of every record that passes the firewall and
// interface filters, whatever the client filter says, or 1 when that is 0.
std::int64_t BuildClientRows(const stats::ClientRecords& records, const ViewState& view,
                             std::int32_t scaleIndex, const TableMode& mode,
                             stats::RecordArray<ClientRow>& rows);
// The same, ranking only display positions 0 ... rankedCount - 1 (a
// table shows only a few lines); the `order` of the positions after them is
// left undefined until RankClientRows ranks them.
std::int64_t BuildClientRows(const stats::ClientRecords& records, const ViewState& view,
                             std::int32_t scaleIndex, const TableMode& mode,
                             stats::RecordArray<ClientRow>& rows, std::int32_t rankedCount);

// Sets the `order` of display positions 0 ... rankedCount - 1 (all of them
// when rankedCount is not below the row count) to the rows ranked by sent
// plus received, largest first, equal rows by index. Costs n log(rankedCount).
void RankClientRows(stats::RecordArray<ClientRow>& rows, std::int32_t rankedCount);

// Sum of the 1800 counters of one direction of one scale of a record.
std::int64_t RingSum(const stats::ClientRecord& record, std::int32_t direction,
                     std::int32_t scaleIndex);

}  // namespace diagram
