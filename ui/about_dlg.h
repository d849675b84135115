// The About box: the icon, the program's name and version, and OK.
#pragma once

#include <QDialog>
#include <QIcon>

namespace ui {

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);
};

}  // namespace ui
