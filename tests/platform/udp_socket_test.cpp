// The socket's drop counter: datagrams the system dropped at a full receive
// buffer are counted by the time the reader has caught up with the socket
// (or is told to stop), so that received plus dropped is everything that
// was sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/thread_priority.h"
#include "platform/udp_socket.h"
#include "tests/intake/test_addresses.h"
#include "tests/support/loopback_sender.h"
#include "tests/support/without_capability.h"

namespace {

TEST(UdpSocket, DropsAtAFullBufferAreCountedOnceTheReaderHasCaughtUp) {
  platform::UdpSocket socket(2000);
  ASSERT_TRUE(socket.Open(0));
  ASSERT_EQ(socket.SetReceiveBufferSize(4096), 0);  // the system's smallest, a few datagrams
  testing_support::LoopbackSender sender(socket.LocalPort());
  const std::string datagram(300, 'x');

  // Nobody reads while these arrive: most of them find the buffer full.
  // The sends were delivered before they returned, so the drops have
  // happened.
  constexpr int kSent = 500;
  for (int i = 0; i < kSent; ++i) ASSERT_TRUE(sender.Send(datagram));
  int received = 0;
  platform::Datagram batch[platform::UdpSocket::kBatchSize];
  int count = 0;
  ASSERT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kDatagrams);
  received += count;
  ASSERT_TRUE(sender.Send("end"));
  for (bool ended = false; !ended;) {
    ASSERT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kDatagrams);
    for (int i = 0; i < count; ++i) {
      if (batch[i].length == 3) {
        ended = true;
      } else {
        ++received;
      }
    }
  }
  // The socket is empty now: the next read finds nothing and waits, and
  // the counter is read before it does. A wake-up ends the wait.
  std::thread waker([&socket] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket.Wake();
  });
  EXPECT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kWoken);
  waker.join();
  EXPECT_GT(socket.KernelDrops(), 0u);
  EXPECT_EQ(received + static_cast<int>(socket.KernelDrops()), kSent);

  // A counter that does not change adds nothing.
  socket.ResetWake();
  const std::uint64_t dropped = socket.KernelDrops();
  ASSERT_TRUE(sender.Send(datagram));
  ASSERT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kDatagrams);
  EXPECT_EQ(count, 1);
  socket.Wake();
  EXPECT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kWoken);
  EXPECT_EQ(socket.KernelDrops(), dropped);
}

// Under a flood the drops are counted while it lasts, not only once it
// is over: the counter is read every so many datagrams.
TEST(UdpSocket, DropsDuringALongBacklogAreCountedBeforeItEnds) {
  platform::UdpSocket socket(2000);
  ASSERT_TRUE(socket.Open(0));
  ASSERT_EQ(socket.SetReceiveBufferSize(1024 * 1024), 0);
  testing_support::LoopbackSender sender(socket.LocalPort());
  const std::string datagram(100, 'y');
  // More than the buffer holds, all of it queued before the first read.
  int sent = 0;
  for (; sent < 40000; ++sent) ASSERT_TRUE(sender.Send(datagram));
  // Should the backlog end with a full batch, the read after it waits; the
  // wake-up ends that wait, and the counter is read then.
  std::thread waker([&socket] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    socket.Wake();
  });
  platform::Datagram batch[platform::UdpSocket::kBatchSize];
  int count = 0;
  int received = 0;
  bool countedWhileFull = false;
  for (;;) {
    if (socket.Receive(batch, count) != platform::UdpSocket::Wait::kDatagrams)
      break;
    received += count;
    if (count < platform::UdpSocket::kBatchSize)
      break;  // the backlog is over
    countedWhileFull = countedWhileFull || socket.KernelDrops() > 0;
  }
  waker.join();
  EXPECT_TRUE(countedWhileFull);
  EXPECT_EQ(received + static_cast<int>(socket.KernelDrops()), sent);
}

// A batch that does not fill up makes the next read pause before it looks:
// what arrives in the meantime still comes whole and in order, and a
// wake-up still ends the wait that follows when nothing comes.
TEST(UdpSocket, ReadAfterAShortBatchTakesWhatCameAndAWakeUpEndsItsWait) {
  platform::UdpSocket socket(2000);
  ASSERT_TRUE(socket.Open(0));
  ASSERT_EQ(socket.SetReceiveBufferSize(256 * 1024), 0);  // large enough for the pause
  testing_support::LoopbackSender sender(socket.LocalPort());
  platform::Datagram batch[platform::UdpSocket::kBatchSize];
  int count = 0;

  ASSERT_TRUE(sender.Send("first"));
  ASSERT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kDatagrams);
  ASSERT_EQ(count, 1);
  for (const char* text : {"b1", "b2", "b3"}) ASSERT_TRUE(sender.Send(text));
  std::string texts;
  while (texts.size() < 6) {
    ASSERT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kDatagrams);
    for (int i = 0; i < count; ++i) texts.append(batch[i].bytes, batch[i].length);
  }
  EXPECT_EQ(texts, "b1b2b3");

  std::thread waker([&socket] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    socket.Wake();
  });
  EXPECT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kWoken);
  waker.join();
}

// Sends one datagram to `address` (host order) and `port`; whether it went out.
bool SendTo(std::uint32_t address, std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(address);
  const bool sent =
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return sent;
}

// Bound to every local address the socket takes datagrams to any of them;
// bound to 127.0.0.1 it takes none sent to 127.0.0.2, which is this
// machine's as well (all of 127.0.0.0/8 is loopback).
TEST(UdpSocket, TakesDatagramsToTheAddressItIsBoundToOnly) {
  using testing_support::Ip;
  struct Case {
    const char* name;
    std::uint32_t bound;
    std::string expected;
  };
  const Case cases[] = {
      {"every address", 0, "to .2|to .1|"},
      {"127.0.0.1", Ip(127, 0, 0, 1), "to .1|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UdpSocket socket(2000);
    ASSERT_TRUE(socket.Open(0, c.bound));
    const std::uint16_t port = socket.LocalPort();
    ASSERT_NE(port, 0);
    // The datagram to .1 goes last: once it is in, the other one is in too
    // or will never come.
    ASSERT_TRUE(SendTo(Ip(127, 0, 0, 2), port, "to .2"));
    ASSERT_TRUE(SendTo(Ip(127, 0, 0, 1), port, "to .1"));
    std::string texts;
    platform::Datagram batch[platform::UdpSocket::kBatchSize];
    int count = 0;
    while (texts.find("to .1") == std::string::npos) {
      ASSERT_EQ(socket.Receive(batch, count), platform::UdpSocket::Wait::kDatagrams);
      for (int i = 0; i < count; ++i) {
        texts.append(batch[i].bytes, static_cast<std::size_t>(batch[i].length)).append("|");
        EXPECT_EQ(batch[i].senderAddress >> 24, 127u);
      }
    }
    EXPECT_EQ(texts, c.expected);
  }
}

TEST(UdpSocket, AddressNotOnThisMachineCannotBeOpened) {
  const std::uint32_t elsewhere = testing_support::AddressNotOnThisMachine();
  if (elsewhere == 0)
    GTEST_SKIP() << "this machine has every documentation address";
  platform::UdpSocket socket(2000);
  EXPECT_FALSE(socket.Open(0, elsewhere));
  EXPECT_EQ(socket.LocalPort(), 0);
  // The same object opens afterwards where it can.
  ASSERT_TRUE(socket.Open(0));
  EXPECT_NE(socket.LocalPort(), 0);
}

// The receiver's raise is relative to the nice value the thread starts
// with: a program started at a low nice value must not have its receiver
// put below the window's thread. Starting values below 0 need privileges;
// where they are refused the row checks only that a refusal changes
// nothing.
// The calling thread's time slice as the kernel reports it, in
// nanoseconds; 0 where the kernel does not report one.
std::uint64_t TimeSliceNs() {
  struct {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
  } attributes{};
  if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0u) != 0)
    return 0;
  return attributes.runtime;
}

TEST(UdpSocket, ReceiveBufferPastTheSystemCapIsGrantedOnlyWithNetAdmin) {
  const long cap = testing_support::ReceiveBufferCap();
  ASSERT_GT(cap, 0);
  ASSERT_LT(cap, 256L << 20) << "net.core.rmem_max too large for this test";
  const auto asked = static_cast<std::int32_t>(4 * cap);
  {
    // An ordinary user gets the cap, which Linux reports doubled.
    testing_support::WithoutCapability noNetAdmin(CAP_NET_ADMIN);
    ASSERT_FALSE(testing_support::WithoutCapability::Has(CAP_NET_ADMIN));
    platform::UdpSocket socket(2000);
    ASSERT_TRUE(socket.Open(0));
    EXPECT_EQ(socket.SetReceiveBufferSize(asked), 0);
    EXPECT_EQ(socket.ReceiveBufferSize(), 2 * cap);
  }
  if (!testing_support::WithoutCapability::Has(CAP_NET_ADMIN))
    GTEST_SKIP() << "needs CAP_NET_ADMIN for the rest";
  platform::UdpSocket socket(2000);
  ASSERT_TRUE(socket.Open(0));
  EXPECT_EQ(socket.SetReceiveBufferSize(asked), 0);
  EXPECT_EQ(socket.ReceiveBufferSize(), 2 * asked);
}

TEST(UdpSocket, PriorityIsRaisedFiveStepsFromWhereTheThreadStands) {
  struct Case {
    int start;
    int raised;
  };
  for (const Case c : {Case{3, -2}, Case{-10, -15}, Case{-18, -20}}) {
    std::thread([c] {
      const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
      if (::setpriority(PRIO_PROCESS, thread, c.start) != 0)
        return;  // not allowed to start this low
      const bool granted = platform::RaiseCurrentThreadPriority();
      errno = 0;
      const int now = ::getpriority(PRIO_PROCESS, thread);
      EXPECT_EQ(now, granted ? c.raised : c.start) << "from " << c.start;
      // A kernel that keeps a slice per thread shows the short one asked
      // for; older kernels show none.
      if (const std::uint64_t slice = TimeSliceNs(); slice != 0) {
        EXPECT_EQ(slice, 100'000u) << "from " << c.start;
      }
    }).join();
  }
}

}  // namespace
