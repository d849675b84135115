#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

UdpSocket::UdpSocket(std::int32_t datagramLimit) : datagramLimit_(datagramLimit) {
  wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  buffers_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(kBatchSize) *
                                            (static_cast<std::size_t>(datagramLimit) + 1)));
}

UdpSocket::~UdpSocket() {
  Close();
  if (wakeEvent_ >= 0)
    ::close(wakeEvent_);
  std::free(buffers_);
}

void UdpSocket::Close() {
  if (socket_ >= 0)
    ::close(socket_);
  socket_ = -1;
}

bool UdpSocket::Open(std::uint16_t port) {
  Close();
  if (buffers_ == nullptr || wakeEvent_ < 0)
    return false;
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    Close();
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  lastDropCounter_ = 0;
  kernelDrops_ = 0;
  return true;
}

int UdpSocket::SetReceiveBufferSize(std::int32_t bytes) {
  int value = bytes;
  if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) != 0)
    return errno;
  return 0;
}

std::uint16_t UdpSocket::LocalPort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (socket_ < 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

void UdpSocket::Wake() {
  if (wakeEvent_ < 0)
    return;
  woken_.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  // A full counter only means a wake-up is already pending.
  [[maybe_unused]] ssize_t written = ::write(wakeEvent_, &one, sizeof one);
}

void UdpSocket::ResetWake() {
  if (wakeEvent_ < 0)
    return;
  woken_.store(false, std::memory_order_release);
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t read = ::read(wakeEvent_, &count, sizeof count);
}

void UdpSocket::ReadDropCounter() {
  // The socket's own count of datagrams it dropped, asked once per batch
  // rather than carried on every datagram as a control message: under load
  // that is one call per batch of 64 instead of per-datagram work in the
  // kernel and here. A drop happens only at a full buffer, so a read follows
  // it while the buffer empties, and the counter never goes back. Without
  // the counter (an old system) the drops go unseen, but receiving works
  // all the same.
  std::uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof memory;
  if (::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
      length <= SK_MEMINFO_DROPS * sizeof(std::uint32_t))
    return;
  const std::uint32_t counter = memory[SK_MEMINFO_DROPS];
  kernelDrops_ += static_cast<std::uint32_t>(counter - lastDropCounter_);
  lastDropCounter_ = counter;
}

UdpSocket::Wait UdpSocket::Receive(Datagram* batch, int& count) {
  count = 0;
  if (socket_ < 0)
    return Wait::kError;

  mmsghdr headers[kBatchSize];
  iovec vectors[kBatchSize];
  sockaddr_in senders[kBatchSize];
  const std::size_t stride = static_cast<std::size_t>(datagramLimit_) + 1;

  for (;;) {
    // Under load the socket is rarely empty, so read first and wait only when
    // there is nothing: no system call but the read per batch. The stop flag
    // costs no system call and is looked at before every batch.
    if (woken_.load(std::memory_order_acquire))
      return Wait::kWoken;

    for (int i = 0; i < kBatchSize; ++i) {
      vectors[i].iov_base = buffers_ + static_cast<std::size_t>(i) * stride;
      vectors[i].iov_len = static_cast<std::size_t>(datagramLimit_);
      std::memset(&headers[i], 0, sizeof headers[i]);
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &senders[i];
      headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    int received = ::recvmmsg(socket_, headers, kBatchSize, MSG_DONTWAIT, nullptr);
    if (received > 0) {
      for (int i = 0; i < received; ++i) {
        Datagram& d = batch[i];
        d.bytes = static_cast<char*>(vectors[i].iov_base);
        // A datagram longer than the buffer arrives cut to the buffer (the
        // kernel reports MSG_TRUNC); its first datagramLimit_ bytes are kept.
        unsigned int length = headers[i].msg_len;
        if (length > static_cast<unsigned int>(datagramLimit_)) {
          length = static_cast<unsigned int>(datagramLimit_);
        }
        d.length = static_cast<std::int32_t>(length);
        d.senderAddress = ntohl(senders[i].sin_addr.s_addr);
      }
      ReadDropCounter();
      count = received;
      return Wait::kDatagrams;
    }
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // ICMP port-unreachable feedback and similar transient errors are not
      // worth ending the intake for; anything else is.
      if (errno != ECONNREFUSED) {
        lastError_ = errno;
        return Wait::kError;
      }
      continue;
    }

    pollfd waits[2] = {{socket_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}};
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno != EINTR) {
      lastError_ = errno;
      return Wait::kError;
    }
    if (ready > 0 && (waits[1].revents & POLLIN))
      return Wait::kWoken;
  }
}

bool RaiseCurrentThreadPriority() {
  // A lower nice value for this thread alone; ordinary users are refused
  // without CAP_SYS_NICE, and that is fine.
  const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), -5) == 0;
}

}  // namespace platform
