// A running web view over statistics fed through the aggregation cycle,
// and a client that asks it over a real TCP connection while the event
// loop (which the server shares with the test) runs.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/stats/stats_test_support.h"
#include "ui/process_state.h"
#include "web/qt/web_server.h"

namespace web_testing {

using web::AccessRule;
using web::WebServer;

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// Sends `raw` and reads until the server closes; status 0 when nothing
// came within the time.
inline Reply Exchange(std::uint16_t port, const std::string& raw, int milliseconds = 10'000) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  QElapsedTimer clock;
  clock.start();
  while (socket.state() != QAbstractSocket::ConnectedState && !clock.hasExpired(milliseconds))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  socket.write(raw.data(), static_cast<qint64>(raw.size()));
  QByteArray bytes;
  while (socket.state() != QAbstractSocket::UnconnectedState && !clock.hasExpired(milliseconds)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bytes += socket.readAll();
  }
  bytes += socket.readAll();
  Reply reply;
  const std::string text = bytes.toStdString();
  const std::size_t end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
    return reply;
  reply.status = std::stoi(text.substr(9, 3));
  reply.head = text.substr(0, end + 2);
  reply.body = text.substr(end + 4);
  return reply;
}

inline Reply Get(std::uint16_t port, const std::string& target, const std::string& headers = "") {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: test\r\n" + headers + "\r\n");
}

// Clients 10.0.0.1 ... behind three firewalls with two interfaces each,
// with sessions of several ports and sizes closed over a few minutes, so
// that every ring and top list holds something and clients differ.
class WebFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kStart = stats_testing::kStart;
  static constexpr std::uint32_t kFirewalls[] = {0xC0A80001, 0xC0A80002, 0xC0A80003};
  static constexpr const char* kInterfaces[] = {"wan", "lan"};

  void SetUp() override {
    ASSERT_TRUE(state_.queue.Allocate(4096));
    state_.statistics.startTime = kStart;
    state_.intake.currentTime.store(kStart);
    hooks_.draw = [] { return 0; };
    Feed();
    Listen(AccessRule{});
  }

  void Listen(const AccessRule& rule) {
    server_ = std::make_unique<WebServer>(rule, state_);
    std::string error;
    ASSERT_TRUE(server_->Listen({0x7F000001, 0}, &error)) << error;
    port_ = server_->Port();
  }

  void Cycle(std::int64_t elapsed) {
    stats::RunAggregationCycle(state_.statistics, state_.queue, state_.intake, kStart + elapsed,
                               hooks_);
  }

  void Feed() {
    Cycle(0);
    std::uint32_t n = 0;
    for (std::int64_t step = 1; step <= 6; ++step) {
      for (std::uint32_t c = 1; c <= 30; ++c) {
        stats_testing::EventShape shape;
        shape.client = 0x0A000000 + c;
        shape.firewall = kFirewalls[(c + step) % 3];
        shape.interfaceName = kInterfaces[(c * step) % 2];
        shape.destination = 0x08080800 + (c * 7 + step) % 11;
        shape.destinationPort = static_cast<std::uint16_t>(c % 4 == 0 ? 80 : 443 + step);
        shape.sourcePort = static_cast<std::uint16_t>(40000 + ++n);
        shape.time = kStart + step * 20;
        ASSERT_TRUE(stats_testing::PublishOpen(state_.queue, shape));
        shape.time = kStart + step * 20 + 1 + c % 5;
        shape.origSent = std::int64_t{1000} * c * step + 3;
        shape.termSent = std::int64_t{70000} * (31 - c) + step;
        // One client keeps its session open.
        if (c != 17) {
          ASSERT_TRUE(stats_testing::PublishClose(state_.queue, shape));
        }
        closed_[{shape.firewall, shape.interfaceName}].first += c != 17 ? shape.origSent : 0;
        closed_[{shape.firewall, shape.interfaceName}].second += c != 17 ? shape.termSent : 0;
      }
      // A close that matches nothing: a lost session.
      stats_testing::EventShape stray;
      stray.client = 0x0A0000FE;
      stray.time = kStart + step * 20 + 2;
      ASSERT_TRUE(stats_testing::PublishClose(state_.queue, stray));
      Cycle(step * 20 + 8);
    }
  }

  testing_support::RecordingSink sink_;
  ui::ProcessState state_;
  stats::CycleHooks hooks_;
  std::unique_ptr<WebServer> server_;
  std::uint16_t port_ = 0;
  // Sent and received bits of every matched close, by firewall and interface.
  std::map<std::pair<std::uint32_t, std::string>, std::pair<std::int64_t, std::int64_t>> closed_;
};

}  // namespace web_testing
