/*
 * Compares the text that the CSV, JSON, number and label writers append with the exact bytes
 * expected. The CSV writers are also read back through ReadCsv, so a field must both look right
 * and survive the round trip. The writers append to a string the caller owns and leave what it
 * already holds, so a test can build several rows or numbers in one buffer.
 */
#include "web/text_out.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/web/csv_reader.h"
#include "web/table_rows.h"

namespace web {
namespace {

using web_testing::ReadCsv;

TEST(TextOutTest, QuotesCsvFieldsOnlyWhereRfc4180AsksForIt) {
  struct Case {
    const char* name;
    std::string field;
    const char* written;
  };
  const Case cases[] = {
      {"plain", "Office", "Office"},
      {"empty", "", ""},
      {"comma", "a,b", "\"a,b\""},
      {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line_feed", "two\nlines", "\"two\nlines\""},
      {"carriage_return", "a\rb", "\"a\rb\""},
      {"blanks_kept", " a ", " a "},
      {"utf8_kept", "Büro", "Büro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendCsvField(out, c.field);
    EXPECT_EQ(out, c.written);
    // And it reads back as the field it was, as one record of one field.
    out += "\r\n";
    const auto records = ReadCsv(out);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 1u);
    EXPECT_EQ(records[0][0], c.field);
  }
}

TEST(TextOutTest, CsvRowsReadBackFieldForField) {
  TableRow row;
  row.rank = 7;
  // The address is held with its first octet in the top byte: 0A 00 01 05 reads back as 10.0.1.5.
  row.client = 0x0A000105;
  row.name = "host, \"the\" one";
  row.group = "Office\nnorth";
  row.share = 12.5;
  row.open = 3;
  row.peak = 9;
  row.sentBits = 8'000'000'000'000;
  row.receivedBits = 1;
  row.top = {{443, 75}, {80, 25}};
  std::string out;
  AppendCsvHeader(out);
  // The flag says how the keys of `top` are written: false gives the number, as in 443:75, and
  // true gives a dotted address, so 0xC0A80001 becomes 192.168.0.1.
  AppendCsvRow(out, row, false);
  row.top = {{0xC0A80001, 100}};
  AppendCsvRow(out, row, true);
  const auto records = ReadCsv(out);
  ASSERT_EQ(records.size(), 3u);
  const std::vector<std::string> header = {"rank", "client", "name",     "group",        "share",
                                           "open", "peak",   "sentBits", "receivedBits", "top"};
  EXPECT_EQ(records[0], header);
  const std::vector<std::string> first = {
      "7", "10.0.1.5",    "host, \"the\" one", "Office\nnorth", "12.5", "3", "9", "8000000000000",
      "1", "443:75 80:25"};
  EXPECT_EQ(records[1], first);
  EXPECT_EQ(records[2][9], "192.168.0.1:100");
}

TEST(TextOutTest, EscapesJsonStringsAndKeepsThemUtf8) {
  struct Case {
    const char* name;
    std::string text;
    const char* written;
  };
  // A byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD, and the overlong pair C0 AF
  // becomes two of them. The literals around "b" are split because b is a hex digit and would
  // otherwise be read as part of the escape.
  const Case cases[] = {
      {"plain", "eth0", "\"eth0\""},
      {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controls", std::string("\n\t\x01", 3), "\"\\n\\t\\u0001\""},
      {"utf8", "Büro", "\"Büro\""},
      {"bad_utf8",
       "a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"cut_utf8", "a\xC3", "\"a\xEF\xBF\xBD\""},
      {"overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.written);
  }
}

TEST(TextOutTest, WritesNumbersAndLabels) {
  std::string out;
  AppendNumber(out, 0.1);
  out += ' ';
  AppendNumber(out, std::int64_t{-5});
  out += ' ';
  AppendNumber(out, UINT64_MAX);
  out += ' ';
  // The division gives infinity, which JSON cannot express as a number, so 0 is expected.
  AppendNumber(out, 1.0 / 0.0);
  EXPECT_EQ(out, "0.1 -5 18446744073709551615 0");
  out.clear();
  AppendLabelValue(out, "a\\b\"c\nd");
  EXPECT_EQ(out, "\"a\\\\b\\\"c\\nd\"");
}

}  // namespace
}  // namespace web
