#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "intake/conn_parser.h"
#include "tests/tools/traffic_expectation.h"
#include "tools/simulator/traffic_model.h"

namespace {

using simulator::LineKind;
using simulator::TrafficConfig;
using simulator::TrafficLine;
using simulator::TrafficModel;

TrafficConfig Config(std::uint64_t seed) {
  TrafficConfig config;
  config.seed = seed;
  config.firewalls = 3;
  config.clients = 60;
  config.startTime = 1797346825;  // Dec 2026
  config.linesPerSecond = 50.0;
  return config;
}

// Every connection line reads back as the model meant it, and every other
// line is no connection event, over enough lines to meet every kind of line
// the model makes.
TEST(TrafficModelTest, IntakeReadsEveryLineAsMeant) {
  TrafficModel model(Config(7));
  std::map<std::string, int> seen;
  for (int i = 0; i < 20000; ++i) {
    const TrafficLine& line = model.Next();
    ASSERT_LT(line.text.size(), 2000u);
    ASSERT_GE(line.firewall, 0);
    ASSERT_LT(line.firewall, 3);
    intake::ConnEvent event{};
    const intake::ParseOutcome outcome = intake::ParseConnEvent(line.text.c_str(), event);
    if (line.kind == LineKind::kNoise) {
      ASSERT_EQ(outcome, intake::ParseOutcome::kUnrecognised) << line.text;
      ++seen[line.text.substr(line.text.find("FW: "), 12)];
      continue;
    }
    // Zero counts both ways would stop a person at a notice: never sent.
    ASSERT_EQ(outcome, intake::ParseOutcome::kEvent) << line.text;
    tools_testing::ExpectEventMatches(event, line);
    ++seen[simulator::ProtocolName(line.connection.protocol)];
    ++seen[line.connection.destinationInterface];
    if (line.withoutOpen)
      ++seen["without open"];
    if (::testing::Test::HasFailure())
      return;
  }
  for (const char* kind :
       {"TCP", "UDP", "ICMP", "wan", "wan2", "dmz", "without open", "FW: RULE: pr", "FW: ALG: pri",
        "FW: TCP_FLAG", "FW: USAGE: p", "FW: DHCPSERV"}) {
    EXPECT_GT(seen[kind], 0) << kind;
  }
}

TEST(TrafficModelTest, SameSeedSameTraffic) {
  TrafficModel first(Config(42));
  TrafficModel second(Config(42));
  TrafficModel other(Config(43));
  int differences = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string text = first.Next().text;
    ASSERT_EQ(text, second.Next().text) << "line " << i;
    if (text != other.Next().text)
      ++differences;
  }
  EXPECT_GT(differences, 4000);
}

// A close follows its own open, once; closes of connections opened before
// the model started say so. Lifetimes are heavy-tailed: most connections
// last seconds, a few last long.
TEST(TrafficModelTest, ClosesFollowTheirOpens) {
  TrafficConfig config = Config(3);
  config.linesPerSecond = 20.0;  // 40000 lines cover about half an hour
  TrafficModel model(config);
  struct Open {
    std::int64_t time;
    int firewall;
    simulator::ConnectionFields connection;
  };
  std::map<std::uint64_t, Open> opens;
  int closed = 0;
  int shortLived = 0;
  int longLived = 0;
  for (int i = 0; i < 40000; ++i) {
    const TrafficLine& line = model.Next();
    if (line.kind == LineKind::kOpen) {
      ASSERT_NE(line.connectionId, 0u);
      ASSERT_TRUE(
          opens.emplace(line.connectionId, Open{line.time, line.firewall, line.connection}).second)
          << "id reused";
    } else if (line.kind == LineKind::kClose && line.withoutOpen) {
      EXPECT_EQ(line.connectionId, 0u);
    } else if (line.kind == LineKind::kClose) {
      const auto open = opens.find(line.connectionId);
      ASSERT_NE(open, opens.end()) << "close before or without its open: " << line.text;
      const Open& meant = open->second;
      EXPECT_EQ(line.firewall, meant.firewall);
      EXPECT_EQ(line.connection.sourceAddress, meant.connection.sourceAddress);
      EXPECT_EQ(line.connection.sourcePort, meant.connection.sourcePort);
      EXPECT_EQ(line.connection.destinationAddress, meant.connection.destinationAddress);
      EXPECT_EQ(line.connection.destinationPort, meant.connection.destinationPort);
      const std::int64_t lifetime = line.time - meant.time;
      ++closed;
      if (lifetime <= 30)
        ++shortLived;
      if (lifetime >= 600)
        ++longLived;
      opens.erase(open);
    }
  }
  ASSERT_GT(closed, 10000);
  EXPECT_GT(shortLived, closed / 2);
  EXPECT_GT(longLived, 0);
  EXPECT_LT(longLived, closed / 20);
  // Some connections are still open at the end: long ones and those that never close.
  EXPECT_GT(opens.size(), 100u);
}

}  // namespace
