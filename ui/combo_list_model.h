// The entries of a drop-down list, held as the bytes of their Latin-1 texts
// in one array. The window's client list may hold a few hundred thousand
// addresses and is filled anew whenever many clients arrive at once; a
// standard item model would make and free several heap objects per entry
// each time (the item, its data, the variant, the string), and the freeing
// of a few hundred thousand small blocks makes the C library's allocator
// sort through them all in one go at the next large request. Here a text of
// up to fifteen bytes (every address, every interface name) lives inside its
// array element, and filling the list anew is the exchange of one array.
// The list order is a second array of element numbers, four bytes an entry,
// so that an entry inserted in the middle of a long list moves no more
// bytes than the standard model's array of item pointers does.
//
// Whatever else the box's own calls store (an icon, user data, a text
// beyond Latin-1) is kept on the side per entry and read back as a standard
// item would give it back, so the box works as it does with its own model.
//
// An address list of millions of entries is not stored at all: bound to
// the selector model's set of addresses (Bind), the rows after the first
// are that set's addresses in its order, and a row's text is written when
// it is asked for. The rows follow the set only when told, with one reset:
// until then the views see as many rows as at the last one. The box's own
// calls that change rows turn the bound rows into stored ones first.
//
// While the box's list is open the person reads and points at its rows, so
// they stay as they are: bound rows are copied (four bytes an address) when
// it opens and shown from the copy, and whoever mirrors the list waits
// (MarkStale) until it has closed; then the catch-up set with SetCatchUp is
// called once from the event loop. Not at once: the box still reads the
// row that was picked after its list has closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringView>

class QWidget;

namespace ui {

class AddressSet;

class ComboListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit ComboListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // As a standard item: the edit role is the display role, and a role
  // holds what was last set for it (nothing, when it was set to nothing).
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

  int Count() const;
  // Inserts an entry with this text before `row` (0 ... Count()).
  void Insert(int row, const QString& text);
  // Replaces every entry at once by these Latin-1 texts: views see one
  // reset, not a row at a time.
  void Reset(std::vector<std::string> texts);

  // Replaces every entry at once by `first` followed by the addresses of
  // `addresses` as FormatIPv4 writes them, read from the set as rows are
  // asked for: one reset. Called again for the same set, it shows the set
  // as it is now. `addresses` must outlive the binding, which ends with
  // Reset or with a change of rows by the box's own calls.
  void Bind(const QString& first, const AddressSet* addresses);
  bool Bound() const { return addresses_ != nullptr; }
  // Entries of their own between the first row and the addresses (the
  // named groups), for bound rows: from the next Bind on, which the
  // mirror is told to do (MarkStale). While there are any, the list is
  // always bound.
  void SetLeading(std::vector<QString> texts);
  int LeadingRows() const { return static_cast<int>(leading_.size()); }
  // The first row after the first whose text does not sort before `text`,
  // code unit by code unit (Count() when there is none). Bound rows only.
  int LowerBoundAddressRow(QStringView text) const;

  // With "Show names": each address row reads "address name" where
  // `nameOf` knows a name for its address (the rows' own texts, which the
  // lists sort and select by, stay the addresses). Null shows the
  // addresses alone. NamesChanged tells the views that names may read
  // differently now.
  void SetNames(std::function<std::string(std::uint32_t)> nameOf);
  void NamesChanged();

  // The box's open list, whose showing and hiding this model watches.
  void WatchPopup(QWidget* popup);
  bool PopupOpen() const { return popupOpen_; }
  // Whether the bound rows are shown from the copy made for the open list.
  bool Frozen() const { return frozen_; }
  // The rows are behind what they mirror; the catch-up brings them up to
  // date once the list has closed.
  void MarkStale() { stale_ = true; }
  bool Stale() const { return stale_; }
  void SetCatchUp(std::function<void()> catchUp) { catchUp_ = std::move(catchUp); }

  // An empty array with the room of the entries before the last reset, to
  // fill for the next one: the arrays take turns instead of each reset
  // faulting in a fresh one.
  std::vector<std::string> TakeSpare() { return std::move(spare_); }

  // A row's text as the box shows it, for comparisons: made on the stack,
  // without a string on the heap, for the texts the lists hold.
  class RowText {
   public:
    RowText(const ComboListModel& model, int row);
    RowText(const RowText&) = delete;
    RowText& operator=(const RowText&) = delete;
    QStringView View() const { return view_; }

   private:
    char16_t units_[32];
    QString other_;  // a longer text, or one kept on the side
    QStringView view_;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A bound row's address, from the copy while there is one; false for the
  // first row, and for a row the set no longer reaches.
  bool AddressOfRow(int row, std::uint32_t& address) const;
  // How many bound rows after the first have an address.
  int AddressRows() const;
  // Turns bound rows into stored ones of the same texts, without a signal.
  void Materialize();
  void Unbind();
  // The copy of the bound rows, for the open list.
  void Freeze();
  void CatchUp();

  // `text` with the name of `address` after it, where one is shown.
  QString WithName(const QString& text, std::uint32_t address) const;
  std::uint32_t Element(int row) const { return order_[static_cast<std::size_t>(row)]; }
  // Where a new entry goes: a free element, or a new one; its text empty.
  std::uint32_t TakeElement();
  // Stores a display text: as Latin-1 bytes when it is a Latin-1 string,
  // else on the side.
  void SetText(std::uint32_t element, const QVariant& text);
  // What is kept on the side for a role of an element, or null.
  const QVariant* Other(std::uint32_t element, int role) const;

  std::vector<std::string> texts_;                                // elements, some of them free
  std::vector<std::string> spare_;                                // empty, with room
  std::vector<std::uint32_t> order_;                              // the element of each row
  std::vector<std::uint32_t> unused_;                             // the free elements
  std::unordered_map<std::uint32_t, QMap<int, QVariant>> other_;  // by element

  // The bound rows: the first row's text, the set, and how many addresses
  // the views were told of at the last reset.
  QString first_;
  std::vector<QString> leading_;
  // Set by SetLeading for the next Bind.
  std::vector<QString> pendingLeading_;
  bool leadingPending_ = false;
  const AddressSet* addresses_ = nullptr;
  int shown_ = 0;
  // While the list is open (and until the next Bind), the bound rows'
  // addresses as they were when it opened.
  bool frozen_ = false;
  std::vector<std::uint32_t> frozenAddresses_;

  QPointer<QWidget> popup_;
  bool popupOpen_ = false;
  bool stale_ = false;
  std::function<void()> catchUp_;
  std::function<std::string(std::uint32_t)> nameOf_;
};

}  // namespace ui
