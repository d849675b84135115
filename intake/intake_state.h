// The values the receiver thread shares with the user-interface thread,
// apart from the event queue. Each says which thread writes it; all are read
// and written whole, without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "intake/event_queue.h"

namespace intake {

struct IntakeState {
  // Calendar seconds of the latest aggregation cycle; written by the
  // user-interface thread, stamped by the receiver into every event.
  std::atomic<std::int64_t> currentTime{0};
  // The two logging switches; written by the settings dialog, read by the
  // receiver for every datagram.
  std::atomic<std::int32_t> saveLog{0};
  std::atomic<std::int32_t> saveOnlyUnknown{0};
  // Datagrams that were no connection event; written by the receiver only.
  // Signed 32 bits, wrapping after 2^31 as the status line expects.
  std::atomic<std::int32_t> unknownCount{0};
  // Datagrams the system dropped at the socket's full receive buffer, as the
  // socket reports them with the datagrams it still hands over; written by
  // the receiver only.
  std::atomic<std::uint64_t> kernelDropCount{0};
  // Writes to the raw log that failed (a full disk, an I/O error); written
  // by the receiver only.
  std::atomic<std::uint64_t> logErrorCount{0};
  // Datagrams refused because their sender is not in the "Firewalls"
  // setting; they are neither logged, parsed nor counted as unknown.
  // Written by the receiver only.
  std::atomic<std::uint64_t> refusedCount{0};
};

// What never reached the statistics although it arrived: the events dropped
// at the full queue and the datagrams dropped at the full socket buffer.
inline std::uint64_t DroppedCount(const EventQueue& queue, const IntakeState& state) {
  return queue.DropCount() + state.kernelDropCount.load(std::memory_order_relaxed);
}

}  // namespace intake
