// One line of simulated firewall traffic and what it was meant to say, so
// that tests can compare what the intake reads back with what was sent.
#pragma once

#include <cstdint>
#include <string>

namespace simulator {

enum class LineKind { kOpen, kClose, kNoise };

enum class Protocol { kTcp, kUdp, kIcmp };

// The connection fields of an open or close line, as the model meant them.
struct ConnectionFields {
  Protocol protocol = Protocol::kTcp;
  std::uint32_t sourceAddress = 0;    // the client, 10.0.x.y
  std::uint16_t sourcePort = 0;       // for ICMP the echo identifier
  const char* receiveInterface = "";  // where the client sits
  const char* destinationInterface = "";
  std::uint32_t destinationAddress = 0;
  std::uint16_t destinationPort = 0;    // for ICMP the echo identifier
  std::uint32_t translatedAddress = 0;  // the firewall's public address
  std::uint64_t origBytes = 0;          // close lines only
  std::uint64_t termBytes = 0;          // close lines only
};

struct TrafficLine {
  LineKind kind = LineKind::kNoise;
  int firewall = 0;                // 0 ... firewalls - 1
  std::uint64_t connectionId = 0;  // the same for an open and its close; 0 for noise
  bool withoutOpen = false;        // a close whose open was never sent
  std::int64_t time = 0;           // calendar seconds stamped into the text
  ConnectionFields connection;     // opens and closes only
  std::string text;                // the datagram's bytes
};

// The protocol as the firewall names it ("TCP", "UDP", "ICMP").
const char* ProtocolName(Protocol protocol);

}  // namespace simulator
