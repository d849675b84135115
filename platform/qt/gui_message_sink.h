// The desktop program's message sink: message boxes, network notices and
// close requests, all carried out on the user-interface thread whichever
// thread asks for them. Where nobody sees the screen, the notices also go
// to standard error, or only there (the modal messages follow the message
// box's presenter, which main() points at standard error there).
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/message_sink.h"

#include <QMessageBox>

namespace platform {

class GuiMessageSink final : public QObject, public MessageSink {
  Q_OBJECT

 public:
  // Build on the user-interface thread; installs itself as the process-wide
  // sink until it is destroyed.
  GuiMessageSink();
  ~GuiMessageSink() override;

  // Where the notices go: boxes for a person at the screen (the default);
  // boxes and a line each on standard error for a screen only a screenshot
  // looks at; only standard error without a screen at all.
  enum class NoticeOutput { kBoxes, kBoxesAndStandardError, kStandardError };
  // Set before other threads use the sink.
  void SetNoticeOutput(NoticeOutput output) { noticeOutput_.store(output); }

  // On the user-interface thread: a modal box at once. On another thread:
  // the box is shown on the user-interface thread while the caller waits,
  // unless BeginShutdown() releases it first.
  void ShowMessage(const std::string& text) override;

  // A non-modal box with the text as plain text; the caller does not wait.
  // While one notice is pending or open, further notices are dropped; on
  // standard error alone, those within a second of the last one written.
  void ShowNetworkNotice(const std::string& text) override;

  // The system's own notices, in a box of their own, so that an open
  // network notice never swallows a fault notice. They are few and each
  // says something else (a log that fails, statistics that cannot be
  // saved, a receive that fails): one that comes while the box is pending
  // or open joins it, below the others, unless its text is there already.
  void ShowNotice(const std::string& text) override;

  // Posted to the user-interface thread; runs the close handler there, or,
  // when none is set yet, is remembered for the window to find.
  void RequestClose() override;

  // The main window's closing, run on the user-interface thread.
  void SetCloseHandler(std::function<void()> handler);
  bool CloseRequested() const { return closeRequested_.load(); }

  // Called on the user-interface thread before it stops the receiver:
  // releases every thread waiting for a box and turns later messages away,
  // so that joining such a thread cannot deadlock.
  void BeginShutdown();

  // The network notice now open, or null.
  QMessageBox* OpenNotice() const { return notice_.data(); }
  // The system's own notice now open, or null.
  QMessageBox* OpenOwnNotice() const { return ownNotice_.data(); }

 private:
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };

  void Finish(const std::shared_ptr<Pending>& pending);
  void PostNotice(const std::string& text, std::atomic<bool>& busy, QPointer<QMessageBox>& open);
  // Shows a non-modal notice box that deletes itself when closed, and then
  // runs `closed`. User-interface thread only.
  QMessageBox* OpenNoticeBox(const QString& text, std::function<void()> closed);
  bool WritesLines() const { return noticeOutput_.load() != NoticeOutput::kBoxes; }
  bool ShowsBoxes() const { return noticeOutput_.load() != NoticeOutput::kStandardError; }

  MessageSink* previous_ = nullptr;
  std::mutex mutex_;
  bool shuttingDown_ = false;
  std::vector<std::shared_ptr<Pending>> waiting_;
  std::atomic<NoticeOutput> noticeOutput_{NoticeOutput::kBoxes};
  std::atomic<bool> noticeBusy_{false};
  // When the last network notice went to standard error alone (steady
  // clock, milliseconds); written by whichever thread claims the next.
  std::atomic<std::int64_t> lastNetworkLine_{kNoNetworkLine};
  static constexpr std::int64_t kNoNetworkLine = INT64_MIN / 2;
  std::atomic<bool> closeRequested_{false};
  std::function<void()> closeHandler_;
  QPointer<QMessageBox> notice_;
  QPointer<QMessageBox> ownNotice_;
  // The texts of the own notice box that is pending or open; under mutex_.
  std::vector<std::string> ownNoticeTexts_;
};

}  // namespace platform
