// Helpers for tests of the desktop program: a private settings store, a
// recorder of message boxes, free ports and modal dialogs driven by timers.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "platform/qt/message_box.h"

namespace testing_support {

// Points the user's settings store at a fresh temporary folder and records
// message boxes instead of showing them, for the lifetime of the object.
class PrivateDesktop {
 public:
  PrivateDesktop() : savedDataHome_(qgetenv("XDG_DATA_HOME")) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
    // The saved statistics go to the same private folder.
    qputenv("XDG_DATA_HOME", folder_.path().toLocal8Bit());
    platform::SetMessageBoxPresenter([this](const QString& text) { messages_ << text; });
  }
  ~PrivateDesktop() {
    platform::SetMessageBoxPresenter(nullptr);
    if (savedDataHome_.isEmpty()) {
      qunsetenv("XDG_DATA_HOME");
    } else {
      qputenv("XDG_DATA_HOME", savedDataHome_);
    }
  }

  QString Path() const { return folder_.path(); }
  const QStringList& Messages() const { return messages_; }

 private:
  QByteArray savedDataHome_;
  QTemporaryDir folder_;
  QStringList messages_;
};

// Runs `action` on the next modal dialog of type T that opens (polling the
// event loop), e.g. to fill in and confirm a first-run dialog.
template <typename T>
void WhenModalOpens(std::function<void(T&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      action(*dialog);
    }
  });
  timer->start();
}

// A UDP port that was free a moment ago.
int FreeUdpPort();

// Runs the event loop for `milliseconds`, so that timers fire meanwhile.
void RunEventsFor(int milliseconds);

}  // namespace testing_support
