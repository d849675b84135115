#include "ui/sorted_combo.h"

#include <iterator>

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

// A listed entry's text as UTF-16 on the stack (what QString::fromLatin1
// makes of it), so that the comparisons of a search, a few dozen for every
// entry added to a long list, make no string on the heap each.
class ListedText {
 public:
  explicit ListedText(const std::string& latin1) {
    if (latin1.size() > std::size(units_)) {
      long_ = Latin1(latin1);
      view_ = long_;
      return;
    }
    for (std::size_t i = 0; i < latin1.size(); ++i) {
      units_[i] = static_cast<char16_t>(static_cast<unsigned char>(latin1[i]));
    }
    view_ = QStringView(units_, static_cast<qsizetype>(latin1.size()));
  }
  ListedText(const ListedText&) = delete;
  ListedText& operator=(const ListedText&) = delete;

  QStringView View() const { return view_; }

 private:
  char16_t units_[32];
  QString long_;  // a longer text
  QStringView view_;
};

}  // namespace

SortedCombo::SortedCombo(QComboBox* box, bool firstFixed) : box_(box), firstFixed_(firstFixed) {
  if (box_ == nullptr)
    return;
  // The box deletes the model it had, which it owned.
  model_ = new ComboListModel(box_);
  box_->setModel(model_);
}

int SortedCombo::LowerBound(const QString& text) const {
  int low = firstFixed_ && box_->count() > 0 ? 1 : 0;
  int high = box_->count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (ListedText(model_->Text(middle)).View().compare(text, Qt::CaseInsensitive) < 0) {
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
         ListedText(model_->Text(index)).View().compare(text, Qt::CaseInsensitive) == 0) {
    ++index;
  }
  const QSignalBlocker blocker(box_);
  model_->Insert(index, text.toLatin1().toStdString());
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
  if (firstFixed_ && box_->count() > 0 && ListedText(model_->Text(0)).View() == text)
    return 0;
  for (int i = LowerBound(text); i < box_->count(); ++i) {
    const ListedText listed(model_->Text(i));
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
  if (changes.rebuild) {
    // One exchange of the whole list, however long: the box selects its
    // first entry, as it does when a list is filled, and the selection is
    // set below.
    model_->Reset(model.Texts(selector));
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
    if (ListedText(model_->Text(i)).View().startsWith(text, Qt::CaseInsensitive))
      return i;
  }
  return -1;
}

}  // namespace ui
