/*
 * Checks the access token from three sides: comparing two tokens, turning random bytes into text,
 * and deciding whether a request may pass. The last runs the real chain, from a parsed request
 * head through the rule built for an address and token to the yes or no.
 */
#include "web/access_token.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "web/http_request.h"
#include "web/web_address.h"

namespace web {
namespace {

TEST(AccessTokenTest, ComparesWholeTokens) {
  struct Case {
    const char* name;
    const char* given;
    const char* expected;
    bool equal;
  };
  // A prefix or a longer text must fail like a wrong character, and an empty expected token
  // matches nothing, not even an empty given one.
  const Case cases[] = {
      {"same", "abc123", "abc123", true},
      {"last_differs", "abc124", "abc123", false},
      {"first_differs", "bbc123", "abc123", false},
      {"prefix", "abc", "abc123", false},
      {"longer", "abc1234", "abc123", false},
      {"empty_given", "", "abc123", false},
      {"empty_expected_never_matches", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TokensEqual(c.given, c.expected), c.equal);
  }
}

TEST(AccessTokenTest, MakesLongRandomHexTokens) {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  bytes[0] = 0xAB;
  bytes[kTokenBytes - 1] = 0x0F;
  const std::string text = TokenText(bytes);
  EXPECT_EQ(text.size(), kTokenLength);
  // Each byte gives two lowercase digits, so 0xAB and the zero byte after it read "ab00"; the
  // final 0x0F must keep its leading zero.
  EXPECT_EQ(text.substr(0, 4), "ab00");
  EXPECT_EQ(text.substr(kTokenLength - 2), "0f");
  std::set<std::string> tokens;
  for (int i = 0; i < 8; ++i) {
    const std::string token = NewToken();
    EXPECT_EQ(token.size(), kTokenLength);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 8u);
}

TEST(AccessTokenTest, LoopbackNeedsNoTokenOtherAddressesDo) {
  const std::string token = "0123456789abcdef";
  struct Case {
    const char* name;
    std::uint32_t address;
    const char* head;
    bool authorized;
  };
  // All of 127.x.x.x counts as loopback, hence 0x7F000002, while address 0 means every interface
  // and so needs the token.
  const Case cases[] = {
      {"loopback_without_token", kLoopbackAddress, "GET / HTTP/1.1\r\n\r\n", true},
      {"other_loopback_without_token", 0x7F000002, "GET / HTTP/1.1\r\n\r\n", true},
      {"every_address_without_token", 0, "GET / HTTP/1.1\r\n\r\n", false},
      {"lan_without_token", 0xC0A80001, "GET / HTTP/1.1\r\n\r\n", false},
      {"lan_with_header", 0xC0A80001,
       "GET / HTTP/1.1\r\nAuthorization: Bearer 0123456789abcdef\r\n\r\n", true},
      {"lan_with_query", 0xC0A80001, "GET /?token=0123456789abcdef HTTP/1.1\r\n\r\n", true},
      {"lan_with_wrong_header", 0xC0A80001,
       "GET / HTTP/1.1\r\nAuthorization: Bearer 0123456789abcdee\r\n\r\n", false},
      {"lan_with_wrong_query", 0xC0A80001, "GET /?token=0123456789abcde HTTP/1.1\r\n\r\n", false},
      {"lan_with_other_scheme", 0xC0A80001,
       "GET / HTTP/1.1\r\nAuthorization: Basic 0123456789abcdef\r\n\r\n", false},
      {"lan_with_empty_query", 0xC0A80001, "GET /?token= HTTP/1.1\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    // The assertion ends the test on a failed parse, so Authorized is never asked about a
    // half-filled request.
    ASSERT_EQ(ParseRequestHead(c.head, request, nullptr), HeadStatus::kComplete);
    EXPECT_EQ(Authorized(AccessRuleFor(c.address, token), request), c.authorized);
  }
}

}  // namespace
}  // namespace web
