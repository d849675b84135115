// One line of a client table as data: what the window's table shows, with
// the exact sums instead of the rounded figures, as JSON objects and as CSV
// records (RFC 4180, with a header record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagram/client_row.h"

namespace names {
class NameSource;
}

namespace web {

struct TopShare {
  std::uint32_t key;  // a port, or an IPv4 address in the destination-address table
  double share;       // percent of the client's all-time bits, as the table shows it
};

struct TableRow {
  std::int64_t rank = 0;  // 1 for the first row
  std::uint32_t client = 0;
  std::string name;   // empty where unknown
  std::string group;  // empty where unknown
  double share = 0;   // percent of every record's traffic that passes the filters
  std::int32_t open = 0;
  std::int32_t peak = 0;
  std::int64_t sentBits = 0;      // the exact sum of the scale's 1,800 sent buckets
  std::int64_t receivedBits = 0;  // the same, received
  std::vector<TopShare> top;
};

// The three tables as the web view names them ("ports", "addresses",
// "sources"), as display modes 1, 2 and 3; nothing for any other text.
std::optional<std::int32_t> TableDisplayMode(std::string_view view);
// Whether the table of `displayMode` lists addresses as its keys.
bool AddressKeys(std::int32_t displayMode);

// The row at display position `position` (0 for the first) of a table whose
// filters pass `grandTotal` bits, from the merged `row` (its top list
// sorted), with the name and group `names` knows (may be null).
TableRow MakeTableRow(std::int32_t position, const diagram::ClientRow& row, std::int64_t grandTotal,
                      const names::NameSource* names);

// One JSON object; the keys of `top` as text ("443", "192.0.2.7").
void AppendJsonRow(std::string& out, const TableRow& row, bool addressKeys);

// The header record, and one record per row. `top` is one field of
// "key:share" entries parted by blanks.
void AppendCsvHeader(std::string& out);
void AppendCsvRow(std::string& out, const TableRow& row, bool addressKeys);

}  // namespace web
