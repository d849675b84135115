#include "stats/history_ring.h"

#include <cstring>

#include "platform/movable_memory.h"
#include "stats/traffic_history.h"

namespace stats {
namespace {

constexpr std::size_t kArrayBytes = sizeof(std::uint32_t) * kBucketsPerRing;
constexpr std::size_t kDenseBytes = kArrayBytes * kDirectionCount;
// Entries take more room than the two arrays beyond this many.
constexpr std::int32_t kMostEntries =
    static_cast<std::int32_t>(kDenseBytes / sizeof(HistoryRing::Entry));
// A dense ring goes back to entries once the clearing has left this few
// non-zero buckets: far enough below kMostEntries that a ring near the
// limit does not change its form every cycle.
constexpr std::int32_t kBackToEntries = kMostEntries / 4;
constexpr std::int32_t kFirstEntries = 4;

// Whether `bucket` lies among the `steps` buckets that end with `newest`
// and go back from it, wrapping below 0 to 1799.
bool InRun(std::int32_t bucket, std::int32_t newest, std::int32_t steps) {
  const std::int32_t oldest = newest - steps + 1;
  if (oldest >= 0)
    return bucket >= oldest && bucket <= newest;
  return bucket <= newest || bucket >= kBucketsPerRing + oldest;
}

}  // namespace

const std::uint32_t* HistoryRing::Array(std::int32_t direction) const {
  return static_cast<const std::uint32_t*>(block_) + direction * kBucketsPerRing;
}

std::uint32_t* HistoryRing::Array(std::int32_t direction) {
  return static_cast<std::uint32_t*>(block_) + direction * kBucketsPerRing;
}

std::int32_t HistoryRing::LowerBound(std::int32_t bucket) const {
  std::int32_t low = 0;
  std::int32_t high = used_;
  const Entry* entries = Entries();
  while (low < high) {
    const std::int32_t middle = (low + high) / 2;
    if (entries[middle].bucket < static_cast<std::uint32_t>(bucket)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::int32_t HistoryRing::EntriesIn(std::int32_t first, std::int32_t length) const {
  // The bounds are in the ring's own bytes: a range that reaches past them
  // needs no search on that side, and one beside them holds nothing. Runs
  // end at the cursor, most often at or above every entry, so most counts
  // take one search of the block or none.
  const std::int32_t last = first + length - 1;
  if (used_ == 0 || first > high_ || last < low_)
    return 0;
  const std::int32_t end = last >= high_ ? used_ : LowerBound(last + 1);
  const std::int32_t begin = first <= low_ ? 0 : LowerBound(first);
  return end - begin;
}

HistoryRing::Entry HistoryRing::OnlyEntry() const {
  // The one counter of each direction is that direction's whole sum.
  return {low_, static_cast<std::uint32_t>(sums_[0]), static_cast<std::uint32_t>(sums_[1])};
}

void HistoryRing::UpdateBounds() {
  if (block_ == nullptr) {
    // No block: either empty, or the one bucket is low_ and high_ already.
    if (used_ == 0) {
      low_ = 0;
      high_ = 0;
    }
  } else if (IsDense()) {
    low_ = 0;
    high_ = kBucketsPerRing - 1;
  } else if (used_ != 0) {
    low_ = static_cast<std::uint16_t>(Entries()[0].bucket);
    high_ = static_cast<std::uint16_t>(Entries()[used_ - 1].bucket);
  } else {
    low_ = 0;
    high_ = 0;
  }
}

std::uint32_t HistoryRing::Get(std::int32_t direction, std::int32_t bucket) const {
  if (block_ == nullptr)
    return used_ != 0 && bucket == low_ ? static_cast<std::uint32_t>(sums_[direction]) : 0;
  if (IsDense())
    return Array(direction)[bucket];
  const std::int32_t i = LowerBound(bucket);
  if (i == used_ || Entries()[i].bucket != static_cast<std::uint32_t>(bucket))
    return 0;
  return direction == 0 ? Entries()[i].sent : Entries()[i].received;
}

std::int32_t HistoryRing::CopyUsed(Entry* out) const {
  std::int32_t n = 0;
  if (block_ == nullptr) {
    if (used_ != 0)
      out[n++] = OnlyEntry();
    return n;
  }
  if (IsDense()) {
    const std::uint32_t* sent = Array(0);
    const std::uint32_t* received = Array(1);
    for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
      if ((sent[b] | received[b]) != 0)
        out[n++] = {static_cast<std::uint32_t>(b), sent[b], received[b]};
    }
    return n;
  }
  const Entry* entries = Entries();
  for (std::int32_t i = 0; i < used_; ++i) {
    if ((entries[i].sent | entries[i].received) != 0)
      out[n++] = entries[i];
  }
  return n;
}

std::uint64_t HistoryRing::Sum(std::int32_t direction) const {
  return sums_[direction];
}

void HistoryRing::AddRange(std::int32_t direction, std::int32_t first, std::int32_t length,
                           std::uint64_t* into) const {
  if (length <= 0)
    return;
  if (block_ == nullptr) {
    if (used_ != 0 && low_ >= first && low_ < first + length)
      into[low_ - first] += sums_[direction];
    return;
  }
  if (IsDense()) {
    const std::uint32_t* array = Array(direction) + first;
    for (std::int32_t i = 0; i < length; ++i) into[i] += array[i];
    return;
  }
  const Entry* entries = Entries();
  const auto end = static_cast<std::uint32_t>(first + length);
  for (std::int32_t i = LowerBound(first); i < used_ && entries[i].bucket < end; ++i) {
    into[entries[i].bucket - static_cast<std::uint32_t>(first)] +=
        direction == 0 ? entries[i].sent : entries[i].received;
  }
}

std::size_t HistoryRing::HeapBytes() const {
  if (block_ == nullptr)
    return 0;
  return IsDense() ? kDenseBytes : EntryBytes(capacity_);
}

bool HistoryRing::MakeDense() {
  auto* block = static_cast<std::uint32_t*>(platform::AllocateBlock(kDenseBytes));
  if (block == nullptr)
    return false;
  std::memset(block, 0, kDenseBytes);
  const Entry only = OnlyEntry();
  const Entry* entries = block_ == nullptr ? &only : Entries();
  for (std::int32_t i = 0; i < used_; ++i) {
    block[entries[i].bucket] = entries[i].sent;
    block[kBucketsPerRing + entries[i].bucket] = entries[i].received;
  }
  platform::FreeBlock(block_);
  block_ = block;
  capacity_ = kDense;
  UpdateBounds();
  return true;
}

void HistoryRing::TryMakeSparse() {
  // Twice what is left, so that the next few spreads find room; a ring
  // that cannot get the memory simply stays dense.
  const std::int32_t capacity = used_ * 2 > kFirstEntries ? used_ * 2 : kFirstEntries;
  auto* entries = static_cast<Entry*>(platform::AllocateBlock(EntryBytes(capacity)));
  if (entries == nullptr)
    return;
  const std::uint32_t* sent = Array(0);
  const std::uint32_t* received = Array(1);
  std::int32_t n = 0;
  for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
    if ((sent[b] | received[b]) != 0)
      entries[n++] = {static_cast<std::uint32_t>(b), sent[b], received[b]};
  }
  platform::FreeBlock(block_);
  block_ = entries;
  capacity_ = static_cast<std::uint16_t>(capacity);
  UpdateBounds();
}

bool HistoryRing::Reserve(std::int32_t extra) {
  if (IsDense())
    return true;
  const std::int32_t needed = used_ + extra;
  // Without a block the ring's own bytes hold one bucket.
  if (needed <= (block_ == nullptr ? 1 : capacity_))
    return true;
  if (needed > kMostEntries)
    return MakeDense();
  // Grow by half, as the record arrays do, but never beyond the size at
  // which the ring turns dense.
  std::int32_t capacity = capacity_ + capacity_ / 2;
  if (capacity < needed)
    capacity = needed;
  if (capacity < kFirstEntries)
    capacity = kFirstEntries;
  if (capacity > kMostEntries)
    capacity = kMostEntries;
  void* block = block_ == nullptr ? platform::AllocateBlock(EntryBytes(capacity))
                                  : platform::ResizeBlock(block_, EntryBytes(capacity));
  // A failed resize leaves the old block and its entries in place.
  if (block == nullptr)
    return false;
  if (block_ == nullptr && used_ != 0)
    static_cast<Entry*>(block)[0] = OnlyEntry();
  block_ = block;
  capacity_ = static_cast<std::uint16_t>(capacity);
  return true;
}

bool HistoryRing::ReserveRun(std::int32_t newest, std::int32_t steps) {
  if (steps <= 0)
    return true;
  if (block_ == nullptr)
    return Reserve(steps - (used_ != 0 && InRun(low_, newest, steps) ? 1 : 0));
  if (IsDense())
    return Reserve(steps);
  // The run's buckets split as AddRunSparse splits them; each piece makes
  // at most one entry per bucket it does not find, and the pieces do not
  // overlap, so their counts add up.
  const std::int32_t oldest = newest - steps + 1;
  const std::int32_t existing =
      oldest >= 0 ? EntriesIn(oldest, steps)
                  : EntriesIn(kBucketsPerRing + oldest, -oldest) + EntriesIn(0, newest + 1);
  return Reserve(steps - existing);
}

bool HistoryRing::ReserveBucket(std::int32_t bucket) {
  if (MayHold(bucket) && (Get(0, bucket) | Get(1, bucket)) != 0)
    return true;
  return Reserve(1);
}

void HistoryRing::Set(std::int32_t direction, std::int32_t bucket, std::uint32_t value) {
  std::uint64_t& sum = sums_[direction];
  if (block_ == nullptr) {
    // The reservation left no block only for the first bucket of an empty
    // ring or for the bucket the ring holds; another bucket can only be
    // set to zero here, which changes nothing.
    if (used_ != 0 && bucket != low_)
      return;
    sum = value;
    used_ = (sums_[0] | sums_[1]) != 0 ? 1 : 0;
    low_ = static_cast<std::uint16_t>(used_ != 0 ? bucket : 0);
    high_ = low_;
    return;
  }
  if (IsDense()) {
    std::uint32_t* counter = Array(direction) + bucket;
    const bool before = (Array(0)[bucket] | Array(1)[bucket]) != 0;
    sum += static_cast<std::uint64_t>(value) - *counter;
    *counter = value;
    const bool after = (Array(0)[bucket] | Array(1)[bucket]) != 0;
    used_ = static_cast<std::uint16_t>(used_ + static_cast<std::int32_t>(after) -
                                       static_cast<std::int32_t>(before));
    if (used_ == 0)
      Release();
    return;
  }
  const std::int32_t i = LowerBound(bucket);
  Entry* entries = Entries();
  if (i < used_ && entries[i].bucket == static_cast<std::uint32_t>(bucket)) {
    std::uint32_t& counter = direction == 0 ? entries[i].sent : entries[i].received;
    sum += static_cast<std::uint64_t>(value) - counter;
    counter = value;
    if (!NonZero(entries[i])) {
      std::memmove(entries + i, entries + i + 1, EntryBytes(used_ - i - 1));
      --used_;
      if (used_ == 0) {
        Release();
        return;
      }
      UpdateBounds();
    }
    return;
  }
  if (value == 0)
    return;
  std::memmove(entries + i + 1, entries + i, EntryBytes(used_ - i));
  entries[i] = {static_cast<std::uint32_t>(bucket), direction == 0 ? value : 0u,
                direction == 0 ? 0u : value};
  sum += value;
  ++used_;
  UpdateBounds();
}

void HistoryRing::Clear(std::int32_t bucket) {
  if (block_ == nullptr) {
    if (used_ != 0 && bucket == low_)
      Release();
    return;
  }
  if (IsDense()) {
    std::uint32_t* sentArray = Array(0);
    std::uint32_t* receivedArray = Array(1);
    if ((sentArray[bucket] | receivedArray[bucket]) == 0)
      return;
    sums_[0] -= sentArray[bucket];
    sums_[1] -= receivedArray[bucket];
    sentArray[bucket] = 0;
    receivedArray[bucket] = 0;
    --used_;
    if (used_ == 0) {
      Release();
    } else if (used_ <= kBackToEntries) {
      TryMakeSparse();
    }
    return;
  }
  const std::int32_t i = LowerBound(bucket);
  if (i == used_ || Entries()[i].bucket != static_cast<std::uint32_t>(bucket))
    return;
  sums_[0] -= Entries()[i].sent;
  sums_[1] -= Entries()[i].received;
  std::memmove(Entries() + i, Entries() + i + 1, EntryBytes(used_ - i - 1));
  --used_;
  if (used_ == 0) {
    Release();
    return;
  }
  UpdateBounds();
  if (used_ < capacity_ / 4 && capacity_ > kFirstEntries * 2) {
    // Give back half of a block that is mostly empty; keeping it is fine
    // too when the memory system will not resize it.
    if (void* block = platform::ResizeBlock(block_, EntryBytes(capacity_ / 2))) {
      block_ = block;
      capacity_ = static_cast<std::uint16_t>(capacity_ / 2);
    }
  }
}

void HistoryRing::Prefetch(std::int32_t bucket) const {
  if (block_ == nullptr)
    return;
  if (IsDense()) {
    __builtin_prefetch(Array(0) + bucket, 1);
    __builtin_prefetch(Array(1) + bucket, 1);
  } else {
    // A run ends at the cursor, which is most often the newest bucket and
    // so among the last entries: those are what a spread reads first.
    __builtin_prefetch(block_, 1);
    __builtin_prefetch(Entries() + used_ - 1, 1);
  }
}

void HistoryRing::Release() {
  platform::FreeBlock(block_);
  block_ = nullptr;
  sums_[0] = 0;
  sums_[1] = 0;
  used_ = 0;
  capacity_ = 0;
}

}  // namespace stats
