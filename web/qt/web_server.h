// The web view's server: a TCP listener on the user-interface thread's
// loop, at most kMaxConnections connections at a time, each answering one
// GET request (WebConnection). Up to kMaxConnections more are answered 503;
// any beyond those are closed at once.
//
// Qt HttpServer as Debian 12 ships it (6.4) has no bound on a request's
// head, its headers or the connections, and no way to hold back a long
// answer while the peer reads slowly; this server is small enough to do
// all of that itself, and reads requests with ParseRequestHead.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <string>

#include "web/access_token.h"
#include "web/web_address.h"

namespace ui {
struct ProcessState;
}

namespace web {

class WebServer final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxConnections = 16;

  // `state` must outlive the server.
  WebServer(AccessRule rule, ui::ProcessState& state);
  ~WebServer() override;

  // Starts listening; false with `error` set when the address cannot be
  // bound. Port 0 takes any free port (tests).
  bool Listen(const WebAddress& address, std::string* error);
  std::uint16_t Port() const;
  int OpenConnections() const { return open_; }

 private:
  void OnNewConnection();

  AccessRule rule_;
  ui::ProcessState& state_;
  QTcpServer server_;
  int open_ = 0;
};

}  // namespace web
