#include "web/qt/web_connection.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <new>

#include "web/http_request.h"
#include "web/qt/web_routes.h"

namespace web {
namespace {

// Work between two looks at the clock and the socket.
constexpr std::int64_t kUnitsPerChunk = 2048;

int StatusOf(HeadStatus status) {
  switch (status) {
    case HeadStatus::kTooLarge:
      return 431;
    case HeadStatus::kHasBody:
      return 413;
    default:
      return 400;
  }
}

}  // namespace

WebConnection::WebConnection(QTcpSocket* socket, const AccessRule& rule, ui::ProcessState& state,
                             QObject* parent)
    : QObject(parent), socket_(socket), rule_(rule), state_(state) {
  socket_->setParent(this);
  deadline_.setSingleShot(true);
  slice_.setSingleShot(true);
  slice_.setInterval(0);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (!answered_) {
      Refuse(408, "The request did not come in time.");
    } else {
      Drop();
    }
  });
  connect(&slice_, &QTimer::timeout, this, &WebConnection::RunSlice);
  connect(socket_, &QTcpSocket::readyRead, this, &WebConnection::OnReadyRead);
  connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
    if (answered_)
      deadline_.start(kStallMilliseconds);
    if (sliced_ != nullptr && !slice_.isActive() && socket_->bytesToWrite() < kMostBuffered)
      slice_.start();
  });
  connect(socket_, &QTcpSocket::disconnected, this, &WebConnection::Drop);
  connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
    // The peer went away or the connection broke: nothing more to send.
    Drop();
  });
  deadline_.start(kHeadMilliseconds);
}

WebConnection::~WebConnection() = default;

void WebConnection::OnReadyRead() {
  if (answered_) {
    // Anything after the head (there should be nothing) is read and
    // thrown away, so that it does not pile up.
    socket_->skip(socket_->bytesAvailable());
    return;
  }
  // Never more than one byte past the bound: that is enough to tell a head
  // that is too long.
  if (busy_) {
    socket_->skip(socket_->bytesAvailable());
    Refuse(503, "Too many connections; try again shortly.");
    return;
  }
  const qint64 room = static_cast<qint64>(kMaxHeadBytes + 1 - received_.size());
  const QByteArray bytes = socket_->read(room);
  received_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  HttpRequest request;
  const HeadStatus status = ParseRequestHead(received_, request, nullptr);
  if (status == HeadStatus::kIncomplete)
    return;
  if (status != HeadStatus::kComplete) {
    Refuse(StatusOf(status), "The request cannot be read.");
    return;
  }
  try {
    Send(Route(request, rule_, state_));
  } catch (const std::bad_alloc&) {
    Refuse(500, "Out of memory.");
  }
}

void WebConnection::Refuse(int status, const std::string& text) {
  Send(TextAnswer(status, text));
}

void WebConnection::WriteHead(int status, const std::string& contentType, const std::string* body,
                              bool askForToken) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  head += "Content-Type: " + contentType + "\r\n";
  if (body != nullptr)
    head += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  if (status == 405)
    head += "Allow: GET\r\n";
  if (askForToken)
    head += "WWW-Authenticate: Bearer\r\n";
  // Every answer is of the moment, and the page loads nothing from
  // elsewhere; a long answer without a length ends with the connection.
  head +=
      "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
      "Content-Security-Policy: default-src 'self'; img-src 'self'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\r\nConnection: close\r\n\r\n";
  socket_->write(head.data(), static_cast<qint64>(head.size()));
}

void WebConnection::Send(Answer answer) {
  answered_ = true;
  deadline_.start(kStallMilliseconds);
  if (answer.sliced == nullptr) {
    WriteHead(answer.status, answer.contentType, &answer.body, answer.askForToken);
    socket_->write(answer.body.data(), static_cast<qint64>(answer.body.size()));
    Finish();
    return;
  }
  WriteHead(answer.status, answer.contentType, nullptr, answer.askForToken);
  if (!answer.body.empty())
    socket_->write(answer.body.data(), static_cast<qint64>(answer.body.size()));
  sliced_ = std::move(answer.sliced);
  slice_.start();
}

void WebConnection::RunSlice() {
  if (sliced_ == nullptr || dropped_)
    return;
  QElapsedTimer clock;
  clock.start();
  bool done = false;
  try {
    while (!done && socket_->bytesToWrite() < kMostBuffered) {
      chunk_.clear();
      done = sliced_->Produce(kUnitsPerChunk, chunk_);
      if (!chunk_.empty())
        socket_->write(chunk_.data(), static_cast<qint64>(chunk_.size()));
      if (clock.hasExpired(kSliceMilliseconds))
        break;
    }
  } catch (const std::bad_alloc&) {
    // The answer cannot go on: the connection ends early, which the peer
    // sees as a body cut short.
    sliced_.reset();
    socket_->abort();
    Drop();
    return;
  }
  if (done) {
    sliced_.reset();
    chunk_ = std::string();
    Finish();
    return;
  }
  // A full buffer waits for bytesWritten; otherwise the next turn goes on.
  if (socket_->bytesToWrite() < kMostBuffered)
    slice_.start();
}

void WebConnection::Finish() {
  // Closes once everything written has gone out.
  socket_->disconnectFromHost();
}

void WebConnection::Drop() {
  if (dropped_)
    return;
  dropped_ = true;
  slice_.stop();
  deadline_.stop();
  sliced_.reset();
  if (socket_->state() != QAbstractSocket::UnconnectedState)
    socket_->abort();
  emit closed();
  deleteLater();
}

}  // namespace web
