/*
 * Feeds query strings through ParseQuery into ReadGraphQuery and ReadTableQuery and checks the
 * typed values that come out. An absent parameter takes its default, while a value that cannot be
 * used makes the whole result empty.
 */
#include "web/view_query.h"

#include <gtest/gtest.h>

#include <cstring>

#include "web/http_request.h"

namespace web {
namespace {

// Uses the real query parser, so the readers get their parameters in the form a request carries.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
HttpRequest RequestOf(const std::string& query) {
  HttpRequest request;
  EXPECT_TRUE(ParseQuery(query, request.query));
  return request;
}

TEST(ViewQueryTest, ReadsTheGraphsParameters) {
  std::string error;
  const auto query = ReadGraphQuery(
      RequestOf("firewall=10.0.0.1&interface=eth1&client=192.168.0.9&scale=100&offset=17&"
                "width=640&height=200"),
      &error);
  ASSERT_TRUE(query) << error;
  EXPECT_EQ(query->view.displayMode, diagram::kTrafficGraph);
  EXPECT_EQ(query->view.filterFirewall, 0x0A000001u);
  EXPECT_STREQ(query->view.filterInterface, "eth1");
  EXPECT_EQ(query->view.filterClient, 0xC0A80009u);
  // The query names the scale in seconds per bucket, the result holds its index: 1, 10, 100 and
  // 1000 become 0, 1, 2 and 3.
  EXPECT_EQ(query->scale, 2);
  EXPECT_EQ(query->offset, 17);
  EXPECT_EQ(query->width, 640);
  EXPECT_EQ(query->height, 200);

  // A parameter that is present but empty means no filter, the same as 0. The scale stays unset
  // instead of taking a default here, so the caller can choose one.
  const auto defaults = ReadGraphQuery(RequestOf("firewall=&client="), &error);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->view.filterFirewall, 0u);
  EXPECT_EQ(defaults->view.filterClient, 0u);
  EXPECT_FALSE(defaults->scale);
  EXPECT_EQ(defaults->width, kDefaultGraphWidth);
}

TEST(ViewQueryTest, RefusesValuesItCannotUse) {
  // The offset counts buckets from 0 and a ring has 1,800 of them, so 1800 is the first one out of
  // range. Other entries are numbers too large for 32 bits, an address of three octets and a
  // number followed by text.
  const char* const bad[] = {
      "scale=5",
      "scale=0",
      "offset=1800",
      "offset=-1",
      "width=0",
      "width=2561",
      "height=99999999999999",
      "firewall=10.0.0",
      "client=host",
      "interface=0123456789abcdef",
      "width=12px",
  };
  for (const char* query : bad) {
    SCOPED_TRACE(query);
    std::string error;
    EXPECT_FALSE(ReadGraphQuery(RequestOf(query), &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ViewQueryTest, ReadsTheTablesParameters) {
  struct Case {
    const char* query;
    bool valid;
    std::int32_t mode;
    TableFormat format;
    std::int64_t offset;
    std::int64_t limit;
  };
  // A limit of -1 means that none was given. Rows marked invalid end at the has_value check, so
  // their last four columns are not compared.
  const Case cases[] = {
      {"", true, diagram::kDestinationPortTable, TableFormat::kJson, 0, -1},
      {"view=addresses&format=csv&offset=5&limit=10", true, diagram::kDestinationAddressTable,
       TableFormat::kCsv, 5, 10},
      {"view=sources&format=json", true, diagram::kSourcePortTable, TableFormat::kJson, 0, -1},
      {"view=graph", false, 0, TableFormat::kJson, 0, -1},
      {"format=xml", false, 0, TableFormat::kJson, 0, -1},
      {"limit=x", false, 0, TableFormat::kJson, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::string error;
    const auto query = ReadTableQuery(RequestOf(c.query), &error);
    ASSERT_EQ(query.has_value(), c.valid);
    if (!c.valid)
      continue;
    EXPECT_EQ(query->view.displayMode, c.mode);
    EXPECT_EQ(query->format, c.format);
    EXPECT_EQ(query->offset, c.offset);
    EXPECT_EQ(query->limit, c.limit);
  }
}

}  // namespace
}  // namespace web
