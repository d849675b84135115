/*
 * Turns a merged client row into plain data and writes that data as JSON or CSV. MakeTableRow does
 * all the arithmetic and name lookups once, so both writers show the same values and differ only
 * in form. Whether the keys are ports or addresses is not stored in the row: the caller passes it
 * to the writers, and AddressKeys derives it from the display mode.
 */
#include "web/table_rows.h"

#include "diagram/view_state.h"
#include "intake/ipv4_text.h"
#include "names/name_source.h"
#include "web/text_out.h"

namespace web {
namespace {

struct ViewName {
  const char* text;
  std::int32_t displayMode;
};
// These texts are compared exactly, case included, and are the ones the error message for a bad
// view parameter lists, so a new table needs a change in both places.
constexpr ViewName kViews[] = {
    {"ports", diagram::kDestinationPortTable},
    {"addresses", diagram::kDestinationAddressTable},
    {"sources", diagram::kSourcePortTable},
};

std::string KeyText(std::uint32_t key, bool addressKeys) {
  return addressKeys ? intake::PlainIPv4Text(key) : std::to_string(key);
}

}  // namespace

std::optional<std::int32_t> TableDisplayMode(std::string_view view) {
  for (const ViewName& name : kViews) {
    if (view == name.text)
      return name.displayMode;
  }
  return std::nullopt;
}

bool AddressKeys(std::int32_t displayMode) {
  return displayMode == diagram::kDestinationAddressTable;
}

// The two kinds of share have different bases. With 300 bits sent, 100 received and a grand total
// of 1,600, the row's share is 400 * 100 / 1600 = 25; a top entry is instead measured against the
// client's own all-time bits, so 50 of 200 is 25 as well. If the sums and the grand total are all
// 0, the share is not a number, and AppendNumber writes it as 0.
TableRow MakeTableRow(std::int32_t position, const diagram::ClientRow& row, std::int64_t grandTotal,
                      const names::NameSource* names) {
  TableRow out;
  // Widened before adding, so that the highest 32-bit position cannot overflow.
  out.rank = std::int64_t{position} + 1;
  out.client = row.clientAddress;
  if (names != nullptr) {
    out.name.assign(names->ClientName(row.clientAddress));
    if (const names::Group* group = names->GroupOf(row.clientAddress))
      out.group = group->name;
  }
  // The shares exactly as the table computes them before it rounds them.
  out.share =
      static_cast<double>(row.sentSum + row.receivedSum) * 100.0 / static_cast<double>(grandTotal);
  out.open = row.openSessionCount;
  out.peak = row.maxOpenSessions;
  out.sentBits = row.sentSum;
  out.receivedBits = row.receivedSum;
  // A client without all-time bits shows no entries in the table either.
  if (row.totalBits != 0) {
    // The entries keep the order of the top list, so the list has to be sorted before this call.
    for (std::int32_t i = 0; i < row.topList.count; ++i) {
      out.top.push_back({row.topList.keys[i], static_cast<double>(row.topList.values[i]) * 100.0 /
                                                  static_cast<double>(row.totalBits)});
    }
  }
  return out;
}

void AppendJsonRow(std::string& out, const TableRow& row, bool addressKeys) {
  out += "{\"rank\":";
  AppendNumber(out, row.rank);
  out += ",\"client\":";
  AppendJsonString(out, intake::PlainIPv4Text(row.client));
  out += ",\"name\":";
  AppendJsonString(out, row.name);
  out += ",\"group\":";
  AppendJsonString(out, row.group);
  out += ",\"share\":";
  AppendNumber(out, row.share);
  out += ",\"open\":";
  AppendNumber(out, std::int64_t{row.open});
  out += ",\"peak\":";
  AppendNumber(out, std::int64_t{row.peak});
  out += ",\"sentBits\":";
  AppendNumber(out, row.sentBits);
  out += ",\"receivedBits\":";
  AppendNumber(out, row.receivedBits);
  out += ",\"top\":[";
  for (std::size_t i = 0; i < row.top.size(); ++i) {
    if (i != 0)
      out += ',';
    out += "{\"key\":";
    AppendJsonString(out, KeyText(row.top[i].key, addressKeys));
    out += ",\"share\":";
    AppendNumber(out, row.top[i].share);
    out += '}';
  }
  out += "]}";
}

void AppendCsvHeader(std::string& out) {
  out += "rank,client,name,group,share,open,peak,sentBits,receivedBits,top";
  EndCsvRecord(out);
}

// The fields must stay in the order of AppendCsvHeader. Numbers are appended directly because
// their text holds no comma, quote or line break; names and groups may, so they go through
// AppendCsvField.
void AppendCsvRow(std::string& out, const TableRow& row, bool addressKeys) {
  std::string field;
  AppendNumber(out, row.rank);
  out += ',';
  AppendCsvField(out, intake::PlainIPv4Text(row.client));
  out += ',';
  AppendCsvField(out, row.name);
  out += ',';
  AppendCsvField(out, row.group);
  out += ',';
  AppendNumber(out, row.share);
  out += ',';
  AppendNumber(out, std::int64_t{row.open});
  out += ',';
  AppendNumber(out, std::int64_t{row.peak});
  out += ',';
  AppendNumber(out, row.sentBits);
  out += ',';
  AppendNumber(out, row.receivedBits);
  out += ',';
  // Collected in a text of its own first, so that the whole list becomes one field, such as
  // "443:62.5 80:37.5". Without entries the field is empty but still present.
  for (std::size_t i = 0; i < row.top.size(); ++i) {
    if (i != 0)
      field += ' ';
    field += KeyText(row.top[i].key, addressKeys);
    field += ':';
    AppendNumber(field, row.top[i].share);
  }
  AppendCsvField(out, field);
  EndCsvRecord(out);
}

}  // namespace web
