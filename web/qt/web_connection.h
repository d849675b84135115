// One connection to the web view: reads one request head within the bounds
// of ParseRequestHead and a deadline, answers it, and closes. Long answers
// are produced in slices of a few milliseconds, one per turn of the event
// loop, and only while the peer takes what was sent: a slow reader holds at
// most kMostBuffered bytes of the program's memory.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

#include "web/access_token.h"
#include "web/sliced_answer.h"

class QTcpSocket;

namespace ui {
struct ProcessState;
}

namespace web {

struct Answer;

class WebConnection final : public QObject {
  Q_OBJECT

 public:
  // The head must come within this time, and a peer that takes nothing of
  // the answer for this long is let go.
  static constexpr int kHeadMilliseconds = 10'000;
  static constexpr int kStallMilliseconds = 30'000;
  static constexpr qint64 kMostBuffered = 4 << 20;
  static constexpr qint64 kSliceMilliseconds = 8;

  // Takes over `socket` (made its child). `rule` and `state` must outlive
  // the connection.
  WebConnection(QTcpSocket* socket, const AccessRule& rule, ui::ProcessState& state,
                QObject* parent);
  ~WebConnection() override;

  // Answers `status` with a short text and closes.
  void Refuse(int status, const std::string& text);
  // Answers 503 as soon as the peer has sent its request (or the first
  // bytes of it), without reading it: a connection beyond the server's
  // bound. Closing before the request has come would leave it unread, and
  // a socket closed with unread bytes sends a reset, which may destroy the
  // answer on its way.
  void RefuseWhenAsked() { busy_ = true; }

 signals:
  void closed();

 private:
  void OnReadyRead();
  void Send(Answer answer);
  void WriteHead(int status, const std::string& contentType, const std::string* body,
                 bool askForToken);
  void RunSlice();
  void Finish();
  void Drop();

  QTcpSocket* socket_;
  const AccessRule& rule_;
  ui::ProcessState& state_;
  std::string received_;
  bool answered_ = false;
  bool dropped_ = false;
  bool busy_ = false;
  QTimer deadline_;
  QTimer slice_;
  std::unique_ptr<SlicedAnswer> sliced_;
  std::string chunk_;
};

}  // namespace web
