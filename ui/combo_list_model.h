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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QAbstractListModel>

namespace ui {

class ComboListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit ComboListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  // The text of every entry as its display and edit data, nothing else, as
  // a drop-down list's own entries have. Texts set through setData are
  // kept as Latin-1, which is all the lists hold.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

  int Count() const { return static_cast<int>(order_.size()); }
  const std::string& Text(int row) const { return texts_[order_[static_cast<std::size_t>(row)]]; }
  // Inserts an entry before `row` (0 ... Count()).
  void Insert(int row, std::string text);
  // Replaces every entry at once: views see one reset, not a row at a time.
  void Reset(std::vector<std::string> texts);

 private:
  std::string& TextAt(int row) { return texts_[order_[static_cast<std::size_t>(row)]]; }
  // Where a new entry's text goes: a free element, or a new one.
  std::uint32_t TakeElement(std::string text);

  std::vector<std::string> texts_;     // elements, some of them free
  std::vector<std::uint32_t> order_;   // the element of each row
  std::vector<std::uint32_t> unused_;  // the free elements
};

}  // namespace ui
