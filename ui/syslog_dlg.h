// The main window: the four selectors along the top, the status line to
// their right, the diagram below. Its 300 ms timer runs the aggregation
// cycle. It lives mostly in the notification area: the first paint, the
// Escape key and the minimise command send it there, a left click on the
// tray icon shows or hides it, and a right click opens the icon's menu.
//
// Qt's events are translated into the handlers below, named after the
// messages they answer, so that tests can call them directly.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/client_find_popup.h"
#include "ui/sorted_combo.h"
#include "ui/tray_presses.h"

class QComboBox;
class QEventLoop;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace stats {
struct ClientRecord;
struct CycleHooks;
}  // namespace stats

namespace ui {

struct ProcessState;

class CSyslogDlg final : public QDialog {
  Q_OBJECT

 public:
  enum ControlId {
    kClientSelector = 1000,
    kScaleSelector = 1001,
    kFirewallSelector = 1002,
    kInterfaceSelector = 1003,
    kStatusLine = 1008,
    kDiagram = 12345,
  };
  // Window-menu commands: the program's own and the system's.
  enum Command : unsigned {
    kCmdAbout = 16,
    kCmdClose = 34345,
    kCmdSettings = 343451,
    kCmdSendersAndLimits = 343452,
    kCmdFindClient = 343453,
    kCmdShowNames = 343454,
    kCmdExport = 343455,
    kScSize = 0xF000,
    kScMove = 0xF010,
    kScMinimize = 0xF020,
    kScMaximize = 0xF030,
    kScRestore = 0xF120,
  };
  // Tray notifications carry the mouse message that happened over the icon.
  enum TrayMessage : long { kLButtonDown = 513, kRButtonDown = 516, kLButtonDblClk = 515 };
  enum Result { kResultClose = 0, kResultCancel = 2 };
  // A requested drain takes the queue in slices of this many events, a few
  // milliseconds of work each, so that the receiver is never kept from the
  // socket for long while a long queue is taken, nor the window from its
  // painting.
  static constexpr std::uint32_t kDrainSliceEvents = 4096;

  explicit CSyslogDlg(ProcessState& state, QWidget* parent = nullptr);
  ~CSyslogDlg() override;

  bool OnInitDialog();
  void OnSysCommand(unsigned id, long lParam = 0);
  int OnTrayNotify(unsigned wParam, long lParam);
  void OnPaint();
  void OnSize(int type, int cx, int cy);
  void OnTimer(int id);
  // The receiver asked for a drain before the next cycle (the queue is more
  // than half full): the cycle's drain step alone, in slices until the queue
  // is empty.
  void OnDrainRequest();
  // True when the key event was consumed (Escape sends the window to the
  // notification area).
  bool PreTranslateMessage(QObject* target, QEvent* event);
  // Ends the modal run with `result`.
  void EndDialog(int result);

  // Shows the window and runs until EndDialog. Not QDialog's own run: that
  // one ends as soon as the dialog is hidden, and this window spends most
  // of its life hidden in the notification area.
  int exec() override;
  // Runs as exec() does, but never shows the window: a run without a
  // screen (--headless) has the cycle, the status line and the diagram's
  // state without painting, a notification-area icon or a display.
  int RunHidden();

  // The filter selectors.
  void RefreshFilters();
  void OnFirewallChange();
  void OnInterfaceChange();
  void OnClientChange();
  void OnScaleChange();
  // The diagram's click picked a client: its entry becomes the selection.
  void OnClientPicked(std::uint32_t clientAddress, bool allClients);
  // "Show names" (window menu): the tables, the client and the firewall
  // selector show names where they are known, and named groups lead the
  // client selector. Stored with the settings in the view state.
  void SetShowNames(bool on);
  // The client find (ClientFindPopup): opens under the client selector with
  // `typed` in its field; typing into the selector opens it too.
  void OpenClientFind(const QString& typed);
  ClientFindPopup* ClientFind() const { return find_; }
  // The client or group a find, or the choice of a group entry, selected.
  void SelectFound(const ClientFindPopup::Entry& entry);
  // Once a cycle: names that changed show at once.
  void OnNamesCycle();
  // Saved records loaded on another thread have just taken the place of
  // the running ones: the selectors list them, as for records found at the
  // window's start.
  void RecordsLoaded() { ListExistingRecords(); }
  // What the filter selectors list and select. Tests that make or delete
  // records themselves tell it here, as the aggregation cycle does.
  SelectorModel& Selectors() { return selectors_; }

  QWidget* Diagram() const { return diagram_; }
  QMenu* WindowMenu() const { return windowMenu_; }
  QSystemTrayIcon* TrayIcon() const { return tray_; }
  // The tray icon's context menu; null until the icon exists.
  QMenu* TrayMenu() const { return trayMenu_; }
  bool FirstPaintPending() const { return firstPaint_; }

  // Tests set the clock of the aggregation cycle, whether the desktop has a
  // notification area, and how long the window waits for one.
  void SetClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
  static void SetTrayAvailabilityForTesting(std::optional<bool> available);
  static bool TrayAvailable();
  void SetTrayWait(int milliseconds) { trayWaitMilliseconds_ = milliseconds; }
  // Whether the window is hidden, waiting for the notification area to
  // appear.
  bool WaitingForTray() const { return trayWait_ != nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  void BuildControls();
  void BuildWindowMenu();
  void ShowWindowMenu(const QPoint& globalPosition);
  void SendToNotificationArea();
  // Moves, then shrinks the window where it does not fit `available`, the
  // screen without its panels (FitWindow).
  void FitToScreen(const QRect& available);
  // The tray icon's menu, made with the icon: "Show" or "Hide", "Settings",
  // "Close".
  void BuildTrayMenu();
  // What a press on the tray icon does: the window comes up, or goes back
  // to the notification area.
  void ShowFromTray();
  void HideToTray();
  // The selector refresh's parts: selections from the lists into the
  // model, filters from the model into the view, and the model's lists into
  // the drop-down lists.
  void ReadSelection(const SortedCombo& combo, Selector selector);
  void ReadSelections();
  void PublishFilters();
  void MirrorSelectors();
  // Lists the records the window finds at its start (those of a restored
  // run), as the refreshes of their creation would have.
  void ListExistingRecords();
  // The aggregation cycle created the last record, or is deleting one.
  void OnClientCreated();
  void OnClientDeleted(const stats::ClientRecord& record);
  // The tray icon's tip: "Syslog", and what was dropped while that is not 0.
  void UpdateTrayTip();
  // Puts the icon into the notification area, made at the first call.
  void ShowTrayIcon();
  // Hides the window until the notification area appears, looking for it
  // now and then; when it does not appear within the wait, the window goes
  // to the task bar instead.
  void WaitForTray();
  // The hooks every drain of the window passes to the statistics.
  stats::CycleHooks DrainHooks();
  // One slice of a requested drain; re-arms itself while events may wait.
  void RunDrainSlice();

  // The name decoration of the client and firewall lists and the groups
  // leading the client list, from the "Show names" switch and the source.
  void ApplyNamesToSelectors();
  // Lists the named groups first in the client list while names are shown.
  void ListGroups();
  // The client list's row of the chosen group; -1 when none is listed.
  int GroupRow() const;
  // The selection the find found the window with; Escape brings it back.
  void RestoreBeforeFind();

  ProcessState& state_;
  ClientFindPopup* find_ = nullptr;
  // The selector's text and group when the find opened.
  QString beforeFindText_;
  std::int32_t beforeFindGroupPrefix_ = -1;
  std::uint32_t beforeFindGroupNetwork_ = 0;
  // The group chosen in the client selector or the find (prefix -1: none);
  // the selector model itself lists only addresses.
  std::int32_t groupPrefix_ = -1;
  std::uint32_t groupNetwork_ = 0;
  // The groups the client list shows after "   TOTAL", in its order.
  struct GroupEntry {
    std::uint32_t network;
    std::int32_t prefix;
  };
  std::vector<GroupEntry> groupEntries_;
  // The client list changed since the find last looked at it.
  bool findStale_ = true;
  std::uint64_t namesGeneration_ = 0;
  QIcon windowIcon_;
  bool firstPaint_ = true;
  bool initialised_ = false;
  bool inCycle_ = false;
  // A further slice of a requested drain is due.
  bool drainSlicePending_ = false;
  QComboBox* clientBox_ = nullptr;
  QComboBox* scaleBox_ = nullptr;
  QComboBox* firewallBox_ = nullptr;
  QComboBox* interfaceBox_ = nullptr;
  SortedCombo clients_{nullptr};
  SortedCombo scales_{nullptr};
  SortedCombo firewalls_{nullptr};
  SortedCombo interfaces_{nullptr};
  SelectorModel selectors_;
  // Set while the model has refreshed for new records that the drop-down
  // lists do not show yet (within one aggregation cycle).
  bool mirrorPending_ = false;
  QLabel* statusLine_ = nullptr;
  QWidget* diagram_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* trayMenu_ = nullptr;  // owned by the window
  QElapsedTimer trayClock_;
  // A desktop started at login may bring its notification area some
  // seconds after the programs it starts: the window waits this long for it.
  int trayWaitMilliseconds_ = 30000;
  QTimer* trayWait_ = nullptr;
  TrayPresses leftTrayPresses_;  // the right button opens the menu
  // The window's size as built; until the first sizing to another size,
  // the status line and the diagram keep the places they were built at.
  QSize builtSize_;
  bool sized_ = false;
  QTimer* timer_ = nullptr;
  std::uint64_t trayTipDropped_ = 0;  // the figure the tip shows now
  QEventLoop* modalLoop_ = nullptr;
  std::function<std::int64_t()> clock_;
};

}  // namespace ui
