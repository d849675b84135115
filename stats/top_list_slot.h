// Where a client record keeps one of its top lists. A full list is 200
// bytes, three of them were most of a record, and most internet sources
// close one session or none: so an empty list holds nothing, a list of one
// key keeps it in the slot's own bytes, and only a second key makes the
// list take a block of its own.
//
// Plain data, moved as raw bytes with its record; all-zero bytes are an
// empty list. Its block is given back by Release().
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "stats/top_list.h"

namespace stats {

// A top list as its readers see it: the first `count` keys and values, in
// rank order. What it points at may be inside the slot, so it is read
// before the record holding the slot can move.
struct TopListView {
  const std::uint32_t* keys;
  const std::int64_t* values;
  std::int32_t count;
};

class TopListSlot {
 public:
  TopListView Get() const;
  operator TopListView() const { return Get(); }  // NOLINT: reads as the list it holds

  // Makes sure that adding `key` cannot fail: takes the block now if the
  // key would be the list's second. Returns false when memory ran out
  // (reported; nothing changed).
  bool Reserve(std::uint32_t key);

  // TopList::Add on the list, after making its block when needed. Returns
  // false, changing nothing, when memory ran out (reported).
  bool Add(std::uint32_t key, std::int64_t value);
  bool Add(std::uint32_t key, std::int64_t value, const DrawSource& draw);
  // TopList::Sort on the list.
  void Sort();

  // Gives the slot its block now, for a list of more than one key about
  // to be assigned. Returns false when memory ran out (reported; nothing
  // changed).
  bool ReserveBlock();
  // Makes the list `list` (a tool or a file that loads saved lists; the
  // slot must be empty or hold only a block from ReserveBlock). Returns
  // false when memory ran out (reported; the slot unchanged).
  bool Assign(const TopList& list);

  // Bytes of memory held beyond the slot's own.
  std::size_t HeapBytes() const;
  // Starts loading the list, ahead of an Add.
  void Prefetch() const;

  // Gives the block back; the list is empty afterwards.
  void Release();

 private:
  enum Form : std::uint32_t { kEmpty = 0, kOne = 1, kBlock = 2 };
  // Moves the list into a block of its own. False when memory ran out
  // (reported; nothing changed).
  bool MakeBlock();

  union {
    TopList* list_ = nullptr;  // kBlock
    std::int64_t onlyValue_;   // kOne
  };
  std::uint32_t onlyKey_ = 0;  // kOne
  Form form_ = kEmpty;
};

static_assert(std::is_trivially_copyable_v<TopListSlot>);
static_assert(sizeof(TopListSlot) == 16);

}  // namespace stats
