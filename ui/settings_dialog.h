// The settings dialog: shows the six settings and, on OK, writes them into
// the run's variables (the store receives them when the run ends).
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ui {

struct ProcessState;

class SettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  enum ControlId {
    kOk = 1,
    kCancel = 2,
    kPort = 1010,
    kSaveLog = 1013,
    kSaveOnlyUnknown = 1015,
    kLifeTime = 1018,
    kBufferSize = 1019,
    kQueueLength = 1020,
  };

  explicit SettingsDialog(ProcessState& state, QWidget* parent = nullptr);

  // Fills the fields from the variables; called when the dialog is shown.
  bool OnInitDialog();
  // Greys "Save only unknown messages" unless "Save log" is checked,
  // keeping its check mark.
  void OnSaveLogClicked();
  // Reads every field back and ends the dialog with OK; a number outside
  // its range is refused with a message, and the dialog stays open.
  void OnOkClicked();

  int exec() override;

 private:
  ProcessState& state_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLineEdit* port_;
  QCheckBox* saveLog_;
  QCheckBox* saveOnlyUnknown_;
  QLineEdit* lifeTime_;
  QLineEdit* bufferSize_;
  QLineEdit* queueLength_;
};

}  // namespace ui
