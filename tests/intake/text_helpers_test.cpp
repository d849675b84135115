#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "intake/ipv4_text.h"
#include "intake/number_text.h"

namespace {

using intake::FormatIPv4;
using intake::ParseIPv4;

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return a << 24 | b << 16 | c << 8 | d;
}

struct ParseCase {
  const char* name;
  const char* text;
  std::uint32_t expected;
};

TEST(ParseIPv4, ReadsDottedTextAsTheOldConversionDid) {
  const ParseCase cases[] = {
      {"plain", "192.168.1.10", Ip(192, 168, 1, 10)},
      {"padded", " 10.  0.  0.  1", Ip(10, 0, 0, 1)},
      {"fifth_part_ignored", "1.2.3.4.5", Ip(1, 2, 3, 4)},
      {"two_dots", "1.2.3", 0},
      {"empty", "", 0},
      {"no_dots", "12345", 0},
      {"all_zero", "0.0.0.0", 0},
      {"carry_into_next_part", "1.2.3.256", Ip(1, 2, 4, 0)},
      {"borrow_from_next_part", "1.2.3.-1", Ip(1, 2, 2, 255)},
      {"top_part_lost", "256.1.1.1", Ip(0, 1, 1, 1)},
      {"letter_ends_first_part", "1x.2.3.4", Ip(1, 2, 3, 4)},
      {"empty_part", "1..2.3", Ip(1, 0, 2, 3)},
      {"letters_only", "a.b.c.d", 0},
      {"reads_on_into_later_fields", "10.0.0 connsrcport=1234 conndestif=wan conndestip=192.0.2.9",
       Ip(10, 0, 0, 0)},
      {"saturating_part", "99999999999.0.0.1", 0xFF000001u},
      {"negative_saturating_part", "1.2.3.-99999999999", 0x81020300u},
      {"leading_blanks_and_sign", "  +10. 20.\t30.  40xyz", Ip(10, 20, 30, 40)},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ParseIPv4(c.text), c.expected) << c.name;
  }
}

TEST(FormatIPv4, WritesFixedWidthTextThatParsesBack) {
  struct Case {
    std::uint32_t address;
    const char* text;
  };
  const Case cases[] = {
      {Ip(10, 0, 0, 1), " 10.  0.  0.  1"},
      {0, "  0.  0.  0.  0"},
      {0xFFFFFFFFu, "255.255.255.255"},
      {Ip(192, 168, 100, 7), "192.168.100.  7"},
  };
  for (const Case& c : cases) {
    char buffer[intake::kIPv4BufferSize];
    FormatIPv4(c.address, buffer);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(ParseIPv4(buffer), c.address) << c.text;
  }
  // The round trip holds across the whole range, not only for tidy values.
  for (std::uint64_t x = 0; x <= 0xFFFFFFFFu; x += 0x01010101u - 7) {
    char buffer[intake::kIPv4BufferSize];
    FormatIPv4(static_cast<std::uint32_t>(x), buffer);
    ASSERT_EQ(ParseIPv4(buffer), static_cast<std::uint32_t>(x)) << buffer;
  }
}

TEST(NumberText, ConvertsLikeAtoiAndSaturates) {
  struct Case {
    const char* text;
    std::int32_t value32;
    std::int64_t value64;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"  \t\n42xyz", 42, 42},
      {"-17", -17, -17},
      {"+8", 8, 8},
      {"- 5", 0, 0},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 2147483647, 2147483648LL},
      {"-2147483648", INT32_MIN, -2147483648LL},
      {"-2147483649", INT32_MIN, -2147483649LL},
      {"99999999999999999999999", INT32_MAX, INT64_MAX},
      {"-99999999999999999999999", INT32_MIN, INT64_MIN},
      {"9223372036854775807", INT32_MAX, INT64_MAX},
      {"-9223372036854775808", INT32_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intake::TextToInt32(c.text), c.value32) << '"' << c.text << '"';
    EXPECT_EQ(intake::TextToInt64(c.text), c.value64) << '"' << c.text << '"';
  }
  EXPECT_EQ(intake::TextToInt32(nullptr), 0);
}

TEST(NumberText, FormatsSignedAndUnsigned) {
  EXPECT_EQ(intake::IntToText(-1), "-1");
  EXPECT_EQ(intake::UIntToText(static_cast<std::uint32_t>(-1)), "4294967295");
  EXPECT_EQ(intake::IntToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(intake::IntToText(0), "0");
  EXPECT_EQ(intake::UIntToText(514), "514");
}

}  // namespace
