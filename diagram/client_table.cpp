#include "diagram/client_table.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diagram/view_state.h"

namespace diagram {

namespace {

// The three table views, for display modes 1, 2 and 3. Addresses are wider
// than port numbers, so their entries stand further apart.
constexpr TableMode kTableModes[] = {
    {&stats::ClientRecord::topDestinationPorts, "Destination ports:%", 0, false},
    {&stats::ClientRecord::topDestinationAddresses, "Destination IP:%", 50, true},
    {&stats::ClientRecord::topSourcePorts, "Source ports:%", 0, false},
};

}  // namespace

const TableMode* TableModeFor(std::int32_t displayMode) {
  if (displayMode < kDestinationPortTable || displayMode > kSourcePortTable)
    return nullptr;
  return &kTableModes[displayMode - kDestinationPortTable];
}

std::int64_t RingSum(const stats::ClientRecord& record, std::int32_t direction,
                     std::int32_t scaleIndex) {
  // A scale outside the four rings (no scale selected) holds no traffic.
  if (scaleIndex < 0 || scaleIndex >= stats::kScaleCount)
    return 0;
  return static_cast<std::int64_t>(record.History().RingSum(direction, scaleIndex));
}

std::int64_t BuildClientRows(const stats::ClientRecords& records, const ViewState& view,
                             std::int32_t scaleIndex, const TableMode& mode,
                             stats::RecordArray<ClientRow>& rows) {
  return BuildClientRows(records, view, scaleIndex, mode, rows, records.GetCount());
}

std::int64_t BuildClientRows(const stats::ClientRecords& records, const ViewState& view,
                             std::int32_t scaleIndex, const TableMode& mode,
                             stats::RecordArray<ClientRow>& rows, std::int32_t rankedCount) {
  rows.Empty();
  std::int64_t grandTotal = 0;
  // Client address to row index; rows are appended in first-appearance
  // order, so this finds what a scan from row 0 would find.
  std::unordered_map<std::uint32_t, std::int32_t> rowOf;
  rowOf.reserve(static_cast<std::size_t>(records.GetCount()));
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord& record = *records.GetAt(i);
    if (!view.PassesFirewallAndInterface(record))
      continue;
    const std::int64_t sent = RingSum(record, stats::kSent, scaleIndex);
    const std::int64_t received = RingSum(record, stats::kReceived, scaleIndex);
    grandTotal += sent + received;
    if (!view.PassesClient(record.clientAddress))
      continue;

    ClientRow* row = nullptr;
    const auto found = rowOf.find(record.clientAddress);
    if (found != rowOf.end()) {
      row = rows.GetAt(found->second);
    } else {
      row = rows.Add(nullptr);
      // Out of memory (already reported): the client is left out of this
      // paint rather than drawn from a row that does not exist.
      if (row == nullptr)
        continue;
      row->clientAddress = record.clientAddress;
      rowOf.emplace(record.clientAddress, rows.GetCount() - 1);
    }
    row->maxOpenSessions += record.maxOpenSessions;
    row->openSessionCount += record.OpenSessions().GetCount();
    row->sentSum += sent;
    row->receivedSum += received;
    row->totalBits += record.totalBits;
    const stats::TopListView list = record.*mode.topList;
    for (std::int32_t k = 0; k < list.count; ++k) row->topList.Add(list.keys[k], list.values[k]);
    row->topList.Sort();
  }
  if (grandTotal == 0)
    grandTotal = 1;

  RankClientRows(rows, rankedCount);
  return grandTotal;
}

void RankClientRows(stats::RecordArray<ClientRow>& rows, std::int32_t rankedCount) {
  // Largest traffic first, equal rows in their first-appearance order,
  // exactly as exchanging neighbours only when the front one is smaller
  // would, but in n log n rather than n^2 steps: the row index breaks the
  // ties, so the order is strict and total, and the first k places of a
  // partial sort are those of a full one.
  const std::int32_t n = rows.GetCount();
  const std::int32_t k = std::clamp(rankedCount, 0, n);
  std::vector<std::pair<std::int64_t, std::int32_t>> ranked(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const ClientRow& row = *rows.GetAt(i);
    ranked[static_cast<std::size_t>(i)] = {row.sentSum + row.receivedSum, i};
  }
  const auto before = [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  if (k == n) {
    std::sort(ranked.begin(), ranked.end(), before);
  } else {
    std::partial_sort(ranked.begin(), ranked.begin() + k, ranked.end(), before);
  }
  for (std::int32_t p = 0; p < k; ++p)
    rows.GetAt(p)->order = ranked[static_cast<std::size_t>(p)].second;
}

}  // namespace diagram
