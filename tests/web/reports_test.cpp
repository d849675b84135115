// The texts made from the statistics: the status figures, the metrics and
// one table row, each against the figures it is made from.
#include <gtest/gtest.h>

#include <string>

#include "diagram/client_row.h"
#include "names/name_source.h"
#include "stats/traffic_counters.h"
#include "web/metrics_text.h"
#include "web/status_report.h"
#include "web/table_rows.h"

namespace web {
namespace {

// The text after "key": up to the next comma or closing brace.
std::string JsonField(const std::string& json, const std::string& key) {
  // The quotes and colon are part of the search, so "queue" does not stop at "queueMaxPercent".
  // The value comes back as raw text, which suits numbers; a string value would keep its quotes
  // and be cut at a comma inside it.
  const std::string start = "\"" + key + "\":";
  const std::size_t at = json.find(start);
  if (at == std::string::npos)
    return "(missing)";
  const std::size_t from = at + start.size();
  return json.substr(from, json.find_first_of(",}", from) - from);
}

// The value of the sample line that starts with `series`.
std::string Sample(const std::string& text, const std::string& series) {
  // The newline ties the match to the start of a line, which passes over # TYPE lines, and the
  // blank keeps a name from matching a longer one. A series on the very first line is found only
  // if the caller puts a newline before the text.
  const std::size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos)
    return "(missing)";
  // The 2 stands for that newline and blank around the series name.
  const std::size_t from = at + series.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

// The figures all differ, so a report that swaps two of them fails. The elapsed time of 90061
// seconds is one day, one hour, one minute and one second.
StatusReport SampleReport() {
  StatusReport report;
  stats::StatusFigures& f = report.figures;
  f.elapsedSeconds = 90061;
  f.sessionCount = 1234;
  f.openSessionTotal = 56;
  f.lostCount = 7;
  f.unknownCount = 8;
  f.queueFill = 9;
  // With the capacity of 1000 this gives the 25 percent that both the JSON and the metrics must
  // show.
  f.queueMaxFill = 250;
  f.queueCapacity = 1000;
  f.droppedCount = 11;
  f.evictedCount = 12;
  f.refusedCount = 13;
  f.logErrorCount = 14;
  report.records = 42;
  return report;
}

TEST(ReportsTest, StatusJsonCarriesEveryFigureOfTheLine) {
  const StatusReport report = SampleReport();
  const std::string json = StatusJson(report);
  struct Field {
    const char* key;
    const char* value;
  };
  const Field fields[] = {
      {"workTimeSeconds", "90061"},
      {"sessions", "1234"},
      {"open", "56"},
      {"lost", "7"},
      {"unknown", "8"},
      {"queue", "9"},
      {"queueMaxPercent", "25"},
      {"dropped", "11"},
      {"logErrors", "14"},
      {"evicted", "12"},
      {"refused", "13"},
      {"records", "42"},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.key);
    EXPECT_EQ(JsonField(json, field.key), field.value);
  }
  // The status line must appear in the JSON unchanged, so it may hold nothing that JSON would
  // escape.
  EXPECT_NE(json.find(stats::FormatStatusLine(report.figures)), std::string::npos);
}

TEST(ReportsTest, MetricsHoldTheCountersAndTheTrafficOfEachGroup) {
  stats::TrafficCounters counters;
  counters.Add(0x0A000001, "eth0", 100, 5);
  counters.Add(0x0A000001, "eth1", 7, 0);
  counters.Add(0x0A000001, "eth0", 1, -3);  // a negative figure counts nothing
  counters.Add(0x0A000002, "eth0", 0, 9);
  // The added newline lets Sample find a series on the first line too.
  const std::string text = "\n" + MetricsText(SampleReport(), counters, "3.01");
  struct Line {
    const char* series;
    const char* value;
  };
  const Line lines[] = {
      {"syslog_sessions_total", "1234"},
      {"syslog_open_sessions", "56"},
      {"syslog_lost_sessions_total", "7"},
      {"syslog_queue_max_percent", "25"},
      {"syslog_dropped_total", "11"},
      {"syslog_evicted_total", "12"},
      {"syslog_refused_total", "13"},
      {"syslog_records", "42"},
      {"syslog_traffic_bits_total{firewall=\"10.0.0.1\",interface=\"eth0\",direction=\"sent\"}",
       "101"},
      {"syslog_traffic_bits_total{firewall=\"10.0.0.1\",interface=\"eth0\","
       "direction=\"received\"}",
       "5"},
      {"syslog_traffic_bits_total{firewall=\"10.0.0.1\",interface=\"eth1\",direction=\"sent\"}",
       "7"},
      {"syslog_traffic_bits_total{firewall=\"10.0.0.2\",interface=\"eth0\","
       "direction=\"received\"}",
       "9"},
      {"syslog_build_info{version=\"3.01\"}", "1"},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.series);
    EXPECT_EQ(Sample(text, line.series), line.value);
  }
  EXPECT_NE(text.find("# TYPE syslog_traffic_bits_total counter\n"), std::string::npos);
}

// Twice INT64_MAX is 2^64 - 2, so adding 2 lands exactly on 2^64, which an unsigned 64-bit sum
// holds as 0. All three calls share one key and must leave a single entry.
TEST(ReportsTest, TrafficCountersWrapRatherThanOverflow) {
  stats::TrafficCounters counters;
  counters.Add(1, "a", INT64_MAX, 0);
  counters.Add(1, "a", INT64_MAX, 0);
  counters.Add(1, "a", 2, 0);
  ASSERT_EQ(counters.Entries().size(), 1u);
  EXPECT_EQ(counters.Entries()[0].sentBits, 0u);
}

// Names with fixed answers: one named client and one group, so a test knows which lookups succeed.
// An unnamed client gives an empty text, an address outside the group a null pointer.
class FixedNames final : public names::NameSource {
 public:
  std::string_view ClientName(std::uint32_t address) const override {
    return address == 0x0A000001 ? "printer" : "";
  }
  const names::Group* GroupOf(std::uint32_t address) const override {
    // Compares the upper 16 bits, which must agree with the base address and the 16 held in
    // group_. The pointer refers to a member, so it is good only while this object lives.
    return (address >> 16) == 0x0A00 ? &group_ : nullptr;
  }
  std::span<const names::Group> Groups() const override { return {&group_, 1}; }
  std::string_view FirewallName(std::uint32_t) const override { return ""; }
  std::uint64_t Generation() const override { return 1; }
  void Prefer(std::span<const std::uint32_t>) override {}

 private:
  names::Group group_{"Office", 0x0A000000, 16};
};

TEST(ReportsTest, TableRowsTakeTheExactSumsAndTheNames) {
  diagram::ClientRow row{};
  // Sent and received add up to 3,000,000,001,000, half of the 6,000,000,002,000 passed as the
  // overall sum, hence a share of 50. A rounded sum would miss the exact figures expected below.
  row.sentSum = 3'000'000'000'123;
  row.receivedSum = 877;
  // The base for the shares in the top list: 3000 of 4000 is 75 percent and 1000 is 25.
  row.totalBits = 4000;
  row.clientAddress = 0x0A000001;
  row.openSessionCount = 2;
  row.maxOpenSessions = 5;
  row.topList.count = 2;
  row.topList.keys[0] = 443;
  row.topList.values[0] = 3000;
  row.topList.keys[1] = 80;
  row.topList.values[1] = 1000;
  const FixedNames names;
  // The first argument counts from zero, so index 4 becomes rank 5.
  const TableRow data = MakeTableRow(4, row, 6'000'000'002'000, &names);
  EXPECT_EQ(data.rank, 5);
  EXPECT_EQ(data.name, "printer");
  EXPECT_EQ(data.group, "Office");
  EXPECT_EQ(data.sentBits, 3'000'000'000'123);
  EXPECT_EQ(data.receivedBits, 877);
  EXPECT_DOUBLE_EQ(data.share, 50.0);
  ASSERT_EQ(data.top.size(), 2u);
  EXPECT_DOUBLE_EQ(data.top[0].share, 75.0);
  std::string json;
  AppendJsonRow(json, data, false);
  // Compared as a whole, which fixes the field order too: whole shares print without decimals, and
  // the keys of the top list are strings.
  EXPECT_EQ(json,
            "{\"rank\":5,\"client\":\"10.0.0.1\",\"name\":\"printer\",\"group\":\"Office\","
            "\"share\":50,\"open\":2,\"peak\":5,\"sentBits\":3000000000123,"
            "\"receivedBits\":877,\"top\":[{\"key\":\"443\",\"share\":75},{\"key\":\"80\","
            "\"share\":25}]}");

  // Without names everything reads as unknown; without all-time bits the
  // table shows no entries, and neither does the row.
  row.totalBits = 0;
  // A null name source is allowed and leaves name and group empty.
  const TableRow bare = MakeTableRow(0, row, 1, nullptr);
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.group, "");
  EXPECT_TRUE(bare.top.empty());
}

}  // namespace
}  // namespace web
