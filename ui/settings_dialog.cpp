/*
 * Shows and edits the port, session life time, buffer size, queue length and the two log switches.
 * The values live in three parts of ProcessState: the settings, the statistics and the intake
 * flags that the receiver reads. OnInitDialog copies them into the controls, at construction and
 * again at each exec. OnOkClicked checks the four numbers against their ranges before it writes
 * any value back, so a refusal or a Cancel leaves the state as it was.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "intake/number_text.h"
#include "platform/qt/control_id.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/message_box.h"
#include "ui/process_state.h"
#include "ui/setting_ranges.h"

namespace ui {
namespace {

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// Does no range check itself: OnOkClicked tests each result before it is stored.
std::int32_t Number(const QLineEdit* field) {
  // The temporary byte array lives until the call returns, so the pointer into it stays valid for
  // the conversion.
  return intake::TextToInt32(field->text().toLatin1().constData());
}

void AddLabel(QWidget* parent, const char* text, int x, int y, int width, int height) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setGeometry(platform::DluRect(x, y, width, height));
}

}  // namespace

SettingsDialog::SettingsDialog(ProcessState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
  using platform::DluRect;
  using platform::SetControlId;
  setWindowTitle(QStringLiteral("Settings"));
  setFont(platform::DialogFont());
  setFixedSize(platform::DluToPixelsX(209), platform::DluToPixelsY(98));

  // Built in the layout's order, which is also the order of the Tab key.
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(DluRect(102, 7, 50, 12));
  ok_->setDefault(true);
  SetControlId(ok_, kOk);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setGeometry(DluRect(152, 7, 50, 12));
  SetControlId(cancel_, kCancel);
  port_ = new QLineEdit(this);
  port_->setGeometry(DluRect(25, 7, 26, 12));
  SetControlId(port_, kPort);
  AddLabel(this, "Port", 8, 10, 14, 8);
  saveLog_ = new QCheckBox(QStringLiteral("Save log to syslog.txt"), this);
  saveLog_->setGeometry(DluRect(7, 62, 159, 10));
  SetControlId(saveLog_, kSaveLog);
  saveOnlyUnknown_ = new QCheckBox(QStringLiteral("Save only unknown messages"), this);
  saveOnlyUnknown_->setGeometry(DluRect(20, 76, 144, 10));
  SetControlId(saveOnlyUnknown_, kSaveOnlyUnknown);
  lifeTime_ = new QLineEdit(this);
  lifeTime_->setGeometry(DluRect(61, 20, 19, 12));
  SetControlId(lifeTime_, kLifeTime);
  // Two texts are a little wider than the layout gave them; they have room
  // to the right, before the next control or the dialog's edge.
  AddLabel(this, "Sesson LifeTime", 7, 24, 53, 8);
  AddLabel(this, "hr", 83, 24, 8, 8);
  AddLabel(this, "Buffer size", 7, 36, 35, 8);
  bufferSize_ = new QLineEdit(this);
  bufferSize_->setGeometry(DluRect(61, 33, 19, 12));
  SetControlId(bufferSize_, kBufferSize);
  AddLabel(this, "Kb", 83, 36, 9, 8);
  AddLabel(this, "Queue length", 7, 49, 44, 8);
  queueLength_ = new QLineEdit(this);
  queueLength_->setGeometry(DluRect(61, 46, 28, 12));
  SetControlId(queueLength_, kQueueLength);
  AddLabel(this, "messages", 93, 49, 40, 8);

  // Labels take no part in the Tab order, so only the eight controls are linked.
  QWidget* order[] = {ok_,       cancel_,     port_,       saveLog_, saveOnlyUnknown_,
                      lifeTime_, bufferSize_, queueLength_};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  connect(ok_, &QPushButton::clicked, this, &SettingsDialog::OnOkClicked);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // The clicked signal comes from the user's clicks and not from setChecked, so OnInitDialog has
  // to set the enabled state of the second box itself.
  connect(saveLog_, &QCheckBox::clicked, this, &SettingsDialog::OnSaveLogClicked);
  OnInitDialog();
}

bool SettingsDialog::OnInitDialog() {
  port_->setText(Text(intake::UIntToText(static_cast<std::uint32_t>(state_.settings.listenPort))));
  lifeTime_->setText(Text(intake::IntToText(state_.statistics.sessionLifetimeHours)));
  bufferSize_->setText(Text(intake::IntToText(state_.settings.bufferSizeKb)));
  queueLength_->setText(Text(intake::IntToText(state_.settings.queueLength)));
  // Read once, so that the check mark and the enabled state below follow from the same value.
  const std::int32_t saveLog = state_.intake.saveLog.load();
  saveLog_->setChecked(saveLog != 0);
  saveOnlyUnknown_->setChecked(state_.intake.saveOnlyUnknown.load() != 0);
  saveOnlyUnknown_->setEnabled(saveLog != 0);
  ok_->setFocus();
  return true;
}

void SettingsDialog::OnSaveLogClicked() {
  saveOnlyUnknown_->setEnabled(saveLog_->isChecked());
}

void SettingsDialog::OnOkClicked() {
  // A value that can never work is refused here, where it can still be
  // mended: the message names the field and its range, and the dialog
  // stays open with that field in focus.
  const std::pair<QLineEdit*, const SettingRange*> checks[] = {
      {port_, &kPortRange},
      {lifeTime_, &kLifeTimeRange},
      {bufferSize_, &kBufferSizeRange},
      {queueLength_, &kQueueLengthRange},
  };
  // The checks run in the table's order and stop at the first failure, so one message appears at a
  // time even when several fields are wrong.
  for (const auto& [field, range] : checks) {
    // Both bounds belong to the range: for the port, 1 and 65535 pass, while 0 and 65536 are
    // refused.
    if (range->Contains(Number(field)))
      continue;
    platform::ShowMessageBox(QString::fromStdString(range->RefusalText()), this);
    field->setFocus();
    field->selectAll();
    return;
  }
  // From here on all four numbers are known to be in range. Writing any of them inside the loop
  // would leave the state half changed when a later field is refused.
  state_.settings.listenPort = Number(port_);
  state_.statistics.sessionLifetimeHours = Number(lifeTime_);
  state_.settings.bufferSizeKb = Number(bufferSize_);
  state_.settings.queueLength = Number(queueLength_);
  // Single whole-value stores: the receiver reads these for every datagram.
  state_.intake.saveLog.store(saveLog_->isChecked() ? 1 : 0);
  // The mark is stored even while its box is greyed, so the choice is still there when the log is
  // switched on again. The two flags are separate stores, so a reader may briefly see the new
  // first one with the old second one.
  state_.intake.saveOnlyUnknown.store(saveOnlyUnknown_->isChecked() ? 1 : 0);
  accept();
}

int SettingsDialog::exec() {
  // The fields are filled anew for each showing, so entries left from a cancelled one do not come
  // back.
  OnInitDialog();
  return QDialog::exec();
}

}  // namespace ui
