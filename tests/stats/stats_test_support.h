// Builds connection events straight into an event queue, as the receiver
// would, for the tests of the aggregation cycle.
#pragma once

#include <cstdint>
#include <cstring>

#include "intake/conn_event.h"
#include "intake/event_queue.h"

namespace stats_testing {

struct EventSpec {
  std::uint32_t client = 0x0A000001;
  std::uint32_t firewall = 0xC0A80001;
  const char* interfaceName = "wan";
  std::uint32_t destination = 0xC6336415;
  std::uint16_t sourcePort = 40000;
  std::uint16_t destinationPort = 443;
  char protocol = 'T';
  std::int64_t time = 0;  // the receiver's stamp
  std::int64_t origSent = 0;
  std::int64_t termSent = 0;
};

// Publishes an open (isClose false) or a close event; the slot's earlier
// contents are left where an event of that kind does not write them.
inline bool Publish(intake::EventQueue& queue, const EventSpec& spec, bool isClose) {
  intake::ConnEvent& slot = queue.CurrentSlot();
  std::memset(slot.interfaceName, 0, sizeof slot.interfaceName);
  std::strncpy(slot.interfaceName, spec.interfaceName, sizeof slot.interfaceName - 1);
  slot.session.openTime = spec.time;
  slot.session.destinationAddress = spec.destination;
  slot.session.sourcePort = spec.sourcePort;
  slot.session.destinationPort = spec.destinationPort;
  slot.session.protocolLetter = spec.protocol;
  slot.session.isClose = isClose ? 1 : 0;
  slot.sourceAddress = spec.client;
  slot.firewallAddress = spec.firewall;
  if (isClose) {
    slot.origSent = spec.origSent;
    slot.termSent = spec.termSent;
  }
  return queue.PublishEvent();
}

inline bool PublishOpen(intake::EventQueue& queue, const EventSpec& spec) {
  return Publish(queue, spec, false);
}
inline bool PublishClose(intake::EventQueue& queue, const EventSpec& spec) {
  return Publish(queue, spec, true);
}

}  // namespace stats_testing
