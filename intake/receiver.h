// The receiver thread: reads the firewall's datagrams from one UDP port,
// refuses those from senders the "Firewalls" setting leaves out, optionally
// appends the others to the raw log, and parses each straight into the
// current slot of the event queue.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "intake/drain_request.h"
#include "intake/event_queue.h"
#include "intake/firewall_host_names.h"
#include "intake/intake_state.h"
#include "intake/refused_senders.h"
#include "intake/sender_filter.h"
#include "platform/log_file.h"
#include "platform/udp_socket.h"

namespace intake {

class Receiver {
 public:
  // The most bytes kept of one datagram; longer ones are cut to this.
  static constexpr std::int32_t kDatagramLimit = 2000;
  // How long an event that finds the queue full waits for the drain it has
  // asked for, and the pauses in which it waits.
  static constexpr std::chrono::milliseconds kFullQueueWait{50};
  static constexpr std::chrono::microseconds kFullQueuePause{20};

  // The queue must stay allocated and the log file open or closed, but not
  // destroyed, until Stop() has returned. When `drainRequest` is given, the
  // receiver raises it whenever the queue is more than half full, so that
  // the user-interface thread drains before the next cycle; it must outlive
  // the thread too.
  Receiver(EventQueue& queue, IntakeState& state, platform::LogFile& logFile,
           DrainRequest* drainRequest = nullptr);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Starts the thread. It binds `listenPort` on the local address
  // `listenAddress` (host order; 0, the default, binds every local
  // address), sets the receive buffer to `bufferSizeKb` KiB and receives
  // until it is stopped or a receive fails. When the socket cannot be set
  // up it shows why ("Can`t open UDP socket 514." or, with an address,
  // "... 10.0.0.5:514.") and asks the main window to close.
  void Start(std::int32_t listenPort, std::int32_t bufferSizeKb, std::uint32_t listenAddress = 0);

  // Stops the thread and waits for it, also while it is blocked in a
  // receive. Afterwards it touches neither the queue nor the log file.
  // Safe to call more than once, and from any thread but the receiver's.
  void Stop();

  // Waits until the socket is bound (returns its port) or the thread has
  // given up (returns 0).
  std::uint16_t WaitUntilListening(std::chrono::milliseconds timeout);

  // Whether the thread has left its receive loop (or never got into it).
  bool HasEnded() const;

  // Whether the thread of the current or last Start() reached its receive
  // loop, that is, bound its socket; false before any Start().
  bool Listened() const;

  // The senders whose datagrams are taken from now on; the others are
  // refused: neither logged nor parsed, counted in IntakeState::refusedCount
  // and said in notices (see RefusedSenders). It takes effect from the next
  // batch received; it holds across Stop() and Start(). Any thread, at any
  // time. The default allows every sender.
  void SetSenderFilter(SenderFilter filter);

  // Where the firewalls' host names go (null: nowhere, the default). The
  // receiver reads them from the headers of one batch a second, not from
  // every datagram. Set before Start(); `names` must outlive the thread.
  void SetFirewallHostNames(FirewallHostNames* names) { hostNames_ = names; }

  // The notice about refused senders beyond the named ones, once, when it
  // is due (RefusedSenders::TakeMoreSendersNotice). The user-interface
  // thread calls it every cycle with the cycle's time and shows what it
  // returns; only that one thread may call it.
  std::optional<std::string> TakeMoreSendersNotice(std::chrono::steady_clock::time_point now) {
    return refusedSenders_.TakeMoreSendersNotice(now);
  }

  // The receiver thread itself, for signalling it in tests.
  std::thread::native_handle_type NativeHandle() { return thread_.native_handle(); }

  // One datagram of `length` bytes in `buffer`, which has room for one more
  // byte: refuses it (see SetSenderFilter), or logs it, stamps the current
  // slot and parses it. Receiver thread (or a test standing in for it) only.
  void HandleDatagram(char* buffer, std::int32_t length, std::uint32_t senderAddress);

  // A received batch, handled as HandleDatagram() handles each of its
  // datagrams in turn, but with the log's records of the whole batch written
  // in one go: in the all-messages mode before any of its events is
  // published, in the unrecognised-only mode once the batch is parsed (and
  // before its unrecognised datagrams are counted). Nothing is kept for a
  // later batch. The datagrams from refused senders are taken out of
  // `batch` first, the others moved up in their order. Receiver thread (or
  // a test standing in for it) only.
  void HandleBatch(platform::Datagram* batch, int count);

  // The notice shown when writing to the log at `path` fails with the
  // system's error number `error`.
  static std::string LogFailureText(const std::string& path, int error);
  // The notice shown when the system gives the socket a receive buffer of
  // `grantedBytes` (as it reports it) for a setting of `askedKb` KiB.
  static std::string BufferCapText(std::int32_t askedKb, int grantedBytes);
  // The notice shown when a receive on `port` fails with the system's error
  // number `error`, which ends the intake.
  static std::string ReceiveFailureText(std::uint16_t port, int error);

 private:
  enum class Phase { kIdle, kStarting, kListening, kEnded };

  void ReceiverThread(std::int32_t listenPort, std::int32_t bufferSizeKb,
                      std::uint32_t listenAddress);
  void SetPhase(Phase phase, std::uint16_t port = 0);
  // Takes the sender filter set last, when it changed, and refuses the
  // batch's datagrams it does not allow. Returns how many are left, moved
  // up to the front of `batch`.
  int RefuseSenders(platform::Datagram* batch, int count);
  void TakeSenderFilter();
  // Notes the host name of each sender of the batch (once per sender).
  void SampleHostNames(const platform::Datagram* batch, int count);
  void Publish();
  // A datagram that is no complete connection event: its record added to
  // the batch's log in the unrecognised-only mode when that is on, and
  // counted.
  void RecordUnrecognised(const char* text);
  void AddLogPiece(const char* bytes, std::size_t length);
  // Writes the batch's log records gathered so far, counting each record
  // that did not get out as one failed write.
  void WriteLog();

  EventQueue& queue_;
  IntakeState& state_;
  platform::LogFile& logFile_;
  DrainRequest* drainRequest_;
  // Receiver thread only: whether the last write to the log failed (one
  // notice per run of failures), whether the last event found the queue
  // full after its wait, and the socket's drops already counted.
  bool logFailing_ = false;
  bool drainStalled_ = false;  // a full queue was not drained in time
  std::uint64_t countedKernelDrops_ = 0;
  // The host names' store, and the cycle second of the batch sampled last:
  // a batch is sampled when the second has moved on. Receiver thread only
  // (the pointer is set before the thread starts).
  FirewallHostNames* hostNames_ = nullptr;
  std::int64_t hostNameSecond_ = INT64_MIN;
  // The batch's log records (two pieces each) and its unrecognised
  // datagrams, not yet written or counted. Receiver thread only.
  iovec logPieces_[2 * platform::UdpSocket::kBatchSize];
  int logPieceCount_ = 0;
  int logRecordCount_ = 0;
  std::int32_t batchUnknownCount_ = 0;
  platform::UdpSocket socket_{kDatagramLimit};
  std::thread thread_;

  // The sender filter. SetSenderFilter() puts the new one in
  // pendingFilter_ and sets kFilterChanged, both under filterMutex_; the
  // receiver thread, seeing the flag, swaps it into activeFilter_ under the
  // lock and sets the flags to say whether it refuses anyone. Every store
  // to filterFlags_ happens under the lock, so a change set while the
  // receiver takes the one before is never lost. With no filter the flags
  // stay 0, and a batch costs one load and one branch that always goes
  // the same way. The swap leaves the old filter in pendingFilter_, where
  // the next SetSenderFilter() frees it, so the receiver thread never
  // frees memory for it.
  static constexpr std::uint32_t kFilterChanged = 1;
  static constexpr std::uint32_t kFilterRefuses = 2;
  std::atomic<std::uint32_t> filterFlags_{0};
  std::mutex filterMutex_;
  SenderFilter pendingFilter_;
  // Receiver thread only: the filter in force, the last sender it allowed
  // and the last it refused (kNoSender: none), which spare a flood from
  // one sender the search and the lookup, and the refused senders so far.
  static constexpr std::uint64_t kNoSender = std::uint64_t{1} << 32;
  SenderFilter activeFilter_;
  std::uint64_t lastAllowedSender_ = kNoSender;
  std::uint64_t lastRefusedSender_ = kNoSender;
  RefusedSenders refusedSenders_;

  mutable std::mutex phaseMutex_;
  std::condition_variable phaseChanged_;
  Phase phase_ = Phase::kIdle;
  std::uint16_t boundPort_ = 0;
  bool listened_ = false;  // the thread of the current or last Start() bound its socket
};

}  // namespace intake
