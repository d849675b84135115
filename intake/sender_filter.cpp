#include "intake/sender_filter.h"

#include <algorithm>
#include <bit>

#include "intake/ipv4_text.h"
#include "intake/number_text.h"

namespace intake {
namespace {

bool IsSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t';
}

// Reads a prefix length: decimal 0 to 32 without a leading zero, as the
// address parts are read.
bool ParsePrefixLength(std::string_view text, int& length) {
  if (text.empty() || text.size() > 2 || (text.size() > 1 && text[0] == '0'))
    return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  if (value > 32)
    return false;
  length = value;
  return true;
}

// The addresses of a range that a prefix of `length` bits leaves free. The
// shift is done in 64 bits, since shifting a 32-bit value by 32 (length 0)
// is undefined.
std::uint32_t HostBits(int length) {
  return static_cast<std::uint32_t>(0xFFFFFFFFull >> length);
}

}  // namespace

std::optional<SenderFilter> SenderFilter::Parse(std::string_view text, std::string* error) {
  SenderFilter filter;
  std::size_t at = 0;
  while (at < text.size()) {
    if (IsSeparator(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view entry = text.substr(at, end - at);
    at = end;

    const std::size_t slash = entry.find('/');
    std::uint32_t address = 0;
    int length = 32;
    if (!ParseStrictIPv4(entry.substr(0, slash), address) ||
        (slash != std::string_view::npos && !ParsePrefixLength(entry.substr(slash + 1), length))) {
      if (error != nullptr) {
        // Appended piece by piece: GCC 12 warns falsely about the overlap
        // of a chain of + at -O3 (-Wrestrict).
        constexpr std::string_view kReason =
            "\" is not an address or a range (a.b.c.d or a.b.c.d/n)";
        std::string text(1 + entry.size() + kReason.size(), '"');
        entry.copy(text.data() + 1, entry.size());
        kReason.copy(text.data() + 1 + entry.size(), kReason.size());
        *error = std::move(text);
      }
      return std::nullopt;
    }
    const std::uint32_t hostBits = HostBits(length);
    filter.ranges_.push_back({address & ~hostBits, address | hostBits});
  }

  // Larger ranges before the ones they hold, so that one pass drops every
  // range inside the one kept before it: prefix ranges never overlap
  // without one holding the other.
  std::sort(filter.ranges_.begin(), filter.ranges_.end(), [](const Range& a, const Range& b) {
    return a.first != b.first ? a.first < b.first : a.last > b.last;
  });
  std::vector<Range> kept;
  for (const Range& range : filter.ranges_) {
    if (kept.empty() || range.first > kept.back().last)
      kept.push_back(range);
  }
  filter.ranges_ = std::move(kept);
  filter.allowsAll_ = filter.ranges_.empty() ||
                      (filter.ranges_[0].first == 0 && filter.ranges_[0].last == 0xFFFFFFFFu);
  return filter;
}

bool SenderFilter::Allows(std::uint32_t address) const {
  if (allowsAll_)
    return true;
  // The last range that starts at or below the address is the only one
  // that can hold it.
  const auto after =
      std::upper_bound(ranges_.begin(), ranges_.end(), address,
                       [](std::uint32_t value, const Range& range) { return value < range.first; });
  return after != ranges_.begin() && address <= std::prev(after)->last;
}

std::string SenderFilter::Text() const {
  std::string text;
  for (const Range& range : ranges_) {
    if (!text.empty())
      text += ", ";
    text += PlainIPv4Text(range.first);
    // The free bits of a prefix range are exactly the ones its first and
    // last address differ in.
    const int length = 32 - std::popcount(range.last - range.first);
    if (length != 32) {
      text += '/';
      text += IntToText(length);
    }
  }
  return text;
}

}  // namespace intake
