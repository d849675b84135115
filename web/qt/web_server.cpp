#include "web/qt/web_server.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "web/qt/web_connection.h"

namespace web {

WebServer::WebServer(AccessRule rule, ui::ProcessState& state)
    : rule_(std::move(rule)), state_(state) {
  connect(&server_, &QTcpServer::newConnection, this, &WebServer::OnNewConnection);
}

WebServer::~WebServer() {
  server_.close();
}

bool WebServer::Listen(const WebAddress& address, std::string* error) {
  if (server_.listen(QHostAddress(address.address), address.port))
    return true;
  *error = server_.errorString().toStdString();
  return false;
}

std::uint16_t WebServer::Port() const {
  return server_.serverPort();
}

void WebServer::OnNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto* connection = new WebConnection(socket, rule_, state_, this);
    ++open_;
    connect(connection, &WebConnection::closed, this, [this] { --open_; });
    // Up to as many again as the bound are told why once they ask; beyond
    // that a connection is closed at once, unanswered, so that nothing a
    // peer opens can pile up.
    if (open_ > 2 * kMaxConnections) {
      socket->abort();
    } else if (open_ > kMaxConnections) {
      connection->RefuseWhenAsked();
    }
  }
}

}  // namespace web
