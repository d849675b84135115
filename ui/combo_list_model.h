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
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QMap>
#include <QString>
#include <QStringView>

namespace ui {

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

  int Count() const { return static_cast<int>(order_.size()); }
  // Inserts an entry with this text before `row` (0 ... Count()).
  void Insert(int row, const QString& text);
  // Replaces every entry at once by these Latin-1 texts: views see one
  // reset, not a row at a time.
  void Reset(std::vector<std::string> texts);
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

 private:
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
};

}  // namespace ui
