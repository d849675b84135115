// Every endpoint over a real connection, each field against the statistics
// it comes from: the status, the selectors, the tables as JSON and CSV
// (against the rows the window's small tables are built from, and the
// buckets summed here one by one), and the metrics.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <set>

#include "diagram/client_table.h"
#include "intake/ipv4_text.h"
#include "tests/web/csv_reader.h"
#include "tests/web_qt/web_fixture.h"

namespace web_testing {
namespace {

// A body that does not parse is reported with its first 200 characters, but the test goes on with
// an empty document, so later checks on its fields fail as well.
QJsonDocument Json(const Reply& reply) {
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(reply.body), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << reply.body.substr(0, 200);
  return document;
}

// The sum of the 1,800 buckets of one direction of `scale`, over the
// records of `client` that pass the view's firewall and interface filters,
// read bucket by bucket.
std::int64_t BucketSum(const stats::ClientRecords& records, const diagram::ViewState& view,
                       std::uint32_t client, std::int32_t direction, std::int32_t scale) {
  std::int64_t sum = 0;
  // The loop does not stop at the first match: records also differ by firewall and interface, so
  // one client may have several that pass the view.
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord& record = *records.GetAt(i);
    if (record.clientAddress != client || !view.PassesFirewallAndInterface(record))
      continue;
    for (std::int32_t b = 0; b < stats::kBucketsPerRing; ++b)
      sum += record.History().Bucket(direction, scale, b);
  }
  return sum;
}

using WebEndpointsTest = WebFixture;

// The expected figures are read from state_ after the reply has arrived, so the comparison relies
// on nothing changing the statistics in between.
TEST_F(WebEndpointsTest, StatusHoldsTheFiguresOfTheStatistics) {
  const Reply reply = Get(port_, "/api/status");
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos);
  const QJsonObject status = Json(reply).object();
  const stats::Statistics& statistics = state_.statistics;
  // Every figure is compared as a double, which is how JSON numbers are read here; whole counts
  // stay exact up to 2^53.
  struct Field {
    const char* key;
    double value;
  };
  const Field fields[] = {
      {"workTimeSeconds",
       static_cast<double>(state_.intake.currentTime.load() - statistics.startTime)},
      {"sessions", static_cast<double>(statistics.sessionCount)},
      {"open", static_cast<double>(statistics.clientRecords.OpenSessionTotal())},
      {"lost", static_cast<double>(statistics.lostCount)},
      {"unknown", 0},
      {"queue", static_cast<double>(state_.queue.QueueFill())},
      {"queueMaxPercent",
       static_cast<double>(state_.queue.MaxFill()) / state_.queue.Capacity() * 100.0},
      {"dropped", 0},
      {"logErrors", 0},
      {"evicted", static_cast<double>(statistics.budget.EvictedCount())},
      {"refused", 0},
      {"records", static_cast<double>(statistics.clientRecords.GetCount())},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.key);
    ASSERT_TRUE(status.contains(field.key));
    EXPECT_DOUBLE_EQ(status.value(field.key).toDouble(), field.value);
  }
  // The world has what the figures should show.
  EXPECT_EQ(status.value("sessions").toInt(), 6 * 30 + 6);
  EXPECT_EQ(status.value("open").toInt(), 6);
  EXPECT_EQ(status.value("lost").toInt(), 6);
  // The status line shows the same 128 seconds as days, hours, minutes and seconds: 0-0:2:8 is 2 *
  // 60 + 8.
  EXPECT_EQ(status.value("workTimeSeconds").toInt(), 128);
  EXPECT_TRUE(status.value("line").toString().startsWith("  Work time: 0-0:2:8 Sessions: 186"));
}

TEST_F(WebEndpointsTest, SelectorsListEveryFirewallInterfaceAndClient) {
  const Reply reply = Get(port_, "/api/selectors");
  ASSERT_EQ(reply.status, 200);
  const QJsonObject selectors = Json(reply).object();
  // Many records can share a firewall and interface or a client, so sets reduce them to the
  // distinct entries the selectors should offer.
  std::set<std::pair<std::string, std::string>> expectedPairs;
  std::set<std::string> expectedClients;
  const stats::ClientRecords& records = state_.statistics.clientRecords;
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord& record = *records.GetAt(i);
    expectedPairs.emplace(intake::PlainIPv4Text(record.firewallAddress), record.interfaceName);
    expectedClients.insert(intake::PlainIPv4Text(record.clientAddress));
  }
  std::set<std::pair<std::string, std::string>> pairs;
  for (const QJsonValue& firewall : selectors.value("firewalls").toArray()) {
    // The reply nests the interface names under their firewall; they are flattened into pairs
    // again to match the set built from the records.
    const std::string address = firewall.toObject().value("address").toString().toStdString();
    for (const QJsonValue& name : firewall.toObject().value("interfaces").toArray())
      pairs.emplace(address, name.toString().toStdString());
  }
  EXPECT_EQ(pairs, expectedPairs);
  // Kept as a vector because a set would hide a client listed twice; the size check further down
  // catches that.
  std::vector<std::string> clients;
  for (const QJsonValue& client : selectors.value("clients").toArray()) {
    clients.push_back(client.toObject().value("address").toString().toStdString());
    EXPECT_EQ(client.toObject().value("name").toString(), "");
  }
  EXPECT_EQ(std::set<std::string>(clients.begin(), clients.end()), expectedClients);
  EXPECT_EQ(clients.size(), expectedClients.size());

  // A bounded list: the lowest addresses first.
  const QJsonArray few =
      Json(Get(port_, "/api/selectors?clients=3")).object().value("clients").toArray();
  // The size is asserted before few[0] and few[2] are read.
  ASSERT_EQ(few.size(), 3);
  EXPECT_EQ(few[0].toObject().value("address").toString(), "10.0.0.1");
  EXPECT_EQ(few[2].toObject().value("address").toString(), "10.0.0.3");
  EXPECT_EQ(Get(port_, "/api/selectors?clients=many").status, 400);
}

// Ties a query string to the view it should lead to. `scale` is the index, not the seconds in the
// query, so scale=1000 goes with 3. A firewall of 0 and an empty interface name mean no filter.
struct TableCase {
  const char* name;
  const char* query;
  std::int32_t displayMode;
  std::int32_t scale;
  std::uint32_t firewall;
  const char* interfaceName;
};

constexpr TableCase kTableCases[] = {
    {"ports_all", "view=ports&scale=1", diagram::kDestinationPortTable, 0, 0, ""},
    {"addresses_10s", "view=addresses&scale=10", diagram::kDestinationAddressTable, 1, 0, ""},
    {"sources_one_firewall", "view=sources&scale=1&firewall=192.168.0.2", diagram::kSourcePortTable,
     0, 0xC0A80002, ""},
    {"ports_one_interface_1000s", "view=ports&scale=1000&interface=lan",
     diagram::kDestinationPortTable, 3, 0, "lan"},
};

// The rows the window's small tables are built from, ranked in full.
std::vector<diagram::ClientRow> WindowRows(const stats::Statistics& statistics,
                                           const diagram::ViewState& view, std::int32_t scale,
                                           std::int64_t& grandTotal) {
  stats::OwnedRecordArray<diagram::ClientRow> rows;
  // The table mode is dereferenced without a check, so the view's displayMode must be one of the
  // table modes, as it is in each of kTableCases.
  grandTotal = diagram::BuildClientRows(statistics.clientRecords, view, scale,
                                        *diagram::TableModeFor(view.displayMode), rows);
  std::vector<diagram::ClientRow> ranked;
  for (std::int32_t p = 0; p < rows.GetCount(); ++p) {
    // The rows stay where they were built and the ranking is kept in `order`: entry p holds the
    // index of the row ranked p. If entry 0 holds 4, the row at index 4 comes first. The top list
    // is sorted in the copy, which leaves the built rows unchanged.
    diagram::ClientRow row = *rows.GetAt(rows.GetAt(p)->order);
    row.topList.Sort();
    ranked.push_back(row);
  }
  return ranked;
}

// For each case the rows are built with the window's own code, then compared position by position
// with the JSON and the CSV reply to the same query. The bit sums are also added up again from the
// buckets, so they do not rest on the row builder alone.
TEST_F(WebEndpointsTest, TableRowsAreTheWindowsRowsWithExactSums) {
  for (const TableCase& c : kTableCases) {
    SCOPED_TRACE(c.name);
    diagram::ViewState view;
    view.displayMode = c.displayMode;
    view.filterFirewall = c.firewall;
    std::strcpy(view.filterInterface, c.interfaceName);
    std::int64_t grandTotal = 0;
    const std::vector<diagram::ClientRow> expected =
        WindowRows(state_.statistics, view, c.scale, grandTotal);
    // With no rows the loop below would run zero times and the case would pass without checking
    // anything.
    ASSERT_FALSE(expected.empty());

    const Reply json = Get(port_, std::string("/api/table?") + c.query);
    ASSERT_EQ(json.status, 200);
    const QJsonArray rows = Json(json).array();
    const Reply csv = Get(port_, std::string("/api/table?format=csv&") + c.query);
    ASSERT_EQ(csv.status, 200);
    EXPECT_NE(csv.head.find("Content-Type: text/csv"), std::string::npos);
    const auto records = ReadCsv(csv.body);
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(expected.size()));
    // The CSV has one record more than there are rows, its header, so the row at p is records[p +
    // 1].
    ASSERT_EQ(records.size(), expected.size() + 1);
    EXPECT_EQ(records[0][0], "rank");

    // Keys are plain integers in all table modes; only in the address table are they written as
    // dotted addresses, in the others as port numbers.
    const bool addressKeys = c.displayMode == diagram::kDestinationAddressTable;
    for (std::size_t p = 0; p < expected.size(); ++p) {
      SCOPED_TRACE(p);
      const diagram::ClientRow& want = expected[p];
      const QJsonObject row = rows[static_cast<qsizetype>(p)].toObject();
      const std::vector<std::string>& record = records[p + 1];
      const std::string client = intake::PlainIPv4Text(want.clientAddress);
      // Direction 0 is the sent side and 1 the received side.
      const std::int64_t sent =
          BucketSum(state_.statistics.clientRecords, view, want.clientAddress, 0, c.scale);
      const std::int64_t received =
          BucketSum(state_.statistics.clientRecords, view, want.clientAddress, 1, c.scale);
      EXPECT_EQ(sent, want.sentSum);
      // The client's part of all traffic in the view, in percent, both directions together: sums
      // of 30 and 20 in a grand total of 200 give 25. The cast comes first so that the division is
      // not done in integers.
      const double share =
          static_cast<double>(want.sentSum + want.receivedSum) * 100.0 / grandTotal;
      // Ranks count from 1, positions from 0.
      EXPECT_EQ(row.value("rank").toInt(), static_cast<int>(p + 1));
      EXPECT_EQ(row.value("client").toString().toStdString(), client);
      EXPECT_DOUBLE_EQ(row.value("share").toDouble(), share);
      EXPECT_EQ(row.value("open").toInt(), want.openSessionCount);
      EXPECT_EQ(row.value("peak").toInt(), want.maxOpenSessions);
      // toInteger reads the full 64 bits; toInt would fall back to 0 for a sum that does not fit
      // an int.
      EXPECT_EQ(row.value("sentBits").toInteger(), sent);
      EXPECT_EQ(row.value("receivedBits").toInteger(), received);
      const QJsonArray top = row.value("top").toArray();
      // Asserted, because the loop below reads `top` at every index up to this count.
      ASSERT_EQ(top.size(), want.topList.count);
      std::string topField;
      for (std::int32_t k = 0; k < want.topList.count; ++k) {
        const std::string key = addressKeys ? intake::PlainIPv4Text(want.topList.keys[k])
                                            : std::to_string(want.topList.keys[k]);
        // Measured against this client's own total, not the grand total, so a client that used a
        // single key has 100 there whatever its share of the table.
        const double keyShare = static_cast<double>(want.topList.values[k]) * 100.0 /
                                static_cast<double>(want.totalBits);
        EXPECT_EQ(top[k].toObject().value("key").toString().toStdString(), key);
        EXPECT_DOUBLE_EQ(top[k].toObject().value("share").toDouble(), keyShare);
        topField += (k != 0 ? " " : "") + key + ":";
        topField += QString::number(keyShare, 'g', 17).toStdString();
      }
      // The columns follow the CSV header: 0 rank, 1 client, 2 name, 4 share, 5 open, 6 peak, 7
      // and 8 the sent and received bits, 9 the top keys. The size check keeps these indexes
      // within the record.
      ASSERT_EQ(record.size(), 10u);
      EXPECT_EQ(record[0], std::to_string(p + 1));
      EXPECT_EQ(record[1], client);
      EXPECT_EQ(record[2], "");
      // Compared as a number, because the same double can be written with different digits; the
      // counts are whole and must match as text.
      EXPECT_DOUBLE_EQ(std::stod(record[4]), share);
      EXPECT_EQ(record[5], std::to_string(want.openSessionCount));
      EXPECT_EQ(record[6], std::to_string(want.maxOpenSessions));
      EXPECT_EQ(record[7], std::to_string(sent));
      EXPECT_EQ(record[8], std::to_string(received));
      EXPECT_EQ(record[9].empty(), topField.empty());
    }
  }
}

TEST_F(WebEndpointsTest, TablePagesAreSlicesOfTheWholeTable) {
  const Reply whole = Get(port_, "/api/table?view=ports&scale=1");
  const Reply page = Get(port_, "/api/table?view=ports&scale=1&offset=5&limit=7");
  const Reply past = Get(port_, "/api/table?view=ports&scale=1&offset=100000&limit=7");
  ASSERT_EQ(page.status, 200);
  const QJsonArray all = Json(whole).array();
  const QJsonArray some = Json(page).array();
  ASSERT_EQ(some.size(), 7);
  // With offset 5 and limit 7, rows 0 to 6 of the page are rows 5 to 11 of the whole table. Whole
  // objects are compared, so the rank must stay that of the whole table: the page's first row has
  // rank 6.
  for (qsizetype i = 0; i < some.size(); ++i) EXPECT_EQ(some[i], all[i + 5]);
  // An offset beyond the last row is not an error; it gives an empty array.
  EXPECT_TRUE(Json(past).array().isEmpty());
}

TEST_F(WebEndpointsTest, MetricsCountTheBitsOfEveryClose) {
  const Reply reply = Get(port_, "/metrics");
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("text/plain; version=0.0.4"), std::string::npos);
  // The searches below start with a line feed to match only at the start of a line, so the first
  // line of the body needs one before it too.
  const std::string text = "\n" + reply.body;
  // closed_ maps a firewall and interface to the sent and received bits expected for them. The
  // text searched for ends with a line feed, so that an expected 12 is not found in 120.
  for (const auto& [key, bits] : closed_) {
    // Left open after direction=, so that both directions can be added to the same beginning. The
    // labels must come in exactly this order.
    const std::string labels = "{firewall=\"" + intake::PlainIPv4Text(key.first) +
                               "\",interface=\"" + key.second + "\",direction=";
    SCOPED_TRACE(labels);
    EXPECT_NE(text.find("\nsyslog_traffic_bits_total" + labels + "\"sent\"} " +
                        std::to_string(bits.first) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nsyslog_traffic_bits_total" + labels + "\"received\"} " +
                        std::to_string(bits.second) + "\n"),
              std::string::npos);
  }
  EXPECT_NE(
      text.find("\nsyslog_sessions_total " + std::to_string(state_.statistics.sessionCount) + "\n"),
      std::string::npos);
  EXPECT_NE(text.find("\nsyslog_records " +
                      std::to_string(state_.statistics.clientRecords.GetCount()) + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nsyslog_build_info{version=\"3.01\"} 1\n"), std::string::npos);
}

TEST_F(WebEndpointsTest, PageIsServedWholeAndLoadsNothingFromElsewhere) {
  const Reply reply = Get(port_, "/");
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("text/html"), std::string::npos);
  EXPECT_NE(reply.body.find("/api/status"), std::string::npos);
  // Any absolute link in the page, to whatever host, would contain one of these two prefixes.
  EXPECT_EQ(reply.body.find("http://"), std::string::npos);
  EXPECT_EQ(reply.body.find("https://"), std::string::npos);
  // The page answers to "/" alone. Its usual file name and a path that climbs out of the root are
  // unknown targets like any other.
  EXPECT_EQ(Get(port_, "/index.html").status, 404);
  EXPECT_EQ(Get(port_, "/../etc/passwd").status, 404);
}

}  // namespace
}  // namespace web_testing
