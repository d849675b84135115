// The "Firewalls" setting's text: the strict address reader, the filter's
// parse, canonical text and membership test.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "intake/ipv4_text.h"
#include "intake/sender_filter.h"
#include "tests/intake/test_addresses.h"

namespace {

using intake::SenderFilter;
using testing_support::Ip;

TEST(ParseStrictIPv4, TakesExactlyFourDecimalPartsUpTo255) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"plain", "192.168.1.10", Ip(192, 168, 1, 10)},
      {"lowest", "0.0.0.0", 0},
      {"highest", "255.255.255.255", 0xFFFFFFFFu},
      {"single_zero_parts", "10.0.0.1", Ip(10, 0, 0, 1)},
      {"view_ends_before_more_text", std::string_view("1.2.3.45", 7), Ip(1, 2, 3, 4)},
      {"empty", "", std::nullopt},
      {"three_parts", "1.2.3", std::nullopt},
      {"five_parts", "1.2.3.4.5", std::nullopt},
      {"first_part_above_255", "256.1.1.1", std::nullopt},
      {"last_part_above_255", "1.2.3.256", std::nullopt},
      {"four_digits", "1234.1.1.1", std::nullopt},
      {"four_digits_last", "1.2.3.1000", std::nullopt},
      {"leading_zero", "01.2.3.4", std::nullopt},
      {"leading_zero_last", "1.2.3.04", std::nullopt},
      {"double_zero", "1.2.00.4", std::nullopt},
      {"empty_part", "1..2.3", std::nullopt},
      {"leading_dot", ".1.2.3", std::nullopt},
      {"trailing_dot", "1.2.3.4.", std::nullopt},
      {"leading_blank", " 1.2.3.4", std::nullopt},
      {"trailing_blank", "1.2.3.4 ", std::nullopt},
      {"blank_inside", "1.2. 3.4", std::nullopt},
      {"plus_sign", "+1.2.3.4", std::nullopt},
      {"minus_sign", "1.2.3.-4", std::nullopt},
      {"letters", "a.b.c.d", std::nullopt},
      {"letter_after", "1.2.3.4x", std::nullopt},
      {"range", "10.0.0.0/8", std::nullopt},
      {"zero_byte_after", std::string_view("1.2.3.4\0", 8), std::nullopt},
      {"hex", "0x7f.0.0.1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t address = 0xDEADBEEFu;
    const bool read = intake::ParseStrictIPv4(c.text, address);
    EXPECT_EQ(read, c.expected.has_value());
    // A refused text leaves the value as it was.
    EXPECT_EQ(address, c.expected.value_or(0xDEADBEEFu));
  }
}

TEST(PlainIPv4Text, WritesTheAddressWithoutPaddingAndReadsBack) {
  struct Case {
    std::uint32_t address;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.0.0.0"},
      {0xFFFFFFFFu, "255.255.255.255"},
      {Ip(192, 0, 2, 7), "192.0.2.7"},
      {Ip(10, 100, 0, 9), "10.100.0.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(intake::PlainIPv4Text(c.address), c.text);
    std::uint32_t back = 1;
    EXPECT_TRUE(intake::ParseStrictIPv4(c.text, back));
    EXPECT_EQ(back, c.address);
  }
}

TEST(SenderFilter, ParsesEntriesIntoCanonicalText) {
  struct Case {
    const char* name;
    const char* text;
    const char* canonical;
    bool allowsAll;
  };
  const Case cases[] = {
      {"empty", "", "", true},
      {"only_separators", " ,\t ,, ", "", true},
      {"one_address", "192.168.1.1", "192.168.1.1", false},
      {"mixed_separators", "192.168.1.1, 10.0.0.0/8 172.16.5.0/24",
       "10.0.0.0/8, 172.16.5.0/24, 192.168.1.1", false},
      {"tabs_and_runs", "\t10.0.0.2,,10.0.0.1\t\t", "10.0.0.1, 10.0.0.2", false},
      {"slash_32_is_an_address", "10.0.0.1/32", "10.0.0.1", false},
      {"slash_31", "10.0.0.0/31", "10.0.0.0/31", false},
      {"slash_0_allows_all", "0.0.0.0/0", "0.0.0.0/0", true},
      {"slash_0_swallows_the_rest", "5.6.7.8, 1.2.3.4/0", "0.0.0.0/0", true},
      {"bits_beyond_the_prefix_masked", "10.1.2.3/8", "10.0.0.0/8", false},
      {"duplicates_once", "10.0.0.5 10.0.0.5", "10.0.0.5", false},
      {"nested_dropped", "10.0.0.5, 10.0.0.0/24, 10.0.0.0/16, 10.0.3.0/24", "10.0.0.0/16", false},
      {"neighbours_kept_apart", "10.0.1.0/24 10.0.0.0/24", "10.0.0.0/24, 10.0.1.0/24", false},
      {"edges", "255.255.255.255 0.0.0.0", "0.0.0.0, 255.255.255.255", false},
      {"upper_half", "200.0.0.0/1", "128.0.0.0/1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = "untouched";
    const std::optional<SenderFilter> filter = SenderFilter::Parse(c.text, &error);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(filter->Text(), c.canonical);
    EXPECT_EQ(filter->AllowsAll(), c.allowsAll);
    // The canonical text reads back as the same filter.
    EXPECT_EQ(SenderFilter::Parse(filter->Text(), nullptr), filter);
  }
  EXPECT_EQ(SenderFilter::Parse("", nullptr), SenderFilter());
}

TEST(SenderFilter, NamesTheFirstBadEntry) {
  struct Case {
    const char* name;
    const char* text;
    const char* badEntry;
  };
  const Case cases[] = {
      {"octet_above_255", "10.0.0.300", "10.0.0.300"},
      {"first_of_two_bad", "192.168.1.1, 10.0.0.300, junk", "10.0.0.300"},
      {"junk", "junk", "junk"},
      {"host_name", "10.0.0.1 fw.example.com", "fw.example.com"},
      {"three_parts", "10.0.0", "10.0.0"},
      {"prefix_33", "10.0.0.0/33", "10.0.0.0/33"},
      {"prefix_negative", "10.0.0.0/-1", "10.0.0.0/-1"},
      {"prefix_huge", "10.0.0.0/4294967304", "10.0.0.0/4294967304"},
      {"prefix_leading_zero", "10.0.0.0/08", "10.0.0.0/08"},
      {"prefix_empty", "10.0.0.0/", "10.0.0.0/"},
      {"prefix_split_by_blank", "10.0.0.0/ 8", "10.0.0.0/"},
      {"two_prefixes", "10.0.0.0/8/8", "10.0.0.0/8/8"},
      {"prefix_only", "/8", "/8"},
      {"semicolon_is_no_separator", "10.0.0.1;10.0.0.2", "10.0.0.1;10.0.0.2"},
      {"line_break_is_no_separator", "10.0.0.1\n10.0.0.2", "10.0.0.1\n10.0.0.2"},
      {"mask_instead_of_prefix", "10.0.0.0/255.0.0.0", "10.0.0.0/255.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(SenderFilter::Parse(c.text, &error).has_value());
    EXPECT_EQ(error, "\"" + std::string(c.badEntry) +
                         "\" is not an address or a range (a.b.c.d or a.b.c.d/n)");
    // Without a place for the error the answer is the same.
    EXPECT_FALSE(SenderFilter::Parse(c.text, nullptr).has_value());
  }
}

TEST(SenderFilter, AllowsTheAddressesOfItsEntriesOnly) {
  struct Probe {
    std::uint32_t address;
    bool allowed;
  };
  struct Case {
    const char* name;
    const char* text;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"empty_allows_every_sender", "", {{0, true}, {Ip(192, 0, 2, 7), true}, {0xFFFFFFFFu, true}}},
      {"addresses_and_ranges",
       "192.168.1.1, 10.0.0.0/8 172.16.5.0/24",
       {{Ip(192, 168, 1, 1), true},
        {Ip(192, 168, 1, 0), false},
        {Ip(192, 168, 1, 2), false},
        {Ip(10, 0, 0, 0), true},
        {Ip(10, 255, 255, 255), true},
        {Ip(9, 255, 255, 255), false},
        {Ip(11, 0, 0, 0), false},
        {Ip(172, 16, 5, 0), true},
        {Ip(172, 16, 5, 255), true},
        {Ip(172, 16, 4, 255), false},
        {Ip(172, 16, 6, 0), false},
        {0, false},
        {0xFFFFFFFFu, false}}},
      {"slash_0", "0.0.0.0/0", {{0, true}, {0x7FFFFFFFu, true}, {0xFFFFFFFFu, true}}},
      {"top_address", "255.255.255.255", {{0xFFFFFFFFu, true}, {0xFFFFFFFEu, false}, {0, false}}},
      {"zero_address", "0.0.0.0", {{0, true}, {1, false}, {0xFFFFFFFFu, false}}},
      {"upper_half",
       "128.0.0.0/1",
       {{0x80000000u, true}, {0x7FFFFFFFu, false}, {0xFFFFFFFFu, true}}},
      {"masked_range",
       "10.1.2.3/16",
       {{Ip(10, 1, 0, 0), true},
        {Ip(10, 1, 255, 255), true},
        {Ip(10, 2, 0, 0), false},
        {Ip(10, 0, 255, 255), false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SenderFilter> filter = SenderFilter::Parse(c.text, nullptr);
    ASSERT_TRUE(filter.has_value());
    for (const Probe& probe : c.probes) {
      EXPECT_EQ(filter->Allows(probe.address), probe.allowed)
          << intake::PlainIPv4Text(probe.address);
    }
  }
}

// The binary search against a plain check of every entry, for filters of
// many overlapping entries drawn within a small space, so that most
// addresses probed sit at or near a range's edge.
TEST(SenderFilter, AllowsWhatAPlainCheckOfEveryEntryAllows) {
  std::mt19937 random(7);
  const auto draw = [&random](std::uint32_t below) {
    return static_cast<std::uint32_t>(random() % below);
  };
  for (int round = 0; round < 200; ++round) {
    struct Entry {
      std::uint32_t address;
      int length;
    };
    std::vector<Entry> entries;
    std::string text;
    const int count = 1 + static_cast<int>(draw(12));
    for (int i = 0; i < count; ++i) {
      const Entry entry{Ip(10, 0, 0, 0) | draw(0x400), 22 + static_cast<int>(draw(11))};
      entries.push_back(entry);
      text += intake::PlainIPv4Text(entry.address) + "/" + std::to_string(entry.length) + " ";
    }
    SCOPED_TRACE(text);
    const std::optional<SenderFilter> filter = SenderFilter::Parse(text, nullptr);
    ASSERT_TRUE(filter.has_value());
    for (std::uint32_t address = Ip(9, 255, 255, 250); address <= Ip(10, 0, 4, 5); ++address) {
      bool expected = false;
      for (const Entry& entry : entries) {
        const std::uint32_t mask = ~0u << (32 - entry.length);
        expected = expected || (address & mask) == (entry.address & mask);
      }
      // The first address that differs is enough to go on; a flood of
      // its neighbours would only hide it.
      if (filter->Allows(address) != expected) {
        ADD_FAILURE() << intake::PlainIPv4Text(address) << " should be "
                      << (expected ? "allowed" : "refused");
        break;
      }
    }
  }
}

}  // namespace
