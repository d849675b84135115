// The receiver thread: reads the firewall's datagrams from one UDP port,
// optionally appends them to the raw log, and parses each straight into the
// current slot of the event queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "platform/log_file.h"
#include "platform/udp_socket.h"

namespace intake {

class Receiver {
 public:
  // The most bytes kept of one datagram; longer ones are cut to this.
  static constexpr std::int32_t kDatagramLimit = 2000;

  // The queue must stay allocated and the log file open or closed, but not
  // destroyed, until Stop() has returned.
  Receiver(EventQueue& queue, IntakeState& state, platform::LogFile& logFile);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Starts the thread. It binds `listenPort` on all local addresses, sets the
  // receive buffer to `bufferSizeKb` KiB and receives until it is stopped or
  // a receive fails. When the socket cannot be set up it shows why and asks
  // the main window to close.
  void Start(std::int32_t listenPort, std::int32_t bufferSizeKb);

  // Stops the thread and waits for it, also while it is blocked in a
  // receive. Afterwards it touches neither the queue nor the log file.
  // Safe to call more than once, and from any thread but the receiver's.
  void Stop();

  // Waits until the socket is bound (returns its port) or the thread has
  // given up (returns 0).
  std::uint16_t WaitUntilListening(std::chrono::milliseconds timeout);

  // Whether the thread has left its receive loop (or never got into it).
  bool HasEnded() const;

  // The receiver thread itself, for signalling it in tests.
  std::thread::native_handle_type NativeHandle() { return thread_.native_handle(); }

  // One datagram of `length` bytes in `buffer`, which has room for one more
  // byte: logs it, stamps the current slot and parses it. Receiver thread
  // (or a test standing in for it) only.
  void HandleDatagram(char* buffer, std::int32_t length, std::uint32_t senderAddress);

  // A datagram that is no complete connection event: logged in the
  // unrecognised-only mode when that is on, and counted.
  void RecordUnrecognised(const char* text);

 private:
  enum class Phase { kIdle, kStarting, kListening, kEnded };

  void ReceiverThread(std::int32_t listenPort, std::int32_t bufferSizeKb);
  void SetPhase(Phase phase, std::uint16_t port = 0);

  EventQueue& queue_;
  IntakeState& state_;
  platform::LogFile& logFile_;
  platform::UdpSocket socket_{kDatagramLimit};
  std::thread thread_;

  mutable std::mutex phaseMutex_;
  std::condition_variable phaseChanged_;
  Phase phase_ = Phase::kIdle;
  std::uint16_t boundPort_ = 0;
};

}  // namespace intake
