// The texts of the diagram's hover read-out: what the column or the table
// row under the mouse stands for, in units a person reads at a glance. The
// picture itself keeps its short figures; these texts explain them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace diagram {

// A rate in bits per second with the largest unit that leaves a figure of
// at least 1: bit/s, kbit/s, Mbit/s or Gbit/s (factors of 1000), three
// significant digits ("1.23 Mbit/s", "45.6 kbit/s", "999 bit/s").
std::string RateText(std::uint64_t bitsPerSecond);
// An amount of bits the same way: bit, kbit, Mbit, Gbit or Tbit.
std::string BitsText(std::uint64_t bits);

// One column of the graph as the last paint drew it.
struct ColumnHover {
  std::int64_t bucketStart;    // calendar time at which the column's bucket began
  std::int32_t bucketSeconds;  // 1, 10, 100 or 1000
  std::uint64_t sent;          // bits per second, summed over the records in view
  std::uint64_t received;
  bool beforeStart;  // the column lies before start-up and was not drawn
  // What the graph is narrowed to, where a name is known for it: the
  // selected client with its name, or the selected group ("Client
  // 10.1.4.23 Accounting printer"). Empty, the read-out is the columns'
  // alone.
  std::string selection = {};
};

// The bucket's local date and time span, both rates and the colour key.
std::string ColumnHoverText(const ColumnHover& column);

// One line of a client table as the last paint built it.
struct RowHover {
  std::uint32_t clientAddress;
  // The firewall and interface of each record of the client in view.
  std::vector<std::pair<std::uint32_t, std::string>> firewallsAndInterfaces;
  std::int32_t openSessions;
  std::int32_t peakSessions;
  std::int64_t sentSum;  // sum of the scale's 1800 sent rates
  std::int64_t receivedSum;
  std::int32_t scaleIndex;  // 0 ... 3
  // The client's name and its group's text (GroupText); empty when none is
  // known, and the read-out then says only the address.
  std::string name = {};
  std::string group = {};
  // With "Show names", each firewall's name in the order of
  // firewallsAndInterfaces (empty where none is known); else empty.
  std::vector<std::string> firewallNames = {};
};

// The client, where it was seen, its sessions, sent and received with
// units, and what the selected scale does to the table's figures.
std::string RowHoverText(const RowHover& row);

}  // namespace diagram
