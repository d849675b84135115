#include "platform/qt/gui_message_sink.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "platform/qt/message_box.h"

namespace platform {
namespace {

bool OnThisObjectsThread(const QObject* object) {
  return QThread::currentThread() == object->thread();
}

}  // namespace

GuiMessageSink::GuiMessageSink() {
  previous_ = SetMessageSink(this);
}

GuiMessageSink::~GuiMessageSink() {
  BeginShutdown();
  SetMessageSink(previous_);
  delete notice_.data();
  delete ownNotice_.data();
}

void GuiMessageSink::ShowMessage(const std::string& text) {
  const QString qtext = QString::fromStdString(text);
  if (OnThisObjectsThread(this)) {
    ShowMessageBox(qtext);
    return;
  }

  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mutex_);
    if (shuttingDown_)
      return;
    waiting_.push_back(pending);
  }
  QMetaObject::invokeMethod(
      this,
      [this, pending, qtext] {
        bool skip;
        {
          std::lock_guard lock(mutex_);
          skip = shuttingDown_;
        }
        if (!skip)
          ShowMessageBox(qtext);
        Finish(pending);
      },
      Qt::QueuedConnection);

  std::unique_lock lock(pending->mutex);
  pending->done.wait(lock, [&] { return pending->finished; });
}

void GuiMessageSink::Finish(const std::shared_ptr<Pending>& pending) {
  {
    std::lock_guard lock(mutex_);
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), pending), waiting_.end());
  }
  {
    std::lock_guard lock(pending->mutex);
    pending->finished = true;
  }
  pending->done.notify_all();
}

void GuiMessageSink::BeginShutdown() {
  std::vector<std::shared_ptr<Pending>> released;
  {
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    released.swap(waiting_);
  }
  for (const auto& pending : released) {
    {
      std::lock_guard lock(pending->mutex);
      pending->finished = true;
    }
    pending->done.notify_all();
  }
}

void GuiMessageSink::ShowNetworkNotice(const std::string& text) {
  if (!ShowsBoxes()) {
    // No box to keep open: a second stands for it, so that a flood of such
    // datagrams writes a line a second and not thousands.
    constexpr std::int64_t kQuietMilliseconds = 1000;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = lastNetworkLine_.load();
    if (now - last < kQuietMilliseconds || !lastNetworkLine_.compare_exchange_strong(last, now))
      return;
    WriteMessageLine(MessageKind::kNetworkNotice, text);
    return;
  }
  PostNotice(text, noticeBusy_, notice_);
}

void GuiMessageSink::ShowNotice(const std::string& text) {
  if (!ShowsBoxes()) {
    WriteMessageLine(MessageKind::kNotice, text);
    return;
  }
  // Claimed on the caller's thread, so that a fault repeated again and
  // again (a disk that keeps filling up) queues its text once.
  {
    std::lock_guard lock(mutex_);
    if (std::find(ownNoticeTexts_.begin(), ownNoticeTexts_.end(), text) != ownNoticeTexts_.end())
      return;
    ownNoticeTexts_.push_back(text);
  }
  if (WritesLines())
    WriteMessageLine(MessageKind::kNotice, text);
  const QString qtext = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      this,
      [this, text, qtext] {
        {
          // Claimed again when a closed box let it go while this was queued:
          // it is on its way into the next box.
          std::lock_guard lock(mutex_);
          if (std::find(ownNoticeTexts_.begin(), ownNoticeTexts_.end(), text) ==
              ownNoticeTexts_.end()) {
            ownNoticeTexts_.push_back(text);
          }
        }
        if (QMessageBox* open = ownNotice_.data()) {
          const QString separator = QStringLiteral("\n\n");
          if (!open->text().split(separator).contains(qtext))
            open->setText(open->text() + separator + qtext);
          return;
        }
        ownNotice_ = OpenNoticeBox(qtext, [this] {
          // Once read and closed, any of them may be said again.
          std::lock_guard lock(mutex_);
          ownNoticeTexts_.clear();
        });
      },
      Qt::QueuedConnection);
}

void GuiMessageSink::PostNotice(const std::string& text, std::atomic<bool>& busy,
                                QPointer<QMessageBox>& open) {
  // Claimed here, on the caller's thread, so that a burst of such datagrams
  // queues one notice and not thousands.
  if (busy.exchange(true))
    return;
  if (WritesLines())
    WriteMessageLine(MessageKind::kNetworkNotice, text);
  const QString qtext = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      this,
      [this, qtext, &busy, &open] { open = OpenNoticeBox(qtext, [&busy] { busy.store(false); }); },
      Qt::QueuedConnection);
}

QMessageBox* GuiMessageSink::OpenNoticeBox(const QString& text, std::function<void()> closed) {
  QMessageBox* box = MakeMessageBox(text);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  connect(box, &QObject::destroyed, this, std::move(closed));
  box->show();
  return box;
}

void GuiMessageSink::RequestClose() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        closeRequested_.store(true);
        if (closeHandler_)
          closeHandler_();
      },
      Qt::QueuedConnection);
}

void GuiMessageSink::SetCloseHandler(std::function<void()> handler) {
  closeHandler_ = std::move(handler);
}

}  // namespace platform
