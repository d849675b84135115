/*
 * Shows a modal message either through a replaceable presenter function or in a real box that is
 * built, run and deleted within the one call.
 */
#include "platform/qt/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace platform {
namespace {
// Starts empty, which selects the real box.
MessageBoxPresenter& Presenter() {
  static MessageBoxPresenter presenter;
  return presenter;
}
}  // namespace

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  Presenter() = std::move(presenter);
}

QMessageBox* MakeMessageBox(const QString& text, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QCoreApplication::applicationName());
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  return box;
}

void ShowMessageBox(const QString& text, QWidget* parent) {
  if (Presenter()) {
    Presenter()(text);
    return;
  }
  QMessageBox* box = MakeMessageBox(text, parent);
  // exec() runs a nested event loop, so timers and posted calls still run meanwhile.
  box->exec();
  delete box;
}

}  // namespace platform
