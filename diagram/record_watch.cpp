/*
 * Detects removals by comparing the records' removal count with the one noted at the last look.
 */
#include "diagram/record_watch.h"

#include "stats/client_records.h"

namespace diagram {

void RecordWatch::Start(const stats::ClientRecords& records, const stats::ClientBudget& /*budget*/,
                        std::int32_t /*end*/) {
  removals_ = records.Removals();
}

bool RecordWatch::Changed(const stats::ClientRecords& records,
                          const stats::ClientBudget& /*budget*/) {
  const bool changed = records.Removals() != removals_;
  // Noting the new count makes each removal count as a change once, not at every later call.
  removals_ = records.Removals();
  return changed;
}

}  // namespace diagram
