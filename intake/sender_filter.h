// The senders the intake takes for firewalls ("Firewalls" setting): a list
// of addresses and address ranges. Datagrams from any other sender are
// refused. An empty list takes every sender, as the program always has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace intake {

class SenderFilter {
 public:
  // The filter that allows every sender.
  SenderFilter() = default;

  // Reads the setting's text: entries separated by commas or blanks (spaces
  // and tabs, any number of them), each a dotted address ("192.168.1.1",
  // see ParseStrictIPv4) or a range "a.b.c.d/n" with a prefix length n of 0
  // to 32. A range whose address has bits set beyond its prefix
  // ("10.1.2.3/8") is taken as the range that holds it ("10.0.0.0/8"),
  // since the person plainly meant that range. Text that is empty or only
  // separators gives the filter that allows every sender. On a bad entry
  // returns nothing and, when `error` is given, sets it to a text that
  // names the first bad entry.
  static std::optional<SenderFilter> Parse(std::string_view text, std::string* error);

  // Whether every sender is allowed: the list is empty or holds 0.0.0.0/0.
  bool AllowsAll() const { return allowsAll_; }

  // Whether datagrams from `address` (host order, first dotted number in
  // the top byte) are taken. A binary search over the ranges.
  bool Allows(std::uint32_t address) const;

  // The filter as canonical setting text: its ranges in address order,
  // each once, a range inside another left out, a single address without
  // "/32", joined by ", ". Parse() of it gives an equal filter; the filter
  // that allows every sender because its list is empty gives "".
  std::string Text() const;

  bool operator==(const SenderFilter&) const = default;

 private:
  // An address range as its first and last address, both included.
  struct Range {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const Range&) const = default;
  };

  // Sorted by first address and disjoint: prefix ranges either nest or do
  // not meet, and the ones inside another are dropped when parsing.
  std::vector<Range> ranges_;
  bool allowsAll_ = true;
};

}  // namespace intake
