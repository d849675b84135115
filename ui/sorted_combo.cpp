#include "ui/sorted_combo.h"

#include <string>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QComboBox>
#include <QSignalBlocker>

#include "ui/combo_list_model.h"

namespace ui {
namespace {

// The model holds interface names as the bytes that came from the network;
// Latin-1 carries every byte through the list and back unchanged.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SortedCombo::SortedCombo(QComboBox* box, bool firstFixed) : box_(box), firstFixed_(firstFixed) {
  if (box_ == nullptr)
    return;
  // A box that has its list model keeps it (the entries are the box's);
  // otherwise the box deletes the model it had, which it owned.
  model_ = qobject_cast<ComboListModel*>(box_->model());
  if (model_ == nullptr) {
    model_ = new ComboListModel(box_);
    box_->setModel(model_);
  }
  // The box's open list is a window around its view.
  model_->WatchPopup(box_->view()->parentWidget());
}

int SortedCombo::LowerBound(const QString& text) const {
  int low = firstFixed_ && box_->count() > 0 ? 1 : 0;
  int high = box_->count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (ComboListModel::RowText(*model_, middle).View().compare(text, Qt::CaseInsensitive) < 0) {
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
         ComboListModel::RowText(*model_, index).View().compare(text, Qt::CaseInsensitive) == 0) {
    ++index;
  }
  const QSignalBlocker blocker(box_);
  model_->Insert(index, text);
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
  // The entry's own text, without the name a list may show after it.
  if (index < 0 || index >= box_->count())
    return {};
  return ComboListModel::RowText(*model_, index).View().toString();
}

int SortedCombo::IndexOf(const QString& text) const {
  if (model_->Bound()) {
    // "   TOTAL", then addresses in ascending order of their texts.
    if (ComboListModel::RowText(*model_, 0).View() == text)
      return 0;
    for (int row = 1; row <= model_->LeadingRows(); ++row) {
      if (ComboListModel::RowText(*model_, row).View() == text)
        return row;
    }
    const int row = model_->LowerBoundAddressRow(text);
    return row < box_->count() && ComboListModel::RowText(*model_, row).View() == text ? row : -1;
  }
  if (firstFixed_ && box_->count() > 0 && ComboListModel::RowText(*model_, 0).View() == text)
    return 0;
  for (int i = LowerBound(text); i < box_->count(); ++i) {
    const ComboListModel::RowText listed(*model_, i);
    if (listed.View() == text)
      return i;
    if (listed.View().compare(text, Qt::CaseInsensitive) != 0)
      break;
  }
  return -1;
}

void SortedCombo::Mirror(SelectorModel& model, Selector selector) {
  const SelectorModel::Changes changes = model.TakeChanges(selector);
  const QSignalBlocker blocker(box_);
  const AddressSet* addresses = model.Addresses(selector);
  if (addresses != nullptr &&
      (changes.rebuild || model_->Bound() || model_->Stale() || model_->LeadingRows() > 0)) {
    MirrorAddresses(model, selector, changes.rebuild || !changes.changes.empty());
  } else if (changes.rebuild) {
    // One exchange of the whole list, however long. The box may pick an
    // entry of its own on the way; the selection is set below.
    std::vector<std::string> texts = model_->TakeSpare();
    model.Texts(selector, texts);
    model_->Reset(std::move(texts));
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

void SortedCombo::MirrorAddresses(SelectorModel& model, Selector selector, bool changed) {
  // Should the list be open when this mirror comes, its rows wait until it
  // has closed, and this mirror is done again then.
  model_->SetCatchUp(
      [combo = *this, &model, selector]() mutable { combo.Mirror(model, selector); });
  if (model_->PopupOpen()) {
    if (changed)
      model_->MarkStale();
    return;
  }
  if (!model_->Bound() || changed || model_->Stale() || model_->Frozen())
    model_->Bind(QString::fromLatin1(SelectorModel::kTotalText), model.Addresses(selector));
}

int SortedCombo::FindPrefix(const QString& text) const {
  if (model_->Bound()) {
    // A text that the first row does not begin with begins an address
    // text only when its code units are those of the address text: no
    // other character folds to a digit, a blank or a dot. The address
    // texts that begin with it sort together, from where it would go.
    if (ComboListModel::RowText(*model_, 0).View().startsWith(text, Qt::CaseInsensitive))
      return 0;
    const int row = model_->LowerBoundAddressRow(text);
    // The leading entries (the groups) are no addresses, and a click in
    // the diagram looks for an address.
    return row < box_->count() && ComboListModel::RowText(*model_, row)
                                      .View()
                                      .startsWith(text, Qt::CaseInsensitive)
               ? row
               : -1;
  }
  for (int i = 0; i < box_->count(); ++i) {
    if (ComboListModel::RowText(*model_, i).View().startsWith(text, Qt::CaseInsensitive))
      return i;
  }
  return -1;
}

}  // namespace ui
