#include "ui/sorted_combo.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace ui {

int SortedCombo::LowerBound(const QString& text) const {
  int low = firstFixed_ && box_->count() > 0 ? 1 : 0;
  int high = box_->count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (QString::compare(box_->itemText(middle), text, Qt::CaseInsensitive) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

int SortedCombo::Add(const QString& text) {
  // After any entries that compare equal, as a sorted list appends them.
  int index = LowerBound(text);
  while (index < box_->count() &&
         QString::compare(box_->itemText(index), text, Qt::CaseInsensitive) == 0) {
    ++index;
  }
  const QSignalBlocker blocker(box_);
  box_->insertItem(index, text);
  ++texts_[text];
  return index;
}

void SortedCombo::Delete(int index) {
  if (index < 0 || index >= box_->count()) return;
  const QSignalBlocker blocker(box_);
  const bool wasSelected = index == box_->currentIndex();
  const QString text = box_->itemText(index);
  if (--texts_[text] == 0) texts_.remove(text);
  box_->removeItem(index);
  if (wasSelected) box_->setCurrentIndex(-1);
}

int SortedCombo::Count() const { return box_->count(); }
int SortedCombo::CurSel() const { return box_->currentIndex(); }

void SortedCombo::SetCurSel(int index) {
  const QSignalBlocker blocker(box_);
  box_->setCurrentIndex(index);
}

QString SortedCombo::Text(int index) const { return box_->itemText(index); }

bool SortedCombo::Holds(const QString& text) const { return texts_.contains(text); }

int SortedCombo::FindPrefix(const QString& text) const {
  for (int i = 0; i < box_->count(); ++i) {
    if (box_->itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

}  // namespace ui
