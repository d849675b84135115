/*
 * Keeps one name per firewall address under a mutex and raises the version only when the map
 * changes, so an unchanged version tells a reader that no new copy is needed.
 */
#include "intake/firewall_host_names.h"

namespace intake {

void FirewallHostNames::Note(std::uint32_t address, std::string_view name) {
  std::lock_guard lock(mutex_);
  auto place = names_.find(address);
  if (place == names_.end()) {
    if (names_.size() >= kMostFirewalls)
      return;
    names_.emplace(address, std::string(name));
  } else if (place->second != name) {
    place->second.assign(name);
  } else {
    return;
  }
  version_.fetch_add(1, std::memory_order_release);
}

std::uint64_t FirewallHostNames::CopyTo(Map& names) const {
  std::lock_guard lock(mutex_);
  names = names_;
  // Relaxed suffices because Note raises the version under this same mutex.
  return version_.load(std::memory_order_relaxed);
}

}  // namespace intake
