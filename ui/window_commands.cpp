// The window menu, the notification-area icon and the keys that send the
// main window away.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "diagram/dgr.h"
#include "ui/about_dlg.h"
#include "ui/process_state.h"
#include "ui/senders_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/syslog_dlg.h"
#include "web/qt/export_view.h"

namespace ui {
namespace {

std::optional<bool>& TrayOverride() {
  static std::optional<bool> available;
  return available;
}

}  // namespace

void CSyslogDlg::SetTrayAvailabilityForTesting(std::optional<bool> available) {
  TrayOverride() = available;
}

bool CSyslogDlg::TrayAvailable() {
  if (TrayOverride())
    return *TrayOverride();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void CSyslogDlg::BuildWindowMenu() {
  // Linux window managers keep their window menu to themselves, so the
  // window offers its own: the system's entries that make sense here, then
  // the program's own after a separator.
  windowMenu_ = new QMenu(this);
  struct Entry {
    const char* text;
    unsigned command;
  };
  const Entry systemEntries[] = {{"&Restore", kScRestore},
                                 {"&Move", kScMove},
                                 {"&Size", kScSize},
                                 {"Mi&nimize", kScMinimize},
                                 {"Ma&ximize", kScMaximize}};
  for (const Entry& entry : systemEntries) {
    QAction* action = windowMenu_->addAction(QString::fromLatin1(entry.text));
    action->setData(entry.command);
  }
  windowMenu_->addSeparator();
  const Entry ownEntries[] = {{"&About Syslog...", kCmdAbout},
                              {"Settings", kCmdSettings},
                              {"Senders and limits...", kCmdSendersAndLimits},
                              {"Find client...\tCtrl+F", kCmdFindClient},
                              {"Show names", kCmdShowNames},
                              {"Export...", kCmdExport},
                              {"Close\tAlt-F4", kCmdClose}};
  for (const Entry& entry : ownEntries) {
    QAction* action = windowMenu_->addAction(QString::fromLatin1(entry.text));
    action->setData(entry.command);
    // Ticked while names are shown; the tick follows the view state.
    action->setCheckable(entry.command == kCmdShowNames);
  }
  connect(windowMenu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* action : windowMenu_->actions()) {
      const unsigned command = action->data().toUInt();
      if (command == kScRestore)
        action->setEnabled(isMinimized() || isMaximized());
      if (command == kScMaximize)
        action->setEnabled(!isMaximized());
      if (command == kScMove || command == kScSize)
        action->setEnabled(!isMaximized() && !isMinimized());
      if (command == kCmdShowNames)
        action->setChecked(state_.view.showNames);
    }
  });
  connect(windowMenu_, &QMenu::triggered, this,
          [this](QAction* action) { OnSysCommand(action->data().toUInt()); });

  auto* openMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
  connect(openMenu, &QShortcut::activated, this,
          [this] { ShowWindowMenu(mapToGlobal(QPoint(0, 0))); });
  // Where no window manager turns Alt+F4 into a close request, the window
  // does it itself.
  auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  connect(closeKey, &QShortcut::activated, this, [this] { OnSysCommand(kCmdClose); });
  auto* findKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
  connect(findKey, &QShortcut::activated, this, [this] { OnSysCommand(kCmdFindClient); });
}

void CSyslogDlg::ShowWindowMenu(const QPoint& globalPosition) {
  windowMenu_->popup(globalPosition);
}

void CSyslogDlg::OnSysCommand(unsigned id, long /*lParam*/) {
  if ((id & 0xFFF0u) == kCmdAbout) {
    CAboutDlg about(windowIcon_);
    about.exec();
  } else if (id == kCmdClose) {
    EndDialog(kResultClose);
  } else if (id == kCmdSettings) {
    SettingsDialog settings(state_);
    settings.exec();
  } else if (id == kCmdSendersAndLimits) {
    SendersDialog senders(state_);
    senders.exec();
  } else if (id == kCmdFindClient) {
    OpenClientFind(QString());
  } else if (id == kCmdShowNames) {
    SetShowNames(!state_.view.showNames);
  } else if (id == kCmdExport) {
    web::ExportView(this, state_, qobject_cast<const diagram::Dgr*>(Diagram()));
  } else if (id == kScMinimize) {
    SendToNotificationArea();
  } else if (id == kScRestore) {
    showNormal();
  } else if (id == kScMaximize) {
    showMaximized();
  } else if (id == kScMove || id == kScSize) {
    // The window manager moves or sizes the window with the pointer, as
    // the system menu's own entries do.
    if (QWindow* window = windowHandle()) {
      if (id == kScMove) {
        window->startSystemMove();
      } else {
        window->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      }
    }
  }
}

void CSyslogDlg::SendToNotificationArea() {
  state_.windowShown = 0;
  if (!TrayAvailable()) {
    // The desktop may still be starting: the window waits hidden for its
    // notification area. Without one after the wait, a hidden window could
    // not be reached again: it goes to the task bar instead.
    if (trayWaitMilliseconds_ > 0 && trayClock_.elapsed() < trayWaitMilliseconds_) {
      WaitForTray();
      return;
    }
    if (!isMinimized())
      showMinimized();
    return;
  }
  ShowTrayIcon();
  hide();
}

void CSyslogDlg::WaitForTray() {
  hide();
  if (trayWait_ != nullptr)
    return;
  trayWait_ = new QTimer(this);
  trayWait_->setInterval(250);
  connect(trayWait_, &QTimer::timeout, this, [this] {
    const bool available = TrayAvailable();
    if (!available && trayClock_.elapsed() < trayWaitMilliseconds_)
      return;
    trayWait_->deleteLater();
    trayWait_ = nullptr;
    // Shown from somewhere in the meantime (a second start, a test): it
    // stays where it is.
    if (isVisible())
      return;
    if (available) {
      ShowTrayIcon();
    } else {
      showMinimized();
    }
  });
  trayWait_->start();
}

void CSyslogDlg::ShowTrayIcon() {
  if (tray_ == nullptr) {
    // Added at the first minimise; it stays for the rest of the run.
    tray_ = new QSystemTrayIcon(windowIcon_, this);
    trayTipDropped_ = 0;
    tray_->setToolTip(QStringLiteral("Syslog"));
    UpdateTrayTip();
    BuildTrayMenu();
    connect(
        tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
          // A double click comes as two presses and then its own
          // report; only its first press toggles.
          const std::int64_t now = trayClock_.elapsed();
          const int doubleClick = QApplication::doubleClickInterval();
          // A right press opens the icon's menu, which the platform shows
          // by itself; it no longer toggles the window.
          if (reason == QSystemTrayIcon::Trigger && leftTrayPresses_.IsButtonDown(now, doubleClick))
            OnTrayNotify(0, kLButtonDown);
          if (reason == QSystemTrayIcon::DoubleClick)
            leftTrayPresses_.DoubleClicked();
        });
  }
  tray_->show();
}

void CSyslogDlg::UpdateTrayTip() {
  if (tray_ == nullptr)
    return;
  const std::uint64_t dropped = intake::DroppedCount(state_.queue, state_.intake);
  if (dropped == trayTipDropped_)
    return;
  trayTipDropped_ = dropped;
  tray_->setToolTip(QStringLiteral("Syslog Dropped: %1").arg(dropped));
}

void CSyslogDlg::BuildTrayMenu() {
  // The entries desktop programs give their icons; each does what its
  // namesake in the window does, and "Show"/"Hide" what a left click does.
  trayMenu_ = new QMenu(this);
  QAction* showOrHide = trayMenu_->addAction(QStringLiteral("Show"));
  connect(showOrHide, &QAction::triggered, this, [this] {
    if (state_.windowShown == 1) {
      HideToTray();
    } else {
      ShowFromTray();
    }
  });
  connect(trayMenu_, &QMenu::aboutToShow, this, [this, showOrHide] {
    showOrHide->setText(state_.windowShown == 1 ? QStringLiteral("Hide") : QStringLiteral("Show"));
  });
  trayMenu_->addSeparator();
  connect(trayMenu_->addAction(QStringLiteral("Settings")), &QAction::triggered, this,
          [this] { OnSysCommand(kCmdSettings); });
  connect(trayMenu_->addAction(QStringLiteral("Close")), &QAction::triggered, this,
          [this] { OnSysCommand(kCmdClose); });
  tray_->setContextMenu(trayMenu_);
}

void CSyslogDlg::ShowFromTray() {
  state_.windowShown = 1;
  show();
  showNormal();
  raise();
  activateWindow();
}

void CSyslogDlg::HideToTray() {
  state_.windowShown = 0;
  hide();
}

int CSyslogDlg::OnTrayNotify(unsigned /*wParam*/, long lParam) {
  if (lParam != kLButtonDown && lParam != kRButtonDown)
    return 1;
  if (state_.windowShown == 1) {
    HideToTray();
  } else {
    ShowFromTray();
  }
  return 1;
}

bool CSyslogDlg::PreTranslateMessage(QObject* target, QEvent* event) {
  if (event->type() != QEvent::KeyPress)
    return false;
  auto* widget = qobject_cast<QWidget*>(target);
  if (widget == nullptr || (widget != this && !isAncestorOf(widget)))
    return false;
  if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
    return false;
  OnSysCommand(kScMinimize);
  return true;
}

bool CSyslogDlg::eventFilter(QObject* watched, QEvent* event) {
  // Typing into the closed client selector opens the find with what was
  // typed; the selector's own search by first letters finds nothing in
  // padded addresses.
  if (watched == clientBox_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        text.size() == 1 && text[0].isPrint() && !text[0].isSpace()) {
      OpenClientFind(text);
      return true;
    }
  }
  if (PreTranslateMessage(watched, event))
    return true;
  return QDialog::eventFilter(watched, event);
}

void CSyslogDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The caption's minimise button behaves like the Escape key.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable()) {
    QMetaObject::invokeMethod(
        this, [this] { OnSysCommand(kScMinimize); }, Qt::QueuedConnection);
  }
}

}  // namespace ui
