// Sends datagrams to a port on 127.0.0.1, as a firewall would, for tests
// that feed a real receiver.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace testing_support {

class LoopbackSender {
 public:
  // With `from` (an address of 127.0.0.0/8 in host order; 0 for the
  // system's choice) the datagrams come from that address, as from another
  // host.
  explicit LoopbackSender(std::uint16_t port, std::uint32_t from = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (from != 0) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(from);
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~LoopbackSender() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  LoopbackSender(const LoopbackSender&) = delete;
  LoopbackSender& operator=(const LoopbackSender&) = delete;

  // Returns whether the whole datagram went out.
  bool Send(std::string_view bytes) {
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
                    sizeof to_) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_ = -1;
  sockaddr_in to_{};
};

}  // namespace testing_support
