#include "ui/address_set.h"

#include <algorithm>
#include <iterator>

namespace ui {
namespace {

// Past this many addresses per block, a change of many addresses at once
// makes the set anew: one pass over it costs about as much as a change of
// that many addresses one by one, each of which moves half a block.
constexpr std::size_t kBulkPerBlock = 8;

// The first of `count` ascending values at `begin` that is not below
// `value`. Each halving picks its half by a conditional move rather than a
// branch: in a search whose way cannot be predicted, a mispredicted branch
// at each step cost more than the reads.
template <class Value>
Value* LowerBound(Value* begin, std::size_t count, std::uint32_t value) {
  if (count == 0)
    return begin;
  Value* base = begin;
  while (count > 1) {
    const std::size_t half = count / 2;
    base = base[half] < value ? base + half : base;
    count -= half;
  }
  return base + (*base < value ? 1 : 0);
}

// Asks for every cache line of a block at once, so that a search in it
// waits for about one trip to memory rather than one for each step.
void Prefetch(const void* block, std::size_t bytes) {
  for (std::size_t at = 0; at < bytes; at += 64) {
    __builtin_prefetch(static_cast<const char*>(block) + at);
  }
}

}  // namespace

void SortAddresses(std::vector<std::uint32_t>& addresses, stats::CoreOffer* coreOffer) {
  // Four passes, a byte each from the lowest; each keeps the order of the
  // passes before among equal bytes. A pass over a few million addresses
  // takes milliseconds: the core is offered every few thousand.
  constexpr std::size_t kOfferEvery = 4096;
  auto step = [coreOffer](std::size_t i) {
    if (coreOffer != nullptr && i % kOfferEvery == kOfferEvery - 1)
      coreOffer->Step(kOfferEvery / 64);
  };
  const std::size_t count = addresses.size();
  std::vector<std::uint32_t> other(count);
  for (unsigned shift = 0; shift < 32; shift += 8) {
    std::size_t starts[257] = {};
    for (std::size_t i = 0; i < count; ++i) {
      ++starts[((addresses[i] >> shift) & 255u) + 1];
      step(i);
    }
    for (std::size_t b = 1; b < 257; ++b) starts[b] += starts[b - 1];
    for (std::size_t i = 0; i < count; ++i) {
      other[starts[(addresses[i] >> shift) & 255u]++] = addresses[i];
      step(i);
    }
    addresses.swap(other);
  }
}

std::unique_ptr<AddressSet::Block> AddressSet::NewBlock() {
  // Its addresses are written before they are read: no need to clear 2 KiB.
  return std::make_unique_for_overwrite<Block>();
}

std::size_t AddressSet::BlockOf(std::uint32_t address) const {
  return static_cast<std::size_t>(LowerBound(lasts_.data(), lasts_.size(), address) -
                                  lasts_.data());
}

bool AddressSet::Contains(std::uint32_t address) const {
  const std::size_t b = BlockOf(address);
  if (b == blocks_.size())
    return false;
  const Block& block = *blocks_[b];
  Prefetch(&block, sizeof block);
  const std::uint32_t* at = LowerBound(block.values, block.size, address);
  return at != block.values + block.size && *at == address;
}

bool AddressSet::Insert(std::uint32_t address) {
  if (blocks_.empty()) {
    auto block = NewBlock();
    block->values[0] = address;
    block->size = 1;
    InsertBlock(0, std::move(block));
    size_ = 1;
    return true;
  }
  // Past the largest address of all, the address goes to the end of the
  // last block.
  std::size_t b = std::min(BlockOf(address), blocks_.size() - 1);
  Block* block = blocks_[b].get();
  Prefetch(block, sizeof *block);
  std::uint32_t* at = LowerBound(block->values, block->size, address);
  if (at != block->values + block->size && *at == address)
    return false;
  if (block->size == kBlockCapacity) {
    Split(b);
    if (address > lasts_[b])
      ++b;
    block = blocks_[b].get();
    at = LowerBound(block->values, block->size, address);
  }
  std::uint32_t* end = block->values + block->size;
  std::move_backward(at, end, end + 1);
  *at = address;
  ++block->size;
  if (at == end)
    lasts_[b] = address;
  ++size_;
  Moved(b + 1);
  return true;
}

bool AddressSet::Erase(std::uint32_t address) {
  const std::size_t b = BlockOf(address);
  if (b == blocks_.size())
    return false;
  Block& block = *blocks_[b];
  Prefetch(&block, sizeof block);
  std::uint32_t* end = block.values + block.size;
  std::uint32_t* at = LowerBound(block.values, block.size, address);
  if (at == end || *at != address)
    return false;
  std::move(at + 1, end, at);
  --block.size;
  --size_;
  if (block.size == 0) {
    RemoveBlock(b);
    return true;
  }
  lasts_[b] = block.values[block.size - 1];
  Moved(b + 1);
  if (block.size < kBlockCapacity / 4 && blocks_.size() > 1)
    Rebalance(b);
  return true;
}

void AddressSet::InsertSorted(const std::vector<std::uint32_t>& addresses) {
  if (addresses.size() <= kBulkPerBlock * (blocks_.size() + 1)) {
    for (const std::uint32_t address : addresses) Insert(address);
    return;
  }
  std::vector<std::uint32_t> listed;
  listed.reserve(size_);
  AppendTo(listed);
  std::vector<std::uint32_t> merged;
  merged.reserve(listed.size() + addresses.size());
  std::set_union(listed.begin(), listed.end(), addresses.begin(), addresses.end(),
                 std::back_inserter(merged));
  Assign(merged);
}

void AddressSet::EraseSorted(const std::vector<std::uint32_t>& addresses,
                             std::vector<std::uint32_t>* erased) {
  // Block by block in ascending order: each block that the addresses reach
  // is compacted once, while the next one is fetched from memory (blocks
  // made one at a time lie anywhere). Blocks left empty or thin are
  // regrouped at the end, in one pass over the blocks.
  const std::size_t count = addresses.size();
  std::size_t i = 0;
  bool thinned = false;
  std::size_t b = count == 0 ? blocks_.size() : BlockOf(addresses[0]);
  if (b < blocks_.size())
    Prefetch(blocks_[b].get(), sizeof(Block));
  while (b < blocks_.size()) {
    // The addresses in this block's range, and the block of the next one.
    std::size_t end = i;
    while (end < count && addresses[end] <= lasts_[b]) ++end;
    const std::size_t next = end < count ? BlockOf(addresses[end]) : blocks_.size();
    if (next < blocks_.size())
      Prefetch(blocks_[next].get(), sizeof(Block));
    Block& block = *blocks_[b];
    std::uint32_t* out = LowerBound(block.values, block.size, addresses[i]);
    const std::uint32_t* stop = block.values + block.size;
    for (const std::uint32_t* in = out; in != stop; ++in) {
      while (i < end && addresses[i] < *in) ++i;
      if (i < end && addresses[i] == *in) {
        if (erased != nullptr)
          erased->push_back(*in);
        ++i;
      } else {
        *out++ = *in;
      }
    }
    const auto removed = static_cast<std::uint32_t>(stop - out);
    if (removed != 0) {
      block.size -= removed;
      size_ -= removed;
      Moved(b + 1);
      // An emptied block keeps its largest address until the regrouping:
      // the order of the blocks' ranges still holds with it.
      if (block.size != 0)
        lasts_[b] = block.values[block.size - 1];
      if (block.size < kBlockCapacity / 4)
        thinned = true;
    }
    i = end;
    b = next;
  }
  if (thinned)
    Regroup();
}

void AddressSet::Regroup() {
  std::vector<std::unique_ptr<Block>> kept;
  kept.reserve(blocks_.size());
  for (std::unique_ptr<Block>& block : blocks_) {
    if (block->size == 0)
      continue;
    if (!kept.empty()) {
      Block& last = *kept.back();
      if ((last.size < kBlockCapacity / 4 || block->size < kBlockCapacity / 4) &&
          JoinOrShare(last, *block))
        continue;
    }
    kept.push_back(std::move(block));
  }
  blocks_ = std::move(kept);
  lasts_.resize(blocks_.size());
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    lasts_[k] = blocks_[k]->values[blocks_[k]->size - 1];
  }
  starts_.assign(blocks_.size(), 0);
  startsKnown_ = 0;
}

void AddressSet::Assign(const std::vector<std::uint32_t>& addresses) {
  constexpr std::size_t kFill = kBlockCapacity * 3 / 4;
  const std::size_t count = (addresses.size() + kFill - 1) / kFill;
  blocks_.clear();
  blocks_.reserve(count);
  lasts_.assign(count, 0);
  starts_.assign(count, 0);
  startsKnown_ = 0;
  size_ = addresses.size();
  // Blocks of nearly the same size: the remainder is spread over the first
  // ones rather than left as a small last block.
  std::size_t from = 0;
  for (std::size_t b = 0; b < count; ++b) {
    const std::size_t take = size_ / count + (b < size_ % count ? 1 : 0);
    auto block = NewBlock();
    std::copy_n(addresses.begin() + static_cast<std::ptrdiff_t>(from), take, block->values);
    block->size = static_cast<std::uint32_t>(take);
    from += take;
    lasts_[b] = block->values[take - 1];
    blocks_.push_back(std::move(block));
  }
}

void AddressSet::Split(std::size_t b) {
  Block& lower = *blocks_[b];
  auto upper = NewBlock();
  const std::uint32_t keep = lower.size / 2;
  std::copy(lower.values + keep, lower.values + lower.size, upper->values);
  upper->size = lower.size - keep;
  lower.size = keep;
  lasts_[b] = lower.values[keep - 1];
  InsertBlock(b + 1, std::move(upper));
}

void AddressSet::Rebalance(std::size_t b) {
  const std::size_t left = b + 1 < blocks_.size() ? b : b - 1;
  Block& first = *blocks_[left];
  if (JoinOrShare(first, *blocks_[left + 1])) {
    lasts_[left] = lasts_[left + 1];
    RemoveBlock(left + 1);
    return;
  }
  lasts_[left] = first.values[first.size - 1];
  Moved(left + 1);
}

bool AddressSet::JoinOrShare(Block& first, Block& second) {
  const std::uint32_t total = first.size + second.size;
  if (total <= kBlockCapacity) {
    std::copy_n(second.values, second.size, first.values + first.size);
    first.size = total;
    second.size = 0;
    return true;
  }
  // Both end up at least half full, far from the next rebalance.
  const std::uint32_t half = total / 2;
  if (first.size < half) {
    const std::uint32_t moved = half - first.size;
    std::copy_n(second.values, moved, first.values + first.size);
    std::move(second.values + moved, second.values + second.size, second.values);
    first.size += moved;
    second.size -= moved;
  } else {
    const std::uint32_t moved = first.size - half;
    std::move_backward(second.values, second.values + second.size,
                       second.values + second.size + moved);
    std::copy_n(first.values + half, moved, second.values);
    first.size -= moved;
    second.size += moved;
  }
  return false;
}

void AddressSet::InsertBlock(std::size_t b, std::unique_ptr<Block> contents) {
  const auto at = static_cast<std::ptrdiff_t>(b);
  lasts_.insert(lasts_.begin() + at, contents->values[contents->size - 1]);
  blocks_.insert(blocks_.begin() + at, std::move(contents));
  starts_.insert(starts_.begin() + at, 0);
  Moved(b);
}

void AddressSet::RemoveBlock(std::size_t b) {
  const auto at = static_cast<std::ptrdiff_t>(b);
  blocks_.erase(blocks_.begin() + at);
  lasts_.erase(lasts_.begin() + at);
  starts_.erase(starts_.begin() + at);
  Moved(b);
}

void AddressSet::UpdateStarts() const {
  for (std::size_t b = startsKnown_; b < blocks_.size(); ++b) {
    starts_[b] = b == 0 ? 0 : starts_[b - 1] + blocks_[b - 1]->size;
  }
  startsKnown_ = blocks_.size();
}

std::size_t AddressSet::Rank(std::uint32_t address) const {
  const std::size_t b = BlockOf(address);
  if (b == blocks_.size())
    return size_;
  UpdateStarts();
  const Block& block = *blocks_[b];
  return starts_[b] +
         static_cast<std::size_t>(LowerBound(block.values, block.size, address) - block.values);
}

std::uint32_t AddressSet::At(std::size_t position) const {
  UpdateStarts();
  // The last block that starts at or before the position.
  const std::size_t b =
      static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) -
                               starts_.begin()) -
      1;
  return blocks_[b]->values[position - starts_[b]];
}

void AddressSet::AppendTo(std::vector<std::uint32_t>& addresses) const {
  for (const std::unique_ptr<Block>& block : blocks_) {
    addresses.insert(addresses.end(), block->values, block->values + block->size);
  }
}

std::size_t AddressSet::MemoryBytes() const {
  return blocks_.size() * sizeof(Block) + blocks_.capacity() * sizeof(std::unique_ptr<Block>) +
         lasts_.capacity() * sizeof(std::uint32_t) + starts_.capacity() * sizeof(std::size_t);
}

}  // namespace ui
