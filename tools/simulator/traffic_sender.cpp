/*
 * Sends datagrams over IPv4 UDP sockets, one per imitated firewall, so that a receiver on the
 * loopback network can tell the firewalls apart by source address. Creation opens and binds the
 * sockets in index order, and both sending methods then pick a socket by that index, which must be
 * below the number created. Failures leave their errno in one field that all sockets share and
 * that a later success doesn't reset.
 */
#include "tools/simulator/traffic_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/simulator/traffic_model.h"

namespace simulator {
namespace {

sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  // Addresses are kept in host byte order throughout and turned into network order only here.
  result.sin_addr.s_addr = htonl(address);
  result.sin_port = htons(port);
  return result;
}

bool IsLoopback(std::uint32_t address) {
  return (address >> 24) == 127;
}

}  // namespace

std::unique_ptr<TrafficSender> TrafficSender::Create(std::uint32_t destinationAddress,
                                                     std::uint16_t destinationPort, int firewalls,
                                                     std::string& error) {
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<TrafficSender> sender(new TrafficSender);
  sender->destinationAddress_ = destinationAddress;
  sender->destinationPort_ = destinationPort;
  const bool loopback = IsLoopback(destinationAddress);
  for (int i = 0; i < firewalls; ++i) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
      return nullptr;
    }
    // The destructor closes it, also when a later bind fails.
    sender->sockets_.push_back(fd);
    // Source 0 is the unspecified address, which leaves the choice of source to the system; port 0
    // below likewise asks for any free port.
    const std::uint32_t source = loopback ? TrafficModel::FirewallAddress(i) : 0;
    const sockaddr_in local = SocketAddress(source, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      char text[INET_ADDRSTRLEN] = "";
      const in_addr raw{htonl(source)};
      ::inet_ntop(AF_INET, &raw, text, sizeof text);
      error = std::string("cannot bind the source address ") + text + ": " + std::strerror(errno);
      return nullptr;
    }
    // Added only after a successful bind, so in a finished sender both vectors have the same
    // length and indexes.
    sender->sources_.push_back(source);
  }
  return sender;
}

TrafficSender::~TrafficSender() {
  for (int fd : sockets_) ::close(fd);
}

std::uint32_t TrafficSender::SourceAddress(int firewall) const {
  return sources_[static_cast<std::size_t>(firewall)];
}

bool TrafficSender::Send(int firewall, std::string_view bytes) {
  const sockaddr_in to = SocketAddress(destinationAddress_, destinationPort_);
  const ssize_t sent = ::sendto(sockets_[static_cast<std::size_t>(firewall)], bytes.data(),
                                bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // UDP takes a datagram whole or not at all, so there is no partial send to continue.
  if (sent < 0) {
    lastError_ = errno;
    return false;
  }
  return true;
}

int TrafficSender::SendBatch(int firewall, const std::string_view* datagrams, int count) {
  constexpr int kMostPerCall = 64;
  // Not const, because msg_name is a plain void pointer; all headers of a batch share this
  // address.
  sockaddr_in to = SocketAddress(destinationAddress_, destinationPort_);
  mmsghdr headers[kMostPerCall];
  iovec vectors[kMostPerCall];
  int done = 0;
  while (done < count) {
    // 150 datagrams, for example, go out in calls of 64, 64 and 22.
    const int chunk = std::min(count - done, kMostPerCall);
    for (int i = 0; i < chunk; ++i) {
      // sendmmsg only reads the data, whatever iovec's type says.
      vectors[i].iov_base = const_cast<char*>(datagrams[done + i].data());
      vectors[i].iov_len = datagrams[done + i].size();
      std::memset(&headers[i], 0, sizeof headers[i]);
      headers[i].msg_hdr.msg_name = &to;
      headers[i].msg_hdr.msg_namelen = sizeof to;
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent = ::sendmmsg(sockets_[static_cast<std::size_t>(firewall)], headers,
                                static_cast<unsigned int>(chunk), 0);
    if (sent <= 0) {
      lastError_ = errno;
      break;
    }
    // The system may take fewer than offered; the next round resumes at the first one not taken,
    // and an error there ends the batch.
    done += sent;
  }
  return done;
}

}  // namespace simulator
