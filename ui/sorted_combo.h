// A drop-down list kept in ascending order as a sorted list box keeps it:
// texts compared without regard to case, at most one selected entry, and
// selections made by the code never reported as the person's. All changes
// to the list go through here, so that it can answer "is this text listed"
// from a table of its texts instead of reading the list's entries back.
#pragma once

#include <QHash>
#include <QString>

class QComboBox;

namespace ui {

class SortedCombo {
 public:
  // With `firstFixed`, the first entry added stays at position 0 whatever
  // sorts before it: the filter lists keep "   TOTAL" there, also when a
  // name from the network begins with a control character.
  explicit SortedCombo(QComboBox* box, bool firstFixed = false)
      : box_(box), firstFixed_(firstFixed) {}

  // Inserts the text at its sorted place and returns that index. The
  // selected entry stays selected.
  int Add(const QString& text);
  // Removes an entry; removing the selected one leaves no selection.
  void Delete(int index);

  int Count() const;
  int CurSel() const;  // -1 when nothing is selected
  void SetCurSel(int index);
  QString Text(int index) const;

  // Whether an entry has exactly this text (case-sensitive).
  bool Holds(const QString& text) const;
  // The first entry whose text begins with `text`, ignoring case, searching
  // from the start of the list; -1 when there is none.
  int FindPrefix(const QString& text) const;

  QComboBox* Box() const { return box_; }

 private:
  // The first index whose text does not sort before `text`.
  int LowerBound(const QString& text) const;

  QComboBox* box_;
  bool firstFixed_;
  QHash<QString, int> texts_;  // each listed text and how often it is listed
};

}  // namespace ui
