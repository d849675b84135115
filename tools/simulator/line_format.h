// The text of the simulated firewall's syslog lines: a syslog header, the
// event's category and key=value fields, with the fields the intake looks
// for among others that it skips.
#pragma once

#include <cstdint>
#include <string>

#include "tools/simulator/random_source.h"
#include "tools/simulator/traffic_line.h"

namespace simulator {

// Appends "a.b.c.d" (no padding).
void AppendDotted(std::string& text, std::uint32_t address);

// Sets line.text to a connection-open or connection-close line (by
// line.kind) for line.connection, stamped with line.time and line.firewall.
void FormatConnectionText(TrafficLine& line);

// Sets line.text to a firewall event that is no connection event: a rule
// drop, an application-layer gateway event, a TCP flag event (the last two
// carry connection keys and byte counts, but no " conn="), a usage report
// or a DHCP lease. line.connection gives plausible addresses and ports.
void FormatNoiseText(TrafficLine& line, RandomSource& random);

}  // namespace simulator
