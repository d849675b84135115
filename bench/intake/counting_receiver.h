// The baseline for the intake benchmark: a receiver that only counts
// datagrams. It reads in batches with recvmmsg into buffers of the same size
// as the real receiver's, with the same receive-buffer option, waits for an
// empty socket the same way, and does nothing else, so the difference to the
// real receiver is the work of the intake itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace intake_bench {

enum class CountingWork {
  kNone,
  kReadText,        // strlen over every datagram: what any look at the text costs
  kParse,           // the connection parser over every datagram, into a scratch slot
  kParseReference,  // the same with the key-by-key reference parser
  kPollEachBatch,   // a poll of the socket and a wake-up descriptor before every
                    // read, as the intake's socket does, not only on an empty socket
};

class CountingReceiver {
 public:
  CountingReceiver() = default;
  ~CountingReceiver();
  CountingReceiver(const CountingReceiver&) = delete;
  CountingReceiver& operator=(const CountingReceiver&) = delete;

  // Binds a free port on all local addresses, asks for `bufferBytes` of
  // receive buffer with SO_RCVBUF, as the real receiver does, and starts
  // counting on a new thread (which inherits the caller's CPU binding).
  // Returns false when the socket cannot be set up.
  // `work` adds one piece of the intake's work to the counting, to split
  // the intake's cost into its parts.
  bool Start(std::int32_t bufferBytes, CountingWork work = CountingWork::kNone);
  void Stop();

  std::uint16_t Port() const { return port_; }
  // The receive buffer the system granted (SO_RCVBUF as read back).
  int GrantedBufferBytes() const { return grantedBytes_; }
  // The kernel's id of the counting thread, for CPU accounting.
  int ThreadId() const { return threadId_.load(std::memory_order_acquire); }
  // Written by the counting thread only.
  std::uint64_t Received() const { return received_.load(std::memory_order_relaxed); }

 private:
  void Run();

  int socket_ = -1;
  CountingWork work_ = CountingWork::kNone;
  int wakeEvent_ = -1;
  std::uint16_t port_ = 0;
  int grantedBytes_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};  // written by the owner, read by the thread
  std::atomic<int> threadId_{0};   // written by the thread once
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> parsed_{0};  // written by the thread as it ends
};

}  // namespace intake_bench
