// The receiver under its two network settings: "Firewalls", the senders
// whose datagrams it takes (the others are refused, counted and said in
// notices), and "Listen address", the one local address it binds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "intake/ipv4_text.h"
#include "intake/receiver.h"
#include "intake/refused_senders.h"
#include "intake/sender_filter.h"
#include "platform/log_file.h"
#include "tests/intake/test_addresses.h"
#include "tests/support/loopback_sender.h"
#include "tests/support/recording_sink.h"

namespace {

using namespace std::chrono_literals;
using intake::RefusedSenders;
using testing_support::Ip;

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

class ReceiverSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queue_.Allocate(1000));
    logPath_ = std::filesystem::temp_directory_path() /
               ("syslog-receiver-settings-test-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(logPath_);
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

  // The filter of `text`, which must be good.
  static intake::SenderFilter Filter(const char* text) {
    std::optional<intake::SenderFilter> filter = intake::SenderFilter::Parse(text, nullptr);
    EXPECT_TRUE(filter.has_value()) << text;
    return filter.value_or(intake::SenderFilter());
  }

  // Hands `text` to the receiver as one datagram from `sender`, as the
  // receiver thread would.
  void Handle(const std::string& text, std::uint32_t sender) {
    std::string buffer = text + '#';  // the spare byte, overwritten by the receiver
    receiver_.HandleDatagram(buffer.data(), static_cast<std::int32_t>(text.size()), sender);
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

// A refused sender's datagrams leave no trace but the refused count and a
// notice: not in the log in either mode, not in the queue, not among the
// unknown. The allowed ones of the same batch go through as before, in
// their order.
TEST_F(ReceiverSettingsTest, RefusedSendersAreNeitherLoggedParsedNorCountedAsUnknown) {
  struct Case {
    const char* name;
    int saveLog;
    int saveOnlyUnknown;
    std::string expected;
  };
  const Case cases[] = {
      {"all messages", 1, 0, "old\r\n" + kClose + "\r\n" + kNoise + "\r\n" + kClose},
      {"unrecognised only", 0, 1, "old" + kNoise + "\r\n"},
      {"none", 0, 0, "old"},
  };
  const std::uint32_t allowed = Ip(10, 0, 0, 1);
  const std::uint32_t alsoAllowed = Ip(192, 168, 5, 5);
  const std::uint32_t refused = Ip(192, 0, 2, 7);
  const std::uint32_t refusedToo = Ip(10, 0, 0, 2);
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
    receiver.SetSenderFilter(Filter("10.0.0.1, 192.168.0.0/16"));
    const std::size_t noticesBefore = sink_.OwnNotices().size();
    struct Sent {
      std::string bytes;
      std::uint32_t sender;
    };
    std::vector<Sent> sent = {{kClose, allowed},    {kClose, refused},           {kNoise, refused},
                              {kNoise, allowed},    {"noise\0tail", refusedToo}, {"", refused},
                              {kClose, alsoAllowed}};
    sent[4].bytes = std::string("noise\0tail", 10);
    std::vector<platform::Datagram> batch;
    for (Sent& datagram : sent) {
      const auto length = static_cast<std::int32_t>(datagram.bytes.size());
      datagram.bytes.push_back('#');  // the spare byte, overwritten by the receiver
      batch.push_back({datagram.bytes.data(), length, datagram.sender});
    }
    receiver.HandleBatch(batch.data(), static_cast<int>(batch.size()));
    EXPECT_EQ(state.refusedCount.load(), 4u);
    EXPECT_EQ(state.unknownCount.load(), 1);
    EXPECT_EQ(state.logErrorCount.load(), 0u);
    ASSERT_EQ(queue.QueueFill(), 2);
    EXPECT_EQ(queue.Front()->firewallAddress, allowed);
    queue.PopFront();
    EXPECT_EQ(queue.Front()->firewallAddress, alsoAllowed);
    EXPECT_EQ(LogText(), c.expected);
    const std::vector<std::string> notices = sink_.OwnNotices();
    EXPECT_EQ(
        std::vector<std::string>(notices.begin() + static_cast<long>(noticesBefore), notices.end()),
        (std::vector<std::string>{
            "Refused datagrams from 192.0.2.7: the sender is not in the \"Firewalls\" setting.",
            "Refused datagrams from 10.0.0.2: the sender is not in the \"Firewalls\" setting."}));
  }
}

// A new filter holds from the next datagram on, also for the sender each
// filter let through or refused last.
TEST_F(ReceiverSettingsTest, ChangedFilterTakesEffectWithTheNextBatch) {
  const std::uint32_t inTen = Ip(10, 1, 1, 1);
  const std::uint32_t documentation = Ip(192, 0, 2, 7);
  Handle(kClose, documentation);  // every sender, as by default
  EXPECT_EQ(queue_.QueueFill(), 1);
  receiver_.SetSenderFilter(Filter("10.0.0.0/8"));
  Handle(kClose, inTen);
  Handle(kClose, documentation);
  EXPECT_EQ(queue_.QueueFill(), 2);
  EXPECT_EQ(state_.refusedCount.load(), 1u);
  receiver_.SetSenderFilter(Filter("192.0.2.0/24"));
  Handle(kClose, inTen);
  Handle(kClose, documentation);
  EXPECT_EQ(queue_.QueueFill(), 3);
  EXPECT_EQ(state_.refusedCount.load(), 2u);
  // Set twice before a batch: the later one holds.
  receiver_.SetSenderFilter(Filter("10.0.0.0/8"));
  receiver_.SetSenderFilter(Filter("0.0.0.0/0"));
  Handle(kClose, inTen);
  Handle(kClose, documentation);
  EXPECT_EQ(queue_.QueueFill(), 5);
  receiver_.SetSenderFilter(Filter("198.51.100.0/24"));
  receiver_.SetSenderFilter(intake::SenderFilter());
  Handle(kClose, inTen);
  EXPECT_EQ(queue_.QueueFill(), 6);
  EXPECT_EQ(state_.refusedCount.load(), 2u);
  EXPECT_EQ(state_.unknownCount.load(), 0);
}

TEST_F(ReceiverSettingsTest, NamesTheFirstSixteenRefusedSendersOnceAndThenSaysHowManyMore) {
  receiver_.SetSenderFilter(Filter("10.0.0.0/8"));
  const auto before = std::chrono::steady_clock::now();
  std::vector<std::string> expected;
  for (std::uint32_t i = 1; i <= 20; ++i) {
    Handle(kNoise, Ip(192, 0, 2, i));
    Handle(kNoise, Ip(192, 0, 2, i));
    Handle(kNoise, Ip(10, 0, 0, 1));
    if (i <= 16) {
      expected.push_back("Refused datagrams from 192.0.2." + std::to_string(i) +
                         ": the sender is not in the \"Firewalls\" setting.");
    }
  }
  // Each of them again after others: none is named twice.
  for (std::uint32_t i = 1; i <= 20; ++i) Handle(kNoise, Ip(192, 0, 2, i));
  const auto after = std::chrono::steady_clock::now();
  EXPECT_EQ(sink_.OwnNotices(), expected);
  EXPECT_EQ(state_.refusedCount.load(), 60u);
  EXPECT_EQ(state_.unknownCount.load(), 20);
  // The first unnamed sender came after `before`: not due yet then.
  EXPECT_FALSE(receiver_.TakeMoreSendersNotice(before + 10s - 1ms).has_value());
  EXPECT_EQ(receiver_.TakeMoreSendersNotice(after + 10s),
            "Refused datagrams from 4 more senders not in the \"Firewalls\" setting; they are "
            "counted as refused without a notice each.");
  EXPECT_FALSE(receiver_.TakeMoreSendersNotice(after + 20s).has_value());
  EXPECT_TRUE(sink_.Messages().empty());
}

// The user-interface thread changes the filter while datagrams arrive:
// each is taken or refused, none twice, none lost.
TEST_F(ReceiverSettingsTest, FilterChangedWhileReceivingTakesOrRefusesEveryDatagramOnce) {
  UdpSender sender(StartListening());
  std::atomic<bool> sending{true};
  std::thread changer([&] {
    for (bool refuse = false; sending.load(); refuse = !refuse) {
      receiver_.SetSenderFilter(Filter(refuse ? "10.0.0.0/8" : "127.0.0.1"));
      std::this_thread::yield();
    }
  });
  constexpr int kSent = 400;
  for (int i = 0; i < kSent; ++i) {
    sender.Send(kClose);
    if (i % 16 == 0)
      std::this_thread::sleep_for(200us);  // let the changer in between
  }
  sending = false;
  changer.join();
  // Every datagram is taken, refused or dropped at the socket's full
  // buffer, and nothing else.
  const auto counted = [this] {
    return static_cast<std::uint64_t>(queue_.QueueFill()) + state_.refusedCount.load() +
           state_.kernelDropCount.load();
  };
  const auto waitFor = [&counted](std::uint64_t total) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (counted() < total && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  };
  // Each way once more for certain, with the filter set while running:
  // the refusing one stays until its datagram is counted.
  receiver_.SetSenderFilter(Filter("10.0.0.0/8"));
  sender.Send(kClose);
  waitFor(kSent + 1);
  receiver_.SetSenderFilter(Filter("127.0.0.0/8"));
  sender.Send(kClose);
  waitFor(kSent + 2);
  std::this_thread::sleep_for(20ms);  // anything counted twice would show now
  EXPECT_EQ(counted(), kSent + 2u);
  EXPECT_GE(state_.refusedCount.load(), 1u);
  EXPECT_EQ(state_.unknownCount.load(), 0);
  EXPECT_EQ(sink_.OwnNotices(),
            std::vector<std::string>{"Refused datagrams from 127.0.0.1: the sender is not in "
                                     "the \"Firewalls\" setting."});
}

// Sends `bytes` to 127.0.0.1:`port` from the loopback address `from`,
// which all of 127.0.0.0/8 is on Linux; whether it went out whole.
bool SendFrom(std::uint32_t from, std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(from);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool sent =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return sent;
}

// Senders refused by the running receiver while the user-interface thread
// polls for the notice about the unnamed ones: the first sixteen are named
// in the order they came, and the notice comes once, with the count of the
// moment it was taken.
TEST_F(ReceiverSettingsTest, RefusedSendersAreNoticedWhileTheWindowPolls) {
  receiver_.SetSenderFilter(Filter("127.0.0.1"));
  const std::uint16_t port = StartListening();
  std::atomic<bool> polling{true};
  std::vector<std::string> taken;
  std::thread window([&] {
    while (polling.load()) {
      // As if the delay had passed at every cycle.
      if (auto notice = receiver_.TakeMoreSendersNotice(std::chrono::steady_clock::now() + 10s))
        taken.push_back(*notice);
      std::this_thread::yield();
    }
  });
  constexpr std::uint32_t kSenders = 20;
  std::vector<std::string> named;
  for (std::uint32_t i = 0; i < kSenders; ++i) {
    ASSERT_TRUE(SendFrom(Ip(127, 0, 0, 2 + i), port, kClose));
    ASSERT_TRUE(SendFrom(Ip(127, 0, 0, 1), port, kClose));
    if (i < 16) {
      named.push_back("Refused datagrams from 127.0.0." + std::to_string(2 + i) +
                      ": the sender is not in the \"Firewalls\" setting.");
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((state_.refusedCount.load() < kSenders || queue_.QueueFill() < int{kSenders}) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(10ms);  // a poll after the last sender
  polling = false;
  window.join();
  EXPECT_EQ(state_.refusedCount.load(), kSenders);
  EXPECT_EQ(queue_.QueueFill(), int{kSenders});
  EXPECT_EQ(sink_.OwnNotices(), named);
  ASSERT_EQ(taken.size(), 1u);
  const std::string more[] = {
      RefusedSenders::MoreSendersText(1, false), RefusedSenders::MoreSendersText(2, false),
      RefusedSenders::MoreSendersText(3, false), RefusedSenders::MoreSendersText(4, false)};
  EXPECT_NE(std::find(std::begin(more), std::end(more), taken[0]), std::end(more)) << taken[0];
}

TEST_F(ReceiverSettingsTest, ListensOnTheListenAddressGiven) {
  EXPECT_FALSE(receiver_.Listened());
  receiver_.Start(0, 256, Ip(127, 0, 0, 1));
  const std::uint16_t port = receiver_.WaitUntilListening(5s);
  ASSERT_NE(port, 0);
  EXPECT_TRUE(receiver_.Listened());
  UdpSender sender(port);
  sender.Send(kClose);
  WaitFor(1, 0);
  receiver_.Stop();
  // It did listen, also once it has stopped.
  EXPECT_TRUE(receiver_.Listened());
  EXPECT_TRUE(sink_.Messages().empty());
}

TEST_F(ReceiverSettingsTest, ListenAddressThatCannotBeBoundIsNamedInTheMessage) {
  const std::uint32_t elsewhere = testing_support::AddressNotOnThisMachine();
  if (elsewhere == 0)
    GTEST_SKIP() << "this machine has every documentation address";
  // A run that listened before, then a start that cannot: it did not listen.
  StartListening();
  receiver_.Stop();
  receiver_.Start(5140, 256, elsewhere);
  EXPECT_EQ(receiver_.WaitUntilListening(5s), 0);
  EXPECT_FALSE(receiver_.Listened());
  ASSERT_EQ(sink_.Messages().size(), 1u);
  EXPECT_EQ(sink_.Messages()[0],
            "Can`t open UDP socket " + intake::PlainIPv4Text(elsewhere) + ":5140.");
  EXPECT_EQ(sink_.CloseRequests(), 1);
}

}  // namespace
