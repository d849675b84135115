// The "Senders and limits" dialog: which senders count as firewalls, the
// local address the socket binds, how many client records may exist, and
// whether (and where) the clients' names are looked up. The settings
// dialog keeps the program's first six settings in the places they have
// always had; these, which guard against what strangers can send and
// what the program sends out because of it, open from the window menu.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

struct ProcessState;

// Sets the client budget from the "Client limit" setting: the setting
// itself, or for 0 what fits in a quarter of the memory the program may use.
void ApplyClientLimit(ProcessState& state);

class SendersDialog final : public QDialog {
  Q_OBJECT

 public:
  enum ControlId {
    kOk = 1,
    kCancel = 2,
    kFirewalls = 1030,
    kListenAddress = 1031,
    kClientLimit = 1032,
    kLookUpNames = 1033,
    kNameServer = 1034,
  };

  explicit SendersDialog(ProcessState& state, QWidget* parent = nullptr);

  // Fills the fields from the settings; called when the dialog is shown.
  void OnInitDialog();
  // Reads every field back, applies what applies at once and ends the
  // dialog with OK; an entry that cannot work is refused with a message
  // that names its field, and the dialog stays open.
  void OnOkClicked();

  int exec() override;

  // The texts of the refusals, one per field.
  static QString FirewallsRefusal(const std::string& reason);
  static QString ListenAddressRefusal();
  static QString ClientLimitRefusal();
  static QString NameServerRefusal();

 private:
  ProcessState& state_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLineEdit* firewalls_;
  QLineEdit* listenAddress_;
  QLineEdit* clientLimit_;
  QLabel* automaticLimit_;
  QCheckBox* lookUpNames_;
  QLineEdit* nameServer_;
};

}  // namespace ui
