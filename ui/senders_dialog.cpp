/*
 * Lets the user edit the sender filter, the listen address, the client limit and the name lookup,
 * all held in the shared ProcessState. The constructor builds the controls and OnInitDialog fills
 * them from the settings, again at each exec. OnOkClicked parses all the text entries before it
 * writes a setting, so a refused entry changes nothing. A new filter goes out through the
 * senderFilterChanged callback and a new limit through ApplyClientLimit, while the other values
 * are only stored.
 */
#include "ui/senders_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include "intake/ipv4_text.h"
#include "intake/sender_filter.h"
#include "names/name_server.h"
#include "platform/memory_limit.h"
#include "platform/qt/control_id.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/message_box.h"
#include "stats/client_budget.h"
#include "ui/process_state.h"
#include "ui/setting_ranges.h"

namespace ui {
namespace {

// Positions are in dialog units, which DluRect turns into pixels. The parent owns the label, so no
// pointer is kept.
void AddLabel(QWidget* parent, const QString& text, int x, int y, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(platform::DluRect(x, y, width, height));
}

// The limit a text gives: only digits, with blanks around them, make a
// number here; letters do not read as 0, which would mean "automatic".
std::optional<std::int32_t> ClientLimitOf(const QString& text) {
  const QString trimmed = text.trimmed();
  // Ten digits give at most 9,999,999,999, which fits 64 bits, so the conversion below cannot
  // overflow. Longer texts are refused even when they are only leading zeros.
  if (trimmed.isEmpty() || trimmed.size() > 10)
    return std::nullopt;
  for (const QChar c : trimmed) {
    // A sign is no digit either, so "-1" is refused here and not by the range.
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return std::nullopt;
  }
  const qint64 value = trimmed.toLongLong();
  // The text 100000001 passes the length check with its nine digits and is refused here. What
  // remains is at most 100,000,000, so the cast to 32 bits loses nothing.
  if (value < kClientLimitRange.minimum || value > kClientLimitRange.maximum)
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Focus and selection come after the message, so that the next typing replaces the refused entry.
void Refuse(const QString& text, QLineEdit* field, QWidget* parent) {
  platform::ShowMessageBox(text, parent);
  field->setFocus();
  field->selectAll();
}

}  // namespace

void ApplyClientLimit(ProcessState& state) {
  const std::int32_t limit = state.settings.clientLimit;
  stats::ClientBudget& budget = state.statistics.budget;
  // A setting of 0 marks the budget as automatic and takes a limit worked out from the usable
  // memory; a setting of 5000 marks it as fixed and sets 5000.
  budget.SetAutomatic(limit == 0);
  budget.SetLimit(limit != 0 ? limit
                             : stats::ClientBudget::AutomaticLimit(platform::UsableMemoryBytes()));
}

SendersDialog::SendersDialog(ProcessState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
  using platform::DluRect;
  using platform::SetControlId;
  setWindowTitle(QStringLiteral("Senders and limits"));
  setFont(platform::DialogFont());
  setFixedSize(platform::DluToPixelsX(260), platform::DluToPixelsY(148));

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(DluRect(153, 7, 50, 12));
  ok_->setDefault(true);
  SetControlId(ok_, kOk);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setGeometry(DluRect(203, 7, 50, 12));
  SetControlId(cancel_, kCancel);

  AddLabel(this, QStringLiteral("Firewalls"), 7, 27, 60, 8);
  firewalls_ = new QLineEdit(this);
  firewalls_->setGeometry(DluRect(70, 24, 183, 12));
  SetControlId(firewalls_, kFirewalls);
  AddLabel(this,
           QStringLiteral("Addresses and ranges (10.0.0.0/8), by commas or blanks; "
                          "empty takes every sender."),
           70, 38, 183, 8);

  AddLabel(this, QStringLiteral("Listen address"), 7, 55, 60, 8);
  listenAddress_ = new QLineEdit(this);
  listenAddress_->setGeometry(DluRect(70, 52, 60, 12));
  SetControlId(listenAddress_, kListenAddress);
  AddLabel(this, QStringLiteral("empty: every local address (from the next start)"), 133, 55, 120,
           8);

  AddLabel(this, QStringLiteral("Client limit"), 7, 77, 60, 8);
  clientLimit_ = new QLineEdit(this);
  clientLimit_->setGeometry(DluRect(70, 74, 40, 12));
  SetControlId(clientLimit_, kClientLimit);
  AddLabel(this, QStringLiteral("records; 0 is automatic:"), 113, 77, 80, 8);
  // Created without text: OnInitDialog writes the number.
  automaticLimit_ = new QLabel(this);
  automaticLimit_->setGeometry(DluRect(113, 88, 140, 8));

  lookUpNames_ = new QCheckBox(QStringLiteral("Look up names"), this);
  lookUpNames_->setGeometry(DluRect(7, 103, 80, 10));
  SetControlId(lookUpNames_, kLookUpNames);
  AddLabel(this, QStringLiteral("Name server"), 7, 121, 60, 8);
  nameServer_ = new QLineEdit(this);
  nameServer_->setGeometry(DluRect(70, 118, 80, 12));
  SetControlId(nameServer_, kNameServer);
  AddLabel(this, QStringLiteral("address[:port]; empty: the system's name servers"), 70, 132, 183,
           8);

  QWidget* order[] = {ok_,          cancel_,      firewalls_, listenAddress_,
                      clientLimit_, lookUpNames_, nameServer_};
  // Each pass links one control to the next, so seven controls need six links; the bound i + 1
  // keeps order[i + 1] inside the array.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  connect(ok_, &QPushButton::clicked, this, &SendersDialog::OnOkClicked);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // This must stay last, since it writes to the fields created above.
  OnInitDialog();
}

void SendersDialog::OnInitDialog() {
  const Settings& settings = state_.settings;
  firewalls_->setText(QString::fromStdString(settings.firewalls));
  listenAddress_->setText(QString::fromStdString(settings.listenAddress));
  clientLimit_->setText(QString::number(settings.clientLimit));
  lookUpNames_->setChecked(settings.lookUpNames != 0);
  nameServer_->setText(QString::fromStdString(settings.nameServer));
  // The automatic figure is shown even when a fixed limit is set, so the user can compare the two.
  const std::int64_t automatic = stats::ClientBudget::AutomaticLimit(platform::UsableMemoryBytes());
  automaticLimit_->setText(
      QStringLiteral("%1 records in this memory").arg(QLocale::c().toString(automatic)));
  ok_->setFocus();
}

QString SendersDialog::FirewallsRefusal(const std::string& reason) {
  return QStringLiteral(
             "Firewalls: %1. Give addresses and ranges such as 192.168.1.1, "
             "10.0.0.0/8, separated by commas or blanks, or nothing for every sender.")
      .arg(QString::fromStdString(reason));
}

QString SendersDialog::ListenAddressRefusal() {
  return QStringLiteral(
      "Listen address must be one address of this machine, such as 192.168.1.10, or empty for "
      "every local address.");
}

QString SendersDialog::NameServerRefusal() {
  return QStringLiteral(
      "Name server must be an address such as 192.168.1.1, optionally with a port "
      "(192.168.1.1:53), or empty for the system's name servers.");
}

// The bounds are written out in this text, so a change to kClientLimitRange has to be made here as
// well.
QString SendersDialog::ClientLimitRefusal() {
  return QStringLiteral(
      "Client limit must be a number from 0 to 100,000,000 (0 sets it from the "
      "memory the program may use).");
}

// The entries are checked one by one, and the first that fails is reported and ends the call. The
// writes start only after the last check.
void SendersDialog::OnOkClicked() {
  std::string reason;
  const std::string firewallsText = firewalls_->text().trimmed().toStdString();
  // The parsed filter is kept, so that the callback below gets the very filter that was checked.
  const std::optional<intake::SenderFilter> filter =
      intake::SenderFilter::Parse(firewallsText, &reason);
  if (!filter) {
    Refuse(FirewallsRefusal(reason), firewalls_, this);
    return;
  }
  const std::string listenText = listenAddress_->text().trimmed().toStdString();
  // The parsed address serves only as a check: the setting keeps the text. An empty text skips the
  // parse, because it stands for every local address.
  std::uint32_t address = 0;
  if (!listenText.empty() && !intake::ParseStrictIPv4(listenText, address)) {
    Refuse(ListenAddressRefusal(), listenAddress_, this);
    return;
  }
  const std::optional<std::int32_t> limit = ClientLimitOf(clientLimit_->text());
  if (!limit) {
    Refuse(ClientLimitRefusal(), clientLimit_, this);
    return;
  }
  const std::string nameServerText = nameServer_->text().trimmed().toStdString();
  names::NameServer server;
  if (!nameServerText.empty() && !names::ParseNameServer(nameServerText, server)) {
    Refuse(NameServerRefusal(), nameServer_, this);
    return;
  }

  Settings& settings = state_.settings;
  // Both sides are compared as text, so an unchanged entry does not trigger the callback, while
  // the same ranges written another way do.
  if (firewallsText != settings.firewalls) {
    settings.firewalls = firewallsText;
    // The callback may be unset; the new text is then stored all the same.
    if (state_.senderFilterChanged)
      state_.senderFilterChanged(*filter);
  }
  settings.listenAddress = listenText;
  // The budget is set again only when the number differs, so OK on an untouched field leaves it
  // alone.
  if (*limit != settings.clientLimit) {
    settings.clientLimit = *limit;
    ApplyClientLimit(state_);
  }
  // The names' glue sees these at its next tick.
  settings.lookUpNames = lookUpNames_->isChecked() ? 1 : 0;
  settings.nameServer = nameServerText;
  accept();
}

// The dialog object can be shown more than once. Filling the fields again drops what was typed
// before a Cancel and picks up settings changed since.
int SendersDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

}  // namespace ui
