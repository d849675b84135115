// A client table of millions of rows, kept compact: per client only its
// sums and where its records are (24 bytes), ranked; the full row, with the
// merged top list (over 200 bytes), is made only for a row that is shown
// or asked for, from the client's records as they stand then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "diagram/client_row.h"
#include "diagram/record_pairs.h"
#include "diagram/scratch_array.h"
#include "diagram/view_state.h"

namespace stats {
class ClientRecords;
}

namespace diagram {

struct TableMode;

// One client of a large table.
struct CompactRow {
  std::int64_t sentSum;      // all sent counters of the table's scale
  std::int64_t receivedSum;  // all received counters of the table's scale
  std::uint32_t clientAddress;
  // The pair of the client's one record in view (a pair id, 0 or more), or
  // for a client with several records -1 - the index of the first link of
  // their pairs.
  std::int32_t pairs;
};

// The pairs of a client with several records, as a chain.
struct PairLink {
  std::int32_t pair;
  std::int32_t next;  // the next link, or -1
};

class CompactTable {
 public:
  std::int32_t RowCount() const { return static_cast<std::int32_t>(rows_.size()); }
  // Sent and received sums of every record that passed the firewall and
  // interface filters, or 1 when that is 0 (as BuildClientRows gives it).
  std::int64_t GrandTotal() const { return grandTotal_; }
  // The scale whose sums the rows hold, and the filters they were built
  // with.
  std::int32_t Scale() const { return scale_; }
  const ViewState& View() const { return view_; }

  // The row at display position `position` (0 ... RowCount() - 1).
  const CompactRow& RowAt(std::int32_t position) const {
    return rows_[static_cast<std::size_t>(order_[static_cast<std::size_t>(position)])];
  }
  // The pairs of the records of the row at `position`.
  void PairsAt(std::int32_t position, std::vector<RecordPair>& out) const;

  // The full row at `position`: its client and sums as built, and the
  // sessions, all-time bits and merged top list of `mode` of the client's
  // records as they stand now, merged in index order as BuildClientRows
  // merges them. `indices` is room for the records' indices.
  ClientRow FullRow(std::int32_t position, const stats::ClientRecords& records,
                    const TableMode& mode, std::vector<std::int32_t>& indices) const;

  // No rows; the blocks are kept for the next build.
  void Clear();
  // Gives every block back.
  void Release();
  std::size_t HeapBytes() const;

 private:
  friend class TableBuild;

  std::vector<CompactRow> rows_;  // in the order the clients first appeared
  std::vector<PairLink> links_;
  std::vector<RecordPair> pairs_;     // by pair id
  ScratchArray<std::int32_t> order_;  // the row index at each display position
  std::int64_t grandTotal_ = 1;
  std::int32_t scale_ = 0;
  ViewState view_;
};

}  // namespace diagram
