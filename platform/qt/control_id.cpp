/*
 * Keeps a widget's id twice, as a dynamic property and as its object name, so that Qt's search by
 * name finds candidates and the property confirms them.
 */
#include "platform/qt/control_id.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace platform {
namespace {
constexpr char kIdProperty[] = "controlId";
}

void SetControlId(QWidget* control, int id) {
  control->setProperty(kIdProperty, id);
  control->setObjectName(QString::number(id));
}

int ControlId(const QWidget* control) {
  const QVariant id = control->property(kIdProperty);
  return id.isValid() ? id.toInt() : -1;
}

QWidget* FindControl(const QWidget* root, int id) {
  if (root == nullptr)
    return nullptr;
  for (QWidget* child : root->findChildren<QWidget*>(QString::number(id))) {
    // A widget merely named "1000" has no id property, reads as -1 and is passed over.
    if (ControlId(child) == id)
      return child;
  }
  return nullptr;
}

}  // namespace platform
