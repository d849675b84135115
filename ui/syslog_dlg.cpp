#include "ui/syslog_dlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>

#include "diagram/dgr.h"
#include "intake/ipv4_text.h"
#include "platform/calendar_clock.h"
#include "platform/message_sink.h"
#include "platform/qt/control_id.h"
#include "platform/qt/dialog_units.h"
#include "platform/status_trace.h"
#include "stats/aggregation_cycle.h"
#include "ui/process_state.h"
#include "ui/window_fit.h"

namespace ui {
namespace {

constexpr int kCycleMilliseconds = 300;
// The pause between two slices of a requested drain: the receiver, which
// shares the processor with this thread on a busy machine, gets it then.
constexpr int kDrainPauseMilliseconds = 1;
// The longest a cycle's drain takes: with the clearing and the status line
// the cycle stays well below a tenth of a second.
constexpr std::chrono::microseconds kCycleDrainBudget{40'000};
// A closed drop-down list is as high as its edit field with the dialog font.
constexpr int kComboHeight = 21;
// The layout gives each selector 372 pixels from the top of its field to
// the bottom of its open list; a longer list scrolls within that height.
constexpr int kOpenSelectorHeight = 372;
// As many entries as fit that height are shown at once: Qt counts entries,
// the layout counts pixels, so the count only has to be large enough.
constexpr int kManyVisibleEntries = 1000;

}  // namespace

CSyslogDlg::CSyslogDlg(ProcessState& state, QWidget* parent)
    : QDialog(parent), state_(state), windowIcon_(QStringLiteral(":/syslog/icon.png")) {
  setWindowTitle(QStringLiteral("Syslog"));
  setFont(platform::DialogFont());
  // No close button: the window menu's own Close entry is replaced by the
  // program's "Close\tAlt-F4", and closing is that entry's or Alt+F4's.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);
  resize(platform::DluToPixelsX(605), platform::DluToPixelsY(129));
  builtSize_ = size();
  trayClock_.start();
  setWindowIcon(windowIcon_);
  clock_ = platform::CurrentCalendarTime;
  BuildControls();
  BuildWindowMenu();
  // Key presses aimed at the window or any of its controls pass here first.
  qApp->installEventFilter(this);
  OnInitDialog();
}

CSyslogDlg::~CSyslogDlg() {
  qApp->removeEventFilter(this);
}

void CSyslogDlg::BuildControls() {
  auto makeCombo = [this](int id, int x, int width) {
    auto* box = new QComboBox(this);
    const QRect rect = platform::DluRect(x, 1, width, 372);
    box->setGeometry(rect.x(), rect.y(), rect.width(), kComboHeight);
    box->setMaxVisibleItems(kManyVisibleEntries);
    // The open list is a window of its own around the view; its height is
    // bounded there, whatever the screen would allow.
    box->view()->parentWidget()->setMaximumHeight(kOpenSelectorHeight - kComboHeight);
    platform::SetControlId(box, id);
    return box;
  };
  // In the layout's order, which is also the order of the Tab key.
  clientBox_ = makeCombo(kClientSelector, 137, 67);
  clientBox_->setToolTip(QStringLiteral("Type an address or a name to find a client (Ctrl+F)"));
  statusLine_ = new QLabel(this);
  statusLine_->setGeometry(platform::DluRect(247, 1, 357, 13));
  statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  statusLine_->setTextFormat(Qt::PlainText);
  statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  statusLine_->setContextMenuPolicy(Qt::CustomContextMenu);
  platform::SetControlId(statusLine_, kStatusLine);
  scaleBox_ = makeCombo(kScaleSelector, 205, 42);
  scaleBox_->setLayoutDirection(Qt::RightToLeft);
  firewallBox_ = makeCombo(kFirewallSelector, 1, 67);
  interfaceBox_ = makeCombo(kInterfaceSelector, 69, 67);
  setTabOrder(clientBox_, scaleBox_);
  setTabOrder(scaleBox_, firewallBox_);
  setTabOrder(firewallBox_, interfaceBox_);

  clients_ = SortedCombo(clientBox_, true);
  scales_ = SortedCombo(scaleBox_);
  firewalls_ = SortedCombo(firewallBox_, true);
  interfaces_ = SortedCombo(interfaceBox_, true);

  // activated() comes only from the person's choice, never from the code.
  connect(firewallBox_, &QComboBox::activated, this, &CSyslogDlg::OnFirewallChange);
  connect(interfaceBox_, &QComboBox::activated, this, &CSyslogDlg::OnInterfaceChange);
  connect(clientBox_, &QComboBox::activated, this, &CSyslogDlg::OnClientChange);
  connect(scaleBox_, &QComboBox::activated, this, &CSyslogDlg::OnScaleChange);
  connect(statusLine_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowWindowMenu(statusLine_->mapToGlobal(at)); });
}

bool CSyslogDlg::OnInitDialog() {
  if (initialised_)
    return true;
  initialised_ = true;

  // The selectors start with "   TOTAL" (or the finest scale) selected.
  clients_.Add(QStringLiteral("   TOTAL"));
  clients_.SetCurSel(0);
  firewalls_.Add(QStringLiteral("   TOTAL"));
  firewalls_.SetCurSel(0);
  interfaces_.Add(QStringLiteral("   TOTAL"));
  interfaces_.SetCurSel(0);
  for (const char* scale : {"   1:1", "  1:10", " 1:100", "1:1000"}) {
    scales_.Add(QString::fromLatin1(scale));
  }
  scales_.SetCurSel(0);
  ListExistingRecords();

  auto* diagram = diagram::Dgr::Create(this, QRect(QPoint(0, 25), QPoint(918 - 1, 228 - 1)),
                                       kDiagram, state_.statistics, state_.intake, state_.view);
  connect(diagram, &diagram::Dgr::clientPicked, this, &CSyslogDlg::OnClientPicked);
  diagram->SetNames(state_.names);
  diagram_ = diagram;
  ApplyNamesToSelectors();

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { OnTimer(1); });
  timer_->start(kCycleMilliseconds);

  // The receiver's wake-up for an extra drain, apart from the messages to
  // the person.
  if (const int wake = state_.drainRequest.WakeDescriptor(); wake >= 0) {
    auto* drainNotifier = new QSocketNotifier(wake, QSocketNotifier::Read, this);
    connect(drainNotifier, &QSocketNotifier::activated, this, [this] { OnDrainRequest(); });
  }
  return true;
}

void CSyslogDlg::OnSize(int /*type*/, int cx, int cy) {
  // Sizing messages that come while the window is being built are ignored.
  if (diagram_ == nullptr)
    return;
  // The status line runs past the right edge on purpose: its text is clipped.
  statusLine_->setGeometry(370, 2, cx - 167, 21);
  diagram_->setGeometry(0, 25, cx, cy - 25);
}

void CSyslogDlg::OnTimer(int /*id*/) {
  // A message box opened inside a cycle runs its own event loop; the timer
  // must not start a second cycle in the middle of the first.
  if (inCycle_)
    return;
  inCycle_ = true;
  stats::CycleHooks hooks = DrainHooks();
  // A cycle's drain takes a bounded time; what a flood queued beyond that
  // is taken by slices between the cycles, as a receiver's request would.
  hooks.drainBudget = kCycleDrainBudget;
  hooks.onDrainUnfinished = [this] {
    if (drainSlicePending_)
      return;
    drainSlicePending_ = true;
    QTimer::singleShot(kDrainPauseMilliseconds, this, [this] { RunDrainSlice(); });
  };
  hooks.onStatusLine = [this](const std::string& text) {
    statusLine_->setText(QString::fromStdString(text));
    platform::TraceStatusLine(text);
  };
  stats::RunAggregationCycle(state_.statistics, state_.queue, state_.intake, clock_(), hooks);
  // The lists show the outcome of the drain's refreshes at once.
  if (mirrorPending_)
    MirrorSelectors();
  UpdateTrayTip();
  OnNamesCycle();
  inCycle_ = false;
}

stats::CycleHooks CSyslogDlg::DrainHooks() {
  stats::CycleHooks hooks;
  hooks.onClientCreated = [this] { OnClientCreated(); };
  hooks.onClientDeleted = [this](const stats::ClientRecord& record) { OnClientDeleted(record); };
  // Said once, without holding up the drain that reached the limit.
  hooks.onBudgetReached = [](const std::string& text) { platform::Messages().ShowNotice(text); };
  return hooks;
}

void CSyslogDlg::OnDrainRequest() {
  // Taken first, so that the receiver may ask again while this drain runs.
  if (!state_.drainRequest.Take())
    return;
  // Slices under way go on until the queue is empty; a request meanwhile
  // adds nothing to them.
  if (drainSlicePending_)
    return;
  RunDrainSlice();
}

void CSyslogDlg::RunDrainSlice() {
  drainSlicePending_ = false;
  // Inside a cycle (a message box of it runs its own loop) the cycle's own
  // drain takes the events.
  if (inCycle_)
    return;
  inCycle_ = true;
  const stats::CycleHooks hooks = DrainHooks();
  const bool more = stats::RunRequestedDrain(state_.statistics, state_.queue, state_.intake, hooks,
                                             kDrainSliceEvents);
  if (mirrorPending_)
    MirrorSelectors();
  inCycle_ = false;
  // A cycle that comes before the next slice takes what waits by itself;
  // the slice then finds less, or nothing.
  if (more) {
    drainSlicePending_ = true;
    QTimer::singleShot(kDrainPauseMilliseconds, this, [this] { RunDrainSlice(); });
  }
}

void CSyslogDlg::OnClientPicked(std::uint32_t clientAddress, bool allClients) {
  // The diagram's click selects a client or every client: no group.
  groupPrefix_ = -1;
  // The entry of "   TOTAL", or the first whose text begins with the
  // client's address text (none when there is none). A selection made here
  // is not the person's: the selector's handler does not run for it.
  int index = 0;
  if (!allClients) {
    char text[intake::kIPv4BufferSize];
    intake::FormatIPv4(clientAddress, text);
    index = clients_.FindPrefix(QString::fromLatin1(text));
  }
  clients_.SetCurSel(index);
}

void CSyslogDlg::OnPaint() {
  if (isMinimized()) {
    QPainter painter(this);
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize);
    const int x = (width() - size + 1) / 2;
    const int y = (height() - size + 1) / 2;
    windowIcon_.paint(&painter, QRect(x, y, size, size));
    return;
  }
  if (firstPaint_) {
    firstPaint_ = false;
    // Once this paint is done, the window goes to the notification area.
    QMetaObject::invokeMethod(
        this, [this] { OnSysCommand(kScMinimize); }, Qt::QueuedConnection);
    if (diagram_ != nullptr)
      diagram_->setFocus();
  }
}

int CSyslogDlg::exec() {
  QEventLoop loop;
  modalLoop_ = &loop;
  show();
  loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  return result();
}

int CSyslogDlg::RunHidden() {
  QEventLoop loop;
  modalLoop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  return result();
}

void CSyslogDlg::EndDialog(int result) {
  setResult(result);
  hide();
  if (modalLoop_ != nullptr)
    modalLoop_->exit(result);
}

void CSyslogDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  OnPaint();
}

void CSyslogDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Showing the window reports the size it was built with; that is no
  // sizing, and the diagram keeps the rectangle it was made with (larger
  // than the window, which clips it) until the window is sized.
  if (!sized_ && event->size() == builtSize_)
    return;
  sized_ = true;
  OnSize(0, width(), height());
}

void CSyslogDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous() && windowHandle() != nullptr && screen() != nullptr &&
      !property("centred").toBool()) {
    setProperty("centred", true);
    const QRect available = screen()->availableGeometry();
    move(available.center() - rect().center());
    FitToScreen(available);
  }
}

void CSyslogDlg::FitToScreen(const QRect& available) {
  // The screens of the platforms without a display (a fixed 800 x 600 that
  // nobody sees) are no reason to change the layout: the pictures drawn
  // there keep the size the window was built with.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    return;
  // The frame is what must fit; the size the window is given is its inner
  // one, less the frame's edges.
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  const ScreenRect wanted{frame.x(), frame.y(), frame.width(), frame.height()};
  const ScreenRect fitted =
      FitWindow(wanted, {available.x(), available.y(), available.width(), available.height()});
  if (fitted == wanted)
    return;
  if (fitted.width != wanted.width || fitted.height != wanted.height)
    resize(fitted.width - (frame.width() - inner.width()),
           fitted.height - (frame.height() - inner.height()));
  move(fitted.x, fitted.y);
}

void CSyslogDlg::closeEvent(QCloseEvent* event) {
  // A close request from the window manager (Alt+F4 where it turns that
  // key into one, or a task bar's Close) ends the run as Alt+F4 does.
  event->accept();
  EndDialog(kResultCancel);
}

void CSyslogDlg::reject() {
  // QDialog rejects on Escape; here Escape only hides the window.
  OnSysCommand(kScMinimize);
}

void CSyslogDlg::keyPressEvent(QKeyEvent* event) {
  // Enter must not end the run: one keystroke would throw every statistic
  // away. Nothing else of QDialog's key handling applies here either.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace ui
