#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "intake/receiver.h"
#include "platform/log_file.h"
#include "tests/support/loopback_sender.h"
#include "tests/support/recording_sink.h"
#include "tests/support/without_capability.h"

namespace {

using namespace std::chrono_literals;

const std::string kClose =
    "<134>Dec 15 15:00:25 fw01 FW: CONN: prio=1 event=conn_close conn=close connipproto=TCP "
    "connrecvif=lan connsrcip=10.0.20.122 connsrcport=19920 conndestif=wan "
    "conndestip=198.51.100.21 conndestport=80 origsent=1106 termsent=920";
const std::string kNoise =
    "<134>Dec 15 15:00:25 fw01 FW: RULE: prio=3 event=ruleset_drop_packet action=drop";

// Asserts every datagram goes out whole.
class UdpSender {
 public:
  explicit UdpSender(std::uint16_t port) : sender_(port) {}
  void Send(const std::string& bytes) { ASSERT_TRUE(sender_.Send(bytes)); }

 private:
  testing_support::LoopbackSender sender_;
};

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queue_.Allocate(1000));
    logPath_ = std::filesystem::temp_directory_path() /
               ("syslog-receiver-test-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(logPath_);
    state_.currentTime.store(1765000000);
  }
  void TearDown() override {
    receiver_.Stop();
    log_.Close();
    std::filesystem::remove(logPath_);
  }

  std::uint16_t StartListening() {
    receiver_.Start(0, 256);
    const std::uint16_t port = receiver_.WaitUntilListening(5s);
    EXPECT_NE(port, 0);
    return port;
  }

  // Waits until `events` events were published and `unknown` datagrams counted.
  void WaitFor(int events, int unknown) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (queue_.QueueFill() >= events && state_.unknownCount.load() >= unknown)
        break;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(queue_.QueueFill(), events);
    EXPECT_EQ(state_.unknownCount.load(), unknown);
  }

  std::string LogText() {
    log_.Close();
    std::ifstream in(logPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing_support::RecordingSink sink_;
  intake::EventQueue queue_;
  intake::IntakeState state_;
  platform::LogFile log_;
  intake::Receiver receiver_{queue_, state_, log_};
  std::filesystem::path logPath_;
};

TEST_F(ReceiverTest, AllMessagesModeWritesLineBreakThenEveryReceivedByte) {
  ASSERT_TRUE(log_.OpenForAppend(logPath_.string()));
  state_.saveLog = 1;
  UdpSender sender(StartListening());
  const std::string withZero("noise\0tail", 10);
  sender.Send(kClose);
  sender.Send(withZero);
  sender.Send("");
  WaitFor(1, 2);
  receiver_.Stop();
  EXPECT_EQ(LogText(), "\r\n" + kClose + "\r\n" + withZero + "\r\n");
}

TEST_F(ReceiverTest, UnrecognisedOnlyModeWritesTextUpToZeroByteThenLineBreak) {
  ASSERT_TRUE(log_.OpenForAppend(logPath_.string()));
  state_.saveLog = 0;  // the file was opened at start; the switch alone decides
  state_.saveOnlyUnknown = 1;
  UdpSender sender(StartListening());
  sender.Send(kClose);
  sender.Send(std::string("noise\0tail", 10));
  sender.Send("");
  sender.Send(kNoise);
  WaitFor(1, 3);
  receiver_.Stop();
  EXPECT_EQ(LogText(), "noise\r\n\r\n" + kNoise + "\r\n");
}

TEST_F(ReceiverTest, AppendsToAnExistingLogAndWritesNothingWhenBothSwitchesAreOff) {
  {
    std::ofstream old(logPath_, std::ios::binary);
    old << "old text";
  }
  ASSERT_TRUE(log_.OpenForAppend(logPath_.string()));
  UdpSender sender(StartListening());
  sender.Send(kNoise);
  WaitFor(0, 1);
  state_.saveLog = 1;
  sender.Send(kNoise);
  WaitFor(0, 2);
  receiver_.Stop();
  EXPECT_EQ(LogText(), "old text\r\n" + kNoise);
}

TEST_F(ReceiverTest, StampsTimeAndSenderAndPublishesTheEvent) {
  UdpSender sender(StartListening());
  sender.Send(kClose);
  WaitFor(1, 0);
  const intake::ConnEvent* event = queue_.Front();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->session.openTime, 1765000000);
  EXPECT_EQ(event->firewallAddress, 0x7F000001u);
  EXPECT_EQ(event->sourceAddress, (10u << 24) | (20u << 8) | 122u);
  EXPECT_EQ(event->origSent, 1106 * 8);
  EXPECT_EQ(event->termSent, 920 * 8);
  EXPECT_STREQ(event->interfaceName, "wan");
}

TEST_F(ReceiverTest, LongDatagramIsCutTo2000BytesAndReceivingGoesOn) {
  ASSERT_TRUE(log_.OpenForAppend(logPath_.string()));
  state_.saveLog = 1;
  UdpSender sender(StartListening());
  const std::string exact(2000, 'a');
  const std::string tooLong = std::string(2000, 'b') + std::string(1000, 'c');
  sender.Send(exact);
  sender.Send(tooLong);
  sender.Send(kClose);
  WaitFor(1, 2);
  receiver_.Stop();
  EXPECT_EQ(LogText(), "\r\n" + exact + "\r\n" + std::string(2000, 'b') + "\r\n" + kClose);
}

TEST_F(ReceiverTest, CloseWithZeroCountsShowsANoticeWithoutStoppingTheIntake) {
  UdpSender sender(StartListening());
  std::string zero = kClose;
  zero.replace(zero.find("origsent=1106 termsent=920"), 26, "origsent=0 termsent=0");
  sender.Send(zero);
  sender.Send(kClose);
  WaitFor(2, 0);
  ASSERT_EQ(sink_.Notices().size(), 1u);
  EXPECT_EQ(sink_.Notices()[0], zero);
  EXPECT_TRUE(sink_.Messages().empty());
}

// A batch's records are the bytes and order of writing its datagrams one by
// one, in both modes, with events and counts as for single datagrams.
TEST_F(ReceiverTest, BatchIsLoggedAsItsDatagramsOneByOne) {
  struct Case {
    const char* name;
    int saveLog;
    int saveOnlyUnknown;
    std::string expected;
  };
  const std::string withZero("noise\0tail", 10);
  const Case cases[] = {
      {"all messages", 1, 0,
       "old\r\n" + kClose + "\r\n" + withZero + "\r\n\r\n" + kNoise + "\r\n" + kClose},
      {"unrecognised only", 0, 1, "oldnoise\r\n\r\n" + kNoise + "\r\n"},
      {"none", 0, 0, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(logPath_);
    {
      std::ofstream old(logPath_, std::ios::binary);
      old << "old";
    }
    ASSERT_TRUE(log_.OpenForAppend(logPath_.string()));
    intake::EventQueue queue;
    ASSERT_TRUE(queue.Allocate(100));
    intake::IntakeState state;
    state.saveLog = c.saveLog;
    state.saveOnlyUnknown = c.saveOnlyUnknown;
    intake::Receiver receiver(queue, state, log_);
    std::vector<std::string> buffers = {kClose, withZero, "", kNoise, kClose};
    std::vector<platform::Datagram> batch;
    for (std::string& bytes : buffers) {
      const auto length = static_cast<std::int32_t>(bytes.size());
      bytes.push_back('#');  // the spare byte, overwritten by the receiver
      batch.push_back({bytes.data(), length, 0x7F000001});
    }
    receiver.HandleBatch(batch.data(), static_cast<int>(batch.size()));
    EXPECT_EQ(queue.QueueFill(), 2);
    EXPECT_EQ(state.unknownCount.load(), 3);
    EXPECT_EQ(state.logErrorCount.load(), 0u);
    EXPECT_EQ(LogText(), c.expected);
  }
}

// A failed batch counts one failed write per record that did not get out.
TEST_F(ReceiverTest, FailedBatchCountsEveryRecordAndNoticesOnce) {
  ASSERT_TRUE(log_.OpenForAppend("/dev/full"));
  state_.saveLog = 1;
  std::vector<std::string> buffers = {kClose + '#', kNoise + '#', kNoise + '#'};
  std::vector<platform::Datagram> batch;
  for (std::string& bytes : buffers)
    batch.push_back({bytes.data(), static_cast<std::int32_t>(bytes.size() - 1), 0x7F000001});
  receiver_.HandleBatch(batch.data(), 3);
  receiver_.HandleBatch(batch.data(), 2);
  EXPECT_EQ(state_.logErrorCount.load(), 5u);
  EXPECT_EQ(queue_.QueueFill(), 2);
  EXPECT_EQ(state_.unknownCount.load(), 3);
  EXPECT_EQ(sink_.OwnNotices().size(), 1u);
}

// Every failed write is counted; the person hears of it once, without the
// intake waiting, with the file and the system's reason.
TEST_F(ReceiverTest, FailedLogWritesAreCountedAndNoticedOnceWithoutStoppingTheIntake) {
  ASSERT_TRUE(log_.OpenForAppend("/dev/full"));  // every write fails with ENOSPC
  state_.saveLog = 1;
  UdpSender sender(StartListening());
  sender.Send(kClose);
  sender.Send(kNoise);
  WaitFor(1, 1);
  state_.saveOnlyUnknown = 1;
  sender.Send(kNoise);
  WaitFor(1, 2);
  EXPECT_FALSE(receiver_.HasEnded());
  EXPECT_EQ(state_.logErrorCount.load(), 3u);
  EXPECT_EQ(sink_.OwnNotices(),
            std::vector<std::string>{"Can`t write to /dev/full: No space left on device."});
  EXPECT_TRUE(sink_.Messages().empty());
}

// Once a write works again, the next failure is news again.
TEST_F(ReceiverTest, LogFailureIsNoticedAgainAfterWritingHasWorked) {
  ASSERT_TRUE(log_.OpenForAppend(logPath_.string()));
  state_.saveLog = 1;
  UdpSender sender(StartListening());
  const std::filesystem::path folder = logPath_.string() + ".folder";
  std::filesystem::create_directories(folder);
  // The file reopened under a name that is a folder: writes fail until the
  // folder is gone and the name can be created again.
  log_.RequestReopen();
  std::filesystem::rename(logPath_, logPath_.string() + ".old");
  std::filesystem::rename(folder, logPath_);
  sender.Send(kNoise);
  WaitFor(0, 1);
  std::filesystem::remove(logPath_);
  sender.Send(kNoise);
  WaitFor(0, 2);
  std::filesystem::remove(logPath_);
  std::filesystem::create_directories(logPath_);
  log_.RequestReopen();
  sender.Send(kNoise);
  WaitFor(0, 3);
  receiver_.Stop();
  std::filesystem::remove(logPath_);
  std::filesystem::remove(logPath_.string() + ".old");
  EXPECT_EQ(state_.logErrorCount.load(), 2u);
  EXPECT_EQ(sink_.OwnNotices().size(), 2u);
}

TEST_F(ReceiverTest, SignalDuringTheWaitIsNotAnError) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait really is interrupted
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  UdpSender sender(StartListening());
  std::this_thread::sleep_for(20ms);
  pthread_kill(receiver_.NativeHandle(), SIGUSR1);
  std::this_thread::sleep_for(20ms);
  sender.Send(kClose);
  WaitFor(1, 0);
  EXPECT_FALSE(receiver_.HasEnded());
  receiver_.Stop();
  sigaction(SIGUSR1, &previous, nullptr);
}

// The descriptor of this process's socket bound to `port`, or -1.
int SocketOnPort(std::uint16_t port) {
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

TEST_F(ReceiverTest, FailedReceiveEndsTheIntakeWithANoticeSayingWhy) {
  const std::uint16_t port = StartListening();
  std::this_thread::sleep_for(20ms);  // let it block in the wait
  const int socketFd = SocketOnPort(port);
  ASSERT_GE(socketFd, 0);
  // A pipe in the socket's place makes the next read fail (not a socket).
  // The waiting thread still holds the socket itself, so a datagram to the
  // port wakes it, and the byte in the pipe makes the pipe ready as well.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
  ASSERT_EQ(::dup2(pipeFds[0], socketFd), socketFd);
  // The wake-up goes through the kernel, which ThreadSanitizer does not see
  // as ordering the swap before the thread closes the descriptor; the
  // sink's lock, which the thread takes for its notice before it closes,
  // does.
  EXPECT_TRUE(sink_.OwnNotices().empty());
  UdpSender sender(port);
  sender.Send(kClose);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!receiver_.HasEnded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(receiver_.HasEnded());
  ASSERT_EQ(sink_.OwnNotices().size(), 1u);
  EXPECT_EQ(sink_.OwnNotices()[0], "Can`t receive on UDP socket " + std::to_string(port) +
                                       ": Socket operation on non-socket. No more messages are "
                                       "received until the program is started again.");
  // The window stays open with what it has: no message box, no close.
  EXPECT_TRUE(sink_.Messages().empty());
  EXPECT_EQ(sink_.CloseRequests(), 0);
  receiver_.Stop();  // closes the pipe's copy in the socket's place
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(ReceiverTest, ReceiveBufferTheSystemCapsIsSaidInANoticeAndReceivingGoesOn) {
  const long cap = testing_support::ReceiveBufferCap();
  ASSERT_GT(cap, 0);
  testing_support::WithoutCapability noNetAdmin(CAP_NET_ADMIN);  // as an ordinary user
  // The largest setting; the default (256 KiB) fits under a stock cap, as
  // the other tests here show by seeing no notice.
  constexpr std::int32_t kAskedKb = 2097151;
  ASSERT_LT(cap, kAskedKb * 512L);
  receiver_.Start(0, kAskedKb);
  const std::uint16_t port = receiver_.WaitUntilListening(5s);
  ASSERT_NE(port, 0);
  ASSERT_EQ(sink_.OwnNotices().size(), 1u);
  EXPECT_EQ(sink_.OwnNotices()[0],
            "Can`t set the receive buffer to 2097151 KiB: the system allows " +
                std::to_string(2 * cap / 1024) + " KiB (raise net.core.rmem_max for more).");
  EXPECT_TRUE(sink_.Messages().empty());
  UdpSender sender(port);
  sender.Send(kClose);
  WaitFor(1, 0);
}

TEST_F(ReceiverTest, PortInUseShowsTheMessageAndAsksToClose) {
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  receiver_.Start(port, 256);
  EXPECT_EQ(receiver_.WaitUntilListening(5s), 0);
  EXPECT_FALSE(receiver_.Listened());
  ::close(holder);
  ASSERT_EQ(sink_.Messages().size(), 1u);
  EXPECT_EQ(sink_.Messages()[0], "Can`t open UDP socket " + std::to_string(port) + ".");
  EXPECT_EQ(sink_.CloseRequests(), 1);
}

TEST_F(ReceiverTest, PortBeyond16BitsIsRefusedNotCutToAnotherPort) {
  receiver_.Start(65536 + 514, 256);
  EXPECT_EQ(receiver_.WaitUntilListening(5s), 0);
  ASSERT_EQ(sink_.Messages().size(), 1u);
  EXPECT_EQ(sink_.Messages()[0], "Can`t open UDP socket 66050.");
  receiver_.Stop();
  receiver_.Start(-1, 256);
  EXPECT_EQ(receiver_.WaitUntilListening(5s), 0);
  EXPECT_EQ(sink_.Messages().back(), "Can`t open UDP socket 4294967295.");
}

TEST_F(ReceiverTest, StopRightAfterStartNeverHangs) {
  // The thread may not even have opened its socket when the stop comes.
  for (int i = 0; i < 50; ++i) {
    receiver_.Start(0, 256);
    receiver_.Stop();
    EXPECT_TRUE(receiver_.HasEnded());
  }
  // And it can still be started for real afterwards.
  UdpSender sender(StartListening());
  sender.Send(kClose);
  WaitFor(1, 0);
}

TEST_F(ReceiverTest, StopsWhileBlockedInReceiveAndTouchesNothingAfterwards) {
  ASSERT_TRUE(log_.OpenForAppend(logPath_.string()));
  state_.saveLog = 1;
  const std::uint16_t port = StartListening();
  std::this_thread::sleep_for(20ms);  // let it block in the wait
  receiver_.Stop();
  EXPECT_TRUE(receiver_.HasEnded());
  UdpSender sender(port);
  sender.Send(kClose);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(queue_.QueueFill(), 0);
  EXPECT_EQ(LogText(), "");
}

}  // namespace
