/*
 * Sorts rows by descending traffic in resumable steps. The template Step reads every row once
 * through AddItem, then alternates MoveItems and NextPass over the bytes that differ, and finally
 * WriteOrder extracts the row indices. The position in next_ and the places in counts_ carry over
 * between calls, so a phase can stop after any item.
 */
#include "diagram/row_ranking.h"

#include <cstring>

namespace diagram {

void RowRanking::Start(std::int32_t count) {
  count_ = count;
  next_ = 0;
  byte_ = -1;
  std::memset(counts_, 0, sizeof counts_);
  const auto size = static_cast<std::size_t>(count);
  from_.Resize(size);
  to_.Resize(size);
  order_.Resize(size);
  phase_ = Phase::kCount;
}

void RowRanking::AddItem(std::int32_t row, std::int64_t traffic) {
  // The largest traffic gets the smallest key; traffic is never below 0.
  const std::uint64_t key = ~static_cast<std::uint64_t>(traffic);
  // Inverting the bits reverses the order: traffic 0 becomes the largest key and comes last.
  const Item item{static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32), row};
  from_[static_cast<std::size_t>(row)] = item;
  // All eight bytes are counted in this one read, as later passes move items but never change
  // their keys.
  for (std::int32_t b = 0; b < kBytes; ++b) ++counts_[b][item.Digit(b)];
}

void RowRanking::NextPass() {
  next_ = 0;
  for (++byte_; byte_ < kBytes; ++byte_) {
    std::uint32_t* counts = counts_[byte_];
    // A byte that every row shares would leave the order as it is.
    bool shared = false;
    // With no rows every count equals 0, so all bytes are skipped.
    for (std::int32_t v = 0; v < 256 && !shared; ++v)
      shared = counts[v] == static_cast<std::uint32_t>(count_);
    if (shared)
      continue;
    // The counts become the first place of each value.
    std::uint32_t place = 0;
    // Counts of 2, 0, 3 become the places 0, 2, 2.
    for (std::int32_t v = 0; v < 256; ++v) {
      const std::uint32_t n = counts[v];
      counts[v] = place;
      place += n;
    }
    phase_ = Phase::kPass;
    return;
  }
  phase_ = Phase::kOrder;
}

bool RowRanking::MoveItems(std::int64_t& units) {
  std::uint32_t* places = counts_[byte_];
  const Item* from = from_.Data();
  Item* to = to_.Data();
  for (; units > 0 && next_ < count_; --units, ++next_) {
    const Item& item = from[next_];
    // Taking items in order and advancing the place keeps equal digits in their previous order,
    // which makes the sort stable.
    to[places[item.Digit(byte_)]++] = item;
  }
  if (next_ < count_)
    return false;
  // After the swap from_ again holds the newest order, for the next pass or for WriteOrder.
  from_.Swap(to_);
  return true;
}

bool RowRanking::WriteOrder(std::int64_t& units) {
  for (; units > 0 && next_ < count_; --units, ++next_)
    order_[static_cast<std::size_t>(next_)] = from_[static_cast<std::size_t>(next_)].row;
  return next_ == count_;
}

std::size_t RowRanking::HeapBytes() const {
  return from_.HeapBytes() + to_.HeapBytes() + order_.HeapBytes();
}

}  // namespace diagram
