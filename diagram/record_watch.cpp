#include "diagram/record_watch.h"

#include "stats/client_budget.h"
#include "stats/client_records.h"

namespace diagram {

stats::ClientKey RecordWatch::KeyAt(const stats::ClientRecords& records, std::int32_t index) {
  const stats::ClientRecord* record = records.GetAt(index);
  if (record == nullptr)
    return stats::ClientKey::Make(0, 0, "");
  return stats::ClientKey::Make(record->clientAddress, record->firewallAddress,
                                record->interfaceName);
}

void RecordWatch::Start(const stats::ClientRecords& records, const stats::ClientBudget& budget,
                        std::int32_t end) {
  end_ = end;
  endKey_ = KeyAt(records, end - 1);
  count_ = records.GetCount();
  lastKey_ = KeyAt(records, count_ - 1);
  evicted_ = budget.EvictedCount();
}

bool RecordWatch::Changed(const stats::ClientRecords& records, const stats::ClientBudget& budget) {
  const std::int32_t count = records.GetCount();
  const bool changed = count < count_ || !(KeyAt(records, count_ - 1) == lastKey_) ||
                       !(KeyAt(records, end_ - 1) == endKey_) || budget.EvictedCount() != evicted_;
  count_ = count;
  lastKey_ = KeyAt(records, count - 1);
  endKey_ = KeyAt(records, end_ - 1);
  evicted_ = budget.EvictedCount();
  return changed;
}

}  // namespace diagram
