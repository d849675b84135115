#include "stats/client_index.h"

#include <cstring>

namespace stats {
namespace {

constexpr std::size_t kFirstSlots = 64;

}  // namespace

ClientKey ClientKey::Make(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                          const char* interfaceName) {
  ClientKey key;
  key.clientAddress = clientAddress;
  key.firewallAddress = firewallAddress;
  std::memset(key.name, 0, sizeof key.name);
  if (interfaceName != nullptr) {
    for (std::size_t i = 0; i + 1 < sizeof key.name && interfaceName[i] != '\0'; ++i) {
      key.name[i] = interfaceName[i];
    }
  }
  return key;
}

bool ClientKey::operator==(const ClientKey& other) const {
  return clientAddress == other.clientAddress && firewallAddress == other.firewallAddress &&
         std::memcmp(name, other.name, sizeof name) == 0;
}

std::uint64_t ClientIndex::Hash(const ClientKey& key) {
  // Multiplicative mixing of the three 64-bit words of the key; the
  // addresses of one network differ only in their low bits, which the
  // multiplications carry into the high bits that the final shift brings
  // down.
  std::uint64_t words[2];
  std::memcpy(words, key.name, sizeof words);
  std::uint64_t hash = (static_cast<std::uint64_t>(key.clientAddress) << 32 | key.firewallAddress) *
                       0x9E3779B97F4A7C15ull;
  hash ^= words[0] * 0xC2B2AE3D27D4EB4Full;
  hash ^= words[1] * 0x165667B19E3779F9ull;
  return hash ^ (hash >> 31);
}

std::int32_t ClientIndex::Find(const ClientKey& key) const {
  if (slots_.empty())
    return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.index < 0)
      return -1;
    if (slot.key == key)
      return slot.index;
  }
}

void ClientIndex::Insert(const ClientKey& key, std::int32_t index) {
  if ((used_ + 1) * 2 > slots_.size())
    Grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(key);
  while (slots_[i].index >= 0) i = (i + 1) & mask;
  slots_[i] = Slot{key, index};
  ++used_;
}

void ClientIndex::Erase(const ClientKey& key) {
  if (slots_.empty())
    return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Home(key);
  while (true) {
    if (slots_[hole].index < 0)
      return;
    if (slots_[hole].key == key)
      break;
    hole = (hole + 1) & mask;
  }
  // Backward-shift deletion: move later members of the probe run into the
  // hole wherever their home allows, so that no lookup stops early at it.
  for (std::size_t next = (hole + 1) & mask; slots_[next].index >= 0; next = (next + 1) & mask) {
    const std::size_t home = Home(slots_[next].key);
    // The entry at `next` may move to `hole` when its home does not lie in
    // the cyclic range (hole, next].
    const bool homeInRange =
        hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (!homeInRange) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole].index = -1;
  --used_;
}

void ClientIndex::CloseGap(std::int32_t index) {
  for (Slot& slot : slots_) {
    if (slot.index > index)
      --slot.index;
  }
}

void ClientIndex::Renumber(const std::vector<std::int32_t>& newIndex) {
  for (Slot& slot : slots_) {
    if (slot.index >= 0)
      slot.index = newIndex[static_cast<std::size_t>(slot.index)];
  }
}

void ClientIndex::Prefetch(const ClientKey& key) const {
  if (!slots_.empty())
    __builtin_prefetch(&slots_[Home(key)]);
}

void ClientIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{ClientKey{}, -1});
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.index >= 0)
      Insert(slot.key, slot.index);
  }
}

}  // namespace stats
