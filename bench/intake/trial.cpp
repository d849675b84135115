#include "bench/intake/trial.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/intake/bench_threads.h"
#include "bench/intake/counting_receiver.h"
#include "intake/intake_state.h"
#include "intake/receiver.h"
#include "platform/log_file.h"

namespace intake_bench {
namespace {

using namespace std::chrono_literals;

// FIFO priorities: the consumer sleeps most of the time and must not be
// starved by a sender running flat out on the same CPU; the holder of the
// drain trial must win over the receiver.
constexpr int kSenderPriority = 10;
constexpr int kConsumerPriority = 20;
constexpr int kReceiverPriority = 10;
constexpr int kHolderPriority = 30;

// Stands in for the aggregation cycle: wakes at the cycle's interval and
// takes every waiting event, reading what the statistics would read.
class Consumer {
 public:
  Consumer(intake::EventQueue& queue, const TrialSetup& setup) : queue_(queue) {
    thread_ = std::thread([this, setup] {
      PinCurrentThread(setup.senderCpu);
      if (setup.realtime)
        MakeRealtime(0, kConsumerPriority);
      while (!stop_.load(std::memory_order_relaxed)) {
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(setup.consumerIntervalMs));
      }
      Drain();
    });
  }
  ~Consumer() { Stop(); }
  void Stop() {
    if (!thread_.joinable())
      return;
    stop_.store(true);
    thread_.join();
  }
  std::uint64_t Consumed() const { return consumed_.load(std::memory_order_relaxed); }

 private:
  void Drain() {
    std::uint64_t taken = 0;
    while (const intake::ConnEvent* event = queue_.Front()) {
      checksum_ += event->session.isClose ? event->origSent + event->termSent
                                          : event->session.destinationPort;
      queue_.PopFront();
      ++taken;
    }
    consumed_.fetch_add(taken, std::memory_order_relaxed);
  }

  intake::EventQueue& queue_;
  std::thread thread_;
  std::atomic<bool> stop_{false};           // written by the owner
  std::atomic<std::uint64_t> consumed_{0};  // written by the consumer
  std::int64_t checksum_ = 0;               // consumer only; keeps the reads alive
};

CountingWork WorkOf(ReceiverKind kind) {
  switch (kind) {
    case ReceiverKind::kCountingReading:
      return CountingWork::kReadText;
    case ReceiverKind::kCountingParsing:
      return CountingWork::kParse;
    case ReceiverKind::kCountingReferenceParsing:
      return CountingWork::kParseReference;
    case ReceiverKind::kCountingPolling:
      return CountingWork::kPollEachBatch;
    default:
      return CountingWork::kNone;
  }
}

// One receiver of either kind, its consumer and a sender aimed at it.
class Rig {
 public:
  Rig(const TrialSetup& setup, const Corpus& corpus, ReceiverKind kind, std::int32_t bufferKb)
      : setup_(setup), kind_(kind), intake_(*setup.queue, state_, closedLog_) {
    dropsBefore_ = setup.queue->DropCount();
    // The receiving thread inherits the binding of the thread that starts it.
    const std::set<int> threadsBefore = ThreadIds();
    PinCurrentThread(setup.receiverCpu);
    std::uint16_t port = 0;
    if (kind == ReceiverKind::kIntake) {
      intake_.Start(0, bufferKb);
      port = intake_.WaitUntilListening(5s);
      for (int tid : ThreadIds()) {
        if (threadsBefore.count(tid) == 0)
          receiverTid_ = tid;
      }
    } else if (counting_.Start(
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(bufferKb) * 1024u),
                   WorkOf(kind))) {
      port = counting_.Port();
      while (counting_.ThreadId() == 0) std::this_thread::yield();
      receiverTid_ = counting_.ThreadId();
      grantedBufferBytes_ = counting_.GrantedBufferBytes();
    }
    PinCurrentThread(setup.senderCpu);
    if (port == 0 || receiverTid_ == 0)
      return;
    if (setup.realtime)
      MakeRealtime(receiverTid_, kReceiverPriority);
    // Both kinds get the consumer, so that the sender's CPU is shared alike.
    consumer_ = std::make_unique<Consumer>(*setup.queue, setup);
    std::string error;
    sender_ = simulator::TrafficSender::Create(0x7F000001, port, corpus.Firewalls(), error);
  }

  ~Rig() {
    intake_.Stop();
    counting_.Stop();
    if (consumer_)
      consumer_->Stop();
  }

  bool Ready() const { return sender_ != nullptr; }
  simulator::TrafficSender& Sender() { return *sender_; }
  int ReceiverTid() const { return receiverTid_; }
  int GrantedBufferBytes() const { return grantedBufferBytes_; }
  std::uint64_t QueueDrops() const { return setup_.queue->DropCount() - dropsBefore_; }

  std::uint64_t Received() const {
    if (kind_ != ReceiverKind::kIntake)
      return counting_.Received();
    return consumer_->Consumed() + static_cast<std::uint64_t>(setup_.queue->QueueFill()) +
           static_cast<std::uint64_t>(state_.unknownCount.load()) + QueueDrops();
  }

  // Waits until `sent` datagrams have arrived or the count stops growing
  // for a while: the receiver has taken all it will take.
  std::uint64_t WaitForQuiet(std::uint64_t sent) const {
    std::uint64_t last = Received();
    auto lastChange = std::chrono::steady_clock::now();
    while (last < sent && std::chrono::steady_clock::now() - lastChange < 300ms) {
      std::this_thread::sleep_for(2ms);
      const std::uint64_t now = Received();
      if (now != last) {
        last = now;
        lastChange = std::chrono::steady_clock::now();
      }
    }
    return last;
  }

 private:
  TrialSetup setup_;
  ReceiverKind kind_;
  intake::IntakeState state_;
  platform::LogFile closedLog_;
  intake::Receiver intake_;
  CountingReceiver counting_;
  std::unique_ptr<Consumer> consumer_;
  std::unique_ptr<simulator::TrafficSender> sender_;
  std::uint64_t dropsBefore_ = 0;
  int receiverTid_ = 0;
  int grantedBufferBytes_ = 0;
};

// Spins on the receiver CPU at a priority above the receiver's until let go.
class CpuHolder {
 public:
  explicit CpuHolder(int cpu) {
    thread_ = std::thread([this, cpu] {
      PinCurrentThread(cpu);
      MakeRealtime(0, kHolderPriority);
      holding_.store(true, std::memory_order_release);
      while (!release_.load(std::memory_order_acquire)) {
      }
    });
    while (!holding_.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~CpuHolder() { Release(); }
  void Release() {
    if (!thread_.joinable())
      return;
    release_.store(true, std::memory_order_release);
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> holding_{false};  // written by the holder
  std::atomic<bool> release_{false};  // written by the owner
};

}  // namespace

TrialResult RunTrial(const TrialSetup& setup, const Corpus& corpus, ReceiverKind kind,
                     std::int32_t bufferKb, double rate, std::uint64_t count) {
  TrialResult result;
  Rig rig(setup, corpus, kind, bufferKb);
  if (!rig.Ready())
    return result;
  result.grantedBufferBytes = rig.GrantedBufferBytes();
  if (setup.realtime)
    MakeRealtime(0, kSenderPriority);
  const std::int64_t cpuBefore = ThreadCpuNanoseconds(rig.ReceiverTid());
  const FeedResult fed = Feed(rig.Sender(), corpus, rate, count);
  if (setup.realtime)
    MakeNormal(0);
  result.sent = fed.sent;
  result.offeredRate = fed.Rate();
  result.received = rig.WaitForQuiet(fed.sent);
  const std::int64_t cpuAfter = ThreadCpuNanoseconds(rig.ReceiverTid());
  if (result.received > 0 && cpuBefore >= 0 && cpuAfter >= 0) {
    result.cpuNanosecondsPerDatagram =
        static_cast<double>(cpuAfter - cpuBefore) / static_cast<double>(result.received);
  }
  result.queueDrops = rig.QueueDrops();
  return result;
}

TrialResult RunDrainTrial(const TrialSetup& setup, const Corpus& corpus, ReceiverKind kind,
                          std::int32_t bufferKb, std::uint64_t datagrams, int rounds) {
  TrialResult result;
  Rig rig(setup, corpus, kind, bufferKb);
  if (!rig.Ready())
    return result;
  result.grantedBufferBytes = rig.GrantedBufferBytes();
  std::int64_t cpuTotal = 0;
  std::uint64_t drained = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::uint64_t before = rig.Received();
    const std::int64_t cpuBefore = ThreadCpuNanoseconds(rig.ReceiverTid());
    CpuHolder holder(setup.receiverCpu);
    const FeedResult fed = Feed(rig.Sender(), corpus, 0.0, datagrams);
    holder.Release();
    const std::uint64_t arrived = rig.WaitForQuiet(before + fed.sent) - before;
    const std::int64_t cpuAfter = ThreadCpuNanoseconds(rig.ReceiverTid());
    result.sent += fed.sent;
    result.received += arrived;
    // A round that lost datagrams overflowed the buffer: its batches were
    // not all full and its count is not what was sent. Leave it out.
    if (arrived == fed.sent && cpuBefore >= 0 && cpuAfter >= 0) {
      cpuTotal += cpuAfter - cpuBefore;
      drained += arrived;
    }
  }
  result.queueDrops = rig.QueueDrops();
  if (drained > 0) {
    result.cpuNanosecondsPerDatagram = static_cast<double>(cpuTotal) / static_cast<double>(drained);
  }
  return result;
}

}  // namespace intake_bench
