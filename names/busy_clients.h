// The busiest clients, found by a walk over the client records in slices:
// the lookups name these first after the ones on the screen. A walk reads
// the records' compact keys and looks at a record itself only when it is
// busy enough to enter the list, so that a slice costs little even with
// millions of records. Only busy records (ClientBudget::kBusyBits or more)
// take part: a forged source's session carries less, so a flood of made-up
// sources never reaches the list.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stats/client_records.h"

namespace names {

class BusyClients {
 public:
  // How many of the busiest each walk keeps.
  static constexpr std::size_t kKept = 64;

  // Looks at up to `count` records from where the last call stopped and
  // calls `seen(index)` for each of them. Returns true when the walk passed the last record:
  // Busiest() then holds what this walk found, and the next call starts a new one.
  template <typename Seen>
  bool Walk(const stats::ClientRecords& records, std::int32_t count, Seen&& seen);

  // The client addresses of the busiest records of the last whole walk,
  // busiest first; an address appears once.
  std::span<const std::uint32_t> Busiest() const { return busiest_; }

 private:
  struct Ranked {
    std::uint64_t key;
    std::uint32_t address;
  };
  void Consider(std::uint64_t key, std::uint32_t address);
  void EndWalk();

  std::int32_t next_ = 0;
  // A min-heap of the walk's busiest so far: the least busy on top.
  std::vector<Ranked> heap_;
  std::vector<std::uint32_t> busiest_;
};

// The eviction keys of busy records start with these two bits.
inline constexpr std::uint64_t kBusyTier = std::uint64_t{2} << 62;

template <typename Seen>
bool BusyClients::Walk(const stats::ClientRecords& records, std::int32_t count, Seen&& seen) {
  const std::int32_t total = records.GetCount();
  const std::int32_t end = std::min(total, next_ + count);
  for (std::int32_t i = next_; i < end; ++i) {
    const std::uint64_t key = records.KeysAt(i).evictionKey;
    if (key >= kBusyTier && (heap_.size() < kKept || key > heap_.front().key))
      Consider(key, records.GetAt(i)->clientAddress);
    seen(i);
  }
  next_ = end;
  if (next_ < total)
    return false;
  EndWalk();
  next_ = 0;
  return true;
}

}  // namespace names
