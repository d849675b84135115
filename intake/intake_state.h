// The values the receiver thread shares with the user-interface thread,
// apart from the event queue. Each says which thread writes it; all are read
// and written whole, without a lock.
#pragma once

#include <atomic>
#include <cstdint>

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
};

}  // namespace intake
