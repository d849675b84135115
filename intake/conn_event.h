// A recognised connection event, as the receiver hands it to the statistics.
// Both records are plain fixed-layout data, copied and moved as raw bytes.
#pragma once

#include <cstdint>
#include <type_traits>

namespace intake {

constexpr int kInterfaceNameSize = 16;  // at most 15 characters and a zero byte

// The key and time of one connection. An open event's session part is kept
// whole as an entry of its client's list of open sessions.
struct OpenSession {
  std::int64_t openTime;  // calendar seconds; the eventTime of the open event
  std::uint32_t destinationAddress;
  std::uint16_t sourcePort;
  std::uint16_t destinationPort;
  char protocolLetter;
  std::uint8_t isClose;  // 1 for a close event; always 0 in a stored session
};

struct ConnEvent {
  char interfaceName[kInterfaceNameSize];
  std::int64_t origSent;  // bits; close events only
  std::int64_t termSent;  // bits; close events only
  OpenSession session;    // session.openTime is the event's eventTime
  std::uint32_t sourceAddress;
  std::uint32_t firewallAddress;
};

static_assert(std::is_trivially_copyable_v<OpenSession> && std::is_standard_layout_v<OpenSession>);
static_assert(std::is_trivially_copyable_v<ConnEvent> && std::is_standard_layout_v<ConnEvent>);
static_assert(sizeof(OpenSession) == 24);
static_assert(sizeof(ConnEvent) == 64);

}  // namespace intake
