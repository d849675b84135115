#include "stats/varbuf.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/message_sink.h"
#include "platform/movable_memory.h"
#include "stats/grow_failures.h"

namespace stats {
namespace {

// The first block holds about one kilobyte of records, and never fewer than
// two.
constexpr std::int32_t kFirstBlockBytes = 1024;
constexpr std::int32_t kMinimumGrowthStep = 2;

std::size_t ByteSize(std::int32_t capacity, std::int32_t elementSize) {
  return static_cast<std::size_t>(capacity) * static_cast<std::size_t>(elementSize);
}

// Blocks of this size and more grow in place (platform::AllocateLargeBlock):
// growing a block of client records by half used to move it, and touching
// the moved pages again stalled the next pass over the records for as long
// as a hundred milliseconds per hundred megabytes. Below it, the ordinary
// blocks. Whether a block is large follows from its size alone, so the
// array needs no field to remember it.
constexpr std::size_t kLargeBlockBytes = std::size_t{8} << 20;

bool IsLarge(std::size_t bytes) {
  return bytes >= kLargeBlockBytes;
}

void FreeAnyBlock(void* block, std::size_t bytes) {
  if (IsLarge(bytes)) {
    platform::FreeLargeBlock(block);
  } else {
    platform::FreeBlock(block);
  }
}

}  // namespace

void VARBUF::SetElementSize(std::int32_t size) {
  RemoveAll();
  if (size <= 0) {
    platform::ShowMessage(kWrongElementSizeText);
    // An array without a size refuses every Add with its own message, which
    // is safer than taking a record size that cannot address anything.
    elementSize_ = 0;
    growthStep_ = 0;
    return;
  }
  elementSize_ = size;
  growthStep_ = kFirstBlockBytes / size;
  if (growthStep_ < kMinimumGrowthStep)
    growthStep_ = kMinimumGrowthStep;
}

void VARBUF::SetFirstCapacity(std::int32_t capacity) {
  if (capacity_ != 0 || elementSize_ <= 0)
    return;
  growthStep_ = capacity < kMinimumGrowthStep ? kMinimumGrowthStep : capacity;
}

bool VARBUF::Reallocate(std::int32_t capacity) {
  const std::size_t bytes = ByteSize(capacity, elementSize_);
  const std::size_t oldBytes = ByteSize(capacity_, elementSize_);
  void* block = nullptr;
  if (capacity_ == 0) {
    block = IsLarge(bytes) ? platform::AllocateLargeBlock(bytes) : platform::AllocateBlock(bytes);
  } else if (IsLarge(bytes) == IsLarge(oldBytes)) {
    block = IsLarge(bytes) ? platform::ResizeLargeBlock(records_, bytes)
                           : platform::ResizeBlock(records_, bytes);
  } else {
    // Crossing the line between the two kinds: a new block of the other
    // kind, the records copied over, the old block freed.
    block = IsLarge(bytes) ? platform::AllocateLargeBlock(bytes) : platform::AllocateBlock(bytes);
    if (block != nullptr) {
      std::memcpy(block, records_, bytes < oldBytes ? bytes : oldBytes);
      FreeAnyBlock(records_, oldBytes);
    }
  }
  // A failed resize leaves the old block and its records in place, so the
  // array stays usable with its old capacity.
  if (block == nullptr)
    return false;
  records_ = block;
  capacity_ = capacity;
  return true;
}

void* VARBUF::Add(const void* source) {
  if (elementSize_ == 0) {
    platform::ShowMessage(kUninitialisedText);
    return nullptr;
  }
  if (count_ >= capacity_) {
    // A source inside this array would be left behind if the block moves;
    // remember where it lies relative to the block instead of copying it.
    const auto* base = static_cast<const unsigned char*>(records_);
    const auto* from = static_cast<const unsigned char*>(source);
    const bool inside = source != nullptr && capacity_ != 0 && from >= base &&
                        from < base + ByteSize(capacity_, elementSize_);
    const std::size_t offset = inside ? static_cast<std::size_t>(from - base) : 0;

    // Grow by half, in 64 bits so that a huge array of tiny records cannot
    // overflow the 32-bit capacity; such a growth fails like any other.
    const std::int64_t wanted =
        capacity_ == 0 ? growthStep_ : static_cast<std::int64_t>(capacity_) + capacity_ / 2;
    if (wanted > std::numeric_limits<std::int32_t>::max() ||
        !Reallocate(static_cast<std::int32_t>(wanted))) {
      ReportGrowFailure();
      return nullptr;
    }
    if (inside)
      source = static_cast<const unsigned char*>(records_) + offset;
  }
  void* slot = static_cast<unsigned char*>(records_) + ByteSize(count_, elementSize_);
  if (source != nullptr) {
    std::memcpy(slot, source, static_cast<std::size_t>(elementSize_));
  } else {
    std::memset(slot, 0, static_cast<std::size_t>(elementSize_));
  }
  ++count_;
  return slot;
}

void VARBUF::RemoveAt(std::int32_t index) {
  if (index < 0 || index >= count_)
    return;
  --count_;
  auto* slot = static_cast<unsigned char*>(records_) + ByteSize(index, elementSize_);
  std::memmove(slot, slot + elementSize_, ByteSize(count_ - index, elementSize_));
  // Emptying an array keeps its block, so that refilling it costs nothing.
  if (count_ == 0)
    return;
  // Shrink only below half use, and then by a quarter, so that appends and
  // removals alternating near a boundary do not reallocate every time.
  if (count_ < capacity_ - capacity_ / 2 && capacity_ > growthStep_ + 1) {
    if (!Reallocate(capacity_ - capacity_ / 4)) {
      platform::ShowMessage(kShrinkFailedText);
    }
  }
}

void VARBUF::RemoveMarked(const std::uint8_t* marked) {
  auto* base = static_cast<unsigned char*>(records_);
  std::int32_t kept = 0;
  std::int32_t remaining = count_;
  std::int32_t capacity = capacity_;
  for (std::int32_t i = 0; i < count_; ++i) {
    if (marked[i] == 0) {
      if (kept != i) {
        std::memcpy(base + ByteSize(kept, elementSize_), base + ByteSize(i, elementSize_),
                    static_cast<std::size_t>(elementSize_));
      }
      ++kept;
      continue;
    }
    // The capacity that RemoveAt would leave after this removal: no shrink
    // when the array becomes empty, else at most one step of a quarter.
    --remaining;
    if (remaining != 0 && remaining < capacity - capacity / 2 && capacity > growthStep_ + 1)
      capacity -= capacity / 4;
  }
  count_ = kept;
  if (capacity != capacity_ && !Reallocate(capacity))
    platform::ShowMessage(kShrinkFailedText);
}

void VARBUF::RemoveAll() {
  if (capacity_ != 0)
    FreeAnyBlock(records_, ByteSize(capacity_, elementSize_));
  records_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

void* VARBUF::GetAt(std::int32_t index) {
  if (index < 0 || index >= count_)
    return nullptr;
  return static_cast<unsigned char*>(records_) + ByteSize(index, elementSize_);
}

const void* VARBUF::GetAt(std::int32_t index) const {
  if (index < 0 || index >= count_)
    return nullptr;
  return static_cast<const unsigned char*>(records_) + ByteSize(index, elementSize_);
}

}  // namespace stats
