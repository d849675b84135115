/*
 * Maps addresses to lookup answers with an expiry time, beside a queue that remembers the order of
 * storing. Each store gives the entry a fresh order number and queues it, so a queue item counts
 * only while its number matches the entry's. Removals by pass leave their queue items behind, and
 * making room skips those later. Expiry removes nothing: it only makes the address due for another
 * lookup.
 */
#include "names/lookup_cache.h"

#include <algorithm>

namespace names {

bool LookupCache::SetCapacity(std::size_t capacity) {
  capacity_ = std::max<std::size_t>(capacity, 1);
  bool namesWent = false;
  while (entries_.size() > capacity_ && !storedOrder_.empty()) namesWent |= MakeRoom();
  return namesWent;
}

bool LookupCache::Store(const ReverseResolver::Answer& answer, std::int64_t now) {
  std::int64_t lifetime = lifetimes_.failure;
  if (answer.outcome == ReverseResolver::Outcome::kName) {
    // With the default lifetimes a TTL of 5 is kept 60 seconds and one of 604800 is kept 86400.
    lifetime = std::clamp<std::int64_t>(answer.ttlSeconds, lifetimes_.shortestName,
                                        lifetimes_.longestName);
  } else if (answer.outcome == ReverseResolver::Outcome::kNoName) {
    lifetime = lifetimes_.noName;
  }
  bool evictedName = false;
  auto place = entries_.find(answer.address);
  if (place == entries_.end()) {
    if (entries_.size() >= capacity_)
      evictedName = MakeRoom();
    place = entries_.emplace(answer.address, Entry{}).first;
  }
  Entry& entry = place->second;
  // A failure keeps the name known before: the server may just be away.
  const bool keepName = answer.outcome == ReverseResolver::Outcome::kFailed;
  const bool changed = !keepName && entry.name != answer.name;
  if (changed)
    entry.name = answer.name;
  // Set after a failure too, so a name kept through it is asked for again once the failure
  // lifetime ends.
  entry.expires = now + lifetime;
  entry.order = nextOrder_++;
  entry.storedPass = pass_;
  storedOrder_.push_back({answer.address, entry.order});
  // Rebuilding keeps the one matching item of each entry, in order. With 100 entries it happens at
  // the 265th item, so its cost is spread over many stores.
  if (storedOrder_.size() > 2 * entries_.size() + 64) {
    std::deque<Stored> current;
    for (const Stored& stored : storedOrder_) {
      const auto found = entries_.find(stored.address);
      if (found != entries_.end() && found->second.order == stored.order)
        current.push_back(stored);
    }
    storedOrder_.swap(current);
  }
  return changed || evictedName;
}

bool LookupCache::MakeRoom() {
  while (!storedOrder_.empty()) {
    // A copy, since pop_front() destroys the item.
    const Stored oldest = storedOrder_.front();
    storedOrder_.pop_front();
    const auto found = entries_.find(oldest.address);
    if (found != entries_.end() && found->second.order == oldest.order) {
      const bool named = !found->second.name.empty();
      entries_.erase(found);
      return named;
    }
  }
  return false;
}

std::string_view LookupCache::NameOf(std::uint32_t address) const {
  const auto found = entries_.find(address);
  return found == entries_.end() ? std::string_view() : std::string_view(found->second.name);
}

bool LookupCache::NeedsLookup(std::uint32_t address, std::int64_t now) const {
  const auto found = entries_.find(address);
  // An entry is due from the very second it expires: stored at 1000 for 3600 seconds, it needs a
  // lookup from 4600 on.
  return found == entries_.end() || found->second.expires <= now;
}

void LookupCache::Seen(std::uint32_t address) {
  if (const auto found = entries_.find(address); found != entries_.end())
    found->second.seenPass = pass_;
}

bool LookupCache::DropUnseen() {
  bool namesWent = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The stored pass spares an entry added after the walk had already gone by its client's
    // record.
    if (it->second.seenPass != pass_ && it->second.storedPass != pass_) {
      namesWent = namesWent || !it->second.name.empty();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return namesWent;
}

void LookupCache::Clear() {
  entries_.clear();
  storedOrder_.clear();
}

std::size_t LookupCache::MemoryBytes() const {
  // A node holds the key, the entry and the next pointer; the allocator
  // rounds it up to 16 bytes and adds its own 8.
  constexpr std::size_t kNodeBytes =
      (sizeof(void*) + sizeof(std::pair<const std::uint32_t, Entry>) + 8 + 15) / 16 * 16;
  std::size_t bytes = entries_.size() * kNodeBytes + entries_.bucket_count() * sizeof(void*) +
                      storedOrder_.size() * sizeof(Stored);
  for (const auto& [address, entry] : entries_) {
    if (entry.name.capacity() > std::string().capacity())
      bytes += (entry.name.capacity() + 1 + 8 + 15) / 16 * 16;
  }
  return bytes;
}

}  // namespace names
