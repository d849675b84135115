/*
 * Answers a drop-down list's questions about its rows from one of two stores. Stored rows go
 * through order_ to an element number, whose text lies in texts_ or, like other roles, in other_;
 * bound rows are computed from first_, leading_ and the address set or its frozen copy. Reset and
 * Bind exchange the whole content within one model reset, while setData, insertRows, removeRows
 * and Insert call Materialize first and then change stored rows. Showing the watched popup freezes
 * bound rows; hiding it queues CatchUp when the rows are stale or frozen and a catch-up is set.
 */
#include "ui/combo_list_model.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <iterator>
#include <numeric>
#include <utility>

#include "intake/ipv4_text.h"
#include "ui/address_set.h"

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

// view_ points into units_ or other_ of the same object, so it is valid only as long as the
// RowText lives. A bound row that no longer has an address leaves the view empty, and names from
// nameOf_ are not part of the text.
ComboListModel::RowText::RowText(const ComboListModel& model, int row) {
  if (model.Bound()) {
    std::uint32_t address = 0;
    if (row == 0) {
      other_ = model.first_;
      view_ = other_;
    } else if (row <= model.LeadingRows()) {
      other_ = model.leading_[static_cast<std::size_t>(row - 1)];
      view_ = other_;
    } else if (model.AddressOfRow(row, address)) {
      char text[intake::kIPv4BufferSize];
      intake::FormatIPv4(address, text);
      std::copy_n(text, intake::kIPv4TextLength, units_);
      view_ = QStringView(units_, intake::kIPv4TextLength);
    }
    return;
  }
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
    // Going through unsigned char keeps bytes above 0x7F right: where char is signed, 0xE9 would
    // otherwise widen to 0xFFE9.
    units_[i] = static_cast<char16_t>(static_cast<unsigned char>(latin1[i]));
  }
  view_ = QStringView(units_, static_cast<qsizetype>(latin1.size()));
}

// Counts the addresses the views were told of, not those in the set now: with 2 leading rows and
// shown_ at 5 this is 8, even if the set has grown to 6 since.
int ComboListModel::Count() const {
  return Bound() ? 1 + LeadingRows() + shown_ : static_cast<int>(order_.size());
}

int ComboListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant ComboListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count())
    return {};
  role = StoredRole(role);
  if (Bound()) {
    // As a standard item that was given only its text.
    std::uint32_t address = 0;
    if (role != Qt::DisplayRole)
      return {};
    if (index.row() == 0)
      return first_;
    if (index.row() <= LeadingRows())
      return leading_[static_cast<std::size_t>(index.row() - 1)];
    if (!AddressOfRow(index.row(), address))
      return {};
    char text[intake::kIPv4BufferSize];
    intake::FormatIPv4(address, text);
    return WithName(QString::fromLatin1(text, intake::kIPv4TextLength), address);
  }
  const std::uint32_t element = Element(index.row());
  if (const QVariant* value = Other(element, role))
    return *value;
  if (role != Qt::DisplayRole)
    return {};
  const std::string& text = texts_[element];
  const QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  // A stored row of an address list holds the address's text; the first
  // row ("   TOTAL") is no address.
  if (nameOf_ && index.row() > 0 && text.size() == intake::kIPv4TextLength)
    return WithName(shown, intake::ParseIPv4(text.c_str()));
  return shown;
}

QString ComboListModel::WithName(const QString& text, std::uint32_t address) const {
  if (!nameOf_)
    return text;
  const std::string name = nameOf_(address);
  return name.empty() ? text : text + QLatin1Char(' ') + QString::fromStdString(name);
}

void ComboListModel::SetNames(std::function<std::string(std::uint32_t)> nameOf) {
  nameOf_ = std::move(nameOf);
  NamesChanged();
}

void ComboListModel::NamesChanged() {
  if (Count() > 0)
    emit dataChanged(index(0), index(Count() - 1), {Qt::DisplayRole, Qt::EditRole});
}

bool ComboListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= Count())
    return false;
  // order_ is empty while rows are bound, so Materialize has to run before Element. It keeps the
  // row numbers, so the caller's index still fits.
  Materialize();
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
  Materialize();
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
  // Comparing with Count() - row avoids the overflow that row + count could have: of 6 rows, 4
  // from row 3 are refused, since 4 > 3.
  if (parent.isValid() || row < 0 || count <= 0 || count > Count() - row)
    return false;
  Materialize();
  beginRemoveRows(parent, row, row + count - 1);
  for (int i = row; i < row + count; ++i) {
    const std::uint32_t element = Element(i);
    // Swapping with an empty string gives a long text's memory back, which clear() need not do.
    // The element keeps its place in texts_ for TakeElement to reuse, so the other numbers in
    // order_ stay right.
    std::string().swap(texts_[element]);
    other_.erase(element);
    unused_.push_back(element);
  }
  order_.erase(order_.begin() + row, order_.begin() + row + count);
  endRemoveRows();
  return true;
}

void ComboListModel::Insert(int row, const QString& text) {
  Materialize();
  beginInsertRows(QModelIndex(), row, row);
  const std::uint32_t element = TakeElement();
  SetText(element, text);
  order_.insert(order_.begin() + row, element);
  endInsertRows();
}

void ComboListModel::Reset(std::vector<std::string> texts) {
  beginResetModel();
  Unbind();
  stale_ = false;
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

void ComboListModel::Bind(const QString& first, const AddressSet* addresses) {
  // What the rows held goes only after the views have let go of it.
  std::vector<std::string> texts, spare;
  std::vector<std::uint32_t> frozen;
  beginResetModel();
  texts.swap(texts_);
  spare.swap(spare_);
  frozen.swap(frozenAddresses_);
  std::vector<std::uint32_t>().swap(order_);
  std::vector<std::uint32_t>().swap(unused_);
  other_.clear();
  first_ = first;
  // Leading rows change the row count, so they are taken over only here, inside the reset.
  if (leadingPending_) {
    leading_ = std::move(pendingLeading_);
    pendingLeading_.clear();
    leadingPending_ = false;
  }
  addresses_ = addresses;
  shown_ = static_cast<int>(std::min<std::size_t>(addresses->Size(), INT_MAX - 1));
  frozen_ = false;
  stale_ = false;
  endResetModel();
}

void ComboListModel::SetLeading(std::vector<QString> texts) {
  if (texts == leading_ && (Bound() || texts.empty()))
    return;
  pendingLeading_ = std::move(texts);
  leadingPending_ = true;
  MarkStale();
}

bool ComboListModel::AddressOfRow(int row, std::uint32_t& address) const {
  const int lead = LeadingRows();
  // With 2 leading rows and 5 addresses, rows 3 to 7 pass and map to positions 0 to 4.
  if (row < 1 + lead || row > lead + AddressRows())
    return false;
  const auto position = static_cast<std::size_t>(row - 1 - lead);
  address = frozen_ ? frozenAddresses_[position] : addresses_->At(position);
  return true;
}

int ComboListModel::AddressRows() const {
  // Between a change of the set and the reset that shows it, the set may
  // hold fewer addresses than the views were told of.
  if (frozen_)
    return static_cast<int>(frozenAddresses_.size());
  // With shown_ at 10, a set shrunk to 7 gives 7 and one grown to 12 gives 10.
  return static_cast<int>(
      std::min<std::size_t>(addresses_->Size(), static_cast<std::size_t>(shown_)));
}

// Halves the range [low, high) until it is empty, which needs the address texts in ascending
// order. With 3 addresses and no leading rows it starts at [1, 4) and tests row 2; if that sorts
// before the text, [3, 4) is left.
int ComboListModel::LowerBoundAddressRow(QStringView text) const {
  int low = 1 + LeadingRows();
  int high = low + AddressRows();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (RowText(*this, middle).View().compare(text, Qt::CaseSensitive) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void ComboListModel::Materialize() {
  if (!Bound())
    return;
  // The rows are read before Unbind, which clears leading_ and the set. A row whose address is
  // gone keeps an empty text, so the count the views know does not change.
  std::vector<std::string> texts(static_cast<std::size_t>(Count()));
  for (int row = 1; row < Count(); ++row) {
    std::uint32_t address = 0;
    if (row <= LeadingRows()) {
      texts[static_cast<std::size_t>(row)] =
          leading_[static_cast<std::size_t>(row - 1)].toLatin1().toStdString();
    } else if (AddressOfRow(row, address)) {
      char text[intake::kIPv4BufferSize];
      intake::FormatIPv4(address, text);
      texts[static_cast<std::size_t>(row)] = text;
    }
  }
  const QString first = first_;
  Unbind();
  texts_ = std::move(texts);
  order_.resize(texts_.size());
  std::iota(order_.begin(), order_.end(), std::uint32_t{0});
  unused_.clear();
  other_.clear();
  // The first text goes through SetText as it may hold characters beyond Latin-1; texts_ must
  // already have its element 0.
  SetText(0, first);
}

void ComboListModel::Unbind() {
  first_.clear();
  leading_.clear();
  addresses_ = nullptr;
  shown_ = 0;
  frozen_ = false;
  std::vector<std::uint32_t>().swap(frozenAddresses_);
}

void ComboListModel::WatchPopup(QWidget* popup) {
  if (popup == nullptr)
    return;
  popup_ = popup;
  popupOpen_ = popup->isVisible();
  popup->installEventFilter(this);
}

bool ComboListModel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup_ && event->type() == QEvent::Show) {
    popupOpen_ = true;
    // A copy still there from an earlier opening is kept, so the rows stay as the views know them
    // until Bind or Unbind drops it.
    if (Bound() && !frozen_)
      Freeze();
  } else if (watched == popup_ && event->type() == QEvent::Hide) {
    popupOpen_ = false;
    if ((stale_ || frozen_) && catchUp_)
      QMetaObject::invokeMethod(
          this, [this] { CatchUp(); }, Qt::QueuedConnection);
  }
  return QAbstractListModel::eventFilter(watched, event);
}

void ComboListModel::Freeze() {
  frozenAddresses_.clear();
  frozenAddresses_.reserve(addresses_->Size());
  addresses_->AppendTo(frozenAddresses_);
  // frozen_ must still be false here, so that AddressRows counts by the set and shown_; once true,
  // it would return the copy's own length and nothing would be cut. A set grown from 10 to 12 is
  // thus cut to the 10 rows the views know.
  frozenAddresses_.resize(static_cast<std::size_t>(AddressRows()));
  frozen_ = true;
}

void ComboListModel::CatchUp() {
  // The list may have opened again, or been brought up to date meanwhile.
  if (popupOpen_ || !(stale_ || frozen_) || !catchUp_)
    return;
  // A copy: the catch-up mirrors the list, which sets the next one.
  const std::function<void()> catchUp = catchUp_;
  catchUp();
}

// The element freed last is taken first. Adding a new one may move the strings of texts_, so no
// reference into texts_ may be held across this call.
std::uint32_t ComboListModel::TakeElement() {
  if (unused_.empty()) {
    texts_.emplace_back();
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }
  const std::uint32_t element = unused_.back();
  unused_.pop_back();
  return element;
}

// A display text lives in one place only. Other is asked before texts_, so a side entry left
// behind would hide the new Latin-1 text; the element's other roles stay.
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

// The pointer leads into other_ and holds only until that entry changes. A list with nothing on
// the side skips the hash lookup.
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
