// The client find: a small list that opens under the client selector when
// a person types there (or chooses "Find client" in the window menu), with
// a field holding what was typed and the first matches below it (ClientFind).
// Each keystroke lists a bounded number of matches, so that the find stays
// quick at a million clients, where the selector's own list takes seconds
// to open. The match under the cursor is shown in the window as it is
// reached; Enter or a click keeps it, Escape goes back to the selection
// there was before the find opened.
#pragma once

#include <QFrame>
#include <cstdint>

#include "ui/client_find.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTimer;

namespace ui {

class ClientFindPopup final : public QFrame {
  Q_OBJECT

 public:
  // At most this many clients are listed; a note below them says when more
  // match.
  static constexpr std::size_t kListedClients = 200;

  // One listed match: a client, or a named group.
  struct Entry {
    bool group = false;
    std::uint32_t address = 0;  // the client, or the group's network
    std::int32_t prefix = -1;   // the group's prefix
  };

  explicit ClientFindPopup(QWidget* parent);

  // Opens under `anchor` with `typed` in the field, finding in `addresses`
  // (which must outlive the open find) with the names of `names` (may be
  // null). `addressesChanged` says the set changed since the last find.
  void Open(QWidget* anchor, const QString& typed, const AddressSet& addresses,
            const names::NameSource* names, bool addressesChanged);

  // What the field holds, and the texts of the rows listed; for tests.
  QLineEdit* Field() const { return field_; }
  QListWidget* List() const { return list_; }
  // Whether the index of names is complete (it is made in steps from the
  // event loop after the find opens).
  bool IndexComplete() const { return find_.Complete(); }

 signals:
  // The match under the cursor changed (typing, the arrow keys).
  void highlighted(const ui::ClientFindPopup::Entry& entry);
  // Enter, or a click on a match: the find closes and keeps it.
  void chosen(const ui::ClientFindPopup::Entry& entry);
  // Escape: the find closes, and the selection before it comes back.
  void cancelled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Lists the matches of the field's text anew and shows the first; with
  // `keepCurrent`, the match under the cursor stays there when it is
  // still listed.
  void Relist(bool keepCurrent = false);
  void Highlight(int row);
  bool EntryOf(const QListWidgetItem* item, Entry& entry) const;

  QLineEdit* field_ = nullptr;
  QListWidget* list_ = nullptr;
  const AddressSet* addresses_ = nullptr;
  const names::NameSource* names_ = nullptr;
  ClientFind find_;
  QTimer* indexTimer_ = nullptr;  // runs the steps of the index of names
};

}  // namespace ui
