#include "ui/sorted_combo.h"

#include <algorithm>
#include <cstdint>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>

#include "stats/core_offer.h"

namespace ui {
namespace {

// The model holds interface names as the bytes that came from the network;
// Latin-1 carries every byte through the list and back unchanged.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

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
  return index;
}

void SortedCombo::Delete(int index) {
  if (index < 0 || index >= box_->count())
    return;
  const QSignalBlocker blocker(box_);
  const bool wasSelected = index == box_->currentIndex();
  box_->removeItem(index);
  if (wasSelected)
    box_->setCurrentIndex(-1);
}

int SortedCombo::Count() const {
  return box_->count();
}
int SortedCombo::CurSel() const {
  return box_->currentIndex();
}

void SortedCombo::SetCurSel(int index) {
  const QSignalBlocker blocker(box_);
  box_->setCurrentIndex(index);
}

QString SortedCombo::Text(int index) const {
  return box_->itemText(index);
}

int SortedCombo::IndexOf(const QString& text) const {
  if (firstFixed_ && box_->count() > 0 && box_->itemText(0) == text)
    return 0;
  for (int i = LowerBound(text); i < box_->count(); ++i) {
    const QString listed = box_->itemText(i);
    if (listed == text)
      return i;
    if (QString::compare(listed, text, Qt::CaseInsensitive) != 0)
      break;
  }
  return -1;
}

void SortedCombo::Mirror(SelectorModel& model, Selector selector) {
  const SelectorModel::Changes changes = model.TakeChanges(selector);
  const QSignalBlocker blocker(box_);
  if (changes.rebuild) {
    // Added in pieces with the core offered in between: the window's
    // thread may share a core with the receiver, and a list of a few
    // hundred thousand clients takes tens of milliseconds to fill.
    constexpr int kPiece = 256;
    stats::CoreOffer coreOffer;
    // What clear() does, from the end and a piece at a time: freeing a few
    // hundred thousand entries at once takes milliseconds too.
    for (int count = box_->count(); count > 0;) {
      const int take = std::min(count, kPiece);
      box_->model()->removeRows(count - take, take, box_->rootModelIndex());
      count -= take;
      coreOffer.Step(static_cast<std::uint32_t>(take));
    }
    QStringList piece;
    piece.reserve(kPiece);
    for (const std::string& text : model.Texts(selector)) {
      piece << Latin1(text);
      coreOffer.Step();
      if (piece.size() == kPiece) {
        box_->addItems(piece);
        piece.clear();
        coreOffer.Step(static_cast<std::uint32_t>(kPiece));
      }
    }
    box_->addItems(piece);
  } else {
    for (const SelectorModel::Change& change : changes.changes) {
      const QString text = Latin1(change.text);
      if (change.added) {
        Add(text);
      } else {
        Delete(IndexOf(text));
      }
    }
  }
  const std::optional<std::string> selected = model.SelectedText(selector);
  const int index = selected ? IndexOf(Latin1(*selected)) : -1;
  if (box_->currentIndex() != index)
    box_->setCurrentIndex(index);
}

int SortedCombo::FindPrefix(const QString& text) const {
  for (int i = 0; i < box_->count(); ++i) {
    if (box_->itemText(i).startsWith(text, Qt::CaseInsensitive))
      return i;
  }
  return -1;
}

}  // namespace ui
