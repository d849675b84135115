#include "diagram/table_build.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "diagram/client_table.h"
#include "stats/client_records.h"

namespace diagram {

namespace {

// A unit of clearing covers this many hash slots: a slot costs a tiny
// fraction of what reading a record does.
constexpr std::size_t kSlotsPerUnit = 16;
constexpr std::size_t kFewestSlots = 1024;
// How many records ahead of the one read the hash slot is asked for.
constexpr std::int32_t kLookAhead = 16;

// The slot where the search for `address` begins, in a table of
// `slotCount` slots (a power of two): Fibonacci hashing, which spreads the
// addresses of one network (that differ in their low bits) over the whole
// table.
std::size_t HomeOf(std::uint32_t address, std::size_t slotCount) {
  const std::uint64_t mixed = std::uint64_t{address} * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> 32) & (slotCount - 1);
}

}  // namespace

void TableBuild::Start(const stats::ClientRecords& records, const stats::ClientBudget& budget,
                       const ViewState& view, std::int32_t scale) {
  view_ = view;
  scale_ = scale;
  restarts_ = 0;
  goOn_ = false;
  Begin(records, budget);
}

bool TableBuild::Builds(const ViewState& view, std::int32_t scale) const {
  return scale == scale_ && view.SameFilters(view_);
}

void TableBuild::Release() {
  Cancel();
  rows_ = {};
  links_ = {};
  pairs_.Clear();
  slots_.Release();
  ranking_ = {};
}

void TableBuild::Begin(const stats::ClientRecords& records, const stats::ClientBudget& budget) {
  end_ = records.GetCount();
  next_ = 0;
  grandTotal_ = 0;
  watch_.Start(records, budget, end_);
  rows_.clear();
  links_.clear();
  pairs_.Clear();
  // Room for a row per record, so that adding a row never copies the
  // rows made so far in one piece; the pages are only taken as rows are
  // written. One client has at most one row.
  rows_.reserve(view_.filterClient != 0 ? 1 : static_cast<std::size_t>(end_));
  // A table at most three quarters full keeps the searches short.
  const std::size_t wanted =
      view_.filterClient != 0
          ? 0
          : std::bit_ceil(std::max(kFewestSlots, static_cast<std::size_t>(end_) / 3 * 4 + 4));
  slots_.Resize(wanted);
  cleared_ = 0;
  phase_ = Phase::kClear;
}

void TableBuild::ClearSlots(std::int64_t& units) {
  const std::size_t total = slots_.Size();
  const std::size_t room = total - cleared_;
  const std::size_t n =
      static_cast<std::size_t>(units) >= (room + kSlotsPerUnit - 1) / kSlotsPerUnit
          ? room
          : static_cast<std::size_t>(units) * kSlotsPerUnit;
  if (n != 0)
    std::memset(static_cast<void*>(slots_.Data() + cleared_), 0, n * sizeof(Slot));
  cleared_ += n;
  units -= static_cast<std::int64_t>((n + kSlotsPerUnit - 1) / kSlotsPerUnit);
  if (cleared_ == total)
    phase_ = Phase::kScan;
}

bool TableBuild::Step(const stats::ClientRecords& records, const stats::ClientBudget& budget,
                      std::int64_t units, CompactTable& table) {
  // Records change only between two steps (the cycle runs on this thread
  // too), so one look per step is enough.
  bool looked = false;
  while (units > 0 && phase_ != Phase::kIdle) {
    switch (phase_) {
      case Phase::kClear:
        ClearSlots(units);
        break;
      case Phase::kScan:
        if (!looked) {
          looked = true;
          if (watch_.Changed(records, budget) && !goOn_) {
            ++restarts_;
            goOn_ = restarts_ >= kRestartsBeforeGoingOn;
            Begin(records, budget);
            break;
          }
        }
        if (Scan(records, units)) {
          if (grandTotal_ == 0)
            grandTotal_ = 1;
          ranking_.Start(static_cast<std::int32_t>(rows_.size()));
          phase_ = Phase::kRank;
        }
        break;
      case Phase::kRank: {
        const CompactRow* rows = rows_.data();
        const bool ranked = ranking_.Step(
            units, [rows](std::int32_t i) { return rows[i].sentSum + rows[i].receivedSum; });
        units = 0;
        if (ranked) {
          Finish(table);
          return true;
        }
        break;
      }
      case Phase::kIdle:
        break;
    }
  }
  return false;
}

bool TableBuild::Scan(const stats::ClientRecords& records, std::int64_t& units) {
  // Never past the records that exist now, should some have gone in a
  // build that goes on through changes.
  const std::int32_t end = std::min(end_, records.GetCount());
  // Millions of records and clients are far larger than the caches, and
  // each record lies on other lines (often another page) than the last:
  // the records some places ahead are asked for early, and the hash slots
  // of those half as far ahead, so that each is there when its turn comes.
  const bool hashed = slots_.Size() != 0;
  for (; units > 0 && next_ < end; --units, ++next_) {
    if (next_ + 2 * kLookAhead < end) {
      const stats::ClientRecord& far = *records.GetAt(next_ + 2 * kLookAhead);
      __builtin_prefetch(&far.clientAddress);
      if (scale_ >= 0 && scale_ < stats::kScaleCount)
        __builtin_prefetch(&far.History().Ring(scale_));
    }
    if (hashed && next_ + kLookAhead < end) {
      const std::uint32_t ahead = records.GetAt(next_ + kLookAhead)->clientAddress;
      __builtin_prefetch(&slots_[HomeOf(ahead, slots_.Size())]);
    }
    const stats::ClientRecord& record = *records.GetAt(next_);
    if (!view_.PassesFirewallAndInterface(record))
      continue;
    const std::int64_t sent = RingSum(record, stats::kSent, scale_);
    const std::int64_t received = RingSum(record, stats::kReceived, scale_);
    grandTotal_ += sent + received;
    if (!view_.PassesClient(record.clientAddress))
      continue;
    AddRecord(record, sent, received);
  }
  return next_ >= end;
}

void TableBuild::AddRecord(const stats::ClientRecord& record, std::int64_t sent,
                           std::int64_t received) {
  const std::int32_t pair = pairs_.IdOf(record);
  bool added = false;
  CompactRow& row = RowOf(record.clientAddress, &added);
  if (added) {
    row = {sent, received, record.clientAddress, pair};
    return;
  }
  row.sentSum += sent;
  row.receivedSum += received;
  AddPair(row, pair);
}

CompactRow& TableBuild::RowOf(std::uint32_t address, bool* added) {
  *added = false;
  if (view_.filterClient != 0) {
    // One client in view: at most one row, and no table needed to find it.
    if (rows_.empty()) {
      rows_.emplace_back();
      *added = true;
    }
    return rows_.front();
  }
  const std::size_t mask = slots_.Size() - 1;
  for (std::size_t s = HomeOf(address, slots_.Size());; s = (s + 1) & mask) {
    Slot& slot = slots_[s];
    if (slot.rowPlusOne == 0) {
      rows_.emplace_back();
      slot = {address, static_cast<std::int32_t>(rows_.size())};
      *added = true;
      return rows_.back();
    }
    if (slot.address == address)
      return rows_[static_cast<std::size_t>(slot.rowPlusOne - 1)];
  }
}

void TableBuild::AddPair(CompactRow& row, std::int32_t pair) {
  if (links_.empty()) {
    // Room for a link per record read, taken while there is nothing to
    // move, so that the chains never move in one long copy.
    links_.reserve(static_cast<std::size_t>(end_));
  }
  if (row.pairs >= 0) {
    links_.push_back({row.pairs, -1});
    row.pairs = -static_cast<std::int32_t>(links_.size());
  }
  links_.push_back({pair, -1 - row.pairs});
  row.pairs = -static_cast<std::int32_t>(links_.size());
}

void TableBuild::Finish(CompactTable& table) {
  rows_.swap(table.rows_);
  links_.swap(table.links_);
  pairs_.TakePairs(table.pairs_);
  ranking_.Order().Swap(table.order_);
  table.grandTotal_ = grandTotal_;
  table.scale_ = scale_;
  table.view_ = view_;
  rows_.clear();
  links_.clear();
  phase_ = Phase::kIdle;
}

std::size_t TableBuild::HeapBytes() const {
  return rows_.capacity() * sizeof(CompactRow) + links_.capacity() * sizeof(PairLink) +
         slots_.HeapBytes() + ranking_.HeapBytes();
}

}  // namespace diagram
