// Whether the client records may have been deleted or moved since a walk
// over them began.
//
// A walk in slices reads the records 0 ... end - 1 that were there when it
// began, a stretch at a time, while the aggregation cycle runs between the
// stretches. Records it creates go at the end, behind the walk, and change
// nothing for it; but a deletion shifts the records behind the gap down,
// and an eviction moves the last record into the gap, so that a walk going
// on from where it stopped would skip some records and read others twice,
// or read records that came after it began. The records count their
// removals, and any removal since the last look counts as a change, also
// one behind the walk: a needless new start now and then costs less than a
// wrong table.
#pragma once

#include <cstdint>

namespace stats {
class ClientBudget;
class ClientRecords;
}  // namespace stats

namespace diagram {

class RecordWatch {
 public:
  // Notes the records as they stand, for a walk over 0 ... end - 1. (The
  // budget is not needed: the records count the removals it makes.)
  void Start(const stats::ClientRecords& records, const stats::ClientBudget& budget,
             std::int32_t end);

  // True when records may have been deleted or moved since Start or the
  // last call; notes the records as they stand now either way.
  bool Changed(const stats::ClientRecords& records, const stats::ClientBudget& budget);

 private:
  std::uint64_t removals_ = 0;
};

}  // namespace diagram
