#include "stats/history_ring.h"

#include <cstring>

#include "platform/movable_memory.h"
#include "stats/traffic_history.h"

namespace stats {
namespace {

constexpr std::size_t kArrayBytes = sizeof(std::uint32_t) * kBucketsPerRing;
constexpr std::size_t kDenseBytes = kArrayBytes * kDirectionCount;
// Runs take more room than the two arrays beyond this many.
constexpr std::int32_t kMostRuns = static_cast<std::int32_t>(kDenseBytes / HistoryRing::kRunBytes);
// A dense ring goes back to runs once the clearing has left this few
// non-zero buckets (and so at most this many runs): far enough below
// kMostRuns that a ring near the limit does not change its form every
// cycle.
constexpr std::int32_t kBackToRuns = kMostRuns / 4;
constexpr std::int32_t kFirstRuns = 4;
// A busy client's sessions overlap, and each new one splits the runs it
// covers: its ring ends up with runs hardly longer than a bucket, or with
// more buckets than runs may take. Past this many runs such a ring is
// cheaper to change as arrays.
constexpr std::int32_t kMostRunsWhenBusy = 32;

}  // namespace

const std::uint32_t* HistoryRing::Array(std::int32_t direction) const {
  return static_cast<const std::uint32_t*>(block_) + direction * kBucketsPerRing;
}

std::uint32_t* HistoryRing::Array(std::int32_t direction) {
  return static_cast<std::uint32_t*>(block_) + direction * kBucketsPerRing;
}

std::int32_t HistoryRing::FirstEndingAfter(const Run* runs, std::int32_t count,
                                           std::int32_t bucket) {
  static_assert(sizeof(Run) == kRunBytes);
  // Runs are added ending at the cursor, which moves up: what is looked for
  // is most often among the last few runs, or above them.
  std::int32_t high = count;
  for (std::int32_t steps = 0; steps < 8; ++steps) {
    if (high == 0 || runs[high - 1].End() <= bucket)
      return high;
    --high;
  }
  // The runs do not overlap and are sorted, so their ends rise too.
  std::int32_t low = 0;
  while (low < high) {
    const std::int32_t middle = (low + high) / 2;
    if (runs[middle].End() <= bucket) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::int32_t HistoryRing::RunHolding(std::int32_t bucket) const {
  const std::int32_t i = FirstEndingAfter(Runs(), runs_, bucket);
  return i < runs_ && Runs()[i].first <= bucket ? i : -1;
}

HistoryRing::Run HistoryRing::OnlyRun() const {
  // The one counter of each direction is that direction's whole sum.
  return {low_, 1, static_cast<std::uint32_t>(sums_[0]), static_cast<std::uint32_t>(sums_[1])};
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
  } else if (runs_ != 0) {
    low_ = Runs()[0].first;
    high_ = static_cast<std::uint16_t>(Runs()[runs_ - 1].End() - 1);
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
  const std::int32_t i = RunHolding(bucket);
  if (i < 0)
    return 0;
  return direction == 0 ? Runs()[i].sent : Runs()[i].received;
}

std::int32_t HistoryRing::CopyUsed(Entry* out) const {
  std::int32_t n = 0;
  if (block_ == nullptr) {
    if (used_ != 0)
      out[n++] = {low_, static_cast<std::uint32_t>(sums_[0]), static_cast<std::uint32_t>(sums_[1])};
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
  for (std::int32_t i = 0; i < runs_; ++i) {
    const Run& run = Runs()[i];
    for (std::int32_t b = run.first; b < run.End(); ++b)
      out[n++] = {static_cast<std::uint32_t>(b), run.sent, run.received};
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
  const std::int32_t end = first + length;
  const Run* runs = Runs();
  for (std::int32_t i = FirstEndingAfter(runs, runs_, first); i < runs_ && runs[i].first < end;
       ++i) {
    const std::int32_t from = runs[i].first > first ? runs[i].first : first;
    const std::int32_t to = runs[i].End() < end ? runs[i].End() : end;
    const std::uint32_t value = direction == 0 ? runs[i].sent : runs[i].received;
    for (std::int32_t b = from; b < to; ++b) into[b - first] += value;
  }
}

std::size_t HistoryRing::HeapBytes() const {
  if (block_ == nullptr)
    return 0;
  return IsDense() ? kDenseBytes : RunBytes(capacity_);
}

bool HistoryRing::MakeDense() {
  auto* block = static_cast<std::uint32_t*>(platform::AllocateBlock(kDenseBytes));
  if (block == nullptr)
    return false;
  std::memset(block, 0, kDenseBytes);
  const Run only = OnlyRun();
  const Run* runs = block_ == nullptr ? &only : Runs();
  const std::int32_t count = block_ == nullptr ? used_ : runs_;
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t b = runs[i].first; b < runs[i].End(); ++b) {
      block[b] = runs[i].sent;
      block[kBucketsPerRing + b] = runs[i].received;
    }
  }
  platform::FreeBlock(block_);
  block_ = block;
  capacity_ = kDense;
  runs_ = 0;
  UpdateBounds();
  return true;
}

void HistoryRing::TryMakeSparse() {
  const std::uint32_t* sent = Array(0);
  const std::uint32_t* received = Array(1);
  // Each stretch of equal non-zero buckets becomes one run.
  auto startsRun = [&](std::int32_t b) {
    return (sent[b] | received[b]) != 0 &&
           (b == 0 || sent[b] != sent[b - 1] || received[b] != received[b - 1]);
  };
  std::int32_t count = 0;
  for (std::int32_t b = 0; b < kBucketsPerRing; ++b) count += startsRun(b) ? 1 : 0;
  // Twice what is left, so that the next few spreads find room; a ring
  // that cannot get the memory simply stays dense.
  const std::int32_t capacity = count * 2 > kFirstRuns ? count * 2 : kFirstRuns;
  auto* runs = static_cast<Run*>(platform::AllocateBlock(RunBytes(capacity)));
  if (runs == nullptr)
    return;
  std::int32_t n = 0;
  for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
    if (startsRun(b)) {
      runs[n++] = {static_cast<std::uint16_t>(b), 1, sent[b], received[b]};
    } else if ((sent[b] | received[b]) != 0) {
      ++runs[n - 1].length;
    }
  }
  platform::FreeBlock(block_);
  block_ = runs;
  capacity_ = static_cast<std::uint16_t>(capacity);
  runs_ = static_cast<std::uint16_t>(n);
  UpdateBounds();
}

bool HistoryRing::MoveRuns(std::int32_t capacity) {
  // A failed resize leaves the old block and its runs in place.
  void* block = platform::ResizeBlock(block_, RunBytes(capacity));
  if (block == nullptr)
    return false;
  block_ = block;
  capacity_ = static_cast<std::uint16_t>(capacity);
  return true;
}

bool HistoryRing::ReserveRuns(std::int32_t needed) {
  if (IsDense() || (block_ != nullptr && needed <= capacity_))
    return true;
  if (needed > kMostRuns)
    return MakeDense();
  // Grow by half, as the record arrays do, but never beyond the size at
  // which the ring turns dense.
  std::int32_t capacity = capacity_ + capacity_ / 2;
  if (capacity < needed)
    capacity = needed;
  if (capacity < kFirstRuns)
    capacity = kFirstRuns;
  if (capacity > kMostRuns)
    capacity = kMostRuns;
  if (block_ != nullptr)
    return MoveRuns(capacity);
  auto* runs = static_cast<Run*>(platform::AllocateBlock(RunBytes(capacity)));
  if (runs == nullptr)
    return false;
  // The bucket held in the ring's own bytes becomes the first run.
  if (used_ != 0)
    runs[0] = OnlyRun();
  runs_ = used_;
  block_ = runs;
  capacity_ = static_cast<std::uint16_t>(capacity);
  return true;
}

bool HistoryRing::ReserveRun(const RunPlan& plan) {
  if (plan.steps <= 0 || IsDense())
    return true;
  // One bucket, and the one held if any: it stays in the ring's own bytes.
  if (block_ == nullptr && plan.steps == 1 && (used_ == 0 || low_ == plan.newest))
    return true;
  // A piece leaves at most one run per bucket it covers, and one more on
  // either side for the parts of runs that stick out of it (and there are
  // at most two pieces): when the block has that room, there is nothing to
  // count.
  if (block_ != nullptr && runs_ + plan.steps + 4 <= capacity_)
    return true;
  const Run only = OnlyRun();
  const Run* runs = block_ == nullptr ? &only : Runs();
  const std::int32_t count = block_ == nullptr ? used_ : runs_;
  // The pieces change runs of their own, so what each adds (or takes away)
  // adds up, also where one run reaches into both.
  std::int32_t needed = count;
  for (std::int32_t i = 0; i < plan.PieceCount(); ++i)
    needed += RunsAfter(runs, count, plan.PieceAt(i)) - count;
  const std::int32_t mostBuckets = used_ + plan.steps;
  if (needed > kMostRunsWhenBusy && (mostBuckets > kMostRuns || 2 * needed > mostBuckets))
    return MakeDense();
  return ReserveRuns(needed);
}

bool HistoryRing::ReserveBucket(std::int32_t bucket, std::uint32_t value) {
  if (IsDense())
    return true;
  if (block_ == nullptr)
    return used_ == 0 || bucket == low_ || value == 0 || ReserveRuns(2);
  // A new bucket is one more run; a bucket inside a longer run may split it
  // into three.
  const std::int32_t i = RunHolding(bucket);
  if (i < 0)
    return value == 0 || ReserveRuns(runs_ + 1);
  return Runs()[i].length == 1 || ReserveRuns(runs_ + 2);
}

void HistoryRing::ReplaceRuns(std::int32_t from, std::int32_t to, const Run* with,
                              std::int32_t count) {
  Run* runs = Runs();
  if (count != to - from)
    std::memmove(runs + from + count, runs + to, RunBytes(runs_ - to));
  if (count != 0)
    std::memcpy(runs + from, with, RunBytes(count));
  runs_ = static_cast<std::uint16_t>(runs_ + count - (to - from));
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
  const auto at = static_cast<std::uint16_t>(bucket);
  const std::int32_t i = RunHolding(bucket);
  if (i < 0) {
    if (value == 0)
      return;
    const Run run{at, 1, direction == 0 ? value : 0u, direction == 0 ? 0u : value};
    const std::int32_t place = FirstEndingAfter(Runs(), runs_, bucket);
    ReplaceRuns(place, place, &run, 1);
    sum += value;
    ++used_;
    JoinNeighbours(place);
    UpdateBounds();
    return;
  }
  const Run run = Runs()[i];
  const std::uint32_t sentAfter = direction == 0 ? value : run.sent;
  const std::uint32_t receivedAfter = direction == 0 ? run.received : value;
  if (sentAfter == run.sent && receivedAfter == run.received)
    return;
  sum += static_cast<std::uint64_t>(value) - (direction == 0 ? run.sent : run.received);
  const Run middle{at, 1, sentAfter, receivedAfter};
  const bool keeps = (sentAfter | receivedAfter) != 0;
  const std::int32_t place = SplitRunAt(i, bucket, keeps ? &middle : nullptr);
  if (!keeps)
    --used_;
  if (used_ == 0) {
    Release();
    return;
  }
  if (keeps)
    JoinNeighbours(place);
  UpdateBounds();
}

std::int32_t HistoryRing::SplitRunAt(std::int32_t i, std::int32_t bucket, const Run* middle) {
  const Run run = Runs()[i];
  const auto at = static_cast<std::uint16_t>(bucket);
  Run pieces[3];
  std::int32_t n = 0;
  if (at > run.first)
    pieces[n++] = {run.first, static_cast<std::uint16_t>(at - run.first), run.sent, run.received};
  const std::int32_t place = i + n;
  if (middle != nullptr)
    pieces[n++] = *middle;
  if (at + 1 < run.End()) {
    pieces[n++] = {static_cast<std::uint16_t>(at + 1),
                   static_cast<std::uint16_t>(run.End() - at - 1), run.sent, run.received};
  }
  ReplaceRuns(i, i + 1, pieces, n);
  return place;
}

void HistoryRing::JoinNeighbours(std::int32_t i) {
  Run* runs = Runs();
  auto joins = [runs](std::int32_t lower) {
    return runs[lower].End() == runs[lower + 1].first && runs[lower].sent == runs[lower + 1].sent &&
           runs[lower].received == runs[lower + 1].received;
  };
  if (i + 1 < runs_ && joins(i)) {
    runs[i].length = static_cast<std::uint16_t>(runs[i].length + runs[i + 1].length);
    ReplaceRuns(i + 1, i + 2, nullptr, 0);
  }
  if (i > 0 && joins(i - 1)) {
    runs[i - 1].length = static_cast<std::uint16_t>(runs[i - 1].length + runs[i].length);
    ReplaceRuns(i, i + 1, nullptr, 0);
  }
}

bool HistoryRing::Clear(std::int32_t bucket, std::uint32_t* cleared) {
  std::uint32_t ignored[2];
  if (cleared == nullptr)
    cleared = ignored;
  cleared[0] = 0;
  cleared[1] = 0;
  if (block_ == nullptr) {
    if (used_ != 0 && bucket == low_) {
      // The only bucket's counters are the sums.
      cleared[0] = static_cast<std::uint32_t>(sums_[0]);
      cleared[1] = static_cast<std::uint32_t>(sums_[1]);
      Release();
    }
    return true;
  }
  if (IsDense()) {
    std::uint32_t* sentArray = Array(0);
    std::uint32_t* receivedArray = Array(1);
    if ((sentArray[bucket] | receivedArray[bucket]) == 0)
      return true;
    cleared[0] = sentArray[bucket];
    cleared[1] = receivedArray[bucket];
    sums_[0] -= sentArray[bucket];
    sums_[1] -= receivedArray[bucket];
    sentArray[bucket] = 0;
    receivedArray[bucket] = 0;
    --used_;
    if (used_ == 0) {
      Release();
    } else if (used_ <= kBackToRuns) {
      TryMakeSparse();
    }
    return true;
  }
  const std::int32_t i = RunHolding(bucket);
  if (i < 0)
    return true;
  const Run run = Runs()[i];
  const auto at = static_cast<std::uint16_t>(bucket);
  const bool splits = at > run.first && at + 1 < run.End();
  if (splits && runs_ == capacity_) {
    if (!ReserveRuns(runs_ + 1))
      return false;
    // Turned dense on the way: clear it there.
    if (IsDense())
      return Clear(bucket, cleared);
  }
  cleared[0] = run.sent;
  cleared[1] = run.received;
  sums_[0] -= run.sent;
  sums_[1] -= run.received;
  --used_;
  SplitRunAt(i, bucket, nullptr);
  if (used_ == 0) {
    Release();
    return true;
  }
  UpdateBounds();
  if (runs_ < capacity_ / 4 && capacity_ > kFirstRuns * 2) {
    // Give back half of a block that is mostly empty; keeping it is fine
    // too when the memory system will not move it.
    MoveRuns(capacity_ / 2);
  }
  return true;
}

void HistoryRing::Prefetch(std::int32_t bucket) const {
  if (block_ == nullptr)
    return;
  if (IsDense()) {
    __builtin_prefetch(Array(0) + bucket, 1);
    __builtin_prefetch(Array(1) + bucket, 1);
  } else {
    // A run ends at the cursor, which is most often the newest bucket and
    // so among the last runs: those are what a spread reads first.
    __builtin_prefetch(block_, 1);
    if (runs_ != 0)
      __builtin_prefetch(Runs() + runs_ - 1, 1);
  }
}

void HistoryRing::Release() {
  platform::FreeBlock(block_);
  block_ = nullptr;
  sums_[0] = 0;
  sums_[1] = 0;
  used_ = 0;
  capacity_ = 0;
  runs_ = 0;
  low_ = 0;
  high_ = 0;
}

}  // namespace stats
