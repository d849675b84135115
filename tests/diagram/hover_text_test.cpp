// The hover read-out: units at their thresholds, local date and time spans,
// the colour key, and the window's answer for the column or row under the
// mouse from the figures its last paint kept.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "diagram/graph_columns.h"
#include "diagram/hover_text.h"
#include "diagram_fixture.h"

namespace diagram {
namespace {

using testing_support::Address;

// Checks the hover texts from the formatting functions up to the window. The first tests hand
// fixed figures to RateText, BitsText, ColumnHoverText and RowHoverText and compare the wording,
// and a geometry test maps x positions to column ages. The DgrHover tests then run the whole path:
// they add records, write counters, call Paint and ask HoverText for a point. The order matters
// there, because HoverText answers from what the last Paint kept, so counters must be set before
// the paint and a changed picture needs another one.
TEST(HoverText, RatesAndAmountsTakeTheirUnitAtEachThousand) {
  struct Case {
    const char* name;
    std::uint64_t value;
    const char* rate;
    const char* bits;
  };
  // Values keep three significant digits, and the unit is chosen after rounding: 999499 stays at
  // 999 kbit, while 999500 would round to 1000 kbit and so becomes 1.00 Mbit. Rates stop at Gbit,
  // so 2000000000000 reads 2000 Gbit/s, but amounts go on to Tbit.
  const Case cases[] = {
      {"zero", 0, "0 bit/s", "0 bit"},
      {"below_kilo", 999, "999 bit/s", "999 bit"},
      {"kilo", 1000, "1.00 kbit/s", "1.00 kbit"},
      {"three_digits", 1234, "1.23 kbit/s", "1.23 kbit"},
      {"tens", 45600, "45.6 kbit/s", "45.6 kbit"},
      {"hundreds", 999499, "999 kbit/s", "999 kbit"},
      {"rounds_up_a_unit", 999500, "1.00 Mbit/s", "1.00 Mbit"},
      {"mega", 1234567, "1.23 Mbit/s", "1.23 Mbit"},
      {"giga", 5000000000, "5.00 Gbit/s", "5.00 Gbit"},
      {"beyond_giga", 2000000000000, "2000 Gbit/s", "2.00 Tbit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RateText(c.value), c.rate) << c.name;
    EXPECT_EQ(BitsText(c.value), c.bits) << c.name;
  }
}

// The test main reads local time in UTC.
TEST(HoverText, ColumnShowsItsSpanInLocalTimeRatesAndTheKey) {
  constexpr std::int64_t k194930 = 1797364170;  // 15.12.2026 19:49:30 UTC
  constexpr std::int64_t k235000 = 1797378600;  // 15.12.2026 23:50:00 UTC
  struct Case {
    const char* name;
    // Filled in the order start second, length in seconds, sent, received, and whether the column
    // lies before the program start.
    ColumnHover column;
    const char* firstLines;
  };
  // Only columns longer than one second say "on average", since their rate is spread over several
  // seconds. The midnight case adds 1000 s, or 16 min 40 s, to 23:50:00 and so needs a date on
  // both ends.
  const Case cases[] = {
      {"one_second",
       {k194930, 1, 1500000, 800, false},
       "15.12.2026 19:49:30 - 19:49:31 (1 s)\nSent: 1.50 Mbit/s\nReceived: 800 bit/s\n"},
      {"ten_seconds_average",
       {k194930, 10, 0, 64000, false},
       "15.12.2026 19:49:30 - 19:49:40 (10 s)\nSent: 0 bit/s on average\n"
       "Received: 64.0 kbit/s on average\n"},
      {"over_midnight",
       {k235000, 1000, 1, 2, false},
       "15.12.2026 23:50:00 - 16.12.2026 00:06:40 (1000 s)\n"},
      {"before_start",
       {k194930, 100, 0, 0, true},
       "15.12.2026 19:49:30 - 19:51:10 (100 s)\nBefore the program started"},
  };
  for (const Case& c : cases) {
    const std::string text = ColumnHoverText(c.column);
    // rfind with position 0 can match only at the start, so this is a prefix test; the key that
    // follows is checked separately below.
    EXPECT_EQ(text.rfind(c.firstLines, 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find("Blue: sent"), std::string::npos) << c.name;
    EXPECT_NE(text.find("red: received"), std::string::npos) << c.name;
    EXPECT_NE(text.find("violet: the part both share"), std::string::npos) << c.name;
  }
}

TEST(HoverText, RowExplainsWhatTheScaleDoesToTheFigures) {
  struct Case {
    const char* name;
    std::int32_t scaleIndex;
    std::int64_t sentSum;
    const char* sentLine;
    const char* scaleLine;
  };
  // The table's sum is multiplied by the scale's divisor to get bits, then divided by the window's
  // seconds for the average. At index 1, 2345678 * 10 is 23.5 Mbit, and over 5 h (18000 s) that
  // gives 1.30 kbit/s. At index 0, 123456 / 1800 s is 68.6, shown cut to 68 bit/s.
  const Case cases[] = {
      {"one_second", 0, 123456,
       "Sent: 125 K in the table = 123 kbit in the last 30 min, 68 bit/s on average",
       "At 1:1 the table's figures are the bits of the last 30 min"},
      {"ten_seconds", 1, 2345678,
       "Sent: 2.4M in the table = 23.5 Mbit in the last 5 h, 1.30 kbit/s on average",
       "At 1:10 the table's figures are the bits of the last 5 h divided by 10"},
      {"thousand_seconds", 3, 0, "Sent: 0 in the table = 0 bit in the last 500 h",
       "divided by 1000"},
  };
  for (const Case& c : cases) {
    // One client seen at two places, which must give one firewall line each, in the order listed
    // here. The 3 and 7 are the open and peak sessions, and the received sum stays 0.
    RowHover row{Address(192, 168, 1, 20),
                 {{Address(10, 0, 0, 1), "eth0"}, {Address(10, 0, 0, 2), "dmz"}},
                 3,
                 7,
                 c.sentSum,
                 0,
                 c.scaleIndex};
    const std::string text = RowHoverText(row);
    EXPECT_EQ(text.rfind("Client 192.168.1.20\nFirewall 10.0.0.1, interface eth0\n"
                         "Firewall 10.0.0.2, interface dmz\nSessions: 3 open, 7 at the peak\n",
                         0),
              0u)
        << c.name << ": " << text;
    EXPECT_NE(text.find(c.sentLine), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find(c.scaleLine), std::string::npos) << c.name << ": " << text;
  }
}

TEST(GraphColumns, ColumnUnderXInAnyWidth) {
  struct Case {
    const char* name;
    std::int32_t clientWidth;
    std::int32_t x;
    std::int32_t age;
  };
  // The newest column sits at clientWidth - 5 and age grows leftward down to x = 35. At width 916
  // that is 911 for age 0 and 911 - 35 = 876 for the oldest. Width 40 leaves x = 35 as the single
  // column; one pixel less leaves none, and -1 means no column.
  const Case cases[] = {
      {"newest", 916, 911, 0},        {"oldest", 916, 35, 876},  {"left_of_columns", 916, 34, -1},
      {"right_margin", 916, 912, -1}, {"forty_wide", 40, 35, 0}, {"too_narrow", 39, 35, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnAtX(c.x, c.clientWidth), c.age) << c.name;
    EXPECT_EQ(GraphColumnSpan(c.clientWidth).visibleWidth, c.clientWidth - 40) << c.name;
  }
  // Both edge columns count, so the count is visibleWidth + 1: 876 + 1 here, and -1 + 1 = 0 at
  // width 39.
  EXPECT_EQ(GraphColumnSpan(916).count, 877);
  EXPECT_EQ(GraphColumnSpan(39).count, 0);
}

class DgrHover : public testing_support::DiagramFixture {};

TEST_F(DgrHover, GraphColumnReadsTheTotalsOfTheLastPaint) {
  constexpr std::int64_t kStart = 1797364000;
  SetTimes(kStart, kStart + 170);  // 19:49:30 UTC
  // Records move when the array grows: take them once all are added.
  AddRecord(Address(10, 0, 0, 1));
  AddRecord(Address(10, 0, 0, 2));
  stats::ClientRecord& a = *statistics_.clientRecords.GetAt(0);
  stats::ClientRecord& b = *statistics_.clientRecords.GetAt(1);
  Counter(a, stats::kSent, 0) = 1000000;
  Counter(b, stats::kSent, 0) = 500000;
  // Two buckets back from the newest, so it must appear at x = 911 - 2 = 909, in the second
  // starting 19:49:28.
  Counter(a, stats::kReceived, 2) = 2500;
  dgr_->Paint(QSize(916, 184));
  // The picture moves on after the paint; the read-out stays with it.
  Counter(a, stats::kSent, 0) = 7;

  // The newest column adds up both clients: 1000000 + 500000 gives 1.50 Mbit/s, although one
  // counter has been overwritten since the paint.
  const std::string newest = dgr_->HoverText(911, 100).toStdString();
  EXPECT_EQ(newest.rfind("15.12.2026 19:49:30 - 19:49:31 (1 s)\nSent: 1.50 Mbit/s\n"
                         "Received: 0 bit/s\n",
                         0),
            0u)
      << newest;
  const std::string older = dgr_->HoverText(909, 10).toStdString();
  EXPECT_EQ(older.rfind("15.12.2026 19:49:28 - 19:49:29 (1 s)\nSent: 0 bit/s\n"
                        "Received: 2.50 kbit/s\n",
                        0),
            0u)
      << older;
  // 170 s after start-up, column 171 lies before it.
  const std::string before = dgr_->HoverText(911 - 171, 100).toStdString();
  EXPECT_NE(before.find("Before the program started"), std::string::npos) << before;
  // 34 and 912 are the first pixels outside the columns on either side.
  EXPECT_TRUE(dgr_->HoverText(34, 100).isEmpty());
  EXPECT_TRUE(dgr_->HoverText(912, 100).isEmpty());

  // Scrolled back by 18 buckets, the newest column is 18 s older.
  dgr_->OnHScroll(kLineLeft, 0);
  dgr_->Paint(QSize(916, 184));
  EXPECT_EQ(dgr_->HoverText(911, 100).toStdString().rfind("15.12.2026 19:49:12 - 19:49:13", 0), 0u);
}

TEST_F(DgrHover, TableRowNamesTheClientWhereItWasSeenAndItsFigures) {
  SetTimes(1000, 2000);
  AddRecord(Address(10, 0, 0, 9), Address(10, 0, 0, 1), "eth0");
  AddRecord(Address(10, 0, 0, 9), Address(10, 0, 0, 2), "dmz");
  AddRecord(Address(10, 0, 0, 5));
  stats::ClientRecord& first = *statistics_.clientRecords.GetAt(0);
  stats::ClientRecord& second = *statistics_.clientRecords.GetAt(1);
  stats::ClientRecord& other = *statistics_.clientRecords.GetAt(2);
  Counter(first, stats::kSent, 0) = 900000;
  // Another record of the same client, in an older bucket: the row must merge both records and add
  // up buckets, 900000 + 100000 = 1 M.
  Counter(second, stats::kSent, 3) = 100000;
  Counter(other, stats::kReceived, 0) = 10;
  // Peaks of a client's records are added, so the row shows 4 + 2 = 6.
  first.maxOpenSessions = 4;
  second.maxOpenSessions = 2;
  view_.displayMode = kDestinationPortTable;
  dgr_->Paint(QSize(906, 184));

  // Row n, counted from 1, starts at y = n * rowHeight, so this is the last pixel of the header.
  EXPECT_TRUE(dgr_->HoverText(100, dgr_->rowHeight - 1).isEmpty());  // the header line
  const std::string top = dgr_->HoverText(100, dgr_->rowHeight + 1).toStdString();
  EXPECT_EQ(top.rfind("Client 10.0.0.9\nFirewall 10.0.0.1, interface eth0\n"
                      "Firewall 10.0.0.2, interface dmz\nSessions: 0 open, 6 at the peak\n"
                      "Sent: 1 M in the table = 1.00 Mbit in the last 30 min",
                      0),
            0u)
      << top;
  // A scale chosen after the paint does not change what the rows hold.
  SelectScale(1);
  // The space after "1:1" matters: without it the search would also accept "At 1:10".
  EXPECT_NE(dgr_->HoverText(100, dgr_->rowHeight + 1).toStdString().find("At 1:1 "),
            std::string::npos);
  const std::string second_row = dgr_->HoverText(100, 2 * dgr_->rowHeight + 1).toStdString();
  EXPECT_EQ(second_row.rfind("Client 10.0.0.5\n", 0), 0u) << second_row;
  EXPECT_TRUE(dgr_->HoverText(100, 3 * dgr_->rowHeight + 1).isEmpty());  // below the rows

  // Scrolled by one row, the first line below the header is the second client.
  dgr_->OnSize(906, 2 * dgr_->rowHeight);
  // No paint follows this assignment, so the hover has to apply firstRow at the moment it is
  // asked, to the rows already kept.
  dgr_->firstRow = 1;
  EXPECT_EQ(dgr_->HoverText(100, dgr_->rowHeight + 1).toStdString().rfind("Client 10.0.0.5", 0),
            0u);
}

}  // namespace
}  // namespace diagram
