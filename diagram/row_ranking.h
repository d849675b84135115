// The ranking of a large table's rows, done in steps: rows by traffic,
// largest first, rows of equal traffic in the order of their indices (the
// order in which their clients first appeared), the order RankClientRows
// gives.
//
// A comparison sort of millions of rows takes hundreds of milliseconds in
// one go and cannot be stopped half way. This is a stable radix sort of
// the 64-bit traffic, a byte at a time from the lowest: each pass moves
// every row once and can stop anywhere and go on later, and a byte that
// all rows share (the high bytes of every realistic figure) costs no pass.
// Stability keeps rows of equal traffic in index order, which is the rule
// for ties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagram/scratch_array.h"

namespace diagram {

class RowRanking {
 public:
  // Starts ranking `count` rows; Key(i) must then give the traffic of row
  // i (at least 0) until the ranking is done.
  void Start(std::int32_t count);
  bool Done() const { return phase_ == Phase::kDone; }

  // Does up to `units` steps (one row moved, counted or read per step),
  // reading the traffic of row i as traffic(i). True once every row has
  // its place; Order() then lists the row indices by display position.
  template <typename Traffic>
  bool Step(std::int64_t units, const Traffic& traffic);

  // The row index at each display position, once Done(). The caller may
  // swap it for an array of its own, whose block the next ranking reuses.
  ScratchArray<std::int32_t>& Order() { return order_; }

  // Bytes of memory held.
  std::size_t HeapBytes() const;

 private:
  // One row on its way: its key (the traffic turned round, so that the
  // largest comes first) in two halves, so that the item takes 12 bytes.
  struct Item {
    std::uint32_t keyLow;
    std::uint32_t keyHigh;
    std::int32_t row;
    std::uint32_t Digit(std::int32_t byte) const {
      return (byte < 4 ? keyLow >> (8 * byte) : keyHigh >> (8 * (byte - 4))) & 0xFFu;
    }
  };
  enum class Phase { kCount, kPass, kOrder, kDone };
  static constexpr std::int32_t kBytes = 8;

  // Moves to the next byte that not all rows share, or to kOrder.
  void NextPass();
  void AddItem(std::int32_t row, std::int64_t traffic);
  // Moves up to `units` items of the current pass; true when the pass ends.
  bool MoveItems(std::int64_t& units);
  // Writes up to `units` row indices; true when all are written.
  bool WriteOrder(std::int64_t& units);

  Phase phase_ = Phase::kDone;
  std::int32_t count_ = 0;
  std::int32_t next_ = 0;    // the next row or item of the current phase
  std::int32_t byte_ = -1;   // the byte of the current pass
  ScratchArray<Item> from_;  // the items in the order of the last pass
  ScratchArray<Item> to_;
  // Items per value of each byte, counted in the first phase; during a
  // pass, the next place of each value of its byte.
  std::uint32_t counts_[kBytes][256] = {};
  ScratchArray<std::int32_t> order_;
};

template <typename Traffic>
bool RowRanking::Step(std::int64_t units, const Traffic& traffic) {
  while (units > 0 && phase_ != Phase::kDone) {
    switch (phase_) {
      case Phase::kCount:
        for (; units > 0 && next_ < count_; --units, ++next_) AddItem(next_, traffic(next_));
        if (next_ == count_)
          NextPass();
        break;
      case Phase::kPass:
        if (MoveItems(units))
          NextPass();
        break;
      case Phase::kOrder:
        if (WriteOrder(units))
          phase_ = Phase::kDone;
        break;
      case Phase::kDone:
        break;
    }
  }
  return phase_ == Phase::kDone;
}

}  // namespace diagram
