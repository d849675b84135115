#include "bench/intake/counting_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "intake/conn_parser.h"
#include "intake/conn_parser_reference.h"
#include "platform/thread_priority.h"
#include "platform/udp_socket.h"

namespace intake_bench {
namespace {

// As the real receiver: batches of 64 datagrams of at most 2,000 bytes.
constexpr int kBatch = 64;
constexpr std::size_t kDatagramLimit = 2000;

}  // namespace

CountingReceiver::~CountingReceiver() {
  Stop();
}

bool CountingReceiver::Start(std::int32_t bufferBytes, CountingWork work) {
  work_ = work;
  if (work == CountingWork::kPollEachBatch) {
    wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent_ < 0)
      return false;
  }
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return false;
  socklen_t length = sizeof address;
  ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  int value = bufferBytes;
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
  socklen_t valueLength = sizeof grantedBytes_;
  ::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &grantedBytes_, &valueLength);
  stop_.store(false);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CountingReceiver::Stop() {
  if (thread_.joinable()) {
    stop_.store(true);
    thread_.join();
  }
  if (socket_ >= 0)
    ::close(socket_);
  socket_ = -1;
  if (wakeEvent_ >= 0)
    ::close(wakeEvent_);
  wakeEvent_ = -1;
}

void CountingReceiver::Run() {
  // The same priority as the real receiver asks for, so that other load on
  // the machine disturbs both alike.
  platform::RaiseCurrentThreadPriority();
  threadId_.store(static_cast<int>(::syscall(SYS_gettid)), std::memory_order_release);
  std::vector<char> buffers(kBatch * (kDatagramLimit + 1));
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  sockaddr_in senders[kBatch];
  intake::ConnEvent slot{};
  // Kept so that the parsing cannot be optimised away.
  std::uint64_t parsed = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    for (int i = 0; i < kBatch; ++i) {
      vectors[i].iov_base = buffers.data() + static_cast<std::size_t>(i) * (kDatagramLimit + 1);
      vectors[i].iov_len = kDatagramLimit;
      std::memset(&headers[i], 0, sizeof headers[i]);
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &senders[i];
      headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    // Takes whatever is waiting and waits only on an empty socket, as the
    // intake does. Blocking in recvmmsg instead wakes the thread for nearly
    // every datagram at high rates and loses more, which would flatter the
    // intake. The wait's timeout lets the thread look at the stop flag.
    if (work_ == CountingWork::kPollEachBatch) {
      pollfd waits[2] = {{socket_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}};
      ::poll(waits, 2, 0);
    }
    const int got = ::recvmmsg(socket_, headers, kBatch, MSG_DONTWAIT, nullptr);
    if (got <= 0) {
      pollfd wait{socket_, POLLIN, 0};
      ::poll(&wait, 1, 20);
      continue;
    }
    if (work_ == CountingWork::kReadText) {
      for (int i = 0; i < got; ++i) {
        char* text = static_cast<char*>(vectors[i].iov_base);
        text[std::min<std::size_t>(headers[i].msg_len, kDatagramLimit)] = '\0';
        parsed += std::strlen(text) > 0;
      }
    }
    if (work_ == CountingWork::kParse || work_ == CountingWork::kParseReference) {
      for (int i = 0; i < got; ++i) {
        char* text = static_cast<char*>(vectors[i].iov_base);
        const std::size_t length = std::min<std::size_t>(headers[i].msg_len, kDatagramLimit);
        text[length] = '\0';
        // Each parser as the intake would call it: the fast one with the
        // datagram's size, the reference one with the text alone.
        const intake::ParseOutcome outcome = work_ == CountingWork::kParse
                                                 ? intake::ParseConnEvent(text, length, slot)
                                                 : intake::reference::ParseConnEvent(text, slot);
        parsed += outcome != intake::ParseOutcome::kUnrecognised;
      }
    }
    received_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
  }
  parsed_.store(parsed, std::memory_order_relaxed);
}

}  // namespace intake_bench
