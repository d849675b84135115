/*
 * Builds a fixed-size dialog in code, placing its controls in dialog units; the children belong to
 * the dialog, which deletes them.
 */
#include "ui/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "platform/qt/control_id.h"
#include "platform/qt/dialog_units.h"

namespace ui {

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
  using platform::DluRect;
  setWindowTitle(QStringLiteral("About Syslog"));
  setFont(platform::DialogFont());
  setFixedSize(platform::DluToPixelsX(235), platform::DluToPixelsY(55));

  auto* picture = new QLabel(this);
  const QRect iconRect = DluRect(11, 17, 20, 20);
  // Only the position scales with the dialog units; the size stays 32 pixels to match the pixmap.
  picture->setGeometry(iconRect.x(), iconRect.y(), 32, 32);
  picture->setPixmap(icon.pixmap(32, 32));
  platform::SetControlId(picture, 128);

  auto* text = new QLabel(QStringLiteral("Syslog Version 3.01"), this);
  text->setGeometry(DluRect(40, 10, 119, 8));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(DluRect(178, 7, 50, 16));
  // Lets Enter press the button.
  ok->setDefault(true);
  platform::SetControlId(ok, 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace ui
