// The system's message box: modal, an OK button only, a warning icon and the
// application's name as its title. The text is always shown as plain text:
// some texts come from the network, and a datagram that looks like markup
// must not be rendered as such.
#pragma once

#include <QString>
#include <functional>

class QWidget;
class QMessageBox;

namespace platform {

// Builds the box (not shown). The caller owns it.
QMessageBox* MakeMessageBox(const QString& text, QWidget* parent = nullptr);

// Shows the box modally and returns when the person has dismissed it.
void ShowMessageBox(const QString& text, QWidget* parent = nullptr);

// Tests replace the modal run with a function that receives the text (and
// returns at once); an empty function restores the real box.
using MessageBoxPresenter = std::function<void(const QString& text)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace platform
