// Controls keep the numeric ids of the window layouts they come from, so
// that code and tests can find a control by id as the dialogs always have.
#pragma once

class QWidget;

namespace platform {

// Gives `control` the id; it also becomes its object name ("1000").
void SetControlId(QWidget* control, int id);

// The id given with SetControlId, or -1.
int ControlId(const QWidget* control);

// The descendant of `root` with that id, or null. May return null.
QWidget* FindControl(const QWidget* root, int id);

template <typename T>
T* FindControlAs(const QWidget* root, int id) {
  return dynamic_cast<T*>(FindControl(root, id));
}

}  // namespace platform
