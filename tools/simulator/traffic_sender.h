// The sending side of the simulator: one UDP socket per imitated firewall,
// each bound to its own loopback source address (127.0.0.11, 127.0.0.12,
// ...), all sending to one destination.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

class TrafficSender {
 public:
  // Opens and binds `firewalls` sockets. For a destination outside
  // 127.0.0.0/8 the loopback sources cannot reach it, so the sockets are
  // bound to the unspecified address instead and all firewalls share the
  // host's address. Returns null and sets `error` when a socket cannot be
  // opened or bound.
  static std::unique_ptr<TrafficSender> Create(std::uint32_t destinationAddress,
                                               std::uint16_t destinationPort, int firewalls,
                                               std::string& error);
  ~TrafficSender();
  TrafficSender(const TrafficSender&) = delete;
  TrafficSender& operator=(const TrafficSender&) = delete;

  // Sends one datagram from `firewall`'s socket. Returns false when the
  // system refused it (LastError() tells why).
  bool Send(int firewall, std::string_view bytes);

  // Sends the datagrams from `firewall`'s socket with as few system calls
  // as possible. Returns how many the system took, in order from the first.
  int SendBatch(int firewall, const std::string_view* datagrams, int count);

  // The address each firewall's datagrams come from (0 when unbound).
  std::uint32_t SourceAddress(int firewall) const;
  int Firewalls() const { return static_cast<int>(sockets_.size()); }
  int LastError() const { return lastError_; }

 private:
  TrafficSender() = default;

  std::vector<int> sockets_;
  std::vector<std::uint32_t> sources_;
  std::uint32_t destinationAddress_ = 0;
  std::uint16_t destinationPort_ = 0;
  int lastError_ = 0;
};

}  // namespace simulator
