// Checks that an event the intake parsed carries what the traffic model
// meant by the line it came from.
#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include "intake/conn_event.h"
#include "tools/simulator/traffic_line.h"

namespace tools_testing {

inline void ExpectEventMatches(const intake::ConnEvent& event, const simulator::TrafficLine& line) {
  SCOPED_TRACE(line.text);
  const simulator::ConnectionFields& c = line.connection;
  const bool close = line.kind == simulator::LineKind::kClose;
  EXPECT_EQ(event.session.isClose, close ? 1 : 0);
  EXPECT_EQ(event.session.protocolLetter, simulator::ProtocolName(c.protocol)[0]);
  EXPECT_EQ(event.sourceAddress, c.sourceAddress);
  EXPECT_EQ(event.session.sourcePort, c.sourcePort);
  EXPECT_STREQ(event.interfaceName, c.destinationInterface);
  EXPECT_EQ(event.session.destinationAddress, c.destinationAddress);
  EXPECT_EQ(event.session.destinationPort, c.destinationPort);
  if (close) {
    // The intake keeps bits: eight times the byte counts in the text.
    EXPECT_EQ(event.origSent, static_cast<std::int64_t>(c.origBytes * 8));
    EXPECT_EQ(event.termSent, static_cast<std::int64_t>(c.termBytes * 8));
  }
}

}  // namespace tools_testing
