// What the server refuses, and that it goes on answering afterwards: the
// token rules, requests too large or malformed, other methods, and more
// connections than it takes.
#include <QTcpServer>
#include <QTemporaryDir>
#include <sstream>

#include "platform/qt/settings_store.h"
#include "tests/support/qt_test_support.h"
#include "tests/web_qt/web_fixture.h"
#include "web/qt/web_start.h"

namespace web_testing {
namespace {

using WebGuardTest = WebFixture;

constexpr char kToken[] = "5e1f0a7c3b9d2e4f6a8b0c1d2e3f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8c9d0e1f";

TEST_F(WebGuardTest, LoopbackAsksForNoToken) {
  EXPECT_EQ(Get(port_, "/api/status").status, 200);
}

// The server listens on 127.0.0.1 (a test must not open a port to the
// network), with the rule it would have on a LAN address: the rule is all
// that differs between the two, and AccessRuleFor's own test shows which
// addresses get which rule.
TEST_F(WebGuardTest, OtherAddressesAskForTheToken) {
  Listen(web::AccessRuleFor(0xC0A80005, kToken));
  struct Case {
    const char* name;
    std::string target;
    std::string headers;
    int status;
  };
  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  const Case cases[] = {
      {"no_token", "/api/status", "", 401},
      {"no_token_page", "/", "", 401},
      {"no_token_metrics", "/metrics", "", 401},
      {"header", "/api/status", bearer, 200},
      {"query", std::string("/?token=") + kToken, "", 200},
      {"query_with_others", std::string("/api/table?limit=1&token=") + kToken, "", 200},
      {"wrong_header", "/api/status",
       std::string("Authorization: Bearer ") + std::string(kToken).replace(10, 1, "0") + "\r\n",
       401},
      {"wrong_query", "/api/status?token=5e1f", "", 401},
      {"basic_scheme", "/api/status", std::string("Authorization: Basic ") + kToken + "\r\n", 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = Get(port_, c.target, c.headers);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 401) {
      EXPECT_NE(reply.head.find("WWW-Authenticate: Bearer"), std::string::npos);
      EXPECT_EQ(reply.body.find("Work time"), std::string::npos);
    }
  }
}

TEST_F(WebGuardTest, RefusesBadRequestsAndGoesOn) {
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  const Case cases[] = {
      {"oversized_head", "GET /" + std::string(20'000, 'a') + " HTTP/1.1\r\n\r\n", 431},
      {"oversized_header", "GET / HTTP/1.1\r\nX: " + std::string(9'000, 'b') + "\r\n\r\n", 431},
      {"garbage", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n", 15), 400},
      {"no_version", "GET /api/status\r\n\r\n", 400},
      {"post", "POST /api/status HTTP/1.1\r\n\r\n", 405},
      {"body", "GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd", 413},
      {"bad_parameter", "GET /api/graph.png?scale=7 HTTP/1.1\r\n\r\n", 400},
      {"bad_table_view", "GET /api/table?view=graph HTTP/1.1\r\n\r\n", 400},
      {"huge_picture", "GET /api/graph.png?width=100000 HTTP/1.1\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Exchange(port_, c.raw).status, c.status);
    EXPECT_EQ(Get(port_, "/api/status").status, 200);
  }
}

TEST_F(WebGuardTest, RefusesConnectionsBeyondTheBound) {
  // Connections that never send their request hold their places.
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < web::WebServer::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<QTcpSocket>());
    idle.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
  }
  QElapsedTimer clock;
  clock.start();
  while (server_->OpenConnections() < web::WebServer::kMaxConnections && !clock.hasExpired(5000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(server_->OpenConnections(), web::WebServer::kMaxConnections);
  EXPECT_EQ(Get(port_, "/api/status").status, 503);
  idle.clear();
  clock.restart();
  while (server_->OpenConnections() > 0 && !clock.hasExpired(5000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(Get(port_, "/api/status").status, 200);
}

// Start-up: the address from the command line wins over the setting; on a
// loopback address no token is made; on any other one a token is made once,
// stored, and written out only that first time.
TEST_F(WebGuardTest, StartUpMakesStoresAndShowsTheTokenOnce) {
  testing_support::PrivateDesktop desktop;
  platform::SettingsStore store(QStringLiteral("web-test"), QStringLiteral("syslog"));
  const auto freePort = [] {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return std::to_string(probe.serverPort());
  };
  {
    std::ostringstream errors;
    EXPECT_EQ(web::StartWebView(std::nullopt, store, state_, errors), nullptr);
    EXPECT_EQ(errors.str(), "");
  }
  {
    store.WriteText(web::kWebAddressSetting, "nonsense");
    std::ostringstream errors;
    const std::string port = freePort();
    const auto server = web::StartWebView("127.0.0.1:" + port, store, state_, errors);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->Port(), std::stoi(port));
    EXPECT_EQ(errors.str(), "syslog: web view at http://127.0.0.1:" + port + "/\n");
    EXPECT_EQ(store.ReadText(web::kWebTokenSetting), "");
    EXPECT_EQ(Get(server->Port(), "/api/status").status, 200);
  }
  std::string token;
  {
    // Every address: reached here through 127.0.0.1, but listening on
    // 0.0.0.0 it is not a loopback address, and asks for the token.
    std::ostringstream errors;
    const std::string port = freePort();
    store.WriteText(web::kWebAddressSetting, "0.0.0.0:" + port);
    const auto server = web::StartWebView(std::nullopt, store, state_, errors);
    ASSERT_NE(server, nullptr);
    token = store.ReadText(web::kWebTokenSetting);
    ASSERT_EQ(token.size(), web::kTokenLength);
    EXPECT_EQ(errors.str(), "syslog: web view at http://0.0.0.0:" + port + "/?token=" + token +
                                " (the token is stored as the \"Web token\" setting)\n");
    EXPECT_EQ(Get(server->Port(), "/api/status").status, 401);
    EXPECT_EQ(Get(server->Port(), "/api/status?token=" + token).status, 200);
  }
  {
    std::ostringstream errors;
    const auto server = web::StartWebView(std::nullopt, store, state_, errors);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(store.ReadText(web::kWebTokenSetting), token);
    EXPECT_EQ(errors.str().find(token), std::string::npos);
    EXPECT_EQ(Get(server->Port(), "/api/status", "Authorization: Bearer " + token + "\r\n").status,
              200);
  }
}

}  // namespace
}  // namespace web_testing
