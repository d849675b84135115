/*
 * Reads and empties a finished compact table. A display position leads through the ranking to a
 * compact row and on to its record pairs, which FullRow uses to find the client's records and
 * merge them into a complete row.
 */
#include "diagram/compact_table.h"

#include "diagram/client_table.h"
#include "stats/client_records.h"

namespace diagram {

void CompactTable::PairsAt(std::int32_t position, std::vector<RecordPair>& out) const {
  out.clear();
  const CompactRow& row = RowAt(position);
  if (row.pairs >= 0) {
    out.push_back(pairs_[static_cast<std::size_t>(row.pairs)]);
    return;
  }
  // A negative value encodes the first link as -1 - index, so -1 starts at link 0 and -4 at link
  // 3.
  for (std::int32_t link = -1 - row.pairs; link >= 0;
       link = links_[static_cast<std::size_t>(link)].next) {
    out.push_back(pairs_[static_cast<std::size_t>(links_[static_cast<std::size_t>(link)].pair)]);
  }
}

ClientRow CompactTable::FullRow(std::int32_t position, const stats::ClientRecords& records,
                                const TableMode& mode, std::vector<std::int32_t>& indices) const {
  const CompactRow& compact = RowAt(position);
  ClientRow row{};
  row.clientAddress = compact.clientAddress;
  row.sentSum = compact.sentSum;
  row.receivedSum = compact.receivedSum;
  row.order = position;
  std::vector<RecordPair> pairs;
  PairsAt(position, pairs);
  FindRecordsOf(records, compact.clientAddress, pairs, indices);
  for (const std::int32_t index : indices) {
    const stats::ClientRecord& record = *records.GetAt(index);
    row.maxOpenSessions += record.maxOpenSessions;
    row.openSessionCount += record.OpenSessions().GetCount();
    row.totalBits += record.totalBits;
    const stats::TopListView list = record.*mode.topList;
    for (std::int32_t k = 0; k < list.count; ++k) row.topList.Add(list.keys[k], list.values[k]);
    row.topList.Sort();
  }
  return row;
}

// The scale and the view keep their last values; only rows, ranking and total are reset.
void CompactTable::Clear() {
  rows_.clear();
  links_.clear();
  pairs_.clear();
  order_.Resize(0);
  grandTotal_ = 1;
}

void CompactTable::Release() {
  // Emptying comes first because shrink_to_fit drops only capacity beyond the size, so filled
  // vectors would keep their blocks.
  Clear();
  rows_.shrink_to_fit();
  links_.shrink_to_fit();
  pairs_.shrink_to_fit();
  order_.Release();
}

std::size_t CompactTable::HeapBytes() const {
  // Capacity rather than size, so vector blocks kept by Clear still count.
  return rows_.capacity() * sizeof(CompactRow) + links_.capacity() * sizeof(PairLink) +
         pairs_.capacity() * sizeof(RecordPair) + order_.HeapBytes();
}

}  // namespace diagram
