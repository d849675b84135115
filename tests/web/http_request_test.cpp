/*
 * Exercises the request parser on whole heads and on bare query strings. One table pairs raw bytes
 * with the status they must give, covering complete, unfinished, oversized, body-carrying and
 * malformed input. The other tests look at what a good parse leaves in the request, and at the
 * limit on query values.
 */
#include "web/http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

struct HeadCase {
  const char* name;
  // A std::string rather than a C string, since one case holds a zero byte that would end the text
  // early; that case passes its length of 9 explicitly.
  std::string bytes;
  HeadStatus status;
  const char* path;  // when complete
};

TEST(HttpRequestTest, ReadsHeadsWithinTheirBounds) {
  const std::string manyHeaders = [] {
    std::string head = "GET / HTTP/1.1\r\n";
    // The <= adds one header more than kMaxHeaderCount, the smallest number that must be refused.
    for (std::size_t i = 0; i <= kMaxHeaderCount; ++i) head += "X-A: b\r\n";
    return head + "\r\n";
  }();
  // An unended head is incomplete only while it is within kMaxHeadBytes; past that it is too
  // large, whether or not an end follows. A Content-Length of 0 is still complete, 5 means a body,
  // and -1 is malformed.
  const HeadCase cases[] = {
      {"plain", "GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n", HeadStatus::kComplete,
       "/api/status"},
      {"http10_no_headers", "GET / HTTP/1.0\r\n\r\n", HeadStatus::kComplete, "/"},
      {"with_query", "GET /api/table?view=ports&limit=5 HTTP/1.1\r\n\r\n", HeadStatus::kComplete,
       "/api/table"},
      {"other_method_is_read", "POST / HTTP/1.1\r\n\r\n", HeadStatus::kComplete, "/"},
      {"zero_length_body", "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", HeadStatus::kComplete,
       "/"},
      {"half_a_head", "GET / HTTP/1.1\r\nHost: x\r\n", HeadStatus::kIncomplete, nullptr},
      {"nothing_yet", "", HeadStatus::kIncomplete, nullptr},
      {"too_long", "GET /" + std::string(kMaxHeadBytes, 'a'), HeadStatus::kTooLarge, nullptr},
      {"too_long_with_end_past_bound",
       "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n",
       HeadStatus::kTooLarge, nullptr},
      {"too_many_headers", manyHeaders, HeadStatus::kTooLarge, nullptr},
      {"body", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", HeadStatus::kHasBody, nullptr},
      {"chunked_body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadStatus::kHasBody,
       nullptr},
      {"bad_length", "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HeadStatus::kMalformed,
       nullptr},
      {"no_version", "GET /\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"http2", "GET / HTTP/2.0\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"relative_target", "GET api HTTP/1.1\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"absolute_url", "GET http://x/ HTTP/1.1\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"blank_in_target", "GET /a b HTTP/1.1\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"header_without_colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"folded_header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"blank_before_colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"control_in_value", std::string("GET / HTTP/1.1\r\nA: b\x01\r\n\r\n"),
       HeadStatus::kMalformed, nullptr},
      {"bad_escape", "GET /?a=%zz HTTP/1.1\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"cut_escape", "GET /?a=%2 HTTP/1.1\r\n\r\n", HeadStatus::kMalformed, nullptr},
      {"binary", std::string("\x16\x03\x01\x02\x00\r\n\r\n", 9), HeadStatus::kMalformed, nullptr},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    std::size_t headBytes = 0;
    EXPECT_EQ(ParseRequestHead(c.bytes, request, &headBytes), c.status);
    // The other cases carry a null path, which must not be compared with a string.
    if (c.status == HeadStatus::kComplete) {
      EXPECT_EQ(request.path, c.path);
      // No complete case has bytes after its blank line, so the head length must equal the whole
      // input.
      EXPECT_EQ(headBytes, c.bytes.size());
    }
  }
}

TEST(HttpRequestTest, TakesTheHeadersItNeedsAndTheQuery) {
  HttpRequest request;
  // Packs several rules into one head: header names match in any case, blanks around a value are
  // trimmed, %20 and + both become a space, the empty piece in && does no harm, and a name without
  // = gets an empty value.
  const std::string head =
      "GET /api/graph.png?client=10.0.0.1&interface=eth%200&x=a+b&token=abc&&flag HTTP/1.1\r\n"
      "host: x\r\nauthorization:   Bearer secret \r\n\r\n";
  ASSERT_EQ(ParseRequestHead(head, request, nullptr), HeadStatus::kComplete);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.authorization, "Bearer secret");
  struct Expected {
    const char* name;
    const char* value;
  };
  const Expected expected[] = {
      {"client", "10.0.0.1"}, {"interface", "eth 0"}, {"x", "a b"}, {"token", "abc"}, {"flag", ""}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const std::string* value = request.QueryValue(e.name);
    // A null pointer means the name is absent, while "flag" is present with an empty value; the
    // assertion also guards the dereference below.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, e.value);
  }
  EXPECT_EQ(request.QueryValue("missing"), nullptr);
}

TEST(HttpRequestTest, RefusesTooManyQueryValues) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string query;
  // Repeated names each count towards the limit, but the & left at the end adds no value, so this
  // query holds exactly kMaxQueryValues. Appending "b=2" then goes one over.
  for (std::size_t i = 0; i < kMaxQueryValues; ++i) query += "a=1&";
  EXPECT_TRUE(ParseQuery(query, pairs));
  EXPECT_EQ(pairs.size(), kMaxQueryValues);
  EXPECT_FALSE(ParseQuery(query + "b=2", pairs));
}

}  // namespace
}  // namespace web
