// The reverse lookups' answers, kept for as long as their time to live
// says: names, and also "no name" and failures, so that an address is not
// asked about again and again. The cache holds a bounded number of
// entries (the oldest go first) and lets an entry go when its address has
// no client record any more. User-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "names/reverse_resolver.h"

namespace names {

class LookupCache {
 public:
  // How long answers are kept, in seconds. A name's own time to live is
  // held between the shortest and the longest: a TTL of 0 would have the
  // name asked for on every tick, and a week-long one keep a renamed host.
  struct Lifetimes {
    std::int64_t shortestName = 60;
    std::int64_t longestName = 86400;
    std::int64_t noName = 3600;  // NXDOMAIN or no PTR record
    std::int64_t failure = 300;  // a timeout, a refusal, a server failure
  };

  void SetLifetimes(const Lifetimes& lifetimes) { lifetimes_ = lifetimes; }
  // The most entries; at it, the oldest entry goes for a new one. At least 1.
  // Returns true when a name went.
  bool SetCapacity(std::size_t capacity);

  // Keeps the answer, got at `now` (seconds of a steady clock). Returns true
  // when a name changed by it: the address's own, or that of the oldest
  // entry, let go to make room.
  bool Store(const ReverseResolver::Answer& answer, std::int64_t now);
  // The name last got for the address, also after its time to live, until
  // a new answer replaces it; empty when none.
  std::string_view NameOf(std::uint32_t address) const;
  // Whether the address has no entry or an expired one.
  bool NeedsLookup(std::uint32_t address, std::int64_t now) const;

  // Finding the entries whose addresses have no record any more: each walk
  // over the records begins a pass, Seen() marks the addresses it meets,
  // and DropUnseen() at its end lets go the entries that were neither met
  // nor stored during it. Returns true when a name went.
  void BeginPass() { ++pass_; }
  void Seen(std::uint32_t address);
  bool DropUnseen();

  // Lets every entry go (the lookups were turned off).
  void Clear();
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  // The bytes the cache holds, as well as can be told from outside the
  // containers: the nodes, the buckets, the names' blocks, the order queue.
  std::size_t MemoryBytes() const;

 private:
  struct Entry {
    std::string name;
    std::int64_t expires = 0;
    std::uint64_t order = 0;  // when it was stored, for letting the oldest go
    std::uint32_t storedPass = 0;
    std::uint32_t seenPass = 0;
  };
  struct Stored {
    std::uint32_t address;
    std::uint64_t order;
  };

  // Lets the oldest entry go. Returns true when it held a name.
  bool MakeRoom();

  Lifetimes lifetimes_;
  std::size_t capacity_ = std::size_t{1} << 20;
  std::unordered_map<std::uint32_t, Entry> entries_;
  // The entries in the order they were stored, oldest first. An entry
  // stored again is queued again; its older place is skipped when it comes
  // up (its order no longer matches), and the queue is rebuilt when such
  // places are more than half of it.
  std::deque<Stored> storedOrder_;
  std::uint64_t nextOrder_ = 0;
  std::uint32_t pass_ = 1;
};

}  // namespace names
