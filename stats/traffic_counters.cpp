#include "stats/traffic_counters.h"

#include <cstring>
#include <new>
#include <string_view>

namespace stats {

bool TrafficCounters::Key::operator==(const Key& other) const {
  return firewallAddress == other.firewallAddress &&
         std::memcmp(interfaceName, other.interfaceName, sizeof interfaceName) == 0;
}

std::size_t TrafficCounters::KeyHash::operator()(const Key& key) const {
  const std::size_t name =
      std::hash<std::string_view>()(std::string_view(key.interfaceName, sizeof key.interfaceName));
  return name ^ (std::size_t{key.firewallAddress} * 0x9E3779B97F4A7C15ull);
}

void TrafficCounters::Add(std::uint32_t firewallAddress, const char* interfaceName,
                          std::int64_t sent, std::int64_t received) {
  Key key{firewallAddress, {}};
  std::strncpy(key.interfaceName, interfaceName, sizeof key.interfaceName - 1);
  std::size_t at = last_;
  if (at == SIZE_MAX || entries_[at].firewallAddress != firewallAddress ||
      std::memcmp(entries_[at].interfaceName, key.interfaceName, sizeof key.interfaceName) != 0) {
    const auto found = index_.find(key);
    if (found != index_.end()) {
      at = found->second;
    } else {
      // Firewalls and interfaces are few, so this rarely allocates; without
      // the memory for a new one its close goes uncounted rather than
      // failing the drain that spreads it.
      try {
        Entry entry{firewallAddress, {}, 0, 0};
        std::memcpy(entry.interfaceName, key.interfaceName, sizeof key.interfaceName);
        entries_.reserve(entries_.size() + 1);
        index_.emplace(key, entries_.size());
        at = entries_.size();
        entries_.push_back(entry);
      } catch (const std::bad_alloc&) {
        index_.erase(key);
        return;
      }
    }
    last_ = at;
  }
  // Unsigned additions: the counters wrap at 2^64 rather than overflow.
  entries_[at].sentBits += sent > 0 ? static_cast<std::uint64_t>(sent) : 0;
  entries_[at].receivedBits += received > 0 ? static_cast<std::uint64_t>(received) : 0;
}

}  // namespace stats
