// A large client table built in slices: the records read a stretch at a
// time into compact rows (one per client address, merged through a hash
// table of addresses), then the rows ranked a stretch at a time
// (RowRanking), so that no piece of the work holds the window thread for
// long, whatever the number of records.
//
// The rows are exact for the records as they stood when the build began:
// a build reads the records 0 ... n - 1 that were there then; records
// created since lie behind them and wait for the next build. When the
// RecordWatch sees that records were deleted or moved, the build begins
// again from the first record. Under a flood at the client budget, records
// are evicted between nearly every two slices; so that the table still
// follows, a build that has begun again kRestartsBeforeGoingOn times goes
// on through such changes: it still reads only records that exist, but a
// record that an eviction moves from the part not yet read into the part
// already read is left out of it, and one evicted after it was read still
// counts (the budget evicts the least valuable records, which are at the
// bottom of the table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "diagram/compact_table.h"
#include "diagram/record_pairs.h"
#include "diagram/record_watch.h"
#include "diagram/row_ranking.h"
#include "diagram/scratch_array.h"
#include "diagram/view_state.h"

namespace stats {
class ClientBudget;
class ClientRecords;
}  // namespace stats

namespace diagram {

class TableBuild {
 public:
  static constexpr std::int32_t kRestartsBeforeGoingOn = 2;

  // Begins a build of the records as they stand, with the filters of `view`
  // and the sums of the rings of `scale`, dropping any build in progress.
  void Start(const stats::ClientRecords& records, const stats::ClientBudget& budget,
             const ViewState& view, std::int32_t scale);
  bool Running() const { return phase_ != Phase::kIdle; }
  // Whether the build in progress still has records to read (rather than
  // only its own rows to rank): a change of the records now makes it begin
  // again.
  bool Reading() const { return phase_ == Phase::kClear || phase_ == Phase::kScan; }
  // Whether the build in progress (or the last one) has the filters of
  // `view` and the scale `scale`.
  bool Builds(const ViewState& view, std::int32_t scale) const;
  // Drops the build in progress.
  void Cancel() { phase_ = Phase::kIdle; }
  // Drops the build in progress and gives its working arrays back.
  void Release();

  // Does up to `units` steps of work (a record read, a row ranked, 16 hash
  // slots cleared). True when that finished the build: `table` then holds
  // its rows, and the blocks `table` held are kept for the next build.
  bool Step(const stats::ClientRecords& records, const stats::ClientBudget& budget,
            std::int64_t units, CompactTable& table);

  // How often the build in progress began again.
  std::int32_t Restarts() const { return restarts_; }
  std::size_t HeapBytes() const;

 private:
  enum class Phase { kIdle, kClear, kScan, kRank };
  // A hash slot: an address and its row index plus one; all zero is free.
  struct Slot {
    std::uint32_t address;
    std::int32_t rowPlusOne;
  };

  // Begins reading from the first record, the records as they stand.
  void Begin(const stats::ClientRecords& records, const stats::ClientBudget& budget);
  void ClearSlots(std::int64_t& units);
  // Reads up to `units` records; true when every record was read.
  bool Scan(const stats::ClientRecords& records, std::int64_t& units);
  void AddRecord(const stats::ClientRecord& record, std::int64_t sent, std::int64_t received);
  // The row of `address`, made (with the sums given) when new; *added says
  // which.
  CompactRow& RowOf(std::uint32_t address, bool* added);
  void AddPair(CompactRow& row, std::int32_t pair);
  void Finish(CompactTable& table);

  Phase phase_ = Phase::kIdle;
  ViewState view_;
  std::int32_t scale_ = -1;
  RecordWatch watch_;
  std::int32_t restarts_ = 0;
  bool goOn_ = false;      // goes on through changes (see above)
  std::int32_t end_ = 0;   // the records read are 0 ... end_ - 1
  std::int32_t next_ = 0;  // the next record to read
  std::int64_t grandTotal_ = 0;
  std::vector<CompactRow> rows_;
  std::vector<PairLink> links_;
  PairTable pairs_;
  ScratchArray<Slot> slots_;  // a power of two of them
  std::size_t cleared_ = 0;   // slots cleared so far
  RowRanking ranking_;
};

}  // namespace diagram
