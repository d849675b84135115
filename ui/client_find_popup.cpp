/*
 * Runs a popup with a text field above a list of matches, while the keyboard stays in the field.
 * Open stores the address set and the name source, starts the index of names and fills the list;
 * after that, an edit or the end of the indexing calls Relist. Rows that stand for a match carry
 * it in item data roles, which EntryOf reads back for the mouse, the keys and the relisting alike.
 * Results leave through the signals highlighted, chosen and cancelled.
 */
#include "ui/client_find_popup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "diagram/client_label.h"
#include "intake/ipv4_text.h"

namespace ui {
namespace {

// An entry's data roles on its list row.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kAddressRole = Qt::UserRole + 1;
constexpr int kPrefixRole = Qt::UserRole + 2;
// Addresses the index of names reads in one step: some milliseconds.
constexpr std::size_t kIndexStep = 10'000;
// Rows of the list shown at once; more scroll.
constexpr int kVisibleRows = 12;

}  // namespace

ClientFindPopup::ClientFindPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  field_ = new QLineEdit(this);
  field_->setPlaceholderText(QStringLiteral("Address or name"));
  // The filter sees a key press before the field does, so arrows, Enter and Escape drive the list
  // while other keys reach the field as text.
  field_->installEventFilter(this);
  list_ = new QListWidget(this);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setUniformItemSizes(true);
  layout->addWidget(field_);
  layout->addWidget(list_);
  // textEdited comes from the person's edits but not from setText, so Open has to call Relist
  // itself after it fills the field.
  connect(field_, &QLineEdit::textEdited, this, [this] { Relist(); });
  indexTimer_ = new QTimer(this);
  // An interval of zero fires once the event loop has handled what was waiting, so keystrokes get
  // their turn between index steps.
  indexTimer_->setInterval(0);
  connect(indexTimer_, &QTimer::timeout, this, [this] {
    if (!isVisible() || addresses_ == nullptr) {
      indexTimer_->stop();
      return;
    }
    if (find_.Step(*addresses_, kIndexStep)) {
      indexTimer_->stop();
      // The names now known join the list; the match under the cursor
      // stays where it is.
      Relist(true);
    }
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    Entry entry;
    if (!EntryOf(item, entry))
      return;
    hide();
    emit chosen(entry);
  });
}

void ClientFindPopup::Open(QWidget* anchor, const QString& typed, const AddressSet& addresses,
                           const names::NameSource* names, bool addressesChanged) {
  addresses_ = &addresses;
  names_ = names;
  // The index of names is made in steps between the keystrokes; the
  // first step comes at once, the rest from the event loop.
  if (find_.Begin(addresses, names, addressesChanged) && !find_.Step(addresses, kIndexStep))
    indexTimer_->start();
  field_->setText(typed);
  const int width = std::max(anchor->width() * 2, 240);
  const int height = field_->sizeHint().height() + list_->sizeHintForRow(0) * kVisibleRows + 12;
  setGeometry(QRect(anchor->mapToGlobal(QPoint(0, anchor->height())), QSize(width, height)));
  show();
  field_->setFocus();
  Relist();
}

void ClientFindPopup::Relist(bool keepCurrent) {
  // The match is copied out by value first, because clear() deletes the items that hold it.
  Entry current;
  const bool hadCurrent = keepCurrent && EntryOf(list_->currentItem(), current);
  list_->clear();
  if (addresses_ == nullptr)
    return;
  const QString typed = field_->text();
  const ClientFind::Result result = find_.Find(typed.toStdString(), *addresses_, kListedClients);
  for (const names::Group* group : result.groups) {
    auto* item = new QListWidgetItem(QString::fromStdString(diagram::GroupText(*group)), list_);
    item->setData(kGroupRole, true);
    item->setData(kAddressRole, group->network);
    item->setData(kPrefixRole, group->prefix);
  }
  for (const std::uint32_t address : result.clients) {
    QString text = QString::fromStdString(intake::PlainIPv4Text(address));
    const std::string name = diagram::ClientName(names_, address);
    if (!name.empty())
      text += QStringLiteral("  ") + QString::fromStdString(name);
    auto* item = new QListWidgetItem(text, list_);
    item->setData(kGroupRole, false);
    item->setData(kAddressRole, address);
  }
  if (result.more) {
    auto* item = new QListWidgetItem(QStringLiteral("More match: type on to narrow"), list_);
    // Without flags the row can be neither selected nor clicked, and without an address role
    // EntryOf refuses it too.
    item->setFlags(Qt::NoItemFlags);
  } else if (list_->count() == 0 && !typed.isEmpty()) {
    auto* item = new QListWidgetItem(QStringLiteral("No client matches"), list_);
    item->setFlags(Qt::NoItemFlags);
  }
  // Finding the same match again only puts the cursor back on its row; highlighted is not emitted,
  // as the match has not changed. If it is no longer listed, the first row is taken as after a
  // keystroke.
  if (hadCurrent) {
    for (int row = 0; row < list_->count(); ++row) {
      Entry entry;
      if (EntryOf(list_->item(row), entry) && entry.group == current.group &&
          entry.address == current.address && entry.prefix == current.prefix) {
        list_->setCurrentRow(row);
        return;
      }
    }
  }
  Highlight(0);
}

void ClientFindPopup::Highlight(int row) {
  // item() gives null for a row outside the list, so Highlight(0) on an empty list ends at EntryOf
  // without a signal.
  QListWidgetItem* item = list_->item(row);
  Entry entry;
  if (!EntryOf(item, entry))
    return;
  list_->setCurrentRow(row);
  emit highlighted(entry);
}

bool ClientFindPopup::EntryOf(const QListWidgetItem* item, Entry& entry) const {
  if (item == nullptr || !item->data(kAddressRole).isValid())
    return false;
  entry.group = item->data(kGroupRole).toBool();
  entry.address = item->data(kAddressRole).toUInt();
  // A client gets -1, the default of Entry, so Relist can compare the prefix for both kinds of
  // match.
  entry.prefix = entry.group ? item->data(kPrefixRole).toInt() : -1;
  return true;
}

bool ClientFindPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched != field_ || event->type() != QEvent::KeyPress)
    return QFrame::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key == Qt::Key_Escape) {
    hide();
    emit cancelled();
    return true;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    Entry entry;
    hide();
    if (EntryOf(list_->currentItem(), entry))
      emit chosen(entry);
    return true;
  }
  if (key == Qt::Key_Down || key == Qt::Key_Up) {
    const int step = key == Qt::Key_Down ? 1 : -1;
    const int row = list_->currentRow() + step;
    // Up on row 0 gives -1 and Down on the last row gives count(): both leave the cursor alone,
    // yet the key is swallowed. A note row is within range, but Highlight turns it down.
    if (row >= 0 && row < list_->count())
      Highlight(row);
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace ui
