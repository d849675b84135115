#include "ui/combo_list_model.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

namespace ui {
namespace {

// The display role stands for the edit role too, as in a standard item.
int StoredRole(int role) {
  return role == Qt::EditRole ? Qt::DisplayRole : role;
}

bool IsLatin1(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

}  // namespace

ComboListModel::RowText::RowText(const ComboListModel& model, int row) {
  const std::uint32_t element = model.Element(row);
  if (const QVariant* text = model.Other(element, Qt::DisplayRole)) {
    other_ = text->toString();
    view_ = other_;
    return;
  }
  const std::string& latin1 = model.texts_[element];
  if (latin1.size() > std::size(units_)) {
    other_ = QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size()));
    view_ = other_;
    return;
  }
  // What QString::fromLatin1 makes of each byte.
  for (std::size_t i = 0; i < latin1.size(); ++i) {
    units_[i] = static_cast<char16_t>(static_cast<unsigned char>(latin1[i]));
  }
  view_ = QStringView(units_, static_cast<qsizetype>(latin1.size()));
}

int ComboListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant ComboListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count())
    return {};
  role = StoredRole(role);
  const std::uint32_t element = Element(index.row());
  if (const QVariant* value = Other(element, role))
    return *value;
  if (role != Qt::DisplayRole)
    return {};
  const std::string& text = texts_[element];
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool ComboListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= Count())
    return false;
  role = StoredRole(role);
  const std::uint32_t element = Element(index.row());
  if (role == Qt::DisplayRole) {
    SetText(element, value);
  } else if (value.isValid()) {
    other_[element][role] = value;
  } else if (const auto found = other_.find(element); found != other_.end()) {
    found->second.remove(role);
  }
  const QList<int> roles =
      role == Qt::DisplayRole ? QList<int>{Qt::DisplayRole, Qt::EditRole} : QList<int>{role};
  emit dataChanged(index, index, roles);
  return true;
}

bool ComboListModel::insertRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || row > Count() || count <= 0)
    return false;
  beginInsertRows(parent, row, row + count - 1);
  std::vector<std::uint32_t> elements(static_cast<std::size_t>(count));
  for (std::uint32_t& element : elements) {
    element = TakeElement();
    SetText(element, QVariant());
  }
  order_.insert(order_.begin() + row, elements.begin(), elements.end());
  endInsertRows();
  return true;
}

bool ComboListModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || row < 0 || count <= 0 || count > Count() - row)
    return false;
  beginRemoveRows(parent, row, row + count - 1);
  for (int i = row; i < row + count; ++i) {
    const std::uint32_t element = Element(i);
    std::string().swap(texts_[element]);
    other_.erase(element);
    unused_.push_back(element);
  }
  order_.erase(order_.begin() + row, order_.begin() + row + count);
  endRemoveRows();
  return true;
}

void ComboListModel::Insert(int row, const QString& text) {
  beginInsertRows(QModelIndex(), row, row);
  const std::uint32_t element = TakeElement();
  SetText(element, text);
  order_.insert(order_.begin() + row, element);
  endInsertRows();
}

void ComboListModel::Reset(std::vector<std::string> texts) {
  beginResetModel();
  texts_.swap(texts);
  order_.resize(texts_.size());
  std::iota(order_.begin(), order_.end(), std::uint32_t{0});
  unused_.clear();
  other_.clear();
  endResetModel();
  // The old entries go only now, after the views have let go of them; their
  // array stays for the next reset.
  texts.clear();
  spare_ = std::move(texts);
}

std::uint32_t ComboListModel::TakeElement() {
  if (unused_.empty()) {
    texts_.emplace_back();
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }
  const std::uint32_t element = unused_.back();
  unused_.pop_back();
  return element;
}

void ComboListModel::SetText(std::uint32_t element, const QVariant& text) {
  if (text.typeId() == QMetaType::QString && IsLatin1(text.toString())) {
    texts_[element] = text.toString().toLatin1().toStdString();
    if (!other_.empty()) {
      if (const auto found = other_.find(element); found != other_.end())
        found->second.remove(Qt::DisplayRole);
    }
    return;
  }
  // Kept as it came; an invalid value is an entry without a text, which
  // gives back nothing rather than an empty text, as a standard item does.
  texts_[element].clear();
  other_[element][Qt::DisplayRole] = text;
}

const QVariant* ComboListModel::Other(std::uint32_t element, int role) const {
  if (other_.empty())
    return nullptr;
  const auto found = other_.find(element);
  if (found == other_.end())
    return nullptr;
  const auto value = found->second.constFind(role);
  return value == found->second.constEnd() ? nullptr : &value.value();
}

}  // namespace ui
