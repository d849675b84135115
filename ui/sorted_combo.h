// A drop-down list kept in ascending order as a sorted list box keeps it:
// texts compared without regard to case, at most one selected entry, and
// selections made by the code never reported as the person's. The filter
// lists mirror a SelectorModel, which decides what they hold.
#pragma once

#include <QString>

#include "ui/selector_model.h"

class QComboBox;

namespace ui {

class ComboListModel;

class SortedCombo {
 public:
  // With `firstFixed`, the first entry added stays at position 0 whatever
  // sorts before it: the filter lists keep "   TOTAL" there, also when a
  // name from the network begins with a control character.
  // The box is given a list model of its own (ComboListModel), which the
  // box owns; its entries are Latin-1 texts.
  explicit SortedCombo(QComboBox* box, bool firstFixed = false);

  // Inserts the text at its sorted place and returns that index. The
  // selected entry stays selected.
  int Add(const QString& text);
  // Removes an entry; removing the selected one leaves no selection.
  void Delete(int index);

  int Count() const;
  int CurSel() const;  // -1 when nothing is selected
  void SetCurSel(int index);
  // The entry's own text: without the name shown after an address.
  QString Text(int index) const;

  // The entry with exactly this text (case-sensitive), or -1.
  int IndexOf(const QString& text) const;
  // Whether an entry has exactly this text (case-sensitive).
  bool Holds(const QString& text) const { return IndexOf(text) >= 0; }
  // The first entry whose text begins with `text`, ignoring case, searching
  // from the start of the list; -1 when there is none.
  int FindPrefix(const QString& text) const;

  // Brings the list and its selection in step with the model's list: the
  // changes since the last mirror are replayed one by one, or, when there
  // were many, the list is replaced at once. An address list, once that
  // happens, shows the model's set of addresses itself (ComboListModel::
  // Bind): each mirror after a change is then one reset, whatever the
  // length of the list, and the selection a search in the set. While the
  // box's list is open, an address list keeps the rows it shows, and the
  // mirror is done again once it has closed; so `model` must outlive the
  // box's events.
  void Mirror(SelectorModel& model, Selector selector);

  QComboBox* Box() const { return box_; }
  ComboListModel* Model() const { return model_; }

 private:
  // The first index whose text does not sort before `text`.
  int LowerBound(const QString& text) const;
  // Mirror for a list that shows the model's addresses, or will from now.
  void MirrorAddresses(SelectorModel& model, Selector selector, bool changed);

  QComboBox* box_;
  ComboListModel* model_ = nullptr;  // the box's model, owned by the box
  bool firstFixed_;
};

}  // namespace ui
