// Where a client record keeps one of its top lists: in a block of its own,
// taken on the first close that ranks something. A full list is 200 bytes,
// three of them were most of a record, and every record created moved
// them with the record array although most internet sources never close a
// session worth ranking.
//
// Plain data, moved as raw bytes with its record; all-zero bytes are an
// empty list without a block. Its block is given back by Release().
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "stats/top_list.h"

namespace stats {

class TopListSlot {
 public:
  // The list; an empty one while the slot has no block.
  const TopList& Get() const;
  operator const TopList&() const { return Get(); }  // NOLINT: reads as the list it holds

  // Gives the slot its block, so that adding cannot fail afterwards.
  // Returns false when memory ran out (reported; nothing changed).
  bool Reserve();

  // TopList::Add on the list, after making its block when needed. Returns
  // false, changing nothing, when memory ran out (reported).
  bool Add(std::uint32_t key, std::int64_t value);
  bool Add(std::uint32_t key, std::int64_t value, const DrawSource& draw);
  // TopList::Sort on the list.
  void Sort();

  // The list to fill in place (a tool that loads saved lists), with its
  // block made when needed. Null when memory ran out (reported). May return
  // null.
  TopList* Mutable();

  // Bytes of memory held beyond the slot's own.
  std::size_t HeapBytes() const;
  // Starts loading the list, ahead of an Add.
  void Prefetch() const;

  // Gives the block back; the list is empty afterwards.
  void Release();

 private:
  TopList* list_ = nullptr;  // null: the list is empty
};

static_assert(std::is_trivially_copyable_v<TopListSlot>);

}  // namespace stats
