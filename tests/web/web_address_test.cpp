/*
 * Checks ParseWebAddress against a table of accepted and refused texts, then the loopback test and
 * the writing of an address. A bare port stands for that port on the loopback address; anything
 * before a colon must be a full dotted IPv4 address.
 */
#include "web/web_address.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(WebAddressTest, ReadsAddressAndPortOrABarePort) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
    std::uint32_t address;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"bare_port", "8080", true, kLoopbackAddress, 8080},
      {"address_and_port", "192.168.1.5:80", true, 0xC0A80105, 80},
      {"every_address", "0.0.0.0:65535", true, 0, 65535},
      {"port_one", "1", true, kLoopbackAddress, 1},
      {"port_zero", "0", false, 0, 0},
      {"port_too_big", "65536", false, 0, 0},
      {"six_digits", "080800", false, 0, 0},
      {"empty", "", false, 0, 0},
      {"no_port", "10.0.0.1:", false, 0, 0},
      {"sign", "+80", false, 0, 0},
      {"blank", " 80", false, 0, 0},
      {"name_not_address", "localhost:80", false, 0, 0},
      {"short_address", "10.0.1:80", false, 0, 0},
      {"ipv6", "[::1]:80", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<WebAddress> address = ParseWebAddress(c.text);
    // An ASSERT, since the lines below read the value and may do so only when there is one.
    ASSERT_EQ(address.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(address->address, c.address);
      EXPECT_EQ(address->port, c.port);
    }
  }
}

TEST(WebAddressTest, TellsLoopbackAndWritesAddresses) {
  EXPECT_TRUE(IsLoopback(kLoopbackAddress));
  EXPECT_TRUE(IsLoopback(0x7FFFFFFE));
  EXPECT_FALSE(IsLoopback(0));
  EXPECT_FALSE(IsLoopback(0x80000001));
  EXPECT_FALSE(IsLoopback(0x7E000001));
  EXPECT_EQ(WebAddressText({0x0A000102, 8080}), "10.0.1.2:8080");
}

}  // namespace
}  // namespace web
