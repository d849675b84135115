#include "intake/receiver.h"

#include <cstring>
#include <string>

#include "intake/conn_parser.h"
#include "intake/ipv4_text.h"
#include "intake/number_text.h"
#include "intake/syslog_host_name.h"
#include "platform/message_sink.h"
#include "platform/thread_priority.h"

namespace intake {
namespace {

constexpr char kLineBreak[] = "\r\n";

// The system's text for an error number.
std::string ErrorText(int error) {
  char reason[256];
  // The GNU strerror_r, safe on this thread; it may return a static text.
  return ::strerror_r(error, reason, sizeof reason);
}

}  // namespace

Receiver::Receiver(EventQueue& queue, IntakeState& state, platform::LogFile& logFile,
                   DrainRequest* drainRequest)
    : queue_(queue), state_(state), logFile_(logFile), drainRequest_(drainRequest) {}

Receiver::~Receiver() {
  Stop();
}

void Receiver::Start(std::int32_t listenPort, std::int32_t bufferSizeKb,
                     std::uint32_t listenAddress) {
  Stop();
  // Cleared here, before the thread exists, so that a Stop() that comes
  // before the thread has even opened its socket still finds it set.
  socket_.ResetWake();
  SetPhase(Phase::kStarting);
  thread_ = std::thread([this, listenPort, bufferSizeKb, listenAddress] {
    ReceiverThread(listenPort, bufferSizeKb, listenAddress);
  });
}

void Receiver::Stop() {
  if (!thread_.joinable())
    return;
  // The wake-up flag stays set, so a thread that has not reached its wait
  // yet (or not even opened its socket) still leaves at once.
  socket_.Wake();
  thread_.join();
}

void Receiver::SetPhase(Phase phase, std::uint16_t port) {
  {
    std::lock_guard lock(phaseMutex_);
    phase_ = phase;
    boundPort_ = port;
    if (phase == Phase::kStarting)
      listened_ = false;
    if (phase == Phase::kListening)
      listened_ = true;
  }
  phaseChanged_.notify_all();
}

std::uint16_t Receiver::WaitUntilListening(std::chrono::milliseconds timeout) {
  std::unique_lock lock(phaseMutex_);
  phaseChanged_.wait_for(lock, timeout,
                         [this] { return phase_ == Phase::kListening || phase_ == Phase::kEnded; });
  return phase_ == Phase::kListening ? boundPort_ : 0;
}

bool Receiver::HasEnded() const {
  std::lock_guard lock(phaseMutex_);
  return phase_ == Phase::kEnded || phase_ == Phase::kIdle;
}

bool Receiver::Listened() const {
  std::lock_guard lock(phaseMutex_);
  return listened_;
}

void Receiver::SetSenderFilter(SenderFilter filter) {
  std::lock_guard lock(filterMutex_);
  // The filter the receiver swapped out last is freed here, on this thread.
  pendingFilter_ = std::move(filter);
  filterFlags_.store(filterFlags_.load(std::memory_order_relaxed) | kFilterChanged,
                     std::memory_order_release);
}

void Receiver::TakeSenderFilter() {
  std::lock_guard lock(filterMutex_);
  std::swap(activeFilter_, pendingFilter_);
  filterFlags_.store(activeFilter_.AllowsAll() ? 0 : kFilterRefuses, std::memory_order_relaxed);
  // A sender the old filter allowed may be one the new one refuses. The
  // last refused sender stays: it has been noted, whatever filter comes.
  lastAllowedSender_ = kNoSender;
}

void Receiver::ReceiverThread(std::int32_t listenPort, std::int32_t bufferSizeKb,
                              std::uint32_t listenAddress) {
  platform::RaiseCurrentThreadPriority();

  // A port beyond 16 bits would otherwise be cut silently to another port.
  const bool portInRange = listenPort >= 0 && listenPort <= 0xFFFF;
  if (!portInRange || !socket_.Open(static_cast<std::uint16_t>(listenPort), listenAddress)) {
    // Without an address the text is the one the program has always shown.
    const std::string where = listenAddress == 0 ? "" : PlainIPv4Text(listenAddress) + ":";
    platform::Messages().ShowMessage("Can`t open UDP socket " + where +
                                     UIntToText(static_cast<std::uint32_t>(listenPort)) + ".");
    // The close request goes out only after the person has seen why.
    platform::Messages().RequestClose();
    SetPhase(Phase::kEnded);
    return;
  }

  // The KiB figure times 1024 in 32 bits, wrapping as the setting always has.
  const std::int32_t bufferBytes =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(bufferSizeKb) * 1024u);
  if (int error = socket_.SetReceiveBufferSize(bufferBytes); error != 0) {
    platform::Messages().ShowMessage("Can`t change buffer size. Error: " + IntToText(error));
  } else if (const int granted = socket_.ReceiveBufferSize();
             granted > 0 && granted < bufferBytes) {
    // The system took the setting and quietly gave less; the drops a small
    // buffer causes are counted, but the person should know why they come
    // and that a larger setting will not help.
    platform::Messages().ShowNotice(BufferCapText(bufferSizeKb, granted));
  }

  const std::uint16_t boundPort = socket_.LocalPort();
  SetPhase(Phase::kListening, boundPort);
  countedKernelDrops_ = 0;
  platform::Datagram batch[platform::UdpSocket::kBatchSize];
  for (;;) {
    int count = 0;
    const auto wait = socket_.Receive(batch, count);
    // The socket's drops as far as it has read them, also those up to a stop.
    if (const std::uint64_t drops = socket_.KernelDrops(); drops != countedKernelDrops_) {
      state_.kernelDropCount.fetch_add(drops - countedKernelDrops_, std::memory_order_relaxed);
      countedKernelDrops_ = drops;
    }
    if (wait == platform::UdpSocket::Wait::kError) {
      // The intake ends here while the window goes on showing what it has;
      // without a word the figures would simply stop moving.
      platform::Messages().ShowNotice(ReceiveFailureText(boundPort, socket_.LastError()));
      break;
    }
    if (wait != platform::UdpSocket::Wait::kDatagrams)
      break;
    HandleBatch(batch, count);
  }
  socket_.Close();
  SetPhase(Phase::kEnded);
}

void Receiver::HandleDatagram(char* buffer, std::int32_t length, std::uint32_t senderAddress) {
  platform::Datagram datagram{buffer, length, senderAddress};
  HandleBatch(&datagram, 1);
}

void Receiver::HandleBatch(platform::Datagram* batch, int count) {
  // With every sender allowed and no change pending this is the only cost
  // of the filter: one load and a branch per batch that always goes the
  // same way.
  if (filterFlags_.load(std::memory_order_acquire) != 0) [[unlikely]]
    count = RefuseSenders(batch, count);

  // The firewalls' host names change perhaps once a run: one batch a
  // second is enough to see them, and the others cost one load and one
  // comparison. The cycle's second is loaded for every datagram anyway.
  if (hostNames_ != nullptr && count > 0) {
    const std::int64_t second = state_.currentTime.load(std::memory_order_relaxed);
    if (second != hostNameSecond_) [[unlikely]] {
      hostNameSecond_ = second;
      SampleHostNames(batch, count);
    }
  }

  // All-messages mode: per datagram a line break first, then every received
  // byte, also those after a zero byte. A failed write is not worth losing
  // the events.
  if (state_.saveLog.load(std::memory_order_relaxed) != 0 &&
      state_.saveOnlyUnknown.load(std::memory_order_relaxed) == 0 && logFile_.IsOpen()) {
    for (int i = 0; i < count; ++i) {
      AddLogPiece(kLineBreak, 2);
      AddLogPiece(batch[i].bytes, static_cast<std::size_t>(batch[i].length));
      ++logRecordCount_;
    }
    WriteLog();
  }

  for (int i = 0; i < count; ++i) {
    char* buffer = batch[i].bytes;
    buffer[batch[i].length] = '\0';

    ConnEvent& slot = queue_.CurrentSlot();
    slot.session.openTime = state_.currentTime.load(std::memory_order_relaxed);
    slot.firewallAddress = batch[i].senderAddress;

    // The datagram's size spares the parser measuring the text first.
    switch (ParseConnEvent(buffer, static_cast<std::size_t>(batch[i].length), slot)) {
      case ParseOutcome::kUnrecognised:
        RecordUnrecognised(buffer);
        break;
      case ParseOutcome::kEventZeroCounts:
        // A close with no traffic is worth a look, but the intake must not
        // wait for a person: the notice stays open on its own while we go on.
        platform::Messages().ShowNetworkNotice(buffer);
        Publish();
        break;
      case ParseOutcome::kEvent:
        Publish();
        break;
    }
  }

  // The unrecognised-only records; the buffers hold them until the next
  // receive. They are counted only once they are in the file.
  WriteLog();
  if (batchUnknownCount_ != 0) {
    state_.unknownCount.fetch_add(batchUnknownCount_, std::memory_order_relaxed);
    batchUnknownCount_ = 0;
  }
}

void Receiver::SampleHostNames(const platform::Datagram* batch, int count) {
  std::uint32_t previous = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t sender = batch[i].senderAddress;
    // A batch mostly comes from one firewall: each run of one sender is
    // read once.
    if (i > 0 && sender == previous)
      continue;
    previous = sender;
    const std::string_view name =
        SyslogHostName(std::string_view(batch[i].bytes, static_cast<std::size_t>(batch[i].length)));
    if (!name.empty())
      hostNames_->Note(sender, name);
  }
}

int Receiver::RefuseSenders(platform::Datagram* batch, int count) {
  if ((filterFlags_.load(std::memory_order_relaxed) & kFilterChanged) != 0)
    TakeSenderFilter();
  if (activeFilter_.AllowsAll())
    return count;
  int kept = 0;
  std::uint64_t refused = 0;
  // The clock is read at most once per batch, and only for a refused
  // sender other than the one refused before it: it matters only for the
  // first sender that is not named.
  std::optional<std::chrono::steady_clock::time_point> now;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t sender = batch[i].senderAddress;
    if (sender == lastAllowedSender_ || activeFilter_.Allows(sender)) {
      lastAllowedSender_ = sender;
      batch[kept++] = batch[i];
      continue;
    }
    ++refused;
    if (sender == lastRefusedSender_)
      continue;
    lastRefusedSender_ = sender;
    if (!now)
      now = std::chrono::steady_clock::now();
    // Never blocks: the intake goes on while the person reads.
    if (refusedSenders_.Note(sender, *now))
      platform::Messages().ShowNotice(RefusedSenders::RefusedSenderText(sender));
  }
  if (refused != 0)
    state_.refusedCount.fetch_add(refused, std::memory_order_relaxed);
  return kept;
}

void Receiver::RecordUnrecognised(const char* text) {
  if (state_.saveOnlyUnknown.load(std::memory_order_relaxed) != 0 && logFile_.IsOpen()) {
    AddLogPiece(text, std::strlen(text));
    AddLogPiece(kLineBreak, 2);
    ++logRecordCount_;
  }
  ++batchUnknownCount_;
}

void Receiver::AddLogPiece(const char* bytes, std::size_t length) {
  logPieces_[logPieceCount_++] = {const_cast<char*>(bytes), length};
}

void Receiver::Publish() {
  // Past half full the user-interface thread is asked for a drain now
  // instead of at its next cycle; the request is one flag and one
  // non-blocking signal, and while it is outstanding nothing more is asked.
  // At a full queue the receiver gives that drain a moment before it drops
  // the event: meanwhile datagrams wait in the socket's buffer, which is
  // there to hold a burst, and the receiver's pauses leave the processor to
  // the drain where both share one. A drain that does not come in time
  // (the user-interface thread is held up) is not waited for again until
  // the queue has taken an event, so the intake never crawls.
  if (drainRequest_ != nullptr && !drainStalled_ && queue_.QueueFill() >= queue_.Capacity() - 1) {
    drainRequest_->Raise();
    const auto deadline = std::chrono::steady_clock::now() + kFullQueueWait;
    while (queue_.QueueFill() >= queue_.Capacity() - 1 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kFullQueuePause);
    }
  }
  // A full queue drops the event (the queue counts it).
  const bool published = queue_.PublishEvent();
  if (drainRequest_ == nullptr)
    return;
  drainStalled_ = !published;
  if (drainRequest_->Outstanding())
    return;
  if (!published || queue_.QueueFill() > queue_.Capacity() / 2)
    drainRequest_->Raise();
}

void Receiver::WriteLog() {
  if (logRecordCount_ == 0)
    return;
  const bool written = logFile_.WritePieces(logPieces_, logPieceCount_);
  const int records = logRecordCount_;
  logPieceCount_ = 0;
  logRecordCount_ = 0;
  if (written) {
    logFailing_ = false;
    return;
  }
  // Each record that did not get out counts as one failed write, as when
  // every datagram was written on its own.
  state_.logErrorCount.fetch_add(static_cast<std::uint64_t>(records), std::memory_order_relaxed);
  // One notice per run of failures, shown without waiting for the person:
  // the intake goes on, and writing resumes by itself once it works again.
  if (!logFailing_) {
    logFailing_ = true;
    platform::Messages().ShowNotice(LogFailureText(logFile_.Path(), logFile_.LastError()));
  }
}

std::string Receiver::LogFailureText(const std::string& path, int error) {
  return "Can`t write to " + path + ": " + ErrorText(error) + ".";
}

std::string Receiver::BufferCapText(std::int32_t askedKb, int grantedBytes) {
  return "Can`t set the receive buffer to " + IntToText(askedKb) + " KiB: the system allows " +
         IntToText(grantedBytes / 1024) + " KiB (raise net.core.rmem_max for more).";
}

std::string Receiver::ReceiveFailureText(std::uint16_t port, int error) {
  return "Can`t receive on UDP socket " + UIntToText(port) + ": " + ErrorText(error) +
         ". No more messages are received until the program is started again.";
}

}  // namespace intake
