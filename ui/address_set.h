// The addresses of a drop-down list in ascending order, with their
// positions: a set of IPv4 address values that also answers how many of
// them come before a value (Rank) and which one is at a position (At).
//
// Under a flood of forged sources the client list holds millions of
// addresses, and tens of thousands come and go between two looks. So the
// set is kept sorted at all times, in blocks of at most kBlockCapacity
// addresses, and nothing but a change of many addresses at once goes over
// all of them: an insertion or a removal moves the addresses of one block
// (and, when a block splits or goes, the few words per block that index
// them); a value is found by a binary search over the blocks' largest
// addresses and then inside one block; a position by one over the blocks'
// first positions. Each block is one allocation of 2 KiB; a block that
// falls below a quarter full takes addresses from a neighbour or joins it,
// so an address costs at most 16 bytes, and some 5 to 6 when they come in
// random order.
//
// The blocks' first positions are brought up to date by the first look
// after changes, from the first block whose position moved: a pass over
// the blocks (some 11,000 at four million addresses) at most. Looks thus
// change cached state, and the set is for one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stats/core_offer.h"

namespace ui {

// Sorts addresses in ascending order by their bytes (a radix sort): some
// ten times as fast as a comparison sort, for the tens of thousands that a
// drain brings as for the millions of a change of filter. With `coreOffer`
// the core is offered on the way (stats/core_offer.h).
void SortAddresses(std::vector<std::uint32_t>& addresses, stats::CoreOffer* coreOffer = nullptr);

class AddressSet {
 public:
  static constexpr std::size_t kBlockCapacity = 512;

  // Adds `address`; false (and nothing changed) when it is there already.
  bool Insert(std::uint32_t address);
  // Removes `address`; false when it was not there.
  bool Erase(std::uint32_t address);
  bool Contains(std::uint32_t address) const;

  // The same for many addresses at once, which must be ascending and
  // distinct; those already there, or not there, are passed over.
  // InsertSorted makes the set anew in one pass when they are more than a
  // few per block. EraseSorted compacts each block they reach once, and
  // appends those it removed to `erased` when given, in ascending order.
  void InsertSorted(const std::vector<std::uint32_t>& addresses);
  void EraseSorted(const std::vector<std::uint32_t>& addresses,
                   std::vector<std::uint32_t>* erased = nullptr);

  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // How many addresses of the set are smaller than `address`: its position
  // when it is there, and where it would go when not.
  std::size_t Rank(std::uint32_t address) const;
  // The address at `position`, 0 ... Size() - 1, in ascending order.
  std::uint32_t At(std::size_t position) const;

  // Calls `visit(address)` for every address in ascending order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const std::unique_ptr<Block>& block : blocks_) {
      for (std::uint32_t i = 0; i < block->size; ++i) visit(block->values[i]);
    }
  }
  // Appends every address in ascending order to `addresses`.
  void AppendTo(std::vector<std::uint32_t>& addresses) const;

  // The bytes the set holds on the heap.
  std::size_t MemoryBytes() const;

 private:
  struct Block {
    std::uint32_t size = 0;
    std::uint32_t values[kBlockCapacity];
  };

  static std::unique_ptr<Block> NewBlock();
  // Replaces the contents by `addresses` (ascending and distinct), in
  // blocks three quarters full, so that the next insertions fit.
  void Assign(const std::vector<std::uint32_t>& addresses);
  // The block whose range holds `address`: the first whose largest
  // address is not below it, or the number of blocks when there is none.
  std::size_t BlockOf(std::uint32_t address) const;
  // Splits a full block in two halves, the upper half after it.
  void Split(std::size_t block);
  // A block fell below a quarter full: it joins a neighbour, or the two
  // share their addresses evenly when they would not fit in one.
  void Rebalance(std::size_t block);
  // The second block's addresses join the first when they fit (true, the
  // second left empty), or the two share them evenly.
  static bool JoinOrShare(Block& first, Block& second);
  // After many removals: empty blocks go, and blocks below a quarter full
  // join or share with the block before them.
  void Regroup();
  void RemoveBlock(std::size_t block);
  void InsertBlock(std::size_t block, std::unique_ptr<Block> contents);
  // The first positions of blocks from `block` on may have moved.
  void Moved(std::size_t block) {
    if (block < startsKnown_)
      startsKnown_ = block;
  }
  void UpdateStarts() const;

  std::vector<std::unique_ptr<Block>> blocks_;  // none empty
  std::vector<std::uint32_t> lasts_;            // each block's largest address
  // The position of each block's first address; those before startsKnown_
  // are up to date.
  mutable std::vector<std::size_t> starts_;
  mutable std::size_t startsKnown_ = 0;
  std::size_t size_ = 0;
};

}  // namespace ui
