#include "ui/combo_list_model.h"

#include <numeric>
#include <utility>

namespace ui {

int ComboListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant ComboListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count() ||
      (role != Qt::DisplayRole && role != Qt::EditRole))
    return {};
  const std::string& text = Text(index.row());
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool ComboListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= Count() ||
      (role != Qt::DisplayRole && role != Qt::EditRole))
    return false;
  TextAt(index.row()) = value.toString().toLatin1().toStdString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

bool ComboListModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || row > Count() || count <= 0)
    return false;
  beginInsertRows(parent, row, row + count - 1);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t element = TakeElement(std::string());
    order_.insert(order_.begin() + row + i, element);
  }
  endInsertRows();
  return true;
}

bool ComboListModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || count > Count() - row)
    return false;
  beginRemoveRows(parent, row, row + count - 1);
  for (int i = row; i < row + count; ++i) {
    const std::uint32_t element = order_[static_cast<std::size_t>(i)];
    texts_[element].clear();
    unused_.push_back(element);
  }
  order_.erase(order_.begin() + row, order_.begin() + row + count);
  endRemoveRows();
  return true;
}

void ComboListModel::Insert(int row, std::string text) {
  beginInsertRows(QModelIndex(), row, row);
  const std::uint32_t element = TakeElement(std::move(text));
  order_.insert(order_.begin() + row, element);
  endInsertRows();
}

void ComboListModel::Reset(std::vector<std::string> texts) {
  beginResetModel();
  texts_.swap(texts);
  order_.resize(texts_.size());
  std::iota(order_.begin(), order_.end(), std::uint32_t{0});
  unused_.clear();
  endResetModel();
  // The old entries go only now, after the views have let go of them.
}

std::uint32_t ComboListModel::TakeElement(std::string text) {
  if (unused_.empty()) {
    texts_.push_back(std::move(text));
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }
  const std::uint32_t element = unused_.back();
  unused_.pop_back();
  texts_[element] = std::move(text);
  return element;
}

}  // namespace ui
