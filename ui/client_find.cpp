#include "ui/client_find.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace ui {
namespace {

constexpr std::uint32_t kPartMaximum = 255;

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return lower;
}

// A whole part as people write it: 0 ... 255 without a leading zero.
bool ReadPart(std::string_view digits, std::uint32_t& value) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0'))
    return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= kPartMaximum;
}

}  // namespace

std::vector<AddressRange> AddressStartRanges(std::string_view typed) {
  std::string text;
  for (const char c : typed) {
    if (c != ' ')
      text += c;
  }
  if (text.empty())
    return {};
  // The parts before the last dot are whole; the last one is the start of
  // a part (empty after a dot, where every value follows).
  std::array<std::uint32_t, 4> whole{};
  std::size_t wholeCount = 0;
  std::size_t begin = 0;
  for (std::size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', begin)) {
    if (wholeCount == 3 ||
        !ReadPart(std::string_view(text).substr(begin, dot - begin), whole[wholeCount]))
      return {};
    ++wholeCount;
    begin = dot + 1;
  }
  const std::string_view last = std::string_view(text).substr(begin);
  // The values of the last part whose text starts with `last`: the part
  // itself and the one and two digits longer ones, each a run of values.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> values;
  if (last.empty()) {
    values.emplace_back(0, kPartMaximum);
  } else {
    std::uint32_t start = 0;
    if (!ReadPart(last, start))
      return {};
    values.emplace_back(start, start);
    // "0" starts no other part: no part is written with a leading zero.
    for (std::uint32_t scale = 10; start != 0 && start * scale <= kPartMaximum; scale *= 10) {
      values.emplace_back(start * scale, std::min(start * scale + scale - 1, kPartMaximum));
    }
  }
  std::uint32_t fixed = 0;
  for (std::size_t i = 0; i < wholeCount; ++i) fixed |= whole[i] << (8 * (3 - i));
  // The bits below the last part are free.
  const unsigned shift = static_cast<unsigned>(8 * (3 - wholeCount));
  const std::uint32_t below = shift == 0 ? 0 : (std::uint32_t{1} << shift) - 1;
  std::vector<AddressRange> ranges;
  for (const auto& [low, high] : values) {
    ranges.push_back({fixed | low << shift, fixed | high << shift | below});
  }
  return ranges;
}

void ClientFind::Update(const AddressSet& addresses, const names::NameSource* names,
                        bool addressesChanged) {
  Begin(addresses, names, addressesChanged);
  while (!Step(addresses, addresses.Size() + 1)) {
  }
}

bool ClientFind::Begin(const AddressSet& addresses, const names::NameSource* names,
                       bool addressesChanged) {
  const std::uint64_t generation = names != nullptr ? names->Generation() : 0;
  if (made_ && !addressesChanged && names == names_ && generation == generation_ &&
      addresses.Size() == size_)
    return false;
  made_ = true;
  names_ = names;
  generation_ = generation;
  size_ = addresses.Size();
  named_.clear();
  text_.clear();
  next_ = 0;
  building_ = names != nullptr;
  return true;
}

bool ClientFind::Step(const AddressSet& addresses, std::size_t count) {
  if (!building_)
    return true;
  // From the next address by value, not by position: the set may have
  // changed since the last step, and the index stays in ascending order.
  std::size_t position = addresses.Rank(next_);
  for (; count > 0 && position < addresses.Size(); --count, ++position) {
    const std::uint32_t address = addresses.At(position);
    const std::string_view name = names_->ClientName(address);
    if (!name.empty()) {
      named_.push_back({address, static_cast<std::uint32_t>(text_.size()),
                        static_cast<std::uint32_t>(name.size())});
      const std::size_t at = text_.size();
      text_ += name;
      std::transform(text_.begin() + static_cast<std::ptrdiff_t>(at), text_.end(),
                     text_.begin() + static_cast<std::ptrdiff_t>(at), Lower);
      text_ += '\n';
    }
    if (address == ~std::uint32_t{0}) {
      position = addresses.Size();
      break;
    }
    next_ = address + 1;
  }
  building_ = position < addresses.Size();
  return !building_;
}

ClientFind::Result ClientFind::Find(std::string_view typed, const AddressSet& addresses,
                                    std::size_t limit) const {
  Result result;
  const std::vector<AddressRange> ranges = AddressStartRanges(typed);
  // Each range is a run of the sorted set: where it begins is a rank, and
  // what follows is read by position until the range ends.
  for (const AddressRange& range : ranges) {
    for (std::size_t position = addresses.Rank(range.first); position < addresses.Size();
         ++position) {
      const std::uint32_t address = addresses.At(position);
      if (address > range.last)
        break;
      if (result.clients.size() == limit) {
        result.more = true;
        return result;
      }
      result.clients.push_back(address);
    }
  }
  const std::string lower = LowerText(typed);
  if (lower.empty())
    return result;
  const auto byAddress = [&ranges](std::uint32_t address) {
    return std::any_of(ranges.begin(), ranges.end(), [address](const AddressRange& range) {
      return address >= range.first && address <= range.last;
    });
  };
  // One search through all names at once, which the library does far
  // faster than a search per name; a line break ends each name, and no
  // text typed into the field holds one, so no match spans two names.
  const std::string_view text = text_;
  std::size_t from = 0;
  while (lower.find('\n') == std::string::npos &&
         (from = text.find(lower, from)) != std::string_view::npos) {
    // The name that holds the match: the last one that begins at or before it.
    const auto holder = std::prev(
        std::upper_bound(named_.begin(), named_.end(), from,
                         [](std::size_t at, const Named& named) { return at < named.offset; }));
    from = holder->offset + holder->length + 1;
    // An index older than the set may hold a client the set has lost.
    if (byAddress(holder->address) || !addresses.Contains(holder->address))
      continue;
    if (result.clients.size() == limit) {
      result.more = true;
      break;
    }
    result.clients.push_back(holder->address);
  }
  if (names_ != nullptr) {
    for (const names::Group& group : names_->Groups()) {
      if (LowerText(group.name).find(lower) != std::string::npos)
        result.groups.push_back(&group);
    }
  }
  return result;
}

std::size_t ClientFind::IndexBytes() const {
  return named_.capacity() * sizeof(Named) + text_.capacity();
}

}  // namespace ui
