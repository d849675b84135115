// The measurements of the intake benchmark. Each starts a fresh receiver of
// one kind and buffer size on the receiver CPU, a consumer draining the
// event queue on the sender CPU, and feeds it from the sender CPU.
#pragma once

#include <cstdint>

#include "bench/intake/loopback_feed.h"
#include "intake/event_queue.h"

namespace intake_bench {

enum class ReceiverKind {
  kCounting,                  // recvmmsg only: the baseline
  kCountingReading,           // recvmmsg and strlen over every datagram: for diagnosis
  kCountingParsing,           // recvmmsg and the parser, nothing else: for diagnosis
  kCountingReferenceParsing,  // the same with the key-by-key reference parser
  kCountingPolling,           // recvmmsg with a poll before every read: for diagnosis
  kIntake,                    // the real receiver, parser and queue
};

struct TrialSetup {
  int senderCpu = 0;  // also runs the queue's consumer
  int receiverCpu = 1;
  bool realtime = false;                // FIFO priorities for the sender, consumer and receiver
  int consumerIntervalMs = 300;         // how often the consumer drains the queue
  intake::EventQueue* queue = nullptr;  // large, allocated and touched once
};

struct TrialResult {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;              // counted, or published + unrecognised + dropped
  std::uint64_t queueDrops = 0;            // events the intake dropped on a full queue
  double offeredRate = 0.0;                // what the sender achieved, per second
  double cpuNanosecondsPerDatagram = 0.0;  // of the receiving thread
  int grantedBufferBytes = 0;              // SO_RCVBUF as the system reports it (counting receiver)
  bool Lossless() const { return received == sent && queueDrops == 0; }
};

// Offers `count` datagrams at `rate` per second (0: as fast as the sender
// goes) and counts what arrived.
TrialResult RunTrial(const TrialSetup& setup, const Corpus& corpus, ReceiverKind kind,
                     std::int32_t bufferKb, double rate, std::uint64_t count);

// The receiver's own cost per datagram when it reads full batches: a
// higher-priority thread holds the receiver CPU while `datagrams` datagrams
// (few enough to fit the socket buffer) are queued, then lets go, and the
// receiving thread's CPU time for draining them is divided by their number.
// Repeated `rounds` times; the result counts only rounds without loss.
TrialResult RunDrainTrial(const TrialSetup& setup, const Corpus& corpus, ReceiverKind kind,
                          std::int32_t bufferKb, std::uint64_t datagrams, int rounds);

}  // namespace intake_bench
