// The host name each firewall last put into its datagrams' headers. The
// receiver thread notes a name now and then (a change is rare: normally
// once per firewall and run); the user-interface thread copies the whole
// map when the version says it changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace intake {

class FirewallHostNames {
 public:
  using Map = std::unordered_map<std::uint32_t, std::string>;

  // The most firewalls kept: the "Firewalls" setting names the real ones,
  // and without it a forger must not grow the map without end.
  static constexpr std::size_t kMostFirewalls = 1024;

  // Receiver thread: `name` is the host name the firewall at `address`
  // sends now. A firewall beyond kMostFirewalls is not noted.
  void Note(std::uint32_t address, std::string_view name);

  // Rises with every change. Any thread.
  std::uint64_t Version() const { return version_.load(std::memory_order_acquire); }
  // A copy of every name noted, and the version it belongs to. Any thread.
  std::uint64_t CopyTo(Map& names) const;

 private:
  // Written by the receiver thread under mutex_, read under it by others.
  mutable std::mutex mutex_;
  Map names_;
  std::atomic<std::uint64_t> version_{0};
};

}  // namespace intake
