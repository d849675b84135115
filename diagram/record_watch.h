// Whether the client records may have been deleted or moved since a walk
// over them began, told from what can be read without walking them.
//
// A walk in slices reads the records 0 ... end - 1 that were there when it
// began, a stretch at a time, while the aggregation cycle runs between the
// stretches. Records it creates go at the end, behind the walk, and change
// nothing for it; but a deletion shifts the records behind the gap down,
// and an eviction moves the last record into the gap, so that a walk going
// on from where it stopped would skip some records and read others twice,
// or read records that came after it began. ClientRecords keeps no count
// of its changes, so the watch reads what such a change leaves behind:
//   - fewer records than at the last look: something was deleted;
//   - another record (another key) at index end - 1: a deletion below it
//     shifted the records, or an eviction filled its place;
//   - another record at the last index of the last look, with as many
//     records or more: records were evicted and others created after them;
//   - the client budget's count of evictions moved.
// One change escapes it: records created and then evicted from below the
// last index by a caller other than the budget, leaving as many records as
// before and the same last one. The aggregation cycle never does that (the
// budget evicts before it creates, and counts what it evicts).
#pragma once

#include <cstdint>

#include "stats/client_index.h"

namespace stats {
class ClientBudget;
class ClientRecords;
}  // namespace stats

namespace diagram {

class RecordWatch {
 public:
  // Notes the records as they stand, for a walk over 0 ... end - 1.
  void Start(const stats::ClientRecords& records, const stats::ClientBudget& budget,
             std::int32_t end);

  // True when records may have been deleted or moved since Start or the
  // last call; notes the records as they stand now either way.
  bool Changed(const stats::ClientRecords& records, const stats::ClientBudget& budget);

 private:
  // The key of the record at `index`, or an all-zero key where there is
  // none.
  static stats::ClientKey KeyAt(const stats::ClientRecords& records, std::int32_t index);

  std::int32_t end_ = 0;
  stats::ClientKey endKey_{};  // of the record at end_ - 1
  std::int32_t count_ = 0;
  stats::ClientKey lastKey_{};  // of the record at count_ - 1
  std::uint64_t evicted_ = 0;
};

}  // namespace diagram
