#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

bool UdpSocket::Open(std::uint16_t port, std::uint32_t address) {
  Close();
  if (buffers_ == nullptr || wakeEvent_ < 0)
    return false;
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    Close();
    return false;
  }
  // INADDR_ANY is 0, so the default address binds every local one.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(port);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Close();
    return false;
  }
  // The drop counter is asked for now and then (SO_MEMINFO) where the
  // system tells it on request; otherwise it comes with every datagram
  // once anything was dropped (SO_RXQ_OVFL), which costs a control message
  // per datagram from then on. Without either the drops go unseen, but
  // receiving works all the same.
  lastDropCounter_ = 0;
  kernelDrops_ = 0;
  datagramsSinceQuery_ = 0;
  dropsByQuery_ = ReadDropCounter(lastDropCounter_);
  if (!dropsByQuery_) {
    lastDropCounter_ = 0;
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
  }
  napAfterShortBatch_ = false;
  lastBatchFull_ = false;
  NoteBufferSize();
  return true;
}

int UdpSocket::SetReceiveBufferSize(std::int32_t bytes) {
  int value = bytes;
  if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) != 0)
    return errno;
  NoteBufferSize();
#ifdef SO_RCVBUFFORCE
  // Refused without CAP_NET_ADMIN; the capped buffer stays, and the caller
  // sees it in ReceiveBufferSize().
  if (grantedBuffer_ < bytes &&
      ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &value, sizeof value) == 0) {
    NoteBufferSize();
  }
#endif
  return 0;
}

void UdpSocket::NoteBufferSize() {
  socklen_t length = sizeof grantedBuffer_;
  if (::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &grantedBuffer_, &length) != 0)
    grantedBuffer_ = 0;
  napsAllowed_ = grantedBuffer_ >= kNapMinimumBuffer;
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

bool UdpSocket::ReadDropCounter(std::uint32_t& counter) const {
  std::uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof info;
  if (::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
      length < (SK_MEMINFO_DROPS + 1) * sizeof info[0]) {
    return false;
  }
  counter = info[SK_MEMINFO_DROPS];
  return true;
}

void UdpSocket::QueryDrops() {
  datagramsSinceQuery_ = 0;
  std::uint32_t counter = 0;
  if (!dropsByQuery_ || !ReadDropCounter(counter))
    return;
  // The counter is the total since the socket was made; it wraps in 32 bits.
  kernelDrops_ += static_cast<std::uint32_t>(counter - lastDropCounter_);
  lastDropCounter_ = counter;
}

void UdpSocket::NoteDropCounter(const msghdr& header) {
  // The counter comes only once the socket has dropped something; it is the
  // total at the moment this datagram was queued, so it never goes back.
  for (const cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
       control = CMSG_NXTHDR(const_cast<msghdr*>(&header), const_cast<cmsghdr*>(control))) {
    if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SO_RXQ_OVFL)
      continue;
    std::uint32_t counter = 0;
    std::memcpy(&counter, CMSG_DATA(control), sizeof counter);
    kernelDrops_ += static_cast<std::uint32_t>(counter - lastDropCounter_);
    lastDropCounter_ = counter;
  }
}

UdpSocket::Wait UdpSocket::Receive(Datagram* batch, int& count) {
  count = 0;
  if (socket_ < 0)
    return Wait::kError;

  mmsghdr headers[kBatchSize];
  iovec vectors[kBatchSize];
  sockaddr_in senders[kBatchSize];
  // Room for the one control message a datagram may carry: the drop counter.
  union Control {
    cmsghdr header;
    char bytes[CMSG_SPACE(sizeof(std::uint32_t))];
  };
  Control controls[kBatchSize];
  const std::size_t stride = static_cast<std::size_t>(datagramLimit_) + 1;

  for (;;) {
    // Under load the socket is rarely empty, so read first and wait only when
    // there is nothing: no system call but the read per batch. The stop flag
    // costs no system call and is looked at before every batch.
    if (woken_.load(std::memory_order_acquire)) {
      QueryDrops();  // everything up to the stop
      return Wait::kWoken;
    }

    // A batch that did not fill up took all there was: the traffic comes
    // slower than it is read, a few datagrams per wake-up. Each wake-up
    // costs far more than a datagram (two switches of thread and the
    // system calls around them, dearer still in a virtual machine), so
    // waiting a moment first lets the next read take what has come in the
    // meantime. At 120,000 datagrams a second from a smoothly paced sender
    // this halves the program's processor time per datagram. The buffer
    // holds far more than arrives in that moment. A short batch right after
    // a full one is the end of a backlog, not a trickle: the burst is over,
    // and a pause there would only add a wake-up before the wait.
    if (napAfterShortBatch_) {
      napAfterShortBatch_ = false;
      const timespec nap{0, kNapNs};
      ::nanosleep(&nap, nullptr);
    }

    for (int i = 0; i < kBatchSize; ++i) {
      vectors[i].iov_base = buffers_ + static_cast<std::size_t>(i) * stride;
      vectors[i].iov_len = static_cast<std::size_t>(datagramLimit_);
      std::memset(&headers[i], 0, sizeof headers[i]);
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &senders[i];
      headers[i].msg_hdr.msg_namelen = sizeof senders[i];
      if (!dropsByQuery_) {
        headers[i].msg_hdr.msg_control = controls[i].bytes;
        headers[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
      }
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
        if (!dropsByQuery_)
          NoteDropCounter(headers[i].msg_hdr);
      }
      count = received;
      // Drops happen only while the buffer is full, that is during a
      // backlog: the counter is asked for when a backlog ends (a short
      // batch after a full one), every so many datagrams while traffic
      // lasts (a buffer smaller than a batch never reads a full one), and
      // whenever the socket runs empty.
      datagramsSinceQuery_ += received;
      if (datagramsSinceQuery_ >= kDatagramsPerDropQuery ||
          (received < kBatchSize && lastBatchFull_)) {
        QueryDrops();
      }
      napAfterShortBatch_ = napsAllowed_ && received < kBatchSize && !lastBatchFull_;
      lastBatchFull_ = received == kBatchSize;
      return Wait::kDatagrams;
    }
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // ICMP port-unreachable feedback and similar transient errors are not
      // worth ending the intake for; anything else is.
      if (errno != ECONNREFUSED) {
        lastError_ = errno;
        QueryDrops();  // everything up to the end of receiving
        return Wait::kError;
      }
      continue;
    }

    // Nothing waits: the drops up to now, before the thread sleeps.
    QueryDrops();
    pollfd waits[2] = {{socket_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}};
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno != EINTR) {
      lastError_ = errno;
      QueryDrops();
      return Wait::kError;
    }
    if (ready > 0 && (waits[1].revents & POLLIN)) {
      QueryDrops();
      return Wait::kWoken;
    }
  }
}

}  // namespace platform
